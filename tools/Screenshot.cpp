// Makes the README's picture of the window during a session: a directory is imported, the
// handheld (simulated on a pseudo-terminal) writes a file, and the drive is listed.
// Usage: tembris_screenshot OUTPUT.png   (run under a display, e.g. xvfb-run)
#include "app/MainFrm.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32View.h"
#include "common/Ids.h"
#include "support/HandheldSim.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <thread>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tembris_screenshot OUTPUT.png\n");
        return 2;
    }
    QTemporaryDir dir;
    QString in = dir.path() + QStringLiteral("/documents");
    QDir().mkpath(in);
    auto write = [&](const QString& name, int size) {
        QFile f(in + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'x'));
    };
    write(QStringLiteral("memo.txt"), 1234);
    write(QStringLiteral("Schedule 2026.csv"), 5012);
    write(QStringLiteral("ソフト一覧.txt"), 800);
    write(QStringLiteral("address.dat"), 20480);

    CMemoryProfile profile;
    profile.WriteProfileString("Settings", "Device", "pty");
    profile.WriteProfileInt("Settings\\Window", "Right", 760);
    profile.WriteProfileInt("Settings\\Window", "Bottom", 520);
    CTembrisw32App app(&profile);
    app.InitInstance();
    CMainFrame* frame = app.MainFrame();
    CTembrisw32View* view = frame->View();
    (void)QTest::qWaitForWindowExposed(frame);
    view->Session().SelectDirectory(in.toStdString());
    frame->RunCommand(ids::kConnect);
    CHandheldSim sim(view->Session().Port().Where());
    std::atomic<bool> done{false};
    std::thread handheld([&] {
        sim.LoadSystemArea();
        sim.WriteFile("REPORT", "TXT", std::vector<uint8_t>(3000, 'r'), 0x5B91, 0x6000);
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done.load(); }, 20000);
    handheld.join();
    frame->RunCommand(ids::kFileList);
    QTest::qWait(300);
    QPixmap shot = frame->screen()->grabWindow(0, frame->frameGeometry().x(), frame->frameGeometry().y(),
                                              frame->frameGeometry().width(), frame->frameGeometry().height());
    if (shot.isNull() || shot.size().isEmpty())
        shot = frame->grab();
    bool saved = shot.save(QString::fromLocal8Bit(argv[1]));
    view->Session().Port().Close();
    return saved ? 0 : 1;
}
