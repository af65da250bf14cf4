// Where the main window comes back after a restart, under a real X server and window manager:
// the window manager decorates the window, so its frame and its inside differ, and a program that
// saves one and restores the other moves a little on every start.
#include "app/MainFrm.h"
#include "app/tembrisw32.h"
#include "session/Settings.h"

#include <QApplication>
#include <QtTest>

namespace {

// Generous: under a loaded machine (tests run in parallel) a window manager may take seconds.
constexpr int kWaitMs = 20000;

struct Placement {
    QRect frame;
    QRect inside;
};

// One run of the program: starts, lets the window manager place and decorate the window, runs
// `adjust` on it, and closes it as the user does. Returns where the window was while it ran.
template <typename F> Placement Run(IProfile* profile, F adjust) {
    Placement result;
    CTembrisw32App app(profile);
    app.InitInstance();
    CMainFrame* frame = app.MainFrame();
    [&] { QVERIFY(QTest::qWaitForWindowExposed(frame, kWaitMs)); }();
    // Decorated: the frame is larger than the inside.
    [&] {
        QVERIFY2(
            QTest::qWaitFor([&] { return frame->frameGeometry() != frame->geometry(); }, kWaitMs),
            "no window manager decorated the window");
    }();
    adjust(frame);
    QTest::qWait(200); // late moves of the window manager
    result = {frame->frameGeometry(), frame->geometry()};
    frame->close();
    app.ExitInstance();
    return result;
}

}  // namespace

class PlacementTest : public QObject {
    Q_OBJECT
private slots:
    // The window manager starts beside the test: wait until it decorates a new window. A window
    // mapped before it ran may never learn its frame, so each try uses a new one.
    void initTestCase() {
        bool decorated = false;
        for (int attempt = 0; attempt < 20 && !decorated; ++attempt) {
            QWidget probe;
            probe.resize(100, 100);
            probe.show();
            QVERIFY(QTest::qWaitForWindowExposed(&probe, kWaitMs));
            decorated =
                QTest::qWaitFor([&] { return probe.frameGeometry() != probe.geometry(); }, 1000);
        }
        QVERIFY2(decorated, "no window manager is running");
    }

    void windowComesBackWhereItWasLeft() {
        CMemoryProfile profile;
        const QPoint where(120, 90);
        const QSize size(600, 380);
        Placement first = Run(&profile, [&](CMainFrame* frame) {
            frame->resize(size);
            frame->move(where);
            QVERIFY(QTest::qWaitFor([&] { return frame->frameGeometry().topLeft() == where; },
                                    kWaitMs));
            QVERIFY(QTest::qWaitFor([&] { return frame->size() == size; }, kWaitMs));
        });
        QCOMPARE(first.frame.topLeft(), where);
        QCOMPARE(first.inside.size(), size);
        for (int run = 2; run <= 4; ++run) {
            Placement next = Run(&profile, [](CMainFrame*) {});
            QVERIFY2(next.frame == first.frame && next.inside == first.inside,
                     qPrintable(QStringLiteral("run %1: frame %2,%3 %4x%5, was %6,%7 %8x%9")
                                    .arg(run)
                                    .arg(next.frame.x())
                                    .arg(next.frame.y())
                                    .arg(next.frame.width())
                                    .arg(next.frame.height())
                                    .arg(first.frame.x())
                                    .arg(first.frame.y())
                                    .arg(first.frame.width())
                                    .arg(first.frame.height())));
        }
    }

    // A window closed maximized comes back maximized, and its normal place is kept.
    void maximizedWindowKeepsItsNormalPlace() {
        CMemoryProfile profile;
        Placement normal = Run(&profile, [](CMainFrame*) {});
        Run(&profile, [](CMainFrame* frame) {
            frame->showMaximized();
            QVERIFY(QTest::qWaitFor([&] { return frame->isMaximized(); }, kWaitMs));
        });
        QCOMPARE(profile.GetProfileInt(profile::kWindow, profile::kShow, 0), 3);
        Placement restored = Run(&profile, [&](CMainFrame* frame) {
            QVERIFY(QTest::qWaitFor([&] { return frame->isMaximized(); }, kWaitMs));
            frame->showNormal();
            QVERIFY(QTest::qWaitFor([&] { return !frame->isMaximized(); }, kWaitMs));
            QVERIFY(
                QTest::qWaitFor([&] { return frame->frameGeometry() == normal.frame; }, kWaitMs));
        });
        QCOMPARE(restored.frame, normal.frame);
    }
};

QTEST_MAIN(PlacementTest)
#include "PlacementTest.moc"
