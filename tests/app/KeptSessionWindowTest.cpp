// The window between sessions, on the offscreen platform with a real handheld on a real line:
// files it could not write back stay on its drive and in its own state, listed as its own;
// another kept session is written back without touching them; nothing replaces them (an import,
// Exit) before the user chose; its choosers open at the last directory used, or the user's
// Documents, never its working directory; and (on Linux) the real program closes as the user
// would when it is asked to end.
#include "app/Commands.h"
#include "app/MainFrm.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32View.h"
#include "app/dialogs/DirSelDlg.h"
#include "common/Ids.h"
#include "dialogs/ModalHelper.h"
#include "image/ImageFile.h"
#include "image/ImageIo.h"
#include "image/StateStore.h"
#include "support/HandheldSim.h"
#include "support/TestDrive.h"
#include "support/TestFiles.h"
#include "WindowFixture.h"
#include "WindowHandheld.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#ifndef _WIN32
#include <csignal>
#endif

namespace {

using testfiles::ReadAll;
using testfiles::WriteAll;

// What a state holds of the handheld's, read as another program reads it.
int FilesInState(const std::string& state, const std::string& expected) {
    auto drive = std::make_unique<CVirtualDrive>();
    image::SessionRecord record;
    std::string error;
    if (!image::ReadState(state, *drive, &record, &error))
        return -1;
    std::string image = ReadAll(state + "/drive.img");
    return image.find(expected) != std::string::npos ? image::CountExportable(*drive) : 0;
}

QString Native(const std::string& path) { return QDir::toNativeSeparators(QString::fromStdString(path)); }

// The headless command, as a user runs it beside the window.
QString RunCommand(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
#ifdef _WIN32
    // A build path of the Linux side is on the drive Z: under Wine.
    QString program = QStringLiteral("Z:") + QString::fromUtf8(TEMBRIS_CLI_PATH);
    program.replace(QLatin1Char('/'), QLatin1Char('\\'));
#else
    const QString program = QString::fromUtf8(TEMBRIS_CLI_PATH);
#endif
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return QStringLiteral("(did not end)");
    return QString::fromUtf8(process.readAll());
}

}  // namespace

class KeptSessionWindowTest : public QObject, private CWindowFixture {
    Q_OBJECT
private:
    std::string Path(const char* name) { return QDir::toNativeSeparators(dir.path()).toStdString() + testfiles::kSeparator + name; }
    std::string States() { return Path("state") + testfiles::kSeparator + "tembrisw32"; }
    std::vector<std::string> StateDirs() {
        std::vector<std::string> names, dirs;
        image::io::ListDirectory(States(), &names);
        for (const std::string& n : names)
            if (n.rfind("session-", 0) == 0)
                dirs.push_back(States() + testfiles::kSeparator + n);
        return dirs;
    }
    void LeaveUnfinishedSession(const std::string& writeBackInto, const char* name11, const std::string& data) {
        CVirtualDrive drive;
        PutHandheldFile(drive, name11, data);
        image::SessionRecord record;
        record.directory = writeBackInto + testfiles::kSeparator;
        record.started = "2024-02-03 04:05:06";
        image::CState state;
        std::string error;
        QVERIFY2(image::PrepareStateRoot(States(), &error), error.c_str());
        QVERIFY2(state.Create(States(), drive, record, &error), error.c_str());
        state.Release();
    }
    // Connects, lets the handheld save `name` and leaves it attached.
    std::unique_ptr<CHandheldSim> ConnectAndSave(const char* base, const std::string& data) {
        if (!Frame()->RunCommand(ids::kConnect))
            return nullptr;
        auto sim = std::make_unique<CHandheldSim>(View()->Session().Port().Where());
        bool saved = Handheld([&] {
            QVERIFY(sim->LoadSystemArea());
            QVERIFY(sim->WriteFile(base, "TXT", Bytes(data), 0x2A00, 0));
        });
        return saved ? std::move(sim) : nullptr;
    }
    QString Log() { return View()->toPlainText(); }

private slots:
    void initTestCase() {
        KeepStatesInTheTestsDirectory();
        // The user's home and Documents are the test's own.
        qputenv("HOME", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toLocal8Bit());
        QDir(dir.path()).mkpath(QStringLiteral("Documents"));
    }
    void init() {
        FreshSettings();
        for (const char* name : {"in", "out", "gone", "picked"})
            QDir(dir.path()).mkpath(QString::fromLatin1(name));
    }
    void cleanup() {
        ForgetModalAnswers();
        CDirSelDlg::SetTestChooser({});
        if (app && View()->IsOnline())
            View()->Session().Port().Close();
        app.reset();
        for (const char* name : {"state", "in", "out", "gone", "picked"})
            QDir(QString::fromStdString(Path(name))).removeRecursively();
    }

    // Issue's first fault as a user met it: the session directory is deleted while the handheld
    // works. The log says so before the chooser opens, at the nearest directory that is left;
    // Cancel keeps the file. Writing back another kept session from the list leaves the window's
    // own alone (the listing still shows the file; the command beside it names the window as
    // its holder), and the next import asks first and makes a state of its own.
    void theWindowsKeptFilesOutliveAnotherSessionsWriteBack() {
        const std::string gone = Path("gone");
        Start();
        View()->Session().SelectDirectory(gone);
        auto sim = ConnectAndSave("SAVED", "the handheld's only copy");
        QVERIFY(sim);
        QVERIFY(QDir(QString::fromStdString(gone)).removeRecursively());
        bool asked = false;
        OnModal(QStringLiteral("dirSelDlg"), [&](QWidget* w) {
            asked = true;
            // Said before the chooser opened, with the system's reason; the chooser starts where
            // the way to the directory ends.
            QVERIFY2(Log().contains(QStringLiteral("\"%1\" is not there any more: ").arg(Native(gone) + QDir::separator())),
                     qPrintable(Log()));
            auto* chooser = qobject_cast<QFileDialog*>(w);
            QVERIFY(chooser);
            QCOMPARE(QFileInfo(chooser->directory().absolutePath()).canonicalFilePath(),
                     QFileInfo(dir.path()).canonicalFilePath());
            chooser->reject();
        });
        QVERIFY(Handheld([&] { QVERIFY(sim->Disconnect()); }));
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }, 20000));
        QVERIFY(asked);
        QVERIFY(Log().contains(QStringLiteral("No directory to write back into: the handheld's files stay on the drive")));
        QCOMPARE(StateDirs().size(), size_t(1));
        const std::string kept = StateDirs()[0];
        // The log names the window's own command, not the headless one.
        QVERIFY2(Log().contains(QStringLiteral("%1\" for %2\n")
                                    .arg(QFileInfo(QString::fromStdString(kept)).fileName(),
                                         U8("ﾌｧｲﾙ → 書き戻されていないセッション..."))),
                 qPrintable(Log()));
        QVERIFY(!Log().contains(QStringLiteral("tembris recover")));

        // The command beside the window names the window as the holder and leaves the state.
        const QString dryRun = RunCommand({QStringLiteral("recover"), QStringLiteral("--dry-run")});
        QVERIFY2(dryRun.contains(QStringLiteral("(1 file(s) for \"%1\") is in use by tembrisw32 (pid %2); it is left alone")
                                     .arg(Native(gone) + QDir::separator())
                                     .arg(QCoreApplication::applicationPid())),
                 qPrintable(dryRun));
        QVERIFY(!dryRun.contains(QStringLiteral("Nothing to recover.")));

        // The list holds the window's own, marked, and another session; that one is written back.
        LeaveUnfinishedSession(Path("out"), "OTHER   TXT", "another session's");
        QVERIFY(Frame()->Action(ids::kUnfinishedSessions)->isEnabled());
        OnModal(QStringLiteral("unfinishedDlg"), [&](QWidget* dialog) {
            auto* sessions = Child<QTreeWidget>(dialog, "sessions");
            QCOMPARE(sessions->topLevelItemCount(), 2);
            QVERIFY(sessions->topLevelItem(0)->text(0).endsWith(U8("（このウィンドウ）")));
            QCOMPARE(sessions->topLevelItem(0)->text(1), Native(gone) + QDir::separator());
            QVERIFY(!sessions->topLevelItem(1)->text(0).contains(U8("このウィンドウ")));
            sessions->setCurrentItem(sessions->topLevelItem(1));
            Click(dialog, "writeBack");
            QCOMPARE(sessions->topLevelItemCount(), 1);
            QVERIFY(sessions->topLevelItem(0)->text(0).endsWith(U8("（このウィンドウ）")));
            Click(dialog, "close");
        });
        QVERIFY(Frame()->RunCommand(ids::kUnfinishedSessions));
        QCOMPARE(ReadAll(Path("out") + testfiles::kSeparator + "OTHER.TXT"), std::string("another session's"));
        QVERIFY(Frame()->RunCommand(ids::kFileList));
        QVERIFY2(Log().contains(QStringLiteral("SAVED.TXT")), qPrintable(Log()));
        QCOMPARE(FilesInState(kept, "the handheld's only copy"), 1);

        // Ctrl+O asks before anything is chosen; "later" lets the state go with the file, and
        // the import gets an empty drive and, at Connect, a state of its own.
        const std::string in = Path("in");
        WriteAll(in + testfiles::kSeparator + "host.txt", "from the host");
        CDirSelDlg::SetTestChooser([&](QString* into) {
            *into = QString::fromStdString(in);
            return true;
        });
        OnModal(QStringLiteral("unwrittenFiles"), [](QWidget* box) {
            QVERIFY(qobject_cast<QMessageBox*>(box)->text().contains(U8("1 個")));
            QCOMPARE(qobject_cast<QMessageBox*>(box)->defaultButton()->objectName(), QStringLiteral("cancel"));
            Click(box, "keep");
        });
        QVERIFY(Frame()->RunCommand(ids::kSelectDirectory));
        QCOMPARE(image::FreeStates(States()), std::vector<std::string>{kept});
        QVERIFY(Log().contains(QStringLiteral("Reading \"host.txt\" ... done")));
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        QCOMPARE(StateDirs().size(), size_t(2));
        QCOMPARE(FilesInState(kept, "the handheld's only copy"), 1);
        OnModal(QStringLiteral("msg105"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(Frame()->RunCommand(ids::kDisconnect));
    }

    // Exit with files left on the drive asks: Cancel keeps the window; "write back" takes them
    // into a directory the user picks, and the window closes.
    void exitAsksAboutTheFilesLeftOnTheDrive() {
        const std::string out = Path("out"), picked = Path("picked");
        WriteAll(out + testfiles::kSeparator + "KEEP.TXT", "the host's");
        profile->WriteProfileString("Settings", "Default Directory", out);
        Start();
        auto sim = ConnectAndSave("KEEP", "the handheld's");
        QVERIFY(sim);
        OnModal(QStringLiteral("fileChkDlg"), [](QWidget* question) { Click(question, "cancel"); });
        QVERIFY(Handheld([&] { QVERIFY(sim->Disconnect()); }));
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }, 20000));
        QVERIFY(View()->Session().HoldsUnwrittenFiles());

        OnModal(QStringLiteral("unwrittenFiles"), [](QWidget* box) { Click(box, "cancel"); });
        QVERIFY(!Frame()->close());
        QVERIFY(Frame()->isVisible());
        bool startedThere = false;
        CDirSelDlg::SetTestChooser({});
        OnModal(QStringLiteral("unwrittenFiles"), [&](QWidget* box) {
            OnModal(QStringLiteral("dirSelDlg"), [&](QWidget* w) {
                auto* chooser = qobject_cast<QFileDialog*>(w);
                startedThere = QFileInfo(chooser->directory().absolutePath()).canonicalFilePath() ==
                               QFileInfo(QString::fromStdString(out)).canonicalFilePath();
                chooser->setDirectory(QString::fromStdString(picked));
                chooser->selectFile(QString::fromStdString(picked));
                static_cast<QDialog*>(chooser)->accept();
            });
            Click(box, "writeBack");
        });
        QVERIFY(Frame()->close());
        QVERIFY(startedThere);
        QCOMPARE(ReadAll(picked + testfiles::kSeparator + "KEEP.TXT"), std::string("the handheld's"));
        QCOMPARE(ReadAll(out + testfiles::kSeparator + "KEEP.TXT"), std::string("the host's"));
        QVERIFY(StateDirs().empty());
    }

    // Without a directory chosen, Connect writes back into the user's Documents, and the
    // choosers open there; then at the last directory used. The working directory is never
    // where they go, and choosing does not change it.
    void directoriesStartAtTheLastOneUsedOrDocuments() {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString expected = QFileInfo(documents).isDir() ? documents : QDir::homePath();
        const QString working = QDir::currentPath();
        Start();
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        QVERIFY2(Log().contains(QStringLiteral("Files will be written back into %1")
                                    .arg(QDir::toNativeSeparators(QDir::cleanPath(expected)) + QDir::separator())),
                 qPrintable(Log()));
        OnModal(QStringLiteral("msg105"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(Frame()->RunCommand(ids::kDisconnect));

        const QString in = QString::fromStdString(Path("in"));
        QString opened;
        OnModal(QStringLiteral("dirSelDlg"), [&](QWidget* w) {
            auto* chooser = qobject_cast<QFileDialog*>(w);
            opened = chooser->directory().absolutePath();
            chooser->selectFile(in);
            static_cast<QDialog*>(chooser)->accept();
        });
        QVERIFY(Frame()->RunCommand(ids::kSelectDirectory));
        QCOMPARE(QFileInfo(opened).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
        QCOMPARE(QDir::currentPath(), working);
        OnModal(QStringLiteral("openImageDlg"), [&](QWidget* w) {
            opened = qobject_cast<QFileDialog*>(w)->directory().absolutePath();
            qobject_cast<QDialog*>(w)->reject();
        });
        QVERIFY(Frame()->RunCommand(ids::kOpenImage));
        QCOMPARE(QFileInfo(opened).canonicalFilePath(), QFileInfo(in).canonicalFilePath());
    }

#ifndef _WIN32
    // The real program asked to end (SIGTERM, as logout and shutdown send it) closes as the user
    // would: its session ends with the write-back when that needs no question, the settings are
    // saved; when the write-back would ask, the state keeps the file and the next start offers
    // it.
    void theEndOfTheDesktopSessionIsAClose() {
        struct Case {
            const char* label;
            bool hostHasTheName;
        };
        for (const Case& c : {Case{"nothing to ask", false}, Case{"a file it would ask about", true}}) {
            qInfo("%s", c.label);
            const std::string in = Path("in");
            QDir(QString::fromStdString(in)).removeRecursively();
            QDir().mkpath(QString::fromStdString(in));
            if (c.hostHasTheName)
                WriteAll(in + "/END.TXT", "the host's");
            const QString config = dir.path() + QStringLiteral("/process-config");
            QDir().mkpath(config + QStringLiteral("/Quorvin"));
            const QString link = dir.path() + QStringLiteral("/line");
            WriteAll((config + QStringLiteral("/Quorvin/tembrisw32.conf")).toStdString(),
                     "[Settings]\nDevice=pty\nAuto%20Connect=1\nPty%20Link=" + link.toStdString() + "\n");
            QProcess window;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
            env.insert(QStringLiteral("XDG_STATE_HOME"), dir.path() + QStringLiteral("/state"));
            window.setProcessEnvironment(env);
            window.setProcessChannelMode(QProcess::ForwardedChannels);
            window.start(QString::fromUtf8(TEMBRIS_WINDOW_PATH), {QString::fromStdString(in)});
            QVERIFY(window.waitForStarted());
            QVERIFY(QTest::qWaitFor([&] { return QFileInfo(link).exists(); }, 30000));
            CHandheldSim sim(link.toStdString());
            QVERIFY(sim.IsOpen());
            QVERIFY(Handheld([&] {
                QVERIFY(sim.LoadSystemArea());
                QVERIFY(sim.WriteFile("END", "TXT", Bytes("at the end"), 0x2A00, 0));
            }));
            ::kill(static_cast<pid_t>(window.processId()), SIGTERM);
            QVERIFY(window.waitForFinished(30000));
            QCOMPARE(window.exitStatus(), QProcess::NormalExit);
            QCOMPARE(window.exitCode(), 0);
            // The settings were saved: the window's place is there.
            QVERIFY(ReadAll((config + QStringLiteral("/Quorvin/tembrisw32.conf")).toStdString()).find("Left=") !=
                    std::string::npos);
            if (!c.hostHasTheName) {
                QCOMPARE(ReadAll(in + "/END.TXT"), std::string("at the end"));
                QVERIFY(image::FreeStates(States()).empty());
                continue;
            }
            QCOMPARE(ReadAll(in + "/END.TXT"), std::string("the host's"));
            QCOMPARE(image::FreeStates(States()).size(), size_t(1));
            // The next start offers it; written back, the question about the host's file comes.
            OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* box) {
                OnModal(QStringLiteral("fileChkDlg"), [](QWidget* question) { Click(question, "ok"); });
                Click(box, "writeBack");
            });
            Start();
            QVERIFY(QTest::qWaitFor([&] { return image::FreeStates(States()).empty(); }, 20000));
            QCOMPARE(ReadAll(in + "/END.TXT"), std::string("at the end"));
            app.reset();
        }
    }
#endif
};

QTEST_MAIN(KeptSessionWindowTest)
#include "KeptSessionWindowTest.moc"
