// How long the handheld waits for an answer: from the moment it starts to write a request until
// the last byte of the reply has been read. (Timed from the end of the write instead, a server
// that the system lets run before the writer returns would seem to answer in no time at all.) Our server (port, server thread, owner
// thread, drive) is set against the least a responder can do on the same kind of line: a thread
// that reads a frame and writes a ready reply in one write(). And the same server on each kind
// of line a user has, side by side: the pseudo-terminal, the termios device (a pseudo-terminal's
// slave opened as a serial device is), and TCP.
#include "Bench.h"
#include "BenchSessions.h"

#include "support/ServerHarness.h"
#include "support/TestLine.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWarmUp = 200;
constexpr int kIterations = 2000;
using bench::CMinimalResponder;
using bench::TimeRequest;
using bench::kReadReply;
using bench::kWriteFrame;
// The goals: a reply over a pseudo-terminal within 1.3 times the least a responder can do, and
// over TCP within 1.5 times the same server on a pseudo-terminal.
constexpr double kGoalOverMinimal = 1.3;
constexpr double kGoalTcpOverPty = 1.5;

// Our server on one kind of line and the handheld's descriptor on it.
struct COurs {
    explicit COurs(TestLineKind kind) : line(kind), harness(line.DeviceName(), 0) {}
    bool Start() {
        if (!harness.Start())
            return false;
        switch (line.Kind()) {
        case TestLineKind::Pty:
            fd = bench::OpenPeer(harness.Where());
            break;
        case TestLineKind::Device: {
            // The device is the slave; the handheld's end is the master, which the test line
            // hands over as a simulator: its descriptor is taken from there.
            sim = line.Attach(harness.Where());
            fd = sim->Fd();
            break;
        }
        case TestLineKind::Tcp:
            fd = ConnectTcp(harness.Where());
            break;
        }
        return fd >= 0;
    }
    ~COurs() {
        if (fd >= 0 && !sim)
            ::close(fd);
        sim.reset();
        harness.UserDisconnect();
    }
    CTestLine line;
    CServerHarness harness;
    std::unique_ptr<CHandheldSim> sim;
    int fd = -1;
    std::vector<double> read, write;
};

}  // namespace

bool RunTurnaroundSection() {
    COurs pty(TestLineKind::Pty), device(TestLineKind::Device), tcp(TestLineKind::Tcp);
    COurs* ours[] = {&pty, &device, &tcp};
    for (COurs* o : ours) {
        if (!o->Start()) {
            std::printf("  cannot start the server on %s: %s\n", TestLineName(o->line.Kind()).c_str(),
                        o->harness.Port().OpenError().c_str());
            return false;
        }
    }
    CMinimalResponder minimal;
    if (!minimal.Start()) {
        std::printf("  cannot open a pseudo-terminal for the minimal responder\n");
        return false;
    }
    int minimalFd = bench::OpenPeer(minimal.Path());
    if (minimalFd < 0) {
        std::printf("  cannot open the peer side of the minimal responder's pseudo-terminal\n");
        return false;
    }

    std::vector<double> minimalRead, minimalWrite;
    bool ok = true;
    // All are measured in turn, command by command, so that whatever else the machine does
    // meanwhile weighs on each alike.
    for (int i = 0; i < kWarmUp + kIterations && ok; ++i) {
        int sector = 44 + i % 980;  // the small drive's data sectors, each with its own block
        uint8_t read[3] = {0x52, static_cast<uint8_t>(sector & 0xFF),
                           static_cast<uint8_t>(sector >> 8)};
        uint8_t write[kWriteFrame] = {0x57, read[1], read[2]};
        for (size_t k = 3; k < 3 + 128; ++k)
            write[k] = static_cast<uint8_t>(i + k);
        write[kWriteFrame - 2] = static_cast<uint8_t>(i);  // the extra byte
        write[kWriteFrame - 1] = 0xFF;                      // the marker: store it

        double w = TimeRequest(minimalFd, write, sizeof write, 1);
        double r = TimeRequest(minimalFd, read, sizeof read, kReadReply);
        ok = ok && w >= 0 && r >= 0;
        if (i >= kWarmUp) {
            minimalWrite.push_back(w);
            minimalRead.push_back(r);
        }
        // Our replies are checked: the acknowledgement, then the sector just written with the
        // write frame's extra byte at the end.
        const uint8_t ack = 0;
        for (COurs* o : ours) {
            double ow = TimeRequest(o->fd, write, sizeof write, 1, &ack);
            double orr = TimeRequest(o->fd, read, sizeof read, kReadReply, write + 3);
            ok = ok && ow >= 0 && orr >= 0;
            if (i >= kWarmUp) {
                o->write.push_back(ow);
                o->read.push_back(orr);
            }
        }
    }
    ::close(minimalFd);
    if (!ok) {
        std::printf("  a request went unanswered\n");
        return false;
    }
    std::printf("  %d commands of each kind after %d to warm up; time from the start of the\n"
                "  request's write to the last reply byte read\n",
                kIterations, kWarmUp);
    std::printf("  %-34s %12s %12s\n", "", "median", "p99");
    bench::TimesRow("read, minimal responder (pty)", minimalRead);
    bench::TimesRow("read, ours on a pseudo-terminal", pty.read);
    bench::TimesRow("read, ours on the termios device", device.read);
    bench::TimesRow("read, ours on TCP", tcp.read);
    bench::TimesRow("write, minimal responder (pty)", minimalWrite);
    bench::TimesRow("write, ours on a pseudo-terminal", pty.write);
    bench::TimesRow("write, ours on the termios device", device.write);
    bench::TimesRow("write, ours on TCP", tcp.write);
    bench::RatioRow("read: ours (pty) / minimal", pty.read, minimalRead, kGoalOverMinimal);
    bench::RatioRow("write: ours (pty) / minimal", pty.write, minimalWrite, kGoalOverMinimal);
    bench::RatioRow("read: ours on TCP / ours on pty", tcp.read, pty.read, kGoalTcpOverPty);
    bench::RatioRow("write: ours on TCP / ours on pty", tcp.write, pty.write, kGoalTcpOverPty);
    return true;
}
