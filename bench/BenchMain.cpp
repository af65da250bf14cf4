// Runs every benchmark section in order, or only those named on the command line:
//   tembris_bench                 all sections
//   tembris_bench idle heap       the named sections
//   tembris_bench --list          the section names
#include "Bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef TEMBRIS_BENCH_WINDOW
#include <QApplication>
#endif

namespace {

// A new section goes here: its function is declared in Bench.h and lives in its own file.
const BenchSection kSections[] = {
    {"turnaround", "Turnaround of read and write commands on each kind of line", RunTurnaroundSection},
    {"idle", "CPU time while the server waits for a command", RunIdleCpuSection},
    {"unplugged", "CPU time while the serial device is unplugged", RunUnpluggedSection},
    {"fuzz", "Streams the protocol check runs per second", RunFuzzRateSection},
    {"heap", "Heap taken by a full 512 KB drive", RunDriveHeapSection},
    {"exchange", "Import and write-back of a full 512 KB drive against cp", RunExchangeSection},
    {"journal", "Write turnaround with the session journal on and off", RunJournalSection},
    {"trace", "Turnaround with the protocol trace on and off", RunTraceSection},
#ifdef TEMBRIS_BENCH_WINE
    {"wine", "Turnaround of the Windows build under Wine against the Linux one", RunWineSection},
    {"wine-load", "The window's reply under Wine against tembris.exe's, on a loaded machine", RunWineLoadSection},
#endif
#ifdef TEMBRIS_BENCH_WINDOW
    {"window", "The server and the log with the window running", RunWindowSection},
    {"watch", "Read turnaround with the drive panel, the map and the progress shown", RunWatchSection},
#endif
};

bool Wanted(const char* name, int argc, char** argv) {
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef TEMBRIS_BENCH_WINDOW
    // The window section needs the application object before its first widget. Without a
    // platform chosen the window is drawn offscreen: the benchmark needs no display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
#endif
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const BenchSection& s : kSections)
            std::printf("%-12s %s\n", s.name, s.title);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const BenchSection& s : kSections)
            known = known || std::strcmp(argv[i], s.name) == 0;
        if (!known) {
            std::fprintf(stderr, "unknown section '%s' (see --list)\n", argv[i]);
            return 2;
        }
    }
    int failed = 0;
    for (const BenchSection& s : kSections) {
        if (!Wanted(s.name, argc, argv))
            continue;
        std::printf("== %s ==\n", s.title);
        std::fflush(stdout);
        if (!s.run()) {
            std::printf("  (could not be measured)\n");
            ++failed;
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
