#include "cli/CliProgress.h"

#include "host/HostNames.h"
#include "platform/Terminal.h"
#include "session/TembrisSession.h"

CProgressLine::CProgressLine(CTembrisSession& session, bool shown)
    : m_session(session), m_shown(shown), m_watch(session) {}

CProgressLine::~CProgressLine() { Stop(); }

void CProgressLine::Start(CTerminal& terminal) {
    if (!m_shown || m_ticker.joinable())
        return;
    m_stop = false;
    m_ticker = std::thread([this, &terminal] {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopped.wait_for(lock, kInterval, [this] { return m_stop; }))
            terminal.Wake();
    });
}

void CProgressLine::Stop() {
    if (!m_ticker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_stopped.notify_all();
    m_ticker.join();
}

void CProgressLine::Tick() {
    if (!m_shown)
        return;
    if (!m_session.IsOnline()) {
        Clear();
        return;
    }
    // The server's requests wake the command far more often than the line's pace: the session
    // is looked at again only when the ticker's interval has passed.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastLook < kInterval)
        return;
    m_lastLook = now;
    m_watch.Update(now);
    std::string line = session::ProgressLine(m_watch.View().transfer);
    if (line == m_drawn)
        return;
    // Written over the line before, and as many blanks as it was longer.
    const int columns = host::DisplayColumns(line);
    std::string out = "\r" + line;
    if (m_drawnColumns > columns)
        out.append(static_cast<size_t>(m_drawnColumns - columns), ' ');
    TerminalWrite(out, true);
    m_drawn = line;
    m_drawnColumns = columns;
}

void CProgressLine::Clear() {
    if (!m_shown || m_drawn.empty())
        return;
    TerminalWrite("\r" + std::string(static_cast<size_t>(m_drawnColumns), ' ') + "\r", true);
    m_drawn.clear();
    m_drawnColumns = 0;
}
