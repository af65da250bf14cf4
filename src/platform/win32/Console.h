// The headless command on a Windows console: Ctrl+C and the console's close as events the main
// loop waits for together with the server's requests and the user's typed answers, and UTF-8
// text in and out.
//
// Ctrl+C (and Ctrl+Break) is an interrupt, which the command treats as the user's Disconnect
// (asking first on a console, at once on the second); closing the console window, logging off or
// shutting down is a termination, which ends the session at once, still with write-back: the
// console waits for Finished() before it lets the system end the process, as long as the system
// allows.
#pragma once

#include "platform/win32/WinApi.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace win32 {

enum class ConsoleEvent {
    Line,       // a line was typed (asked for with a line to fill)
    Woken,      // Wake() was called: the server has requests
    Interrupt,  // Ctrl+C or Ctrl+Break
    Terminate,  // the console closes, or the user logs off, or the system shuts down
    InputEnded, // standard input has ended or failed; no line will come
};

class CConsole {
public:
    // Takes over the process's console: at most one at a time. `input` is where lines are
    // read from: standard input unless a test gives another handle. Without `handleControls`
    // Ctrl+C and the console's close keep their usual effect: they end the process.
    explicit CConsole(HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE), bool handleControls = true);
    ~CConsole();
    CConsole(const CConsole&) = delete;
    CConsole& operator=(const CConsole&) = delete;

    // True when input comes from a console a user types into.
    bool Interactive() const { return m_state->interactive; }
    // Makes a Wait return Woken; from any thread.
    void Wake();
    // Blocks until something happens. With `line` given (a question is asked), a typed line
    // also ends the wait, and comes before a Ctrl+C that was pressed after it. Lines typed while
    // no question is asked wait for the next one in the console's own buffer: a console is read
    // only while a question is asked (a read left pending disturbs what the console shows), a
    // file or pipe a few lines ahead. A line is UTF-8, without its line break and trailing
    // blanks.
    ConsoleEvent Wait(std::string* line);
    // The session has ended after a termination: the process may be ended now.
    void Finished();

    // Delivers a control event as the system does (CTRL_C_EVENT, CTRL_CLOSE_EVENT, ...). True
    // when it is one the console handles.
    static BOOL WINAPI OnControl(DWORD type);

    // Writes UTF-8 text to standard output (or error): as characters on a console, as the bytes
    // themselves into a file or pipe.
    static bool Write(const std::string& utf8, bool toError = false);

private:
    // What the console shares with the thread that reads lines and with the control handler.
    // The reader holds it too, so a reader still blocked in a read when the console goes finds
    // it intact.
    struct State {
        ~State();
        HANDLE input = nullptr;
        bool interactive = false;
        HANDLE signal = nullptr;    // auto-reset: an event of any kind is pending
        HANDLE finished = nullptr;  // manual-reset: set by Finished()
        std::mutex mutex;
        std::condition_variable mayRead;  // a question is asked, or there is room for a line
        std::deque<ConsoleEvent> controls;  // interrupts and terminations, in order
        std::deque<std::string> lines;
        bool asking = false;  // a Wait for a line is on
        bool woken = false;
        bool inputEnded = false;
        bool stopping = false;
    };
    static void ReadLines(const std::shared_ptr<State>& state);
    // Reads one line from the console, "" when a Ctrl+C cut it off; false when input failed.
    static bool ReadConsoleLine(State& s, std::string* text);
    // Reads one line from a file or pipe; false at its end.
    static bool ReadFileLine(State& s, std::string* text);

    std::shared_ptr<State> m_state;
    bool m_handleControls = true;
    UINT m_savedOutputCp = 0;
    HANDLE m_reader = nullptr;
};

}  // namespace win32
