// The terminal on a POSIX system: the signals arrive through a descriptor and the server's
// wake-ups through an eventfd, so one poll waits for them and for typed input together.
#include "platform/Terminal.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

struct CTerminal::Impl {
    int wake = -1;
    int signals = -1;
    bool interactive = false;
    std::string input;  // what was read of standard input and not yet given as a line
    bool inputEnded = false;

    // Takes the first whole line of what was read; false when there is none yet.
    bool TakeLine(std::string* line) {
        size_t end = input.find('\n');
        if (end == std::string::npos)
            return false;
        *line = input.substr(0, end);
        input.erase(0, end + 1);
        while (!line->empty() && (line->back() == '\r' || line->back() == ' '))
            line->pop_back();
        return true;
    }
};

CTerminal::CTerminal(bool catchSignals) : m_impl(std::make_unique<Impl>()) {
    m_impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_impl->interactive = ::isatty(STDIN_FILENO) == 1;
    if (!catchSignals)
        return;
    // Blocked here, before any thread exists, so every thread inherits the mask and only the
    // descriptor ever sees these signals.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file size limit (ulimit -f) a write fails like a full disk and the file is
    // reported, instead of the signal ending the command in the middle of a write-back.
    std::signal(SIGXFSZ, SIG_IGN);
    m_impl->signals = ::signalfd(-1, &mask, SFD_CLOEXEC);
}

CTerminal::~CTerminal() {
    if (m_impl->signals >= 0)
        ::close(m_impl->signals);
    if (m_impl->wake >= 0)
        ::close(m_impl->wake);
}

bool CTerminal::Interactive() const { return m_impl->interactive; }

void CTerminal::Wake() {
    uint64_t one = 1;
    (void)!::write(m_impl->wake, &one, sizeof one);
}

void CTerminal::Finished() {}

TerminalEvent CTerminal::Wait(std::string* line) {
    Impl& t = *m_impl;
    for (;;) {
        if (line && t.TakeLine(line))
            return TerminalEvent::Line;
        if (line && t.inputEnded)
            return TerminalEvent::InputEnded;
        // Standard input is read only while a line is asked for: what is typed meanwhile stays
        // in the terminal's buffer for the next question.
        pollfd fds[3] = {
            {t.wake, POLLIN, 0}, {t.signals, POLLIN, 0}, {line ? STDIN_FILENO : -1, POLLIN, 0}};
        int n = ::poll(fds, 3, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return line ? TerminalEvent::InputEnded : TerminalEvent::Terminate;
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            (void)!::read(t.wake, &count, sizeof count);
            return TerminalEvent::Woken;
        }
        // What was typed comes first; a Ctrl+C that arrives with it waits for the next turn.
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[256];
            ssize_t k = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (k < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (k <= 0) {
                // A line without its line break still counts when the input ends after it.
                t.inputEnded = true;
                if (!t.input.empty())
                    t.input += '\n';
                continue;
            }
            t.input.append(buffer, static_cast<size_t>(k));
            continue;
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info {};
            if (::read(t.signals, &info, sizeof info) != sizeof info)
                continue;
            // Ctrl+C is the user's; SIGTERM and a hang-up ask the process to end.
            return info.ssi_signo == SIGINT ? TerminalEvent::Interrupt : TerminalEvent::Terminate;
        }
    }
}

void TerminalWrite(const std::string& text, bool toError) {
    std::FILE* to = toError ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

bool OutputShowsCharacters() {
    if (::isatty(STDOUT_FILENO) != 1)
        return false;
    // The terminal speaks the character set the locale names (the first of LC_ALL, LC_CTYPE
    // and LANG that is set), whether or not that locale is installed here.
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = std::getenv(variable);
        if (name && *name)
            break;
    }
    if (!name || !*name)
        return false;
    const char* codeset = std::strchr(name, '.');
    if (!codeset)
        return false;
    std::string set;
    for (const char* c = codeset + 1; *c && *c != '@'; ++c)
        if (*c != '-')
            set += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return set == "utf8";
}

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}
