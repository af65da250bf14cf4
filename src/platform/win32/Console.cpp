#include "platform/win32/Console.h"

#include "platform/win32/WideText.h"

namespace win32 {

namespace {

// The console the control handler delivers to, and the lock that keeps it while it does.
CConsole* g_console = nullptr;
std::mutex g_deliverMutex;

// Lines read ahead of the questions.
constexpr size_t kLinesAhead = 16;

// How long the console waits for its reader to end once its read is cancelled.
constexpr DWORD kReaderEndMs = 1000;

// How long a closing console is kept open for the write-back: the system ends the process
// after about five seconds whatever we do.
constexpr DWORD kCloseGraceMs = 4500;

// Removes the line break and trailing blanks of a typed line.
std::string Trimmed(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

}  // namespace

CConsole::State::~State() {
    ::CloseHandle(signal);
    ::CloseHandle(finished);
}

CConsole::CConsole(HANDLE input, bool handleControls)
    : m_state(std::make_shared<State>()), m_handleControls(handleControls) {
    DWORD mode = 0;
    m_state->input = input;
    m_state->interactive = input && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode);
    m_state->signal = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_state->finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Log lines and questions are UTF-8; the console shows them as such.
    m_savedOutputCp = ::GetConsoleOutputCP();
    if (m_savedOutputCp != 0)
        ::SetConsoleOutputCP(CP_UTF8);
    if (m_handleControls) {
        {
            std::lock_guard<std::mutex> lock(g_deliverMutex);
            g_console = this;
        }
        ::SetConsoleCtrlHandler(&CConsole::OnControl, TRUE);
    }
    // A thread of the system's own, so that a read it is blocked in can be cancelled.
    auto* held = new std::shared_ptr<State>(m_state);
    m_reader = ::CreateThread(
        nullptr, 0,
        [](void* param) -> DWORD {
            std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(param));
            ReadLines(*state);
            return 0;
        },
        held, 0, nullptr);
    if (!m_reader)
        delete held;
}

CConsole::~CConsole() {
    if (m_handleControls) {
        ::SetConsoleCtrlHandler(&CConsole::OnControl, FALSE);
        std::lock_guard<std::mutex> lock(g_deliverMutex);
        g_console = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->mayRead.notify_all();
    // A reader blocked in a read is let go (the read is cancelled where the system can) and
    // given a moment to end, so that no read of ours outlives the console; one that the system
    // cannot cancel keeps the shared state alive until it ends.
    if (m_reader) {
        ::CancelSynchronousIo(m_reader);
        ::WaitForSingleObject(m_reader, kReaderEndMs);
        ::CloseHandle(m_reader);
    }
    if (m_savedOutputCp != 0)
        ::SetConsoleOutputCP(m_savedOutputCp);
    ::SetEvent(m_state->finished);
}

void CConsole::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->woken = true;
    }
    ::SetEvent(m_state->signal);
}

void CConsole::Finished() { ::SetEvent(m_state->finished); }

BOOL WINAPI CConsole::OnControl(DWORD type) {
    ConsoleEvent event;
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: event = ConsoleEvent::Interrupt; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: event = ConsoleEvent::Terminate; break;
    default: return FALSE;
    }
    std::shared_ptr<State> state;
    {
        std::lock_guard<std::mutex> lock(g_deliverMutex);
        if (!g_console)
            return FALSE;
        state = g_console->m_state;
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->controls.push_back(event);
    }
    ::SetEvent(state->signal);
    // The system ends the process as soon as this returns from a close, log-off or shutdown:
    // hold it until the session has written its files back.
    if (event == ConsoleEvent::Terminate)
        ::WaitForSingleObject(state->finished, kCloseGraceMs);
    return TRUE;
}

ConsoleEvent CConsole::Wait(std::string* line) {
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.asking = line != nullptr;
    }
    s.mayRead.notify_all();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // What was typed comes first; a Ctrl+C that came after it waits for the next turn.
            if (line && !s.lines.empty()) {
                *line = s.lines.front();
                s.lines.pop_front();
                s.asking = false;
                s.mayRead.notify_all();
                return ConsoleEvent::Line;
            }
            // The server's requests are served while the question stays asked.
            if (s.woken) {
                s.woken = false;
                return ConsoleEvent::Woken;
            }
            if (!s.controls.empty()) {
                ConsoleEvent event = s.controls.front();
                s.controls.pop_front();
                s.asking = false;
                return event;
            }
            if (line && s.inputEnded) {
                s.asking = false;
                return ConsoleEvent::InputEnded;
            }
        }
        ::WaitForSingleObject(s.signal, INFINITE);
    }
}

// Reads lines as they are typed, so that an answer typed before a Ctrl+C is known to have come
// first. A console is read while a question is asked; a file or pipe up to a few lines ahead,
// then reading stops until one is taken.
void CConsole::ReadLines(const std::shared_ptr<State>& state) {
    State& s = *state;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.mayRead.wait(lock, [&s] {
                return s.stopping || (s.interactive ? s.asking && s.lines.empty() : s.lines.size() < kLinesAhead);
            });
            if (s.stopping)
                return;
        }
        std::string text;
        const bool read = s.interactive ? ReadConsoleLine(s, &text) : ReadFileLine(s, &text);
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.stopping)
                return;
            if (!read)
                s.inputEnded = true;
            else if (!s.interactive || !text.empty())
                s.lines.push_back(Trimmed(text));
        }
        ::SetEvent(s.signal);
        if (!read)
            return;
    }
}

bool CConsole::ReadConsoleLine(State& s, std::string* text) {
    // The console's own characters, whatever its input code page.
    wchar_t buffer[512];
    std::wstring wide;
    while (wide.empty() || wide.back() != L'\n') {
        DWORD n = 0;
        if (!::ReadConsoleW(s.input, buffer, 512, &n, nullptr) && ::GetLastError() != ERROR_OPERATION_ABORTED)
            return false;
        // A Ctrl+C ends the read early, with nothing or an error; the handler reports it, and
        // the line begun is dropped.
        if (n == 0) {
            text->clear();
            return true;
        }
        wide.append(buffer, n);
    }
    *text = Narrow(wide);
    return true;
}

bool CConsole::ReadFileLine(State& s, std::string* text) {
    // UTF-8 bytes up to the line break.
    char c = 0;
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(s.input, &c, 1, &n, nullptr) || n == 0)
            return !text->empty();
        text->push_back(c);
        if (c == '\n')
            return true;
    }
}

bool CConsole::Write(const std::string& utf8, bool toError) {
    HANDLE out = ::GetStdHandle(toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    DWORD n = 0;
    if (::GetConsoleMode(out, &mode)) {
        const std::wstring wide = Widen(utf8);
        return ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &n, nullptr) != 0;
    }
    return ::WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &n, nullptr) != 0 &&
           n == utf8.size();
}

}  // namespace win32
