// How long the handheld waits for an answer: from the moment the last byte of a request has been
// written until the last byte of the reply has been read. Our server (port, server thread, owner
// thread, drive) is set against the least a responder can do on the same kind of line: a thread
// that reads a frame and writes a ready reply one byte per write(), as our port does.
#include "Bench.h"

#include "support/ServerHarness.h"

#include <cstdio>
#include <vector>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kWarmUp = 200;
constexpr int kIterations = 2000;
constexpr size_t kReadReply = 129;
constexpr size_t kWriteFrame = 133;
constexpr uint8_t kStop = 0x51;  // ends the minimal responder; not a command of the line

// The least work a responder can do on a pseudo-terminal: no drive, no locks, no owner.
class CMinimalResponder {
public:
    bool Start() {
        termios raw {};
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
                for (size_t i = 0; i < kReadReply; ++i)
                    (void)!::write(m_master, m_reply + i, 1);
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

// One request and its reply; the time in microseconds, or a negative value when it failed.
double TimeRequest(int fd, const uint8_t* request, size_t size, size_t replySize) {
    uint8_t reply[kReadReply];
    if (!bench::WriteAll(fd, request, size))
        return -1;
    auto start = bench::Clock::now();
    if (!bench::ReadAll(fd, reply, replySize))
        return -1;
    return bench::Micros(bench::Clock::now() - start);
}

// One block of the table: both spreads and their ratios, with the goals next to the ratios.
void PrintComparison(const char* what, const std::vector<double>& ours,
                     const std::vector<double>& minimal) {
    bench::Spread a = bench::SpreadOf(ours);
    bench::Spread b = bench::SpreadOf(minimal);
    double medianRatio = b.median > 0 ? a.median / b.median : 0;
    double p99Ratio = b.p99 > 0 ? a.p99 / b.p99 : 0;
    std::printf("  %-8s ours                %9.1f us  %9.1f us\n", what, a.median, a.p99);
    std::printf("  %-8s minimal responder   %9.1f us  %9.1f us\n", "", b.median, b.p99);
    std::printf("  %-8s ours / minimal      %9.3f x   %9.3f x    median %s; p99 %s\n", "",
                medianRatio, p99Ratio, bench::UpperGoal(medianRatio, 1.1).c_str(),
                bench::UpperGoal(p99Ratio, 1.2).c_str());
}

}  // namespace

bool RunTurnaroundSection() {
    CServerHarness harness("pty", 0);
    if (!harness.Start()) {
        std::printf("  cannot open a pseudo-terminal for the server: %s\n",
                    harness.Port().OpenError().c_str());
        return false;
    }
    CMinimalResponder minimal;
    if (!minimal.Start()) {
        std::printf("  cannot open a pseudo-terminal for the minimal responder\n");
        return false;
    }
    int oursFd = bench::OpenPeer(harness.Where());
    int minimalFd = bench::OpenPeer(minimal.Path());
    if (oursFd < 0 || minimalFd < 0) {
        std::printf("  cannot open the peer side of the pseudo-terminals\n");
        if (oursFd >= 0)
            ::close(oursFd);
        if (minimalFd >= 0)
            ::close(minimalFd);
        return false;
    }

    std::vector<double> oursRead, minimalRead, oursWrite, minimalWrite;
    bool ok = true;
    // The two are measured in turn, command by command, so that whatever else the machine does
    // meanwhile weighs on both alike.
    for (int i = 0; i < kWarmUp + kIterations && ok; ++i) {
        int sector = 44 + i % 980;  // the small drive's data sectors, each with its own block
        uint8_t read[3] = {0x52, static_cast<uint8_t>(sector & 0xFF),
                           static_cast<uint8_t>(sector >> 8)};
        uint8_t write[kWriteFrame] = {0x57, read[1], read[2]};
        for (size_t k = 3; k < 3 + 128; ++k)
            write[k] = static_cast<uint8_t>(i + k);
        write[kWriteFrame - 2] = static_cast<uint8_t>(i);  // the extra byte
        write[kWriteFrame - 1] = 0xFF;                      // the marker: store it

        double times[4] = {TimeRequest(oursFd, write, sizeof write, 1),
                           TimeRequest(minimalFd, write, sizeof write, 1),
                           TimeRequest(oursFd, read, sizeof read, kReadReply),
                           TimeRequest(minimalFd, read, sizeof read, kReadReply)};
        for (double t : times)
            ok = ok && t >= 0;
        if (ok && i >= kWarmUp) {
            oursWrite.push_back(times[0]);
            minimalWrite.push_back(times[1]);
            oursRead.push_back(times[2]);
            minimalRead.push_back(times[3]);
        }
    }
    ::close(oursFd);
    ::close(minimalFd);
    harness.UserDisconnect();
    if (!ok) {
        std::printf("  a request went unanswered\n");
        return false;
    }
    std::printf("  %d commands of each kind after %d to warm up; time from the last request byte\n"
                "  written to the last reply byte read\n",
                kIterations, kWarmUp);
    std::printf("  %-8s %-19s %12s %12s\n", "", "", "median", "p99");
    PrintComparison("read", oursRead, minimalRead);
    PrintComparison("write", oursWrite, minimalWrite);
    return true;
}
