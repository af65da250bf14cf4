// The window must not slow the server down: the server's read turnaround with the window running
// (offscreen, its event loop going, the activity letters shown) is set against the same session
// with a headless user interface, both in the same run and command by command in turn. The
// server only posts its letters, and the bridge wakes the window at most once per interval for
// them, so the window's queue must not grow with the server's pace. Then the log: the cost of
// one line through the view's sink, below and at the log's limit.
#include "Bench.h"
#include "BenchEventLoop.h"
#include "BenchSessions.h"

#include "app/MainFrm.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32View.h"
#include "common/Ids.h"
#include "link/ServerBridge.h"
#include "platform/Profile.h"
#include "session/Settings.h"
#include "support/ScriptedUi.h"

#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kWarmUp = 200;
constexpr int kIterations = 2000;
constexpr size_t kReadReply = 129;
constexpr int kSectors = 44 + 980;  // the small drive's system area and data sectors
constexpr int kProbeEvery = 4;  // ticks between two probes of the event queue
constexpr int kLogLines = 100000;
constexpr int kLogPart = 20000;  // lines timed apart at the start and at the end

using bench::CHeadless;

using bench::CMetaCallCounter;
using bench::RunEventLoopUntil;

double TimeRead(int fd, int sector) {
    const uint8_t request[3] = {0x52, static_cast<uint8_t>(sector & 0xFF),
                                static_cast<uint8_t>(sector >> 8)};
    uint8_t reply[kReadReply];
    if (!bench::WriteAll(fd, request, sizeof request))
        return -1;
    auto start = bench::Clock::now();
    if (!bench::ReadAll(fd, reply, sizeof reply))
        return -1;
    return bench::Micros(bench::Clock::now() - start);
}

void PrintRow(const char* what, double median, double p99, int decimals, const char* unit) {
    std::printf("  %-34s %10.*f %-2s %10.*f %-2s\n", what, decimals, median, unit, decimals, p99,
                unit);
}

bool MeasureTurnaround(CTembrisw32App& app, const std::string& directory) {
    CMainFrame* frame = app.MainFrame();
    CTembrisw32View* view = frame->View();
    if (!frame->RunCommand(ids::kConnect) || !view->IsOnline()) {
        std::printf("  the window could not connect: %s\n",
                    view->Session().Port().OpenError().c_str());
        return false;
    }
    CHeadless headless;
    if (!headless.Start(directory)) {
        std::printf("  the headless session could not connect\n");
        return false;
    }
    int windowFd = bench::OpenPeer(view->Session().Port().Where());
    int headlessFd = bench::OpenPeer(headless.Where());
    if (windowFd < 0 || headlessFd < 0) {
        std::printf("  cannot open the peer side of the pseudo-terminals\n");
        if (windowFd >= 0)
            ::close(windowFd);
        if (headlessFd >= 0)
            ::close(headlessFd);
        return false;
    }

    CMetaCallCounter wakes;
    view->installEventFilter(&wakes);
    std::vector<double> windowTimes, headlessTimes;
    std::atomic<bool> done{false};
    bool ok = true;
    // The handheld's side on a thread of its own; the two sessions are asked in turn, the
    // first of each pair alternating, so that the machine's other work weighs on both alike.
    std::thread handheld([&] {
        for (int i = 0; i < kWarmUp + kIterations && ok; ++i) {
            int sector = i % kSectors;
            bool windowFirst = i % 2 == 0;
            double first = TimeRead(windowFirst ? windowFd : headlessFd, sector);
            double second = TimeRead(windowFirst ? headlessFd : windowFd, sector);
            ok = first >= 0 && second >= 0;
            if (ok && i >= kWarmUp) {
                windowTimes.push_back(windowFirst ? first : second);
                headlessTimes.push_back(windowFirst ? second : first);
            }
        }
        done = true;
    });
    // Meanwhile the window's event loop runs. Pane 101 has no signal for its text, so its
    // changes are counted by polling; every few ticks a queued call measures how long a new
    // event waits in the window's queue, which grows when the queue does.
    QString letter = frame->PaneText(ids::kPaneActivity);
    int letterChanges = 0;
    bench::CQueueProbe probe(frame, kProbeEvery);
    bool finished = RunEventLoopUntil(
        [&] { return done.load(); },
        [&] {
            QString now = frame->PaneText(ids::kPaneActivity);
            if (now != letter) {
                ++letterChanges;
                letter = now;
            }
            probe.Tick();
        },
        600000);
    handheld.join();
    view->removeEventFilter(&wakes);

    // The handheld ends the window's session ('D'); the headless one ends with its port.
    const uint8_t disconnect = 0x44;
    bool ended = bench::WriteAll(windowFd, &disconnect, 1) &&
                 RunEventLoopUntil([&] { return !view->IsOnline(); }, nullptr, 10000);
    headless.Stop();
    ::close(windowFd);
    ::close(headlessFd);
    if (!finished || !ok) {
        std::printf("  a request went unanswered\n");
        return false;
    }

    bench::Spread w = bench::SpreadOf(windowTimes);
    bench::Spread h = bench::SpreadOf(headlessTimes);
    double medianRatio = h.median > 0 ? w.median / h.median : 0;
    double p99Ratio = h.p99 > 0 ? w.p99 / h.p99 : 0;
    std::printf("  %d read commands to each after %d to warm up, the two in turn; time from the\n"
                "  last request byte written to the last reply byte read\n",
                kIterations, kWarmUp);
    std::printf("  %-34s %13s %13s\n", "", "median", "p99");
    PrintRow("window (offscreen, letters shown)", w.median, w.p99, 1, "us");
    PrintRow("headless", h.median, h.p99, 1, "us");
    PrintRow("window / headless", medianRatio, p99Ratio, 3, "x");
    std::printf("  %-34s median %s; p99 %s\n", "", bench::UpperGoal(medianRatio, 1.2).c_str(),
                bench::UpperGoal(p99Ratio, 1.2).c_str());
    int commands = 2 * (kWarmUp + kIterations);
    bench::Figure("pane 101 changes (5 ms poll)", letterChanges, 0, "",
                  "the letters the window showed, at least");
    bench::Figure("letters given to the headless UI", static_cast<double>(headless.Letters()), 0,
                  "", "every one carried out");
    bench::Figure("wakes of the window by its server", wakes.count, 0, "",
                  "for " + std::to_string(commands / 2) + " commands");
    probe.Report();
    if (!ended)
        std::printf("  the window did not go offline after the handheld's Disconnect\n");
    return ended;
}

bool MeasureLog(CTembrisw32View* view) {
    view->OnClearLog();
    std::vector<std::string> lines;
    lines.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "Reading \"file%04d.txt\" ... done", i);
        lines.push_back(text);
    }
    double first = 0, last = 0;
    auto start = bench::Clock::now();
    auto mark = start;
    for (int i = 0; i < kLogLines; ++i) {
        if (i == kLogPart) {
            first = bench::Micros(bench::Clock::now() - start);
        } else if (i == kLogLines - kLogPart) {
            mark = bench::Clock::now();
        }
        view->AppendLog(lines[static_cast<size_t>(i % 10000)], 1);
    }
    auto end = bench::Clock::now();
    double all = bench::Micros(end - start);
    last = bench::Micros(end - mark);
    QString text = view->toPlainText();
    bool newestKept = text.endsWith(QString::fromStdString(lines[(kLogLines - 1) % 10000] + "\n"));

    std::printf("  %d lines like \"%s\" through AppendLog(text, 1)\n", kLogLines,
                lines[1].c_str());
    bench::Figure("time per line", all / kLogLines, 2, "us");
    bench::Figure("  the first lines, below the limit", first / kLogPart, 2, "us",
                  "the first " + std::to_string(kLogPart));
    bench::Figure("  the last lines, at the limit", last / kLogPart, 2, "us",
                  "the last " + std::to_string(kLogPart));
    bench::Figure("characters in the log at the end", text.size(), 0, "",
                  "at most " + std::to_string(CTembrisw32View::kLogLimit));
    std::printf("  the newest line %s\n", newestKept ? "is kept" : "IS MISSING");
    return newestKept && text.size() <= CTembrisw32View::kLogLimit;
}

}  // namespace

bool RunWindowSection() {
    bench::CTempDir directory;
    if (!directory.Ok()) {
        std::printf("  cannot make a directory under /tmp\n");
        return false;
    }
    // The window keeps its settings in memory. The session directory defaults to a temporary
    // one, so the write-back at the end of the session cannot write anywhere else.
    CMemoryProfile profile;
    profile.WriteProfileString(profile::kSettings, profile::kDevice, "pty");
    profile.WriteProfileString(profile::kSettings, profile::kDefaultDirectory, directory.Path());
    CTembrisw32App app(&profile);
    app.InitInstance();
    if (!QTest::qWaitForWindowExposed(app.MainFrame())) {
        std::printf("  the window was not shown\n");
        return false;
    }
    bool turnaround = MeasureTurnaround(app, directory.Path());
    std::printf("\n");
    bool log = MeasureLog(app.MainFrame()->View());
    app.ExitInstance();
    return turnaround && log;
}
