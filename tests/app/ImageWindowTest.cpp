// Disk images and unfinished sessions in the window, on the offscreen platform: the File menu's
// image commands with the real file chooser, an image served to the handheld over a real
// pseudo-terminal, and the question at start about sessions a crash left unwritten.
#include "app/Commands.h"
#include "app/MainFrm.h"
#include "app/ManualWindow.h"
#include "app/tembrisw32.h"
#include "app/dialogs/DirSelDlg.h"
#include "app/tembrisw32View.h"
#include "common/Ids.h"
#include "dialogs/ModalHelper.h"
#include "image/ImageFormat.h"
#include "image/ImageIo.h"
#include "image/StateStore.h"
#include "support/HandheldSim.h"
#include "support/TestDrive.h"
#include "support/TestFiles.h"
#include "WindowFixture.h"
#include "WindowHandheld.h"

#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

using testfiles::ReadAll;
using testfiles::WriteAll;

// Answers the image chooser with `path`.
void ChooseFile(const QString& name, const QString& path) {
    // The handler runs on the dialog named `name` and casts it to QFileDialog, so the window must
    // show Qt's own chooser rather than a native one; selecting `path` and accepting returns it as
    // if the user had picked it.
    OnModal(name, [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
}

// Flattens a menu to one string per item, with "-" for each separator, so a test can compare the
// items' order, separators included, with a single QStringList.
QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

}  // namespace

// Each slot starts its own window with Start(). Before that, init gives fresh settings and an
// empty "out" directory, and cleanup later removes the state and "out" directories, so no session
// journal or written file carries over into the next test.
class ImageWindowTest : public QObject, private CWindowFixture {
    Q_OBJECT
private:
    // In the system's own form, as the window shows a path (C:\...\disk.img on Windows).
    std::string Path(const char* name) {
        // The std::string returned here is what the log, the image pane's tooltip and the recovery
        // lines are compared with, so on Windows the expected texts carry backslashes as well.
        return QDir::toNativeSeparators(dir.path() + QLatin1Char('/') + QLatin1String(name)).toStdString();
    }
    // The state root lies under the test directory's "state"; cleanup removes all of "state", so a
    // session left here lasts for one test only.
    std::string States() { return Path("state") + "/tembrisw32"; }
    QLabel* ImagePane() { return Frame()->findChild<QLabel*>(QStringLiteral("paneImage")); }
    // A session left behind by a program that ended before its write-back ("" for a session
    // that had no directory to write back into).
    void LeaveUnfinishedSession(const std::string& writeBackInto, const char* name11 = "LOST    TXT",
                                const std::string& data = "saved before the crash",
                                const char* started = "2024-02-03 04:05:06") {
        // The handheld file is given in its padded 11-character form, name then extension, such as
        // "LOST    TXT"; the write-back turns that into "LOST.TXT", as the tests read it back.
        CVirtualDrive drive;
        PutHandheldFile(drive, name11, data);
        image::SessionRecord record;
        // An empty writeBackInto records no directory, which the dialog shows as "（なし）" so the
        // chooser has to ask where; any other directory gets a trailing "/", matching the "into
        // \".../\"" line in the recovery log.
        record.directory = writeBackInto.empty() ? "" : writeBackInto + "/";
        record.started = started;
        image::CState state;
        std::string error;
        // The root must be prepared before Create; on failure `error` holds the reason, and
        // QVERIFY2 prints it.
        QVERIFY2(image::PrepareStateRoot(States(), &error), error.c_str());
        QVERIFY2(state.Create(States(), drive, record, &error), error.c_str());
        // Release gives the state up without deleting it, so the next Start() finds a session that
        // no running window holds, as one left by a crash.
        state.Release();
    }

private slots:
    void initTestCase() { KeepStatesInTheTestsDirectory(); }
    void init() {
        FreshSettings();
        // Several tests write into "out" before the window starts, so it has to exist already when
        // the slot begins.
        QDir(dir.path()).mkpath(QStringLiteral("out"));
    }
    void cleanup() {
        ForgetModalAnswers();
        // A test that ended online has its port closed here, before the window and its session are
        // dropped by the reset below.
        if (app && View()->IsOnline())
            View()->Session().Port().Close();
        app.reset();
        // Removing "state" means the next test's Start() meets no unfinished session from this
        // one.
        QDir(QString::fromStdString(Path("state"))).removeRecursively();
        QDir(QString::fromStdString(Path("out"))).removeRecursively();
    }

    void fileMenuOffersImagesWhileOffline() {
        Start();
        QStringList items = MenuTexts(Frame()->findChild<QMenu*>(QStringLiteral("menuFile")));
        // The expected layout puts Disconnect, a separator, the three image items and another
        // separator in that order; so at Disconnect's index d, the items from d+1 to d+5 are
        // checked, and the recent-files entry must sit at d+6.
        int disconnect = items.indexOf(U8("切断(&D)"));
        int recent = items.indexOf(U8("最新のﾌｧｲﾙ"));
        QCOMPARE(items.mid(disconnect + 1, 5),
                 (QStringList{"-", U8("ﾃﾞｨｽｸｲﾒｰｼﾞを開く(&I)..."), U8("ﾃﾞｨｽｸｲﾒｰｼﾞとして保存(&A)..."),
                              U8("書き戻されていないセッション(&U)..."), "-"}));
        QCOMPARE(recent, disconnect + 6);
        QVERIFY(Frame()->Action(ids::kOpenImage)->isEnabled());
        QVERIFY(Frame()->Action(ids::kSaveImage)->isEnabled());
        QVERIFY(!ImagePane()->isVisible());
        // Once connected, both image commands turn gray.
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        QVERIFY(!Frame()->Action(ids::kOpenImage)->isEnabled());
        QVERIFY(!Frame()->Action(ids::kSaveImage)->isEnabled());
        // RunCommand refuses the disabled command too, so the rule holds even when the command is
        // not reached through the menu.
        QVERIFY(!Frame()->RunCommand(ids::kOpenImage));  // the rule holds for keys too
    }

    void anImageServedFromTheWindowHoldsWhatTheHandheldSaved() {
        Start();
        // The drive saved as an image, and the image opened again as the drive.
        std::string image = Path("disk.img");
        // The chooser's answer is registered before the command that shows it, because the chooser
        // is modal.
        ChooseFile(QStringLiteral("saveImageDlg"), QString::fromStdString(image));
        QVERIFY(Frame()->RunCommand(ids::kSaveImage));
        // A drive of the default size saves to 131200 bytes, an image that the log later reports
        // as 128 KB.
        QCOMPARE(ReadAll(image).size(), size_t(131200));
        ChooseFile(QStringLiteral("openImageDlg"), QString::fromStdString(image));
        QVERIFY(Frame()->RunCommand(ids::kOpenImage));
        QVERIFY(ImagePane()->isVisible());
        QCOMPARE(ImagePane()->text(), U8("ﾃﾞｨｽｸｲﾒｰｼﾞ: disk.img"));
        QCOMPARE(ImagePane()->toolTip(), QString::fromStdString(image));
        // Opening the image logs its path and size and starts a file listing; both are checked as
        // substrings of the log view.
        QVERIFY(View()->toPlainText().contains(QString::fromStdString("Disk image \"" + image + "\" (128 KB)")));
        QVERIFY(View()->toPlainText().contains(QStringLiteral("Starting File Listing.")));

        QVERIFY(Frame()->RunCommand(ids::kConnect));
        // The simulated handheld connects to where the window's port is; the steps inside Handheld
        // load the system area, write one file and disconnect.
        CHandheldSim sim(View()->Session().Port().Where());
        QVERIFY(Handheld([&] {
            QVERIFY(sim.LoadSystemArea());
            QVERIFY(sim.WriteFile("KEPT", "TXT", Bytes("kept in the image"), 0x2A00, 0));
            QVERIFY(sim.Disconnect());
        }));
        // qWaitFor keeps processing events until the window notices the disconnect and goes
        // offline.
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }));
        // With an image served, the disconnect leaves the drive in the image rather than writing
        // it back to a directory, so the pane stays visible.
        QVERIFY(View()->toPlainText().contains(QString::fromStdString("The drive stays in the disk image \"" + image + "\"")));
        QVERIFY(ImagePane()->isVisible());
        // The file is in the image: a copy saved now has it, as a FAT tool reads it.
        std::string copy = Path("copy.img");
        ChooseFile(QStringLiteral("saveImageDlg"), QString::fromStdString(copy));
        QVERIFY(Frame()->RunCommand(ids::kSaveImage));
        // The fresh copy equals the served image byte for byte, and the handheld's text is found
        // in the raw bytes, so the write reached the image file itself.
        QCOMPARE(ReadAll(copy), ReadAll(image));
        QVERIFY(ReadAll(image).find("kept in the image") != std::string::npos);
    }

    void aFileThatIsNoImageIsRefusedWithTheReason() {
        Start();
        std::string notes = Path("notes.txt");
        WriteAll(notes, "not an image");
        ChooseFile(QStringLiteral("openImageDlg"), QString::fromStdString(notes));
        // Two answers are queued before the command: the chooser picks the text file, then the
        // failure box is checked for the reason in its detailed text.
        OnModal(QStringLiteral("imageFailed"), [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QCOMPARE(box->text(), U8("ディスクイメージを開けませんでした"));
            QVERIFY(box->detailedText().contains(QStringLiteral("is not a disk image")));
            Click(box, "ok");
        });
        QVERIFY(Frame()->RunCommand(ids::kOpenImage));
        QVERIFY(!ImagePane()->isVisible());
        // A refused file is left exactly as it was.
        QCOMPARE(ReadAll(notes), std::string("not an image"));
    }

    // Format with an image served names the image after message 107: Cancel keeps it, putting
    // it away keeps its files and formats an empty drive of the setting's size, and emptying it
    // says so in the log. An import later puts a 512 KB image away for a drive of the setting's.
    void formatAsksAboutTheImageServed() {
        std::string image = Path("big.img");
        {
            CVirtualDrive drive;
            drive.SetCapacity(dorix::kLargeMode);
            PutHandheldFile(drive, "KEPT    TXT", "in the image");
            std::vector<uint8_t> bytes = image::EncodeImage(drive);
            WriteAll(image, std::string(bytes.begin(), bytes.end()));
        }
        // The bytes as first written, against which Cancel and putting the image away are checked
        // to leave the file untouched.
        const std::string original = ReadAll(image);
        Start();
        CTembrisSession& session = View()->Session();
        auto serve = [&] {
            ChooseFile(QStringLiteral("openImageDlg"), QString::fromStdString(image));
            QVERIFY(Frame()->RunCommand(ids::kOpenImage));
            QCOMPARE(session.Drive().ClusterCount(), dorix::kLargeGeometry.clusterCount);
        };
        // Each handler queues the answer for the next dialog before clicking the button that
        // brings it up: message 107, then the image question, then message 108, which is answered
        // only for the answers that go on to format.
        auto format = [&](const char* answer) {
            OnModal(QStringLiteral("msg107"), [answer](QWidget* box) {
                OnModal(QStringLiteral("formatImage"), [answer](QWidget* question) {
                    auto* box2 = qobject_cast<QMessageBox*>(question);
                    QVERIFY(box2->text().contains(QStringLiteral("big.img")));
                    // Cancel is the default button, so Enter alone keeps the image.
                    QCOMPARE(box2->defaultButton()->objectName(), QStringLiteral("cancel"));
                    if (std::strcmp(answer, "cancel") != 0)
                        OnModal(QStringLiteral("msg108"), [](QWidget* done) { Click(done, "ok"); });
                    Click(question, answer);
                });
                Click(box, "ok");
            });
            QVERIFY(Frame()->RunCommand(ids::kFormat));
        };
        serve();
        // Cancel keeps the image served and the drive at the large geometry.
        format("cancel");
        QCOMPARE(ReadAll(image), original);
        QVERIFY(ImagePane()->isVisible());
        QCOMPARE(session.Drive().ClusterCount(), dorix::kLargeGeometry.clusterCount);

        // Putting the image away closes it unchanged and leaves an empty drive of the small
        // geometry from the settings.
        format("putAway");
        QCOMPARE(ReadAll(image), original);
        QVERIFY(!ImagePane()->isVisible());
        QCOMPARE(session.Drive().ClusterCount(), dorix::kSmallGeometry.clusterCount);
        QVERIFY(View()->toPlainText().contains(QString::fromStdString("Disk image \"" + image + "\" closed\n")));

        serve();
        // Emptying keeps the image served and its size the same, but the file's text is gone from
        // its bytes.
        format("emptyImage");
        QVERIFY(ImagePane()->isVisible());
        QVERIFY(ReadAll(image).find("in the image") == std::string::npos);
        QCOMPARE(ReadAll(image).size(), original.size());
        QVERIFY(View()->toPlainText().contains(QString::fromStdString("Disk image \"" + image + "\" emptied\n")));

        // Select directory puts the image away: the drive is the setting's 128 KB again, and
        // pane 102 says how much of it is free.
        std::string in = Path("in");
        QDir().mkpath(QString::fromStdString(in));
        WriteAll(in + "/note.txt", "x");
        // Selecting a directory while an image is served puts the image away before importing the
        // directory.
        session.SelectDirectory(in);
        QVERIFY(!ImagePane()->isVisible());
        QCOMPARE(session.Drive().ClusterCount(), dorix::kSmallGeometry.clusterCount);
        QCOMPARE(Frame()->PaneText(ids::kPaneDirectory), QStringLiteral("125,312 bytes free"));
        QDir(QString::fromStdString(in)).removeRecursively();
    }

    void atStartTheWindowOffersToWriteBackAnUnfinishedSession() {
        std::string out = Path("out");
        // The session is left before Start(), so the question comes up while the window starts.
        LeaveUnfinishedSession(out);
        OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box->text().contains(U8("書き戻されていないセッションがあります（1 件、ファイル 1 個）")));
            QVERIFY(box->detailedText().contains(QStringLiteral("2024-02-03 04:05:06")));
            // Later is the default button, so Enter alone writes nothing.
            QCOMPARE(box->defaultButton()->objectName(), QStringLiteral("later"));
            Click(box, "writeBack");
        });
        Start();
        // The write-back runs after the question is answered, so the test waits until the file has
        // content before comparing it.
        QVERIFY(QTest::qWaitFor([&] { return !ReadAll(out + "/LOST.TXT").empty(); }));
        QCOMPARE(ReadAll(out + "/LOST.TXT"), std::string("saved before the crash"));
        // The write-back names the session it recovers; nothing was served.
        QString log = View()->toPlainText();
        // startsWith pins the recovery lines as the first lines of the log.
        QVERIFY(log.startsWith(QString::fromStdString("Recovering the session from 2024-02-03 04:05:06 into \"" +
                                                      out + "/\"\nWriting \"LOST.TXT\" ... done\n")));
        QVERIFY(!log.contains(QStringLiteral("Dorix server halted")));
        // Once written back, the state is gone from the root.
        QVERIFY(image::FreeStates(States()).empty());
    }

    // A file the session wrote before it ended is not asked about again.
    void aFileAlreadyOnTheHostIsPassedOver() {
        std::string out = Path("out");
        // The host already holds LOST.TXT with the same content the session would write.
        WriteAll(out + "/LOST.TXT", "saved before the crash");
        LeaveUnfinishedSession(out);
        bool asked = false;
        OnModal(QStringLiteral("unfinishedSessions"), [&](QWidget* box) {
            // If an overwrite question came up, `asked` would record it; the test expects none.
            OnModal(QStringLiteral("fileChkDlg"), [&](QWidget* question) {
                asked = true;
                Click(question, "cancel");
            });
            Click(box, "writeBack");
        });
        Start();
        QVERIFY(QTest::qWaitFor([&] { return image::FreeStates(States()).empty(); }));
        QVERIFY(!asked);
        QVERIFY(View()->toPlainText().contains(QStringLiteral("\"LOST.TXT\" is already there\n")));
        // No numbered copy such as LOST-1.TXT is made either.
        QVERIFY(!QFile::exists(QString::fromStdString(out + "/LOST-1.TXT")));
    }

    // What holds nothing to write back is removed at start, and asked about never.
    void statesThatHoldNothingGoWithoutAQuestion() {
        std::string error;
        QVERIFY2(image::PrepareStateRoot(States(), &error), error.c_str());
        {
            // The first state holds an empty drive, so there is nothing to write back.
            CVirtualDrive empty;
            image::SessionRecord record;
            record.directory = Path("out") + "/";
            image::CState state;
            QVERIFY2(state.Create(States(), empty, record, &error), error.c_str());
            state.Release();
        }
        // The second is only a directory with a lock file, no drive.
        std::string lockOnly = States() + "/session-20240101-000000-2147483633";
        QVERIFY(QDir().mkpath(QString::fromStdString(lockOnly)));
        WriteAll(lockOnly + "/lock", "");
        bool asked = false;
        OnModal(QStringLiteral("unfinishedSessions"), [&](QWidget* box) {
            asked = true;
            Click(box, "later");
        });
        Start();
        // Success is that no entry starting with "session-" is left; rfind with position 0 tests
        // the prefix.
        QVERIFY(QTest::qWaitFor([&] {
            std::vector<std::string> names;
            image::io::ListDirectory(States(), &names);
            return std::none_of(names.begin(), names.end(),
                                [](const std::string& n) { return n.rfind("session-", 0) == 0; });
        }));
        QVERIFY(!asked);
    }

    void laterKeepsTheSessionAndDiscardRemovesIt() {
        std::string out = Path("out");
        LeaveUnfinishedSession(out);
        // Later keeps the state for another start.
        OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* box) { Click(box, "later"); });
        Start();
        // The wait gives the start time to act before the state is counted.
        QTest::qWait(100);
        QCOMPARE(image::FreeStates(States()).size(), size_t(1));
        app.reset();
        // Discard asks once more, Cancel first.
        OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* box) {
            // Cancel in the confirmation leaves the session in place, as the next count shows.
            OnModal(QStringLiteral("confirmDiscard"), [](QWidget* confirm) { Click(confirm, "cancel"); });
            Click(box, "discard");
        });
        Start();
        QTest::qWait(100);
        QCOMPARE(image::FreeStates(States()).size(), size_t(1));
        app.reset();
        OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* box) {
            // Only OK in the confirmation discards the session; nothing is written back.
            OnModal(QStringLiteral("confirmDiscard"), [](QWidget* confirm) { Click(confirm, "ok"); });
            Click(box, "discard");
        });
        Start();
        QVERIFY2(QTest::qWaitFor([&] { return image::FreeStates(States()).empty(); }), qPrintable(View()->toPlainText()));
        QVERIFY(!image::io::Exists(out + "/LOST.TXT"));
    }

    // File → Unfinished Sessions: gray while there is none; lists every session with its files;
    // writes back the one chosen (from the keyboard: the arrows, Enter) into its own directory,
    // and discards another after asking. The last one gone, the dialog closes and the item is
    // gray again.
    void unfinishedSessionsAreWrittenBackOrDiscardedOneByOne() {
        Start();
        // With no session the item is gray, and the command is refused.
        QVERIFY(!Frame()->Action(ids::kUnfinishedSessions)->isEnabled());
        QVERIFY(!Frame()->RunCommand(ids::kUnfinishedSessions));
        // The window is dropped so that the two sessions are left before the next Start() and
        // found while it starts.
        app.reset();
        const std::string out = Path("out"), other = Path("other");
        QDir().mkpath(QString::fromStdString(other));
        LeaveUnfinishedSession(out);
        LeaveUnfinishedSession(other, "NOTES   TXT", "the second session", "2024-02-04 10:00:00");
        OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* box) { Click(box, "later"); });
        Start();
        // QTRY because the item may turn on only after the start's question has been answered with
        // Later.
        QTRY_VERIFY(Frame()->Action(ids::kUnfinishedSessions)->isEnabled());
        bool shown = false;
        OnModal(QStringLiteral("unfinishedDlg"), [&](QWidget* dialog) {
            shown = true;
            auto* sessions = Child<QTreeWidget>(dialog, "sessions");
            auto* files = Child<QTreeWidget>(dialog, "files");
            // The first row is the session left first, into "out", with one file.
            QCOMPARE(sessions->topLevelItemCount(), 2);
            QCOMPARE(sessions->topLevelItem(0)->text(0), QStringLiteral("2024-02-03 04:05:06"));
            QCOMPARE(sessions->topLevelItem(0)->text(1), QString::fromStdString(out + "/"));
            QCOMPARE(sessions->topLevelItem(0)->text(2), QStringLiteral("1"));
            QCOMPARE(files->topLevelItemCount(), 1);
            QCOMPARE(files->topLevelItem(0)->text(0), QStringLiteral("LOST.TXT"));
            // The size column gives 22, the byte count of "saved before the crash".
            QCOMPARE(files->topLevelItem(0)->text(1), QStringLiteral("22"));
            // The session list has the keyboard when the dialog opens, so Down moves to the second
            // session and the file list shows its file.
            QCOMPARE(Keyboard(), sessions);
            QTest::keyClick(sessions, Qt::Key_Down);
            QCOMPARE(files->topLevelItem(0)->text(0), QStringLiteral("NOTES.TXT"));
            // Return writes the current session back into its own recorded directory; its row goes
            // and the remaining session's file shows again.
            QTest::keyClick(Keyboard(), Qt::Key_Return);
            QCOMPARE(ReadAll(other + "/NOTES.TXT"), std::string("the second session"));
            QCOMPARE(sessions->topLevelItemCount(), 1);
            QCOMPARE(files->topLevelItem(0)->text(0), QStringLiteral("LOST.TXT"));
            // F1: the manual at its topic, over the dialog.
            QTest::keyClick(Keyboard(), Qt::Key_F1);
            QVERIFY(Frame()->ManualWindow() && Frame()->ManualWindow()->isVisible());
            QCOMPARE(Frame()->ManualWindow()->CurrentTopic(), QStringLiteral("unfinished"));
            Frame()->ManualWindow()->close();
            // Discard asks first, Cancel first.
            OnModal(QStringLiteral("confirmDiscard"), [](QWidget* confirm) {
                QCOMPARE(qobject_cast<QMessageBox*>(confirm)->defaultButton()->objectName(), QStringLiteral("cancel"));
                Click(confirm, "cancel");
            });
            // Cancelled, the discard leaves the one row.
            Click(dialog, "discard");
            QCOMPARE(sessions->topLevelItemCount(), 1);
            OnModal(QStringLiteral("confirmDiscard"), [](QWidget* confirm) { Click(confirm, "ok"); });
            // Discarding the last session closes the dialog.
            Click(dialog, "discard");
            QVERIFY(!dialog->isVisible());
        });
        QVERIFY(Frame()->RunCommand(ids::kUnfinishedSessions));
        QVERIFY(shown);
        QVERIFY(image::FreeStates(States()).empty());
        // The discarded session never wrote its file.
        QVERIFY(!image::io::Exists(out + "/LOST.TXT"));
        QVERIFY(View()->toPlainText().contains(QStringLiteral("Writing \"NOTES.TXT\" ... done")));
        QVERIFY(View()->toPlainText().contains(QStringLiteral("Discarded the session from 2024-02-03 04:05:06")));
        QVERIFY(!Frame()->Action(ids::kUnfinishedSessions)->isEnabled());
    }

    // A session the window itself could not finish (its overwrite question was cancelled) is
    // there at once, without a restart, as the window's own: written back from the dialog into
    // the directory the user chooses, with the question again. One that recorded no directory
    // is written where the user chooses.
    void theWindowsOwnUnfinishedSessionAndOneWithoutADirectory() {
        const std::string out = Path("out");
        WriteAll(out + "/KEEP.TXT", "the host's");
        profile->WriteProfileString("Settings", "Default Directory", out);
        Start();
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        CHandheldSim sim(View()->Session().Port().Where());
        QVERIFY(Handheld([&] {
            QVERIFY(sim.LoadSystemArea());
            QVERIFY(sim.WriteFile("KEEP", "TXT", Bytes("the handheld's"), 0x2A00, 0));
        }));
        // Cancelling the overwrite question on disconnect leaves the host's KEEP.TXT and the
        // session unfinished.
        OnModal(QStringLiteral("fileChkDlg"), [](QWidget* question) { Click(question, "cancel"); });
        QVERIFY(Handheld([&] { QVERIFY(sim.Disconnect()); }));
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }, 20000));
        QCOMPARE(ReadAll(out + "/KEEP.TXT"), std::string("the host's"));
        // The window's own unfinished session enables the item at once, without a restart.
        QVERIFY(Frame()->Action(ids::kUnfinishedSessions)->isEnabled());
        // The lambda gives the directory chooser's answer: it fills `into` and returns whether a
        // directory was chosen.
        CDirSelDlg::SetTestChooser([&](QString* into) {
            *into = QString::fromStdString(out);
            return true;
        });
        OnModal(QStringLiteral("unfinishedDlg"), [&](QWidget* dialog) {
            // The window's own session is marked as such in its first column.
            QVERIFY(Child<QTreeWidget>(dialog, "sessions")->topLevelItem(0)->text(0).endsWith(U8("（このウィンドウ）")));
            OnModal(QStringLiteral("fileChkDlg"), [](QWidget* question) {
                // With action0 checked the handheld's copy replaces the host's, as the read after
                // the dialog shows.
                Child<QRadioButton>(question, "action0")->setChecked(true);
                Click(question, "ok");
            });
            Click(dialog, "writeBack");
        });
        QVERIFY(Frame()->RunCommand(ids::kUnfinishedSessions));
        QCOMPARE(ReadAll(out + "/KEEP.TXT"), std::string("the handheld's"));
        QVERIFY(!Frame()->Action(ids::kUnfinishedSessions)->isEnabled());

        // Without a directory: the chooser asks where; Cancel there writes nothing.
        LeaveUnfinishedSession("", "NOWHERE TXT", "no directory");
        const std::string chosen = Path("out") + "/chosen";
        QDir().mkpath(QString::fromStdString(chosen));
        bool choose = false;
        // `choose` is read by reference, so the first Write Back cancels in the chooser and keeps
        // the row, and the second, after it is set, writes into `chosen`.
        CDirSelDlg::SetTestChooser([&](QString* into) {
            *into = QString::fromStdString(chosen);
            return choose;
        });
        OnModal(QStringLiteral("unfinishedDlg"), [&](QWidget* dialog) {
            QCOMPARE(Child<QTreeWidget>(dialog, "sessions")->topLevelItem(0)->text(1), U8("（なし）"));
            Click(dialog, "writeBack");
            QCOMPARE(Child<QTreeWidget>(dialog, "sessions")->topLevelItemCount(), 1);
            choose = true;
            Click(dialog, "writeBack");
        });
        QVERIFY(Frame()->RunCommand(ids::kUnfinishedSessions));
        // The chooser's answer is cleared so that it does not reach later tests.
        CDirSelDlg::SetTestChooser({});
        QCOMPARE(ReadAll(chosen + "/NOWHERE.TXT"), std::string("no directory"));
        QVERIFY(image::FreeStates(States()).empty());
    }

    void inEnglishTheImageTextsAreEnglish() {
        profile->WriteProfileString("Settings", "Language", "en");
        LeaveUnfinishedSession(Path("out"));
        OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // The start question counts sessions and files in English.
            QCOMPARE(box->text(), QStringLiteral("1 session(s) with 1 file(s) were not written back.\n"
                                                 "Write them back now?"));
            QCOMPARE(Child<QAbstractButton>(box, "writeBack")->text(), QStringLiteral("&Write Back Now"));
            QCOMPARE(Child<QAbstractButton>(box, "discard")->text(), QStringLiteral("&Discard"));
            Click(box, "later");
        });
        Start();
        QCOMPARE(Frame()->Action(ids::kOpenImage)->text(), QStringLiteral("Open D&isk Image..."));
        QCOMPARE(Frame()->Action(ids::kSaveImage)->text(), QStringLiteral("Save &As Disk Image..."));
        OnModal(QStringLiteral("openImageDlg"), [](QWidget* chooser) {
            QCOMPARE(chooser->windowTitle(), QStringLiteral("Open Disk Image"));
            qobject_cast<QDialog*>(chooser)->reject();
        });
        QVERIFY(Frame()->RunCommand(ids::kOpenImage));
        QCOMPARE(Frame()->Action(ids::kUnfinishedSessions)->text(), QStringLiteral("&Unfinished Sessions..."));
        OnModal(QStringLiteral("unfinishedDlg"), [](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Unfinished Sessions"));
            QCOMPARE(Child<QAbstractButton>(dialog, "writeBack")->text(), QStringLiteral("&Write Back"));
            QCOMPARE(Child<QAbstractButton>(dialog, "discard")->text(), QStringLiteral("&Discard"));
            QCOMPARE(Child<QAbstractButton>(dialog, "close")->text(), QStringLiteral("&Close"));
            QCOMPARE(Child<QTreeWidget>(dialog, "sessions")->headerItem()->text(1), QStringLiteral("Write back into"));
            // Escape closes the dialog without touching the session, which is still counted once
            // below.
            QTest::keyClick(Keyboard(), Qt::Key_Escape);
        });
        QVERIFY(Frame()->RunCommand(ids::kUnfinishedSessions));
        QCOMPARE(image::FreeStates(States()).size(), size_t(1));
    }

    void theWindowsOwnSessionIsJournaled() {
        Start();
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        CHandheldSim sim(View()->Session().Port().Where());
        QVERIFY(Handheld([&] {
            QVERIFY(sim.LoadSystemArea());
            QVERIFY(sim.WriteFile("SAVED", "TXT", Bytes("in the state"), 0x2A00, 0));
        }));
        // Held by the running window: nothing for a recovery to take, but there it is.
        QVERIFY(image::FreeStates(States()).empty());
        std::vector<std::string> all, names;
        image::io::ListDirectory(States(), &all);
        // The session is still there as a "session-" directory, and its drive image already holds
        // the handheld's write.
        for (const std::string& n : all)
            if (n.rfind("session-", 0) == 0)
                names.push_back(n);
        QCOMPARE(names.size(), size_t(1));
        QVERIFY(ReadAll(States() + "/" + names[0] + "/drive.img").find("in the state") != std::string::npos);
    }
};

QTEST_MAIN(ImageWindowTest)
#include "ImageWindowTest.moc"
