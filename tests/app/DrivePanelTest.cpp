// The drive panel, the map of the drive and the transfer in progress as a user sees them: the
// real window (offscreen) serving the simulated handheld over its line, the panel following
// what the handheld reads, writes and deletes; shown and hidden from the View menu and kept so;
// used from the keyboard; in Japanese and in English.
#include "app/DriveMap.h"
#include "app/DrivePanel.h"
#include "app/HelpTopics.h"
#include "common/Ids.h"
#include "session/Settings.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"
#include "WindowFixture.h"
#include "WindowHandheld.h"

#include <QDir>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableWidget>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

QString U8(const char* text) { return QString::fromUtf8(text); }

// The row of the table that shows `name`, -1 when none does.
int RowOf(QTableWidget* files, const QString& name) {
    for (int row = 0; row < files->rowCount(); ++row)
        if (files->item(row, CDrivePanel::kName)->text() == name)
            return row;
    return -1;
}

QString Cell(QTableWidget* files, const QString& name, int column) {
    const int row = RowOf(files, name);
    return row < 0 ? QString() : files->item(row, column)->text();
}

bool HasJapanese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x3000)
            return true;
    return false;
}

}  // namespace

class DrivePanelTest : public QObject, private CWindowFixture {
    Q_OBJECT
private:
    std::string In() { return QDir::toNativeSeparators(dir.path() + QStringLiteral("/in")).toStdString(); }
    void HostFile(const char* name, size_t size) {
        testfiles::WriteAll(In() + QString(QDir::separator()).toStdString() + name, std::string(size, 'x'));
    }
    CDrivePanel* Panel() { return Frame()->DrivePanel(); }
    QTableWidget* Files() { return Panel()->Files(); }
    CDriveMap* Map() { return Panel()->Map(); }
    QProgressBar* Progress() { return Frame()->findChild<QProgressBar*>(QStringLiteral("transferProgress")); }
    // Imports In() and connects, with the handheld on the line.
    std::unique_ptr<CHandheldSim> Serve() {
        View()->Session().SelectDirectory(In());
        if (!Frame()->RunCommand(ids::kConnect) || !View()->IsOnline())
            return nullptr;
        return std::make_unique<CHandheldSim>(View()->Session().Port().Where());
    }

private slots:
    void initTestCase() { KeepStatesInTheTestsDirectory(); }
    void init() {
        FreshSettings();
        QDir(dir.path()).mkpath(QStringLiteral("in"));
        profile->WriteProfileString("Settings", "Default Directory",
                                    QDir::toNativeSeparators(dir.path() + QStringLiteral("/in")).toStdString());
    }
    void cleanup() {
        if (app && View()->IsOnline())
            View()->Session().Port().Close();
        app.reset();
        QDir(dir.path() + QStringLiteral("/in")).removeRecursively();
        QDir(dir.path() + QStringLiteral("/state")).removeRecursively();
    }

    // Shown by default beside the log: the imported files with their host names, the free space
    // and the map, each file's clusters in its own shade.
    void showsTheImportedDrive() {
        HostFile("memo.txt", 300);
        HostFile("Address Book.dat", 1000);
        Start();
        QDockWidget* dock = Frame()->DriveDock();
        QVERIFY(dock && dock->isVisible());
        QCOMPARE(Frame()->dockWidgetArea(dock), Qt::RightDockWidgetArea);
        QVERIFY(Frame()->Action(ids::kViewDrivePanel)->isChecked());
        View()->Session().SelectDirectory(In());
        QTRY_COMPARE(Files()->rowCount(), 2);
        QCOMPARE(Cell(Files(), QStringLiteral("MEMO.TXT"), CDrivePanel::kHostName), QStringLiteral("memo.txt"));
        QCOMPARE(Cell(Files(), QStringLiteral("ADDRES~1.DAT"), CDrivePanel::kHostName), QStringLiteral("Address Book.dat"));
        QCOMPARE(Cell(Files(), QStringLiteral("ADDRES~1.DAT"), CDrivePanel::kSize), QStringLiteral("1,000"));
        QCOMPARE(Cell(Files(), QStringLiteral("MEMO.TXT"), CDrivePanel::kAttribute), QStringLiteral("P___"));
        QCOMPARE(Cell(Files(), QStringLiteral("MEMO.TXT"), CDrivePanel::kState), U8("読み込み済み"));
        QCOMPARE(Files()->horizontalHeaderItem(CDrivePanel::kHostName)->text(), U8("ホストのファイル"));
        // 3 and 8 clusters of the 980 are in use.
        QCOMPARE(Panel()->FreeSpace()->text(), U8("空き容量：124,032 バイト"));
        QCOMPARE(Map()->CellCount(), 1024);
        QCOMPARE(Map()->CellColor(0), CDriveMap::FatColor());
        QCOMPARE(Map()->CellColor(12), CDriveMap::DirectoryColor());
        // The import takes the names in order: the address book's clusters come first.
        const int address = RowOf(Files(), QStringLiteral("ADDRES~1.DAT"));
        const int memo = RowOf(Files(), QStringLiteral("MEMO.TXT"));
        const auto& files = Panel()->View().files;
        QCOMPARE(Map()->CellColor(44), CDriveMap::FileColor(files[static_cast<size_t>(address)].slot));
        QCOMPARE(Map()->CellColor(44 + 8), CDriveMap::FileColor(files[static_cast<size_t>(memo)].slot));
        QVERIFY(CDriveMap::FileColor(0) != CDriveMap::FileColor(1));
        QCOMPARE(Map()->CellColor(1023), CDriveMap::FreeColor());
        // Offline, nothing moves: no transfer is shown.
        QVERIFY(!Progress()->isVisible());
    }

    // Online, the panel follows the handheld: a file read is the transfer in progress (in the
    // status bar, highlighted in the panel, lit on the map), data written before its entry is
    // new data, a file written appears as new and a file deleted as deleted. The session ends
    // with its summary in the log.
    void followsTheHandheld() {
        HostFile("memo.txt", 3000);
        HostFile("old.txt", 200);
        Start();
        std::unique_ptr<CHandheldSim> sim = Serve();
        QVERIFY(sim);
        QVERIFY(Handheld([&] {
            QVERIFY(sim->LoadSystemArea());
            for (const auto& entry : sim->Directory())
                if (entry.name == "MEMO.TXT")
                    QVERIFY(sim->ReadFile(entry));
        }));
        QTRY_COMPARE(Progress()->format(), U8("読み出し MEMO.TXT  2.9/2.9 KB"));
        QVERIFY(Progress()->isVisible());
        QCOMPARE(Progress()->value(), 3000);
        QCOMPARE(Progress()->maximum(), 3000);
        QCOMPARE(Panel()->HighlightedRow(), RowOf(Files(), QStringLiteral("MEMO.TXT")));
        QVERIFY(Files()->item(Panel()->HighlightedRow(), CDrivePanel::kName)->font().bold());
        QCOMPARE(Map()->Lit(), 44 + 23);  // its 24th cluster

        // Three clusters at the end of the drive, written before any entry holds them.
        QVERIFY(Handheld([&] {
            for (int sector = 1021; sector <= 1023; ++sector)
                QVERIFY(sim->WriteSector(sector, std::vector<uint8_t>(128, 'n')));
        }));
        QTRY_COMPARE(Progress()->format(), U8("書き込み 新しいデータ  0.4 KB"));
        QCOMPARE(Map()->CellColor(1022), CDriveMap::NewDataColor());
        QCOMPARE(Panel()->HighlightedRow(), -1);

        QVERIFY(Handheld([&] {
            QVERIFY(sim->WriteFileInSteps("REPORT", "TXT", std::vector<uint8_t>(500, 'r'), 0x5B91, 0x6000, nullptr));
        }));
        QTRY_COMPARE(Cell(Files(), QStringLiteral("REPORT.TXT"), CDrivePanel::kState), U8("新規"));
        QCOMPARE(Cell(Files(), QStringLiteral("REPORT.TXT"), CDrivePanel::kAttribute), QStringLiteral("____"));
        QTRY_COMPARE(Progress()->format(), U8("書き込み REPORT.TXT  0.5/0.5 KB"));
        // One row is highlighted, the file's, however the table was filled meanwhile.
        QCOMPARE(Panel()->HighlightedRow(), RowOf(Files(), QStringLiteral("REPORT.TXT")));
        for (int row = 0; row < Files()->rowCount(); ++row)
            QCOMPARE(Files()->item(row, CDrivePanel::kName)->font().bold(), row == Panel()->HighlightedRow());
        // Deleted, and the directory read again: its sectors are what moves now.
        QVERIFY(Handheld([&] {
            QVERIFY(sim->DeleteFile("OLD", "TXT"));
            QVERIFY(sim->LoadSystemArea());
        }));
        QTRY_COMPARE(Cell(Files(), QStringLiteral("OLD.TXT"), CDrivePanel::kState), U8("削除済み"));
        QCOMPARE(Cell(Files(), QStringLiteral("OLD.TXT"), CDrivePanel::kHostName), QStringLiteral("old.txt"));
        QTRY_COMPARE(Progress()->format(), U8("読み出し ディレクトリ"));

        QVERIFY(Handheld([&] { QVERIFY(sim->Disconnect()); }));
        QTRY_VERIFY(!View()->IsOnline());
        QTRY_VERIFY(!Progress()->isVisible());
        QVERIFY(View()->toPlainText().contains(QStringLiteral("Session: ")));
    }

    // View → Drive Panel shows and hides it, and the choice is kept for the next start; so is
    // closing the dock with its own button.
    void isShownAndHiddenFromTheViewMenuAndRemembered() {
        Start();
        auto* viewMenu = Frame()->findChild<QMenu*>(QStringLiteral("menuView"));
        QVERIFY(viewMenu->actions().contains(Frame()->Action(ids::kViewDrivePanel)));
        QVERIFY(Frame()->RunCommand(ids::kViewDrivePanel));
        QVERIFY(Frame()->DriveDock()->isHidden());
        QVERIFY(!Frame()->Action(ids::kViewDrivePanel)->isChecked());
        QCOMPARE(profile->GetProfileInt(profile::kWindow, profile::kDrivePanel, 1), 0);
        Frame()->close();
        app.reset();

        Start();
        QVERIFY(Frame()->DriveDock()->isHidden());
        QVERIFY(!Frame()->Action(ids::kViewDrivePanel)->isChecked());
        QVERIFY(Frame()->RunCommand(ids::kViewDrivePanel));
        QVERIFY(Frame()->DriveDock()->isVisible());
        QCOMPARE(profile->GetProfileInt(profile::kWindow, profile::kDrivePanel, 0), 1);
        Frame()->DriveDock()->close();
        QCOMPARE(profile->GetProfileInt(profile::kWindow, profile::kDrivePanel, 1), 0);
        QVERIFY(!Frame()->Action(ids::kViewDrivePanel)->isChecked());
        // Minimized, the window hides its dock too; the panel still counts as shown.
        QVERIFY(Frame()->RunCommand(ids::kViewDrivePanel));
        Frame()->showMinimized();
        QTest::qWait(50);
        QCOMPARE(profile->GetProfileInt(profile::kWindow, profile::kDrivePanel, 0), 1);
        Frame()->showNormal();
    }

    // From the keyboard: Alt+I to the files, Alt+M to the map, whose cursor the arrow keys move
    // and whose cell's words are shown and given to assistive technology; Enter chooses the
    // cell's file in the table. Pointing at a cell names its file too, and F1 opens the topic.
    void isUsedFromTheKeyboardAndByPointing() {
        HostFile("memo.txt", 300);
        Start();
        View()->Session().SelectDirectory(In());
        QTRY_COMPARE(Files()->rowCount(), 1);
        QVERIFY(!Files()->accessibleName().isEmpty());
        QVERIFY(!Map()->accessibleName().isEmpty());
        QVERIFY(!Progress()->accessibleName().isEmpty());
        Frame()->activateWindow();
        QTest::keyClick(Frame(), Qt::Key_I, Qt::AltModifier);
        QTRY_VERIFY(Files()->hasFocus());
        QTest::keyClick(Frame(), Qt::Key_M, Qt::AltModifier);
        QTRY_VERIFY(Map()->hasFocus());
        QTest::keyClick(Map(), Qt::Key_Home);
        QTest::keyClick(Map(), Qt::Key_Down);  // row 2: cells 32 to 63
        QCOMPARE(Map()->Cursor(), 32);
        QCOMPARE(Map()->accessibleDescription(), U8("ディレクトリ（セクタ 32）"));
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(Map(), Qt::Key_Right);
        QCOMPARE(Map()->Cursor(), 44);
        const QString memo = U8("MEMO.TXT（クラスタ 2）");
        QCOMPARE(Map()->accessibleDescription(), memo);
        QCOMPARE(Panel()->findChild<QLabel*>(QStringLiteral("mapCell"))->text(), memo);
        Files()->clearSelection();
        QTest::keyClick(Map(), Qt::Key_Return);
        QCOMPARE(Files()->currentRow(), 0);
        QCOMPARE(help::TopicOfWidget(Map()), QString::fromLatin1(help::kDrive));
        QCOMPARE(help::TopicOfWidget(Progress()), QString::fromLatin1(help::kDrive));

        // The pointer over the file's first cluster.
        Map()->resize(Map()->sizeHint());
        const int cell = 44;
        QPoint at;
        for (int y = 0; y < Map()->height() && at.isNull(); ++y)
            for (int x = 0; x < Map()->width(); ++x)
                if (Map()->CellAt({x, y}) == cell) {
                    at = {x + 1, y + 1};
                    break;
                }
        QVERIFY(!at.isNull());
        QHelpEvent hover(QEvent::ToolTip, at, Map()->mapToGlobal(at));
        QApplication::sendEvent(Map(), &hover);
        QTRY_COMPARE(QToolTip::text(), memo);
    }

    // In English, the panel speaks English.
    void speaksEnglish() {
        profile->WriteProfileString("Settings", "Language", "en");
        HostFile("memo.txt", 300);
        Start();
        View()->Session().SelectDirectory(In());
        QTRY_COMPARE(Files()->rowCount(), 1);
        QStringList texts{Frame()->DriveDock()->windowTitle(), Frame()->Action(ids::kViewDrivePanel)->text(),
                          Frame()->Action(ids::kViewDrivePanel)->statusTip(), Panel()->FreeSpace()->text(),
                          Files()->accessibleName(), Map()->accessibleName(), Progress()->accessibleName(),
                          Map()->CellText(0), Map()->CellText(20), Map()->CellText(44), Map()->CellText(900)};
        for (int column = 0; column < CDrivePanel::kColumns; ++column) {
            texts << Files()->horizontalHeaderItem(column)->text() << Files()->item(0, column)->text();
        }
        for (QLabel* label : Panel()->findChildren<QLabel*>())
            texts << label->text();
        session::Transfer t;
        t.commands = 1;
        t.dataArea = session::Area::File;
        t.dataIsCurrent = true;
        t.name = "MEMO.TXT";
        t.done = 128;
        t.size = 300;
        t.rate = 470;
        t.secondsLeft = 1;
        texts << CDrivePanel::TransferText(t);
        QCOMPARE(CDrivePanel::TransferText(t), QStringLiteral("Reading MEMO.TXT  0.1/0.3 KB  470 B/s  0:01 left"));
        for (const QString& text : texts)
            QVERIFY2(!HasJapanese(text), qPrintable(text));
        QCOMPARE(Cell(Files(), QStringLiteral("MEMO.TXT"), CDrivePanel::kState), QStringLiteral("Imported"));
        QCOMPARE(Frame()->Action(ids::kViewDrivePanel)->text(), QStringLiteral("&Drive Panel"));
    }
};

QTEST_MAIN(DrivePanelTest)
#include "DrivePanelTest.moc"
