// Watching the session must not slow the server: the read turnaround of the window with the
// drive panel, the map and the transfer in progress shown (offscreen, following every command)
// and of the headless session whose progress line is looked at as on a terminal, each set
// against the least a responder can do (a thread that writes a ready reply whole) and against
// each other, the three asked in turn, command by command. The handheld reads the imported
// files' clusters, so the panel has a transfer to follow all the time.
#include "Bench.h"
#include "BenchEventLoop.h"
#include "BenchSessions.h"

#include "app/DrivePanel.h"
#include "app/MainFrm.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32View.h"
#include "common/Ids.h"

#include <QDockWidget>
#include <QProgressBar>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using bench::CHeadless;
using bench::CMinimalResponder;
using bench::kReadReply;

constexpr int kWarmUp = 200;
constexpr int kIterations = 10000;  // a few seconds: the panel looks at the session many times meanwhile
constexpr int kFiles = 16;
constexpr int kFileSize = 4000;  // 32 clusters each, with the import's one past the data
constexpr int kFirstData = 44;  // the small drive
constexpr int kProbeEvery = 4;  // event-loop ticks between two probes of the window's queue
// The goals: the reply path stays at the limit with everything shown, and the window costs the
// server no more than it did with the letters alone.
constexpr double kGoalOverMinimal = 1.1;
constexpr double kGoalWindowOverHeadless = 1.2;
constexpr int kLabelWidth = 40;

}  // namespace

bool RunWatchSection() {
    bench::CTempDir directory;
    if (!directory.Ok()) {
        std::printf("  cannot make a directory under /tmp\n");
        return false;
    }
    const std::string import = directory.Path() + "/import";
    ::mkdir(import.c_str(), 0700);
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream file(import + "/file" + std::to_string(i) + ".dat", std::ios::binary);
        file << std::string(kFileSize, static_cast<char>('a' + i));
    }
    const int clusters = kFiles * (kFileSize / dorix::kSectorSize + 1);

    CMemoryProfile profile;
    profile.WriteProfileString(profile::kSettings, profile::kDevice, "pty");
    profile.WriteProfileString(profile::kSettings, profile::kDefaultDirectory, directory.Path());
    CTembrisw32App app(&profile);
    app.InitInstance();
    CMainFrame* frame = app.MainFrame();
    CTembrisw32View* view = frame->View();
    if (!QTest::qWaitForWindowExposed(frame)) {
        std::printf("  the window was not shown\n");
        return false;
    }
    view->Session().SelectDirectory(import);
    if (!frame->DriveDock()->isVisible() || !frame->RunCommand(ids::kConnect) ||
        !view->IsOnline()) {
        std::printf("  the window could not connect with its drive panel shown: %s\n",
                    view->Session().Port().OpenError().c_str());
        return false;
    }
    CHeadless headless;
    if (!headless.Start(directory.Path(), import, true)) {
        std::printf("  the headless session could not connect\n");
        return false;
    }
    CMinimalResponder minimal;
    if (!minimal.Start()) {
        std::printf("  cannot open a pseudo-terminal for the minimal responder\n");
        return false;
    }
    const int fds[3] = {bench::OpenPeer(minimal.Path()), bench::OpenPeer(headless.Where()),
                        bench::OpenPeer(view->Session().Port().Where())};
    if (std::any_of(std::begin(fds), std::end(fds), [](int fd) { return fd < 0; })) {
        std::printf("  cannot open the peer side of the pseudo-terminals\n");
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
        return false;
    }

    std::vector<double> times[3];
    std::atomic<bool> done{false};
    bool ok = true;
    // The three are asked in turn, the first of each round going round too, so that the
    // machine's other work weighs on each alike.
    std::thread handheld([&] {
        for (int i = 0; i < kWarmUp + kIterations && ok; ++i) {
            const int sector = kFirstData + i % clusters;
            const uint8_t request[3] = {0x52, static_cast<uint8_t>(sector & 0xFF),
                                        static_cast<uint8_t>(sector >> 8)};
            for (int k = 0; k < 3; ++k) {
                const int which = (i + k) % 3;
                double t = bench::TimeRequest(fds[which], request, sizeof request, kReadReply);
                ok = ok && t >= 0;
                if (i >= kWarmUp)
                    times[which].push_back(t);
            }
        }
        done = true;
    });
    // Meanwhile the window's event loop runs: the panel looks at the session every 250 ms and
    // shows what it finds. How often the progress bar's text changed is counted by polling, and
    // a queued call now and then measures how long a new event waits in the window's queue.
    auto* progress = frame->findChild<QProgressBar*>(QStringLiteral("transferProgress"));
    QString shown = progress->format();
    int texts = 0;
    bench::CQueueProbe probe(frame, kProbeEvery);
    bench::CMetaCallCounter wakes;
    view->installEventFilter(&wakes);
    bool finished = bench::RunEventLoopUntil(
        [&] { return done.load(); },
        [&] {
            if (progress->format() != shown) {
                shown = progress->format();
                ++texts;
            }
            probe.Tick();
        },
        600000);
    handheld.join();
    view->removeEventFilter(&wakes);
    const QString lastText = progress->format();
    const bool progressShown = progress->isVisible();

    const uint8_t disconnect = 0x44;
    bool ended = bench::WriteAll(fds[2], &disconnect, 1) &&
                 bench::RunEventLoopUntil([&] { return !view->IsOnline(); }, nullptr, 10000);
    headless.Stop();
    for (int fd : fds)
        ::close(fd);
    if (!finished || !ok) {
        std::printf("  a request went unanswered\n");
        return false;
    }

    std::printf("  %d read commands to each after %d to warm up, the three in turn, over the\n"
                "  imported files' %d clusters; time from the start of the request's write to the\n"
                "  last reply byte read\n",
                kIterations, kWarmUp, clusters);
    std::printf("  %-*s %12s %12s\n", kLabelWidth, "", "median", "p99");
    bench::TimesRow("minimal responder (pty)", times[0], kLabelWidth);
    bench::TimesRow("headless, progress line looked at", times[1], kLabelWidth);
    bench::TimesRow("window, panel, map and progress shown", times[2], kLabelWidth);
    bench::RatioRow("window / minimal responder", times[2], times[0], kGoalOverMinimal, kLabelWidth);
    bench::RatioRow("headless with progress / minimal", times[1], times[0], kGoalOverMinimal, kLabelWidth);
    bench::RatioRow("window / headless", times[2], times[1], kGoalWindowOverHeadless, kLabelWidth);
    bench::Figure("progress bar texts shown", texts, 0, "",
                  "for " + std::to_string(kWarmUp + kIterations) + " commands to the window");
    bench::Figure("looks of the headless progress line", headless.Looks(), 0, "",
                  "one each 250 ms");
    bench::Figure("wakes of the window by its server", wakes.count, 0, "", "letters coalesced");
    probe.Report();
    std::printf("  the progress bar %s at the end: \"%s\"\n",
                progressShown ? "was shown" : "WAS NOT SHOWN", lastText.toStdString().c_str());
    std::printf("  the headless progress line: \"%s\"\n", headless.LastLine().c_str());
    if (!ended)
        std::printf("  the window did not go offline after the handheld's Disconnect\n");
    app.ExitInstance();
    return ended && progressShown;
}
