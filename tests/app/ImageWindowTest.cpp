// Disk images and unfinished sessions in the window, on the offscreen platform: the File menu's
// image commands with the real file chooser, an image served to the handheld over a real
// pseudo-terminal, and the question at start about sessions a crash left unwritten.
#include "app/Commands.h"
#include "app/MainFrm.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32View.h"
#include "common/Ids.h"
#include "dialogs/ModalHelper.h"
#include "image/ImageFormat.h"
#include "image/ImageIo.h"
#include "image/StateStore.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"
#include "WindowHandheld.h"

#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using testfiles::ReadAll;
using testfiles::WriteAll;

// A drive holding one file that the handheld wrote.
void PutHandheldFile(CVirtualDrive& drive, const char* name11, const std::string& data) {
    std::memset(drive.m_transfer, 0, 128);
    std::memcpy(drive.m_transfer, data.data(), data.size());
    drive.WriteSector(drive.FirstDataSector());
    drive.SetFatEntry(2, dorix::kEndOfChain);
    uint8_t* e = drive.SystemArea() + drive.DirectoryStart();
    std::memcpy(e, name11, 11);
    e[11] = dorix::kExportAttribute;
    e[26] = 2;
    e[28] = static_cast<uint8_t>(data.size());
}

// Answers the image chooser with `path`.
void ChooseFile(const QString& name, const QString& path) {
    OnModal(name, [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
}

QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

}  // namespace

class ImageWindowTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    std::unique_ptr<CMemoryProfile> profile;
    std::unique_ptr<CTembrisw32App> app;

    CMainFrame* Frame() { return app->MainFrame(); }
    CTembrisw32View* View() { return Frame()->View(); }
    std::string Path(const char* name) { return dir.path().toStdString() + "/" + name; }
    std::string States() { return Path("state") + "/tembrisw32"; }
    void Start() {
        app = std::make_unique<CTembrisw32App>(profile.get());
        app->InitInstance();
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
    }
    QLabel* ImagePane() { return Frame()->findChild<QLabel*>(QStringLiteral("paneImage")); }
    // A session left behind by a program that ended before its write-back.
    void LeaveUnfinishedSession(const std::string& writeBackInto) {
        CVirtualDrive drive;
        PutHandheldFile(drive, "LOST    TXT", "saved before the crash");
        image::SessionRecord record;
        record.directory = writeBackInto + "/";
        record.started = "2024-02-03 04:05:06";
        image::CState state;
        std::string error;
        QVERIFY2(image::PrepareStateRoot(States(), &error), error.c_str());
        QVERIFY2(state.Create(States(), drive, record, &error), error.c_str());
        state.Release();
    }

private slots:
    void initTestCase() {
        qputenv("XDG_STATE_HOME", (dir.path() + QStringLiteral("/state")).toLocal8Bit());
    }
    void init() {
        profile = std::make_unique<CMemoryProfile>();
        profile->WriteProfileString("Settings", "Device", TestEmulatorLine());
        QDir(dir.path()).mkpath(QStringLiteral("out"));
    }
    void cleanup() {
        if (app && View()->IsOnline())
            View()->Session().Port().Close();
        app.reset();
        QDir(QString::fromStdString(Path("state"))).removeRecursively();
        QDir(QString::fromStdString(Path("out"))).removeRecursively();
    }

    void fileMenuOffersImagesWhileOffline() {
        Start();
        QStringList items = MenuTexts(Frame()->findChild<QMenu*>(QStringLiteral("menuFile")));
        int disconnect = items.indexOf(U8("切断(&D)"));
        int recent = items.indexOf(U8("最新のﾌｧｲﾙ"));
        QCOMPARE(items.mid(disconnect + 1, 4),
                 (QStringList{"-", U8("ﾃﾞｨｽｸｲﾒｰｼﾞを開く(&I)..."), U8("ﾃﾞｨｽｸｲﾒｰｼﾞとして保存(&A)..."), "-"}));
        QCOMPARE(recent, disconnect + 5);
        QVERIFY(Frame()->Action(ids::kOpenImage)->isEnabled());
        QVERIFY(Frame()->Action(ids::kSaveImage)->isEnabled());
        QVERIFY(!ImagePane()->isVisible());
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        QVERIFY(!Frame()->Action(ids::kOpenImage)->isEnabled());
        QVERIFY(!Frame()->Action(ids::kSaveImage)->isEnabled());
        QVERIFY(!Frame()->RunCommand(ids::kOpenImage));  // the rule holds for keys too
    }

    void anImageServedFromTheWindowHoldsWhatTheHandheldSaved() {
        Start();
        // The drive saved as an image, and the image opened again as the drive.
        std::string image = Path("disk.img");
        ChooseFile(QStringLiteral("saveImageDlg"), QString::fromStdString(image));
        QVERIFY(Frame()->RunCommand(ids::kSaveImage));
        QCOMPARE(ReadAll(image).size(), size_t(131200));
        ChooseFile(QStringLiteral("openImageDlg"), QString::fromStdString(image));
        QVERIFY(Frame()->RunCommand(ids::kOpenImage));
        QVERIFY(ImagePane()->isVisible());
        QCOMPARE(ImagePane()->text(), U8("ﾃﾞｨｽｸｲﾒｰｼﾞ: disk.img"));
        QCOMPARE(ImagePane()->toolTip(), QString::fromStdString(image));
        QVERIFY(View()->toPlainText().contains(QString::fromStdString("Disk image \"" + image + "\" (128 KB)")));
        QVERIFY(View()->toPlainText().contains(QStringLiteral("Starting File Listing.")));

        QVERIFY(Frame()->RunCommand(ids::kConnect));
        CHandheldSim sim(View()->Session().Port().Where());
        QVERIFY(Handheld([&] {
            QVERIFY(sim.LoadSystemArea());
            QVERIFY(sim.WriteFile("KEPT", "TXT", Bytes("kept in the image"), 0x2A00, 0));
            QVERIFY(sim.Disconnect());
        }));
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }));
        QVERIFY(View()->toPlainText().contains(QString::fromStdString("The drive stays in the disk image \"" + image + "\"")));
        QVERIFY(ImagePane()->isVisible());
        // The file is in the image: a copy saved now has it, as a FAT tool reads it.
        std::string copy = Path("copy.img");
        ChooseFile(QStringLiteral("saveImageDlg"), QString::fromStdString(copy));
        QVERIFY(Frame()->RunCommand(ids::kSaveImage));
        QCOMPARE(ReadAll(copy), ReadAll(image));
        QVERIFY(ReadAll(image).find("kept in the image") != std::string::npos);
    }

    void aFileThatIsNoImageIsRefusedWithTheReason() {
        Start();
        std::string notes = Path("notes.txt");
        WriteAll(notes, "not an image");
        ChooseFile(QStringLiteral("openImageDlg"), QString::fromStdString(notes));
        OnModal(QStringLiteral("imageFailed"), [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QCOMPARE(box->text(), U8("ディスクイメージを開けませんでした"));
            QVERIFY(box->detailedText().contains(QStringLiteral("is not a disk image")));
            Click(box, "ok");
        });
        QVERIFY(Frame()->RunCommand(ids::kOpenImage));
        QVERIFY(!ImagePane()->isVisible());
        QCOMPARE(ReadAll(notes), std::string("not an image"));
    }

    void atStartTheWindowOffersToWriteBackAnUnfinishedSession() {
        std::string out = Path("out");
        LeaveUnfinishedSession(out);
        OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box->text().contains(U8("書き戻されていないセッションがあります（1 件、ファイル 1 個）")));
            QVERIFY(box->detailedText().contains(QStringLiteral("2024-02-03 04:05:06")));
            QCOMPARE(box->defaultButton()->objectName(), QStringLiteral("later"));
            Click(box, "writeBack");
        });
        Start();
        QVERIFY(QTest::qWaitFor([&] { return !ReadAll(out + "/LOST.TXT").empty(); }));
        QCOMPARE(ReadAll(out + "/LOST.TXT"), std::string("saved before the crash"));
        QVERIFY(View()->toPlainText().contains(QStringLiteral("Writing \"LOST.TXT\" ... done")));
        QVERIFY(image::FreeStates(States()).empty());
    }

    void laterKeepsTheSessionAndDiscardRemovesIt() {
        std::string out = Path("out");
        LeaveUnfinishedSession(out);
        OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* box) { Click(box, "later"); });
        Start();
        QTest::qWait(100);
        QCOMPARE(image::FreeStates(States()).size(), size_t(1));
        app.reset();
        // Discard asks once more, Cancel first.
        OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* box) {
            OnModal(QStringLiteral("confirmDiscard"), [](QWidget* confirm) { Click(confirm, "cancel"); });
            Click(box, "discard");
        });
        Start();
        QTest::qWait(100);
        QCOMPARE(image::FreeStates(States()).size(), size_t(1));
        app.reset();
        OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* box) {
            OnModal(QStringLiteral("confirmDiscard"), [](QWidget* confirm) { Click(confirm, "ok"); });
            Click(box, "discard");
        });
        Start();
        QVERIFY(QTest::qWaitFor([&] { return image::FreeStates(States()).empty(); }));
        QVERIFY(!image::io::Exists(out + "/LOST.TXT"));
    }

    void inEnglishTheImageTextsAreEnglish() {
        profile->WriteProfileString("Settings", "Language", "en");
        LeaveUnfinishedSession(Path("out"));
        OnModal(QStringLiteral("unfinishedSessions"), [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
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
        for (const std::string& n : all)
            if (n.rfind("session-", 0) == 0)
                names.push_back(n);
        QCOMPARE(names.size(), size_t(1));
        QVERIFY(ReadAll(States() + "/" + names[0] + "/drive.img").find("in the state") != std::string::npos);
    }
};

QTEST_MAIN(ImageWindowTest)
#include "ImageWindowTest.moc"
