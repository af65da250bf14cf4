// The transfer in progress on standard error (tembris serve): one line, rewritten in place a
// few times a second while the session is online ("R HELLO.BAS  12.0/30.0 KB  470 B/s  0:38"),
// and taken away before anything else is written, so that the log's lines stay as they are.
#pragma once

#include "session/DriveWatch.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class CTembrisSession;
class CTerminal;

class CProgressLine {
public:
    // How often the line is looked at again.
    static constexpr std::chrono::milliseconds kInterval{250};

    // `shown` false: the line does nothing at all.
    CProgressLine(CTembrisSession& session, bool shown);
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // Wakes the terminal's waiter at the line's pace, until Stop(): each wake-up is the moment
    // for Tick().
    void Start(CTerminal& terminal);
    void Stop();
    // On the session's thread: looks at the session again and redraws the line when it changed.
    void Tick();
    // Takes the line away: the cursor is at the start of an empty line.
    void Clear();

private:
    CTembrisSession& m_session;
    const bool m_shown;
    session::CDriveWatch m_watch;
    std::chrono::steady_clock::time_point m_lastLook{};
    std::string m_drawn;
    int m_drawnColumns = 0;
    std::thread m_ticker;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
};
