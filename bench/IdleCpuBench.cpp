// The CPU time the program uses while its server waits for the handheld's next command. A server
// that blocks in the system uses none; one that polls shows up here at once, and in the count of
// voluntary context switches.
#include "Bench.h"

#include "support/ServerHarness.h"
#include "support/TestLine.h"

#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto kIdle = std::chrono::seconds(5);

double CpuMillis(const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

bool ReadSectorZero(int fd) {
    const uint8_t request[3] = {0x52, 0, 0};
    uint8_t reply[129];
    return bench::WriteAll(fd, request, sizeof request) && bench::ReadAll(fd, reply, sizeof reply);
}

}  // namespace

bool RunIdleCpuSection() {
    CServerHarness harness("pty", 0);
    if (!harness.Start()) {
        std::printf("  cannot open a pseudo-terminal: %s\n", harness.Port().OpenError().c_str());
        return false;
    }
    int fd = bench::OpenPeer(harness.Where());
    // A handheld is attached and has been served once, so the server is in its ordinary wait.
    if (fd < 0 || !ReadSectorZero(fd)) {
        std::printf("  the server did not answer\n");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    auto start = bench::Clock::now();
    std::this_thread::sleep_for(kIdle);
    double wall = std::chrono::duration<double>(bench::Clock::now() - start).count();
    ::getrusage(RUSAGE_SELF, &after);
    bool stillAnswers = ReadSectorZero(fd);
    ::close(fd);
    harness.UserDisconnect();

    // The whole process is counted: server, owner and this sleeping thread.
    double cpu = CpuMillis(after) - CpuMillis(before);
    std::printf("  process CPU time over %.1f s with the server waiting for a command\n", wall);
    bench::Figure("CPU time (user + system)", cpu, 3, "ms", "goal ~0: blocked, never polling");
    bench::Figure("share of the wait", 100.0 * cpu / (wall * 1e3), 4, "%");
    bench::Figure("voluntary context switches",
                  static_cast<double>(after.ru_nvcsw - before.ru_nvcsw), 0, "");
    bench::Figure("involuntary context switches",
                  static_cast<double>(after.ru_nivcsw - before.ru_nivcsw), 0, "");
    std::printf("  the server %s after the wait\n", stillAnswers ? "still answers" : "NO LONGER answers");
    return stillAnswers;
}

bool RunUnpluggedSection() {
    // A serial adapter pulled out during the session: the server waits for the same device path
    // to come back, looking for it now and then instead of spinning on the dead line.
    CUnpluggableDevice device;
    auto sim = device.PlugIn(0);
    CServerHarness harness(device.Path(), 0);
    if (!harness.Start()) {
        std::printf("  cannot open the device: %s\n", harness.Port().OpenError().c_str());
        return false;
    }
    if (!ReadSectorZero(sim->Fd())) {
        std::printf("  the server did not answer\n");
        return false;
    }
    device.Unplug(sim.get());
    for (int i = 0; i < 200 && harness.Log().find("Line lost") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    uint64_t wakeupsBefore = harness.Port().Channel()->Wakeups();
    rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    auto start = bench::Clock::now();
    std::this_thread::sleep_for(kIdle);
    double wall = std::chrono::duration<double>(bench::Clock::now() - start).count();
    ::getrusage(RUSAGE_SELF, &after);
    uint64_t wakeups = harness.Port().Channel()->Wakeups() - wakeupsBefore;
    sim = device.PlugIn(0);
    bool back = false;
    for (int i = 0; i < 300 && !back; ++i) {
        back = harness.Log().find("Line back") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool answers = back && ReadSectorZero(sim->Fd());
    harness.UserDisconnect();

    double cpu = CpuMillis(after) - CpuMillis(before);
    std::printf("  process CPU time over %.1f s with the device unplugged\n", wall);
    bench::Figure("CPU time (user + system)", cpu, 3, "ms", "goal ~0: no spinning on a dead line");
    bench::Figure("share of the wait", 100.0 * cpu / (wall * 1e3), 4, "%");
    bench::Figure("wakeups of the server", static_cast<double>(wakeups), 0, "",
                  "a look for the device twice a second");
    std::printf("  plugged in again, the server %s\n", answers ? "answers" : "does NOT answer");
    return answers;
}
