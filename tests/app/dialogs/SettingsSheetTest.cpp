/*
 * Tests the two-page settings sheet, port settings and general settings, as one dialog. Fill
 * stores member values on both pages. Answer queues a scripted user who checks the loaded
 * controls, changes the speed list, moves to the second tab, ticks upper case and presses a
 * button. OK must save both pages, including the first page, which is no longer current. Cancel
 * must save neither page.
 */
#include "app/dialogs/ComSetupDlg.h"
#include "app/dialogs/GeneralSetupDlg.h"
#include "ModalHelper.h"
#include "app/dialogs/SettingsSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>

class SettingsSheetTest : public QObject {
    Q_OBJECT

    static void Fill(CSettingsSheet& sheet) {
        // Baud index 3 must appear in the speed list as "9600"; drive mode -1 is the unset value.
        sheet.ComPage()->m_nBaudIndex = 3;
        sheet.ComPage()->m_nPortIndex = 1;
        sheet.GeneralPage()->m_bUpperCase = 0;
        sheet.GeneralPage()->m_nDriveMode = -1;
    }

    // Shows the loaded pages, changes a control on each and leaves the sheet on the second page
    // before pressing the given button.
    static void Answer(const char* button) {
        OnModal(QStringLiteral("settingsSheet"), [button](QWidget* shown) {
            auto* tabs = Child<QTabWidget>(shown, "tabs");
            auto* speed = Child<QComboBox>(shown, "speedList");
            auto* upper = Child<QCheckBox>(shown, "upperCase");
            auto* apply = Child<QPushButton>(shown, "apply");
            QVERIFY(tabs && speed && upper && apply);
            QCOMPARE(tabs->currentIndex(), 0);
            QCOMPARE(tabs->tabText(0), QString::fromUtf8("ポートの設定"));
            QCOMPARE(tabs->tabText(1), QString::fromUtf8("一般設定"));
            // Apply starts disabled because nothing has changed when the pages are first loaded.
            QVERIFY(!apply->isEnabled());
            QCOMPARE(speed->currentText(), QStringLiteral("9600"));
            speed->setCurrentIndex(5);
            // Pressing the button from the second tab checks that saving does not depend on which
            // page is current.
            tabs->setCurrentIndex(1);
            upper->setChecked(true);
            Click(shown, button);
        });
    }

private slots:
    void okSavesBothPages() {
        CSettingsSheet sheet;
        Fill(sheet);
        Answer("ok");
        QCOMPARE(sheet.DoModal(), 1);
        QCOMPARE(sheet.ComPage()->m_nBaudIndex, 5);
        QCOMPARE(sheet.ComPage()->m_nPortIndex, 1);
        QCOMPARE(sheet.GeneralPage()->m_bUpperCase, 1);
        // The unset drive mode -1 is saved as 0, as for the page on its own.
        QCOMPARE(sheet.GeneralPage()->m_nDriveMode, 0);
    }

    // Cancel leaves every member as it was, and the next showing starts on the first page again
    // with the controls loaded afresh.
    void cancelSavesNothing() {
        CSettingsSheet sheet;
        Fill(sheet);
        // In the second round, Answer's checks require tab 0 and "9600" again, not the tab and
        // speed left by the first round.
        for (int round = 0; round < 2; ++round) {
            Answer("cancel");
            QCOMPARE(sheet.DoModal(), 2);
            QCOMPARE(sheet.ComPage()->m_nBaudIndex, 3);
            QCOMPARE(sheet.GeneralPage()->m_bUpperCase, 0);
            QCOMPARE(sheet.GeneralPage()->m_nDriveMode, -1);
        }
    }
};

// Entry point for the test runner; returns the result of QTest::qExec.
int RunSettingsSheetTests(int argc, char** argv) {
    SettingsSheetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SettingsSheetTest.moc"
