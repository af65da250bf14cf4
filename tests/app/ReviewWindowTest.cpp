// The review before a write-back in the window, on the offscreen platform over a real
// pseudo-terminal: the plan it shows, the changes of a CP932 text, what OK then writes (and
// leaves alone), Cancel, Auto Exit, and the setting on the general page.
#include "app/Commands.h"
#include "app/MainFrm.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32View.h"
#include "common/Ids.h"
#include "dialogs/ModalHelper.h"
#include "host/HostNames.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"
#include "WindowFixture.h"
#include "WindowHandheld.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

using testfiles::ReadAll;
using testfiles::WriteAll;

const std::string kHostNote = host::Utf8ToCp932("予定\r\n会議は十時から\r\n持ち物\r\nメモ\r\n");
const std::string kDriveNote = host::Utf8ToCp932("予定\r\n会議は十一時から\r\n持ち物\r\nメモ\r\n追記\r\n");
constexpr std::time_t kOld = 1700000000;

QTreeWidgetItem* Row(QTreeWidget* files, const QString& name) {
    for (int i = 0; i < files->topLevelItemCount(); ++i)
        if (files->topLevelItem(i)->text(0).startsWith(name))
            return files->topLevelItem(i);
    return nullptr;
}

}  // namespace

class ReviewWindowTest : public QObject, private CWindowFixture {
    Q_OBJECT
private:
    // In the system's own form, as a user's directory comes (C:\...\in on Windows).
    std::string In() { return QDir::toNativeSeparators(dir.path() + QStringLiteral("/in")).toStdString(); }
    std::string InFile(const std::string& name) { return In() + QString(QDir::separator()).toStdString() + name; }
    void HostFile(const std::string& name, const std::string& data) {
        WriteAll(InFile(name), data);
        QVERIFY(testfiles::SetMtime(InFile(name), kOld));
    }
    // Connects into In() and lets the handheld save `files`.
    void Serve(CHandheldSim** simOut, std::unique_ptr<CHandheldSim>* holder,
               const std::vector<std::pair<std::string, std::string>>& files) {
        View()->Session().SetSessionDirectory(In());
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        *holder = std::make_unique<CHandheldSim>(View()->Session().Port().Where());
        CHandheldSim& sim = **holder;
        QVERIFY(Handheld([&] {
            QVERIFY(sim.LoadSystemArea());
            for (const auto& [name, data] : files) {
                const size_t dot = name.find('.');
                QVERIFY(sim.WriteFile(name.substr(0, dot), name.substr(dot + 1), Bytes(data), 0x5B91, 0x6000));
            }
        }));
        *simOut = &sim;
    }

private slots:
    void initTestCase() { KeepStatesInTheTestsDirectory(); }
    void init() {
        FreshSettings();
        profile->WriteProfileInt("Settings", "Review Write Back", 1);
        QDir(dir.path()).mkpath(QStringLiteral("in"));
    }
    void cleanup() {
        ForgetModalAnswers();
        if (app && View()->IsOnline())
            View()->Session().Port().Close();
        app.reset();
        QDir(dir.path() + QStringLiteral("/in")).removeRecursively();
        QDir(dir.path() + QStringLiteral("/state")).removeRecursively();
    }

    // The handheld ends the session: the review shows the plan, the changes of a CP932 text,
    // and OK writes exactly the checked files; Auto Exit stays, as a file was left out.
    void okWritesWhatWasChecked() {
        profile->WriteProfileInt("Settings", "Auto Exit", 1);
        HostFile("note.txt", kHostNote);
        HostFile("keep.txt", "the host's keep");
        HostFile("SAME.BIN", "same bytes");
        QDir(QString::fromStdString(In())).mkpath(QStringLiteral("DIR.TXT"));
        Start();
        CHandheldSim* sim = nullptr;
        std::unique_ptr<CHandheldSim> holder;
        Serve(&sim, &holder, {{"NOTE.TXT", kDriveNote}, {"NEW.TXT", "brand new\r\n"}, {"KEEP.TXT", "handheld keep"},
                              {"SAME.BIN", "same bytes"}, {"DIR.TXT", "blocked"}});
        QVERIFY(sim);

        bool reviewed = false, changesSeen = false;
        OnModal(QStringLiteral("reviewDlg"), [&](QWidget* d) {
            reviewed = true;
            QCOMPARE(Child<QLabel>(d, "directory")->text(), U8("書き戻し先：") + QString::fromStdString(In()) + QDir::separator());
            auto* files = Child<QTreeWidget>(d, "files");
            QCOMPARE(files->topLevelItemCount(), 5);
            struct Expected {
                const char* name;
                const char* state;
                int check;  // -1: no check box
                const char* reason;
            };
            const Expected rows[] = {
                {"NOTE.TXT \u2192 note.txt", "変更あり", Qt::Checked, ""},
                {"NEW.TXT", "新規", Qt::Checked, ""},
                {"KEEP.TXT \u2192 keep.txt", "変更あり", Qt::Checked, ""},
                {"SAME.BIN", "同じ", Qt::Unchecked, ""},
                {"DIR.TXT", "書けません", -1, "同じ名前のディレクトリまたはリンクがあります"},
            };
            for (int i = 0; i < 5; ++i) {
                QTreeWidgetItem* row = files->topLevelItem(i);
                QCOMPARE(row->text(0), U8(rows[i].name));
                QCOMPARE(row->text(1), U8(rows[i].state));
                QCOMPARE(row->text(4), U8(rows[i].reason));
                const bool checkable = row->flags() & Qt::ItemIsUserCheckable;
                QCOMPARE(checkable, rows[i].check >= 0);
                if (checkable)
                    QCOMPARE(static_cast<int>(row->checkState(0)), rows[i].check);
            }
            // Both sides' sizes and dates.
            QCOMPARE(files->topLevelItem(0)->text(2), U8("%1 バイト  2025/12/17 12:00:00").arg(kDriveNote.size()));
            QVERIFY(files->topLevelItem(0)->text(3).startsWith(U8("%1 バイト  20").arg(kHostNote.size())));
            QVERIFY(files->topLevelItem(1)->text(3).isEmpty());

            // The changes of the CP932 note, in Japanese.
            files->setCurrentItem(Row(files, QStringLiteral("NOTE.TXT")));
            OnModal(QStringLiteral("changesDlg"), [&](QWidget* view) {
                changesSeen = true;
                QCOMPARE(Child<QPlainTextEdit>(view, "changes")->toPlainText(),
                         U8("@@ -1,4 +1,5 @@\n 予定\n-会議は十時から\n+会議は十一時から\n 持ち物\n メモ\n+追記"));
                QTest::keyClick(Keyboard(), Qt::Key_Escape);
            });
            Click(d, "showChanges");
            // A binary or a new file has no lines to compare.
            files->setCurrentItem(Row(files, QStringLiteral("NEW.TXT")));
            QVERIFY(!Child<QPushButton>(d, "showChanges")->isEnabled());
            // The unwritable row cannot be checked.
            QTreeWidgetItem* blocked = Row(files, QStringLiteral("DIR.TXT"));
            files->setCurrentItem(blocked);
            QTest::keyClick(Keyboard(), Qt::Key_Space);
            QVERIFY(!(blocked->flags() & Qt::ItemIsUserCheckable));
            // KEEP.TXT is left out from the keyboard.
            files->setCurrentItem(Row(files, QStringLiteral("KEEP.TXT")));
            QCOMPARE(Keyboard(), static_cast<QWidget*>(files));
            QTest::keyClick(Keyboard(), Qt::Key_Space);
            QCOMPARE(Row(files, QStringLiteral("KEEP.TXT"))->checkState(0), Qt::Unchecked);
            // The note is still asked about before it replaces the host's.
            OnModal(QStringLiteral("fileChkDlg"), [](QWidget* question) {
                QVERIFY(Child<QLabel>(question, "fileInfo")->text().contains(QStringLiteral("note.txt")));
                Click(question, "ok");
            });
            QTest::keyClick(Keyboard(), Qt::Key_Return);
        });
        QVERIFY(Handheld([&] { QVERIFY(sim->Disconnect()); }));
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }, 20000));
        QVERIFY(reviewed);
        QVERIFY(changesSeen);

        QCOMPARE(ReadAll(InFile("note.txt")), kDriveNote);
        QCOMPARE(ReadAll(InFile("NEW.TXT")), std::string("brand new\r\n"));
        QCOMPARE(ReadAll(InFile("keep.txt")), std::string("the host's keep"));
        QCOMPARE(testfiles::Mtime(InFile("keep.txt")), kOld);
        QCOMPARE(testfiles::Mtime(InFile("SAME.BIN")), kOld);
        // No second file beside keep.txt (by the listing's names: Windows finds keep.txt by either).
        QVERIFY(!QDir(QString::fromStdString(In())).entryList(QDir::Files).contains(QStringLiteral("KEEP.TXT")));
        const QString log = View()->toPlainText();
        QVERIFY(log.contains(QStringLiteral("Writing \"NOTE.TXT\" ... done\n")));
        QVERIFY(log.contains(QStringLiteral("\"SAME.BIN\" is already there\n")));
        QVERIFY(log.contains(QStringLiteral("Can't open \"DIR.TXT\". Skip this file\n")));
        QVERIFY(log.endsWith(QStringLiteral("2 file(s) not written back: KEEP.TXT, DIR.TXT\n")));
        // Auto Exit does not close the window that names the files left behind.
        QTest::qWait(200);
        QVERIFY(Frame()->isVisible());
    }

    // Cancel writes nothing and keeps the session; a review the user's Disconnect brings that
    // writes every file lets Auto Exit close the window.
    void cancelKeepsTheSessionAndAWholeWriteBackExits() {
        profile->WriteProfileInt("Settings", "Auto Exit", 1);
        HostFile("a.txt", "host a");
        Start();
        CHandheldSim* sim = nullptr;
        std::unique_ptr<CHandheldSim> holder;
        Serve(&sim, &holder, {{"A.TXT", "handheld a"}, {"B.TXT", "handheld b"}});
        OnModal(QStringLiteral("reviewDlg"), [](QWidget*) { QTest::keyClick(Keyboard(), Qt::Key_Escape); });
        QVERIFY(Handheld([&] { QVERIFY(sim->Disconnect()); }));
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }, 20000));
        QCOMPARE(ReadAll(InFile("a.txt")), std::string("host a"));
        QVERIFY(!QFile::exists(QString::fromStdString(InFile("B.TXT"))));
        QVERIFY(View()->toPlainText().endsWith(QStringLiteral("2 file(s) not written back: A.TXT, B.TXT\n")));
        QVERIFY(!View()->toPlainText().contains(QStringLiteral("done.")));
        QVERIFY(View()->Session().HasUnfinishedSessions());
        QVERIFY(Frame()->isVisible());

        // The user's Disconnect: its question, then the review; replacing unasked writes all.
        Serve(&sim, &holder, {{"C.TXT", "handheld c"}, {"A.TXT", "handheld a again"}});
        OnModal(QStringLiteral("msg105"), [](QWidget* box) {
            OnModal(QStringLiteral("reviewDlg"), [](QWidget* d) {
                Child<QCheckBox>(d, "replaceUnasked")->setChecked(true);
                Click(d, "ok");
            });
            Click(box, "ok");
        });
        QVERIFY(Frame()->RunCommand(ids::kDisconnect));
        QVERIFY(!View()->IsOnline());
        QCOMPARE(ReadAll(InFile("C.TXT")), std::string("handheld c"));
        QCOMPARE(ReadAll(InFile("a.txt")), std::string("handheld a again"));
        QVERIFY(QTest::qWaitFor([&] { return !Frame()->isVisible(); }, 5000));
    }

    // The setting on the general page is stored on OK and used at once.
    void settingIsOnTheGeneralPage() {
        profile->WriteProfileInt("Settings", "Review Write Back", 0);
        Start();
        QCOMPARE(View()->Session().ReviewWriteBack(), 0);
        OnModal(QStringLiteral("settingsSheet"), [](QWidget* sheet) {
            Child<QTabWidget>(sheet, "tabs")->setCurrentIndex(1);
            auto* box = Child<QCheckBox>(sheet, "reviewWriteBack");
            QVERIFY(box);
            QCOMPARE(box->text(), U8("書き戻す前に確認する"));
            QVERIFY(!box->isChecked());
            box->setChecked(true);
            Click(sheet, "ok");
        });
        QVERIFY(Frame()->RunCommand(ids::kSettings));
        QCOMPARE(profile->GetProfileInt("Settings", "Review Write Back", 0), 1);
        QCOMPARE(View()->Session().ReviewWriteBack(), 1);
    }
};

QTEST_MAIN(ReviewWindowTest)
#include "ReviewWindowTest.moc"
