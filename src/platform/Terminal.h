// The headless command's terminal: its output, the answers typed to its questions, and the
// events its main thread waits for in one place: the server's wake-ups, the user's Ctrl+C and a
// request to end (SIGTERM or a hang-up; on Windows the console closing, a log-off, a shutdown).
// Each system brings its own side (platform/posix/Terminal.cpp, platform/win32/Terminal.cpp); the
// command itself includes no system header.
#pragma once

#include <memory>
#include <string>
#include <vector>

enum class TerminalEvent {
    Line,        // a line was typed (only while one is asked for)
    Woken,       // Wake() was called: the server has requests
    Interrupt,   // Ctrl+C
    Terminate,   // the process is asked to end, and nobody is left to answer questions
    InputEnded,  // standard input has ended or failed: no line will come
};

class CTerminal {
public:
    // With `catchSignals`, Ctrl+C and the requests to end arrive as events (the command then ends
    // its session with write-back); without it they end the process as usual. Made before the
    // program starts a thread, so that no thread takes a signal meant for the events.
    explicit CTerminal(bool catchSignals);
    ~CTerminal();
    CTerminal(const CTerminal&) = delete;
    CTerminal& operator=(const CTerminal&) = delete;

    // True when a user types into standard input (a terminal, a console).
    bool Interactive() const;
    // Makes a Wait return Woken; from any thread.
    void Wake();
    // Blocks until something happens. With `line` given, a typed line also ends the wait, and
    // comes before a Ctrl+C pressed after it. A line is UTF-8, without its line break and
    // trailing blanks.
    TerminalEvent Wait(std::string* line);
    // The session has done what a request to end asked for: the process may end now. (Windows
    // ends a process whose console closes once this is said, or after a few seconds.)
    void Finished();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Writes UTF-8 text to standard output (or error) at once: characters on a console, the bytes
// themselves elsewhere, with the system's own line breaks.
void TerminalWrite(const std::string& text, bool toError = false);

// True when standard output shows characters, as a UTF-8 terminal or a console does: there a
// text is as wide as its characters, not as its bytes.
bool OutputShowsCharacters();

// True when standard error is a terminal (a console): a line rewritten in place is seen there as
// one line, not as a heap of them.
bool ErrorIsTerminal();

// The program's arguments after its own name, in UTF-8 whatever the system passed to main.
std::vector<std::string> ProgramArguments(int argc, char** argv);
