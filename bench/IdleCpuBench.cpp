// The CPU time the program uses while its server waits for the handheld's next command. A server
// that blocks in the system uses none; one that polls shows up here at once, and in the count of
// voluntary context switches.
#include "Bench.h"

#include "support/ServerHarness.h"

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
