// Makes the README's pictures of the window. Run it under a display with a window manager, e.g.
// tests/app/run-with-window-manager build/default/tools/tembris_screenshot ...; the Windows
// build's under Wine on such a display: tests/app/win32/run-on-desktop cmake/wine-run
// $PWD/build/mingw/wineprefix-desktop build/mingw/tools/tembris_screenshot.exe ...
//
// Usage: tembris_screenshot [--language ja|en] [--show window|chooser|settings|review|drive] OUTPUT.png
//   window    the window during a session: a directory is imported, the handheld (simulated on
//             a pseudo-terminal) writes a file, and the drive is listed (the default)
//   chooser   the directory chooser of Select directory
//   settings  the settings sheet, on its general page
//   review    the review before the write-back, when the handheld ends a session in which it
//             changed a text, wrote a new file, saved one the host holds already and one that
//             a directory of the host blocks
//   drive     the drive panel and the transfer in progress: the handheld has written a file,
//             deleted one, written data whose entry does not exist yet, and is reading another
//             at the pace of a 4800 bit/s line
#include "app/MainFrm.h"
#include "app/tembrisw32.h"
#include "app/dialogs/ScreenFit.h"
#include "app/tembrisw32View.h"
#include "common/Ids.h"
#include "host/HostNames.h"
#include "support/HandheldSim.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// The window as the screen shows it, with the frame the window manager gave it.
QPixmap Shoot(QWidget* window) {
    QRect frame = window->frameGeometry();
    QPixmap shot =
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.isNull() || shot.size().isEmpty())
        shot = window->grab();
    return shot;
}

void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
}

void WriteFile(const QString& path, int size) { WriteFile(path, QByteArray(size, 'x')); }

std::vector<uint8_t> Cp932(const char* utf8) {
    std::string text = host::Utf8ToCp932(utf8);
    return {text.begin(), text.end()};
}

// Runs the handheld's part on a thread of its own while the window's event loop goes on.
template <typename F>
void OnHandheld(F part) {
    std::atomic<bool> done{false};
    std::thread handheld([&] {
        part();
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done.load(); }, 60000);
    handheld.join();
}

// Shoots the modal dialog named `name` once it is up, then closes it.
void ShootModal(const QString& name, const QString& output, bool* saved,
                const std::function<void(QWidget*)>& prepare = {}) {
    QTimer::singleShot(100, qApp, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != name) {
            ShootModal(name, output, saved, prepare);
            return;
        }
        if (prepare)
            prepare(modal);
        (void)QTest::qWaitForWindowExposed(modal);
        // The window manager's frame comes a moment later.
        (void)QTest::qWaitFor([modal] { return modal->frameGeometry() != modal->geometry(); },
                              10000);
        QTest::qWait(500);
        *saved = Shoot(modal).save(output);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::string language = "ja", show = "window";
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc)
            language = argv[++i];
        else if (std::strcmp(argv[i], "--show") == 0 && i + 1 < argc)
            show = argv[++i];
        else
            output = argv[i];
    }
    if (!output ||
        (show != "window" && show != "chooser" && show != "settings" && show != "review" && show != "drive")) {
        std::fprintf(stderr, "usage: tembris_screenshot [--language ja|en] [--show "
                             "window|chooser|settings|review|drive] OUTPUT.png\n");
        return 2;
    }
    // Absolute: the chooser moves the current directory.
    const QString out = QFileInfo(QString::fromLocal8Bit(output)).absoluteFilePath();
    // The window journals its session in the state directory and asks at start about sessions
    // left there: it gets an empty one of its own, so the user's unfinished sessions are neither
    // touched nor asked about, and nothing is left behind.
    QTemporaryDir state;
    if (!state.isValid()) {
        std::fprintf(stderr, "tembris_screenshot: no temporary directory\n");
        return 1;
    }
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    QTemporaryDir dir;
    QString in = dir.path() + QStringLiteral("/documents");
    QDir().mkpath(in);
    WriteFile(in + QStringLiteral("/memo.txt"), 1234);
    WriteFile(in + QStringLiteral("/Schedule 2026.csv"), 5012);
    WriteFile(in + QStringLiteral("/ソフト一覧.txt"), 800);
    WriteFile(in + QStringLiteral("/address.dat"), 20480);

    // A user's folder, as the pictures show it in place of the tool's temporary one.
#ifdef _WIN32
    const QString documents = QStringLiteral("C:\\Users\\tembris\\Documents");
#else
    const QString documents = QStringLiteral("/home/tembris/documents");
#endif
    CMemoryProfile profile;
    profile.WriteProfileString("Settings", "Device", "pty");
    profile.WriteProfileString("Settings", "Language", language);
    profile.WriteProfileString("Settings", "Default Directory", documents.toStdString());
    profile.WriteProfileInt("Settings\\Window", "Left", 40);
    profile.WriteProfileInt("Settings\\Window", "Top", 40);
    // The drive panel beside the log wants a wider window; the other pictures keep theirs.
    profile.WriteProfileInt("Settings\\Window", "Right", show == "drive" ? 1100 : 800);
    profile.WriteProfileInt("Settings\\Window", "Bottom", show == "drive" ? 720 : 560);
    profile.WriteProfileInt("Settings\\Window", "Drive Panel", show == "drive" ? 1 : 0);
    profile.WriteProfileInt("Settings", "Review Write Back", show == "review" ? 1 : 0);
    CTembrisw32App app(&profile);
    app.InitInstance();
    CMainFrame* frame = app.MainFrame();
    CTembrisw32View* view = frame->View();
    (void)QTest::qWaitForWindowExposed(frame);
    bool saved = false;

    if (show == "chooser") {
        for (const char* sub : {"backup", "documents", "emulator", "写真"})
            QDir(dir.path()).mkpath(QString::fromUtf8(sub));
        QDir::setCurrent(dir.path());
        ShootModal(QStringLiteral("dirSelDlg"), out, &saved);
        frame->RunCommand(ids::kSelectDirectory);
    } else if (show == "settings") {
        ShootModal(QStringLiteral("settingsSheet"), out, &saved, [](QWidget* sheet) {
            if (auto* tabs = sheet->findChild<QTabWidget*>())
                tabs->setCurrentIndex(1);
        });
        frame->RunCommand(ids::kSettings);
    } else if (show == "review") {
        // The host's memo is a text the handheld changes.
        const std::vector<uint8_t> memo = Cp932("買い物\r\n牛乳\r\nパン\r\n\r\n会議は十時から\r\n");
        WriteFile(in + QStringLiteral("/memo.txt"),
                  QByteArray(reinterpret_cast<const char*>(memo.data()), static_cast<int>(memo.size())));
        QDir(in).mkpath(QStringLiteral("OLD.TXT"));
        view->Session().SelectDirectory(QDir::toNativeSeparators(in).toStdString());
        frame->RunCommand(ids::kConnect);
        CHandheldSim sim(view->Session().Port().Where());
        OnHandheld([&] {
            sim.LoadSystemArea();
            sim.WriteFile("MEMO", "TXT", Cp932("買い物\r\n牛乳\r\nパン\r\n卵\r\n\r\n会議は十一時から\r\n"), 0x5B91,
                          0x6000);
            sim.WriteFile("REPORT", "TXT", std::vector<uint8_t>(3000, 'r'), 0x5B91, 0x6120);
            sim.WriteFile("ADDRESS", "DAT", std::vector<uint8_t>(20480, 'x'), 0x5B91, 0x6200);
            sim.WriteFile("OLD", "TXT", std::vector<uint8_t>(300, 'o'), 0x5B91, 0x6300);
        });
        ShootModal(QStringLiteral("reviewDlg"), out, &saved, [&](QWidget* review) {
            // The folder written into is named as a user's, not as the tool's temporary folder.
            if (auto* directory = review->findChild<CElidedLabel*>(QStringLiteral("directory")))
                directory->SetFullText(QString(directory->FullText()).replace(QDir::toNativeSeparators(in), documents));
            // The changed memo is selected: its changes can be shown.
            if (auto* files = review->findChild<QTreeWidget*>(QStringLiteral("files")))
                for (int i = 0; i < files->topLevelItemCount(); ++i)
                    if (files->topLevelItem(i)->text(0).startsWith(QStringLiteral("MEMO")))
                        files->setCurrentItem(files->topLevelItem(i));
        });
        OnHandheld([&] { sim.Disconnect(); });
        // The review comes when the window has taken the disconnect.
        (void)QTest::qWaitFor([&] { return !view->IsOnline(); }, 60000);
    } else if (show == "drive") {
        view->Session().SelectDirectory(QDir::toNativeSeparators(in).toStdString());
        frame->RunCommand(ids::kConnect);
        CHandheldSim sim(view->Session().Port().Where());
        OnHandheld([&] {
            sim.LoadSystemArea();
            sim.WriteFileInSteps("REPORT", "TXT", std::vector<uint8_t>(3000, 'r'), 0x5B91, 0x6000, nullptr);
            sim.DeleteFile("MEMO", "TXT");
            // Two clusters of a file whose entry the handheld has not written yet.
            sim.WriteSector(1022, std::vector<uint8_t>(128, 'n'));
            sim.WriteSector(1023, std::vector<uint8_t>(128, 'n'));
        });
        // The address book, read cluster by cluster as a 4800 bit/s line carries a read command
        // and its reply (132 bytes of 10 bits): the panel has a rate and a time left to show.
        OnHandheld([&] {
            for (const CHandheldSim::Entry& entry : sim.Directory()) {
                if (entry.name != "ADDRESS.DAT")
                    continue;
                const std::vector<int> chain = sim.Chain(entry);
                for (size_t i = 0; i < 28 && i < chain.size(); ++i) {
                    sim.ReadSector(sim.SectorOf(chain[i]));
                    std::this_thread::sleep_for(std::chrono::milliseconds(275));
                }
            }
        });
        // Two looks of the panel later, it shows where the handheld is.
        QTest::qWait(600);
        saved = Shoot(frame).save(out);
        view->Session().Port().Close();
    } else {
        view->Session().SelectDirectory(QDir::toNativeSeparators(in).toStdString());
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
        saved = Shoot(frame).save(out);
        view->Session().Port().Close();
    }
    return saved ? 0 : 1;
}
