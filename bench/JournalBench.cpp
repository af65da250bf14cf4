// What the session journal and the protocol trace cost the handheld: the turnaround of write and
// read commands with every stored sector written through into the state on the disk (or every
// frame written into the trace), side by side with the same session without it. Both run the
// whole program path (port, server thread, owner, drive) on pseudo-terminals and are measured in
// turn, command by command.
#include "Bench.h"

#include "image/SessionJournal.h"
#include "link/Trace.h"
#include "platform/Profile.h"
#include "session/TembrisSession.h"
#include "support/ScriptedUi.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Rounds below kWarmUp are run in full but their times are dropped, so each list in Turnarounds
// ends up with exactly kIterations entries.
constexpr int kWarmUp = 200;
constexpr int kIterations = 10000;
// One write frame: the command byte, the sector's low and high byte, 128 data bytes, one extra
// byte and the closing marker, 1 + 2 + 128 + 1 + 1 = 133.
constexpr size_t kWriteFrame = 133;
// A read is answered with 129 bytes and a write with 1, so this size also bounds the reply buffer
// in TimeRequest.
constexpr size_t kReadReply = 129;

// The session is declared after ui and profile, so it is destroyed first and the addresses it was
// handed in Start stay valid while it shuts down; peer is the handheld's end of the
// pseudo-terminal, closed by the destructor.
struct CBenchSession {
    CMemoryProfile profile;
    CScriptedUi ui;
    std::unique_ptr<CTembrisSession> session;
    int peer = -1;

    // The profile must be filled before the session is built and the journal enabled before
    // OnConnect; false when the session does not come online or its peer cannot be opened.
    bool Start(const std::string& stateRoot, const std::string& trace = "") {
        profile.WriteProfileString("Settings", "Device", "pty");
        profile.WriteProfileString("Settings", "Trace File", trace);
        session = std::make_unique<CTembrisSession>(&ui, &profile);
        ui.SetSession(session.get());
        session->OnCreate();
        session->EnableJournal(stateRoot, "tembris_bench");
        session->OnConnect();
        if (!session->IsOnline())
            return false;
        peer = bench::OpenPeer(session->Port().Where());
        return peer >= 0;
    }
    ~CBenchSession() {
        if (peer >= 0)
            ::close(peer);
    }
};

// The clock starts only once the whole request has been written, so the figure is the wait for the
// reply alone; -1 when either the write or the read fails, and replySize must not exceed
// kReadReply.
double TimeRequest(int fd, const uint8_t* request, size_t size, size_t replySize) {
    uint8_t reply[kReadReply];
    if (!bench::WriteAll(fd, request, size))
        return -1;
    auto start = bench::Clock::now();
    if (!bench::ReadAll(fd, reply, replySize))
        return -1;
    return bench::Micros(bench::Clock::now() - start);
}

void Print(const char* what, const char* feature, const std::vector<double>& with, const std::vector<double>& without) {
    bench::Spread a = bench::SpreadOf(with);
    bench::Spread b = bench::SpreadOf(without);
    // A zero on the off side gives a ratio of 0 rather than a division by zero; for example 110 us
    // on against 100 us off gives 1.100, which misses the 1.05 goal.
    double medianRatio = b.median > 0 ? a.median / b.median : 0;
    double p99Ratio = b.p99 > 0 ? a.p99 / b.p99 : 0;
    std::printf("  %-6s %-7s on          %9.1f us  %9.1f us\n", what, feature, a.median, a.p99);
    std::printf("  %-6s %-7s off         %9.1f us  %9.1f us\n", "", feature, b.median, b.p99);
    std::printf("  %-6s on / off            %9.3f x   %9.3f x    median %s\n", "", medianRatio, p99Ratio,
                bench::UpperGoal(medianRatio, 1.05).c_str());
}

// Writes and reads sector after sector on both sessions in turn; false when a request went
// unanswered. The owners' requests are carried out on a thread of their own, as the window's
// loop would.
struct Turnarounds {
    std::vector<double> writeOn, writeOff, readOn, readOff;
};
bool Compare(CBenchSession& with, CBenchSession& without, Turnarounds* t) {
    std::atomic<bool> stop{false};
    // Both interfaces are pumped for 1 ms each in turn until stop is set, so neither session's
    // owner work waits on the other for long.
    std::thread owner([&] {
        while (!stop.load()) {
            with.ui.Pump(std::chrono::milliseconds(1));
            without.ui.Pump(std::chrono::milliseconds(1));
        }
    });
    bool ok = true;
    for (int i = 0; i < kWarmUp + kIterations && ok; ++i) {
        // This walks sectors 44 to 1023 and then starts over; for example i = 1000 gives 44 + 20 =
        // 64, sent little-endian as 0x40, 0x00.
        int sector = 44 + i % 980;
        uint8_t write[kWriteFrame] = {0x57, static_cast<uint8_t>(sector & 0xFF), static_cast<uint8_t>(sector >> 8)};
        // The data depends on i, so consecutive writes to a sector store different bytes;
        // write[131] stays zero from the initializer.
        for (size_t k = 3; k < 3 + 128; ++k)
            write[k] = static_cast<uint8_t>(i + k);
        write[kWriteFrame - 1] = 0xFF;
        uint8_t read[3] = {0x52, write[1], write[2]};
        // Which one goes first alternates, so neither always meets the other's after-effects.
        CBenchSession* first = i % 2 ? &with : &without;
        CBenchSession* second = i % 2 ? &without : &with;
        double w1 = TimeRequest(first->peer, write, sizeof write, 1);
        double w2 = TimeRequest(second->peer, write, sizeof write, 1);
        double r1 = TimeRequest(first->peer, read, sizeof read, kReadReply);
        double r2 = TimeRequest(second->peer, read, sizeof read, kReadReply);
        // The first failed request ends the loop, and its round is not recorded.
        ok = w1 >= 0 && w2 >= 0 && r1 >= 0 && r2 >= 0;
        if (ok && i >= kWarmUp) {
            (i % 2 ? t->writeOn : t->writeOff).push_back(w1);
            (i % 2 ? t->writeOff : t->writeOn).push_back(w2);
            (i % 2 ? t->readOn : t->readOff).push_back(r1);
            (i % 2 ? t->readOff : t->readOn).push_back(r2);
        }
    }
    // Setting stop before the join is what lets the owner thread leave its loop; otherwise the
    // join would never return.
    stop = true;
    owner.join();
    if (!ok)
        std::printf("  a request went unanswered\n");
    return ok;
}

}  // namespace

bool RunJournalSection() {
    bench::CTempDir states;
    if (!states.Ok()) {
        std::printf("  cannot make a directory for the states\n");
        return false;
    }
    CBenchSession with, without;
    // Only the first session gets a directory for its state; the second is started with an empty
    // root as the comparison.
    if (!with.Start(states.Path() + "/tembrisw32") || !without.Start("")) {
        std::printf("  cannot start the sessions on pseudo-terminals\n");
        return false;
    }
    if (!with.session->Journal().HoldsState()) {
        std::printf("  no state could be made in %s\n", states.Path().c_str());
        return false;
    }
    Turnarounds t;
    const bool ok = Compare(with, without, &t);
    const image::CWriteThrough* through = with.session->Journal().WriteThrough();
    // The write-through counters are read even when Compare failed; with no write-through both
    // report 0.
    uint64_t writes = through ? through->Writes() : 0;
    uint64_t syncs = through ? through->Syncs() : 0;
    if (!ok)
        return false;
    std::printf("  %d write and read commands each after %d to warm up; the state in %s\n", kIterations,
                kWarmUp, states.Path().c_str());
    std::printf("  %-6s %-19s %12s %12s\n", "", "", "median", "p99");
    Print("write", "journal", t.writeOn, t.writeOff);
    Print("read", "journal", t.readOn, t.readOff);
    std::printf("  sectors written through: %llu; syncs of the state: %llu\n",
                static_cast<unsigned long long>(writes), static_cast<unsigned long long>(syncs));
    return true;
}

bool RunTraceSection() {
    bench::CTempDir dir;
    if (!dir.Ok()) {
        std::printf("  cannot make a directory for the trace\n");
        return false;
    }
    const std::string trace = dir.Path() + "/session.trace";
    CBenchSession with, without;
    if (!with.Start("", trace) || !without.Start("")) {
        std::printf("  cannot start the sessions on pseudo-terminals\n");
        return false;
    }
    Turnarounds t;
    if (!Compare(with, without, &t))
        return false;
    std::vector<TraceRecord> records;
    std::string error;
    // The with session's peer descriptor stays open until the object itself goes out of scope.
    with.session.reset();  // ends the session, which closes the trace
    if (!ReadTrace(trace, &records, nullptr, &error)) {
        std::printf("  the trace does not read back: %s\n", error.c_str());
        return false;
    }
    std::printf("  %d write and read commands each after %d to warm up; the trace in %s\n", kIterations,
                kWarmUp, trace.c_str());
    std::printf("  %-6s %-19s %12s %12s\n", "", "", "median", "p99");
    Print("write", "trace", t.writeOn, t.writeOff);
    Print("read", "trace", t.readOn, t.readOff);
    bench::Figure("frames in the trace, read back", static_cast<double>(records.size()), 0, "",
                  "a frame and its reply for each command");
    return true;
}
