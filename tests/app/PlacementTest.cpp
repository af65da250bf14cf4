// Where the main window comes back after a restart, under a real X server and window manager:
// the window manager decorates the window, so its frame and its inside differ, and a program that
// saves one and restores the other moves a little on every start.
#include "app/MainFrm.h"
#include "app/tembrisw32.h"
#include "dialogs/ModalHelper.h"
#include "image/ImageIo.h"
#include "image/StateStore.h"
#include "session/Settings.h"

#include <QApplication>
#include <QWindow>
#include <QtTest>

#include <cstring>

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

// Runs `act` on the modal widget named `name` once it is up, within `ms`: the window manager
// takes its time to map the window that the question waits for.
void OnModalWithin(const QString& name, std::function<void(QWidget*)> act, int ms = kWaitMs) {
    QTimer::singleShot(20, qApp, [name, act, ms] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == name)
            act(modal);
        else if (ms > 0)
            OnModalWithin(name, act, ms - 20);
        else
            qWarning("no modal widget named %s appeared", qPrintable(name));
    });
}

// A session left behind by a program that ended before its write-back.
void LeaveUnfinishedSession() {
    CVirtualDrive drive;
    std::memset(drive.m_transfer, 'x', 128);
    drive.WriteSector(drive.FirstDataSector());
    drive.SetFatEntry(2, dorix::kEndOfChain);
    uint8_t* e = drive.SystemArea() + drive.DirectoryStart();
    std::memcpy(e, "LOST    TXT", 11);
    e[11] = dorix::kExportAttribute;
    e[26] = 2;
    e[28] = 128;
    image::SessionRecord record;
    record.directory = "/nonexistent/";
    record.started = "2024-02-03 04:05:06";
    image::CState state;
    std::string error;
    const std::string root = image::io::DefaultStateRoot();
    QVERIFY2(image::PrepareStateRoot(root, &error), error.c_str());
    QVERIFY2(state.Create(root, drive, record, &error), error.c_str());
    state.Release();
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

    // No question about an unfinished session comes in the way of a test.
    void init() { QDir(QString::fromStdString(image::io::DefaultStateRoot())).removeRecursively(); }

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

    // The question about a session a crash left unwritten comes once the window is on the
    // screen, in the middle of it, wherever the window is.
    void theQuestionAtStartIsCentredOnTheWindow() {
        CMemoryProfile profile;
        profile.WriteProfileInt(profile::kWindow, profile::kLeft, 60);
        profile.WriteProfileInt(profile::kWindow, profile::kTop, 80);
        profile.WriteProfileInt(profile::kWindow, profile::kRight, 660);
        profile.WriteProfileInt(profile::kWindow, profile::kBottom, 460);
        LeaveUnfinishedSession();
        QPoint boxCentre, windowCentre;
        bool windowShown = false;
        OnModalWithin(QStringLiteral("unfinishedSessions"), [&](QWidget* box) {
            // Late moves of the window manager first.
            QTest::qWait(300);
            CMainFrame* frame = qobject_cast<CMainFrame*>(box->parentWidget());
            QVERIFY(frame);
            windowShown = frame->isVisible() && frame->windowHandle()->isExposed();
            boxCentre = box->frameGeometry().center();
            windowCentre = frame->frameGeometry().center();
            Click(box, "later");
        });
        Run(&profile, [](CMainFrame*) {});
        QVERIFY(windowShown);
        QPoint off = boxCentre - windowCentre;
        QVERIFY2(off.manhattanLength() <= 40,
                 qPrintable(QStringLiteral("the question's centre %1,%2, the window's %3,%4")
                                .arg(boxCentre.x())
                                .arg(boxCentre.y())
                                .arg(windowCentre.x())
                                .arg(windowCentre.y())));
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
