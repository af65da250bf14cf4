// What the benchmarks of the server's turnaround set it against and run it in: the least a
// responder can do on a pseudo-terminal, and the session as the headless command runs it.
#pragma once

#include "Bench.h"
#include "platform/Profile.h"
#include "session/DriveWatch.h"
#include "session/Settings.h"
#include "session/TembrisSession.h"
#include "support/ScriptedUi.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

constexpr size_t kReadReply = 129;
constexpr size_t kWriteFrame = 133;
constexpr uint8_t kStop = 0x51;  // ends the minimal responder; not a command of the line

// The least work a responder can do on a pseudo-terminal: no drive, no locks, no owner, and
// each reply written whole.
class CMinimalResponder {
public:
    bool Start() {
        termios raw{};
        ::cfmakeraw(&raw);
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
            return false;
        m_path = name;
        for (size_t i = 0; i < sizeof m_reply; ++i)
            m_reply[i] = static_cast<uint8_t>(i * 7);
        m_thread = std::thread([this] { Serve(); });
        return true;
    }
    ~CMinimalResponder() {
        if (m_thread.joinable()) {
            // Enough stop bytes, sent from the held peer side, to complete a frame that a
            // failed measurement left unfinished and then end the thread.
            std::vector<uint8_t> stop(kWriteFrame + 1, kStop);
            (void)bench::WriteAll(m_slave, stop.data(), stop.size());
            m_thread.join();
        }
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }
    const std::string& Path() const { return m_path; }

private:
    // Plain blocking reads: nothing is waited on but the line itself.
    bool ReadExact(uint8_t* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::read(m_master, data, size);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    void Serve() {
        uint8_t frame[kWriteFrame];
        for (;;) {
            if (!ReadExact(frame, 1))
                return;
            if (frame[0] == 0x52) {
                if (!ReadExact(frame + 1, 2))
                    return;
                (void)!::write(m_master, m_reply, kReadReply);
            } else if (frame[0] == 0x57) {
                if (!ReadExact(frame + 1, kWriteFrame - 1))
                    return;
                uint8_t ack = 0;
                (void)!::write(m_master, &ack, 1);
            } else if (frame[0] == kStop) {
                return;
            }
        }
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    uint8_t m_reply[kReadReply];
    std::thread m_thread;
};

// One request and its reply; the time in microseconds, or a negative value when it failed or
// the reply was not the one `expected` (when given) names.
inline double TimeRequest(int fd, const uint8_t* request, size_t size, size_t replySize,
                          const uint8_t* expected = nullptr) {
    uint8_t reply[kReadReply];
    auto start = bench::Clock::now();
    if (!bench::WriteAll(fd, request, size))
        return -1;
    if (!bench::ReadAll(fd, reply, replySize))
        return -1;
    double micros = bench::Micros(bench::Clock::now() - start);
    if (expected && std::memcmp(reply, expected, replySize) != 0)
        return -1;
    return micros;
}

// The same session as the window's, with a user interface whose own thread plays the
// user-interface thread: it carries out the server's requests as soon as it is woken. With
// `watched`, that thread also looks at the session as tembris serve's progress line does, at the
// line's pace, and formats the line (written nowhere).
class CHeadless {
public:
    bool Start(const std::string& directory, const std::string& import = {}, bool watched = false) {
        m_profile.WriteProfileString(profile::kSettings, profile::kDevice, "pty");
        m_profile.WriteProfileString(profile::kSettings, profile::kDefaultDirectory, directory);
        m_session = std::make_unique<CTembrisSession>(&m_ui, &m_profile);
        m_ui.SetSession(m_session.get());
        m_session->OnCreate();
        if (!import.empty())
            m_session->SelectDirectory(import);
        m_session->OnConnect();
        if (!m_session->IsOnline())
            return false;
        m_pump = std::thread([this, watched] {
            session::CDriveWatch watch(*m_session);
            auto next = std::chrono::steady_clock::now();
            while (!m_stop.load()) {
                m_ui.Pump(std::chrono::milliseconds(50));
                if (watched && std::chrono::steady_clock::now() >= next) {
                    watch.Update();
                    m_lastLine = session::ProgressLine(watch.View().transfer);
                    ++m_looks;
                    next += std::chrono::milliseconds(250);
                }
            }
        });
        return true;
    }
    // Ends the pump, then the session: closing the port ends its server.
    void Stop() {
        if (m_pump.joinable()) {
            m_stop = true;
            m_ui.WakeForServer();
            m_pump.join();
        }
        m_session.reset();
    }
    ~CHeadless() { Stop(); }
    std::string Where() { return m_session->Port().Where(); }
    // Only after Stop(): the pump thread writes them.
    size_t Letters() const { return m_ui.activity.size(); }
    int Looks() const { return m_looks; }
    const std::string& LastLine() const { return m_lastLine; }

private:
    CMemoryProfile m_profile;
    CScriptedUi m_ui;
    std::unique_ptr<CTembrisSession> m_session;
    std::thread m_pump;
    std::atomic<bool> m_stop{false};
    int m_looks = 0;
    std::string m_lastLine;
};

}  // namespace bench
