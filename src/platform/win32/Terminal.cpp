// The terminal on Windows: the console (win32::CConsole) gives Ctrl+C, the console's close and
// typed lines as events; output goes out as UTF-8.
#include "platform/Terminal.h"

#include "platform/win32/Console.h"
#include "platform/win32/WideText.h"

#include <shellapi.h>

struct CTerminal::Impl {
    explicit Impl(bool catchSignals)
        : console(::GetStdHandle(STD_INPUT_HANDLE), catchSignals) {}
    win32::CConsole console;
};

CTerminal::CTerminal(bool catchSignals) : m_impl(std::make_unique<Impl>(catchSignals)) {}

CTerminal::~CTerminal() = default;

bool CTerminal::Interactive() const { return m_impl->console.Interactive(); }

void CTerminal::Wake() { m_impl->console.Wake(); }

void CTerminal::Finished() { m_impl->console.Finished(); }

TerminalEvent CTerminal::Wait(std::string* line) {
    switch (m_impl->console.Wait(line)) {
    case win32::ConsoleEvent::Line: return TerminalEvent::Line;
    case win32::ConsoleEvent::Woken: return TerminalEvent::Woken;
    case win32::ConsoleEvent::Interrupt: return TerminalEvent::Interrupt;
    case win32::ConsoleEvent::Terminate: return TerminalEvent::Terminate;
    case win32::ConsoleEvent::InputEnded: return TerminalEvent::InputEnded;
    }
    return TerminalEvent::InputEnded;
}

void TerminalWrite(const std::string& text, bool toError) {
    // Text files and pipes on Windows break their lines with CR LF.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    win32::CConsole::Write(out, toError);
}

bool OutputShowsCharacters() {
    // A console is written in characters (CConsole::Write); a file or pipe takes the bytes.
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    return out && out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode);
}

bool ErrorIsTerminal() {
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return error && error != INVALID_HANDLE_VALUE && ::GetConsoleMode(error, &mode);
}

std::vector<std::string> ProgramArguments(int, char**) {
    // main's own arguments are in the system's code page, which cannot hold every name; the
    // command line itself is UTF-16.
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(win32::Narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}
