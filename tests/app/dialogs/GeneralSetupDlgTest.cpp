/*
 * Tests the general settings page by writing its int members, loading them into the controls with
 * UpdateData(false), reading them back with UpdateData(true), and checking both the widgets and
 * the members. The switch and drive-mode tests are table-driven: each row gives a stored value,
 * what the control shows, and what is saved. The Browse tests replace the directory chooser
 * through CDirSelDlg::SetTestChooser. init and cleanup record and restore the working directory
 * and drop that chooser, so no test carries over into the next.
 */
#include "app/dialogs/DirSelDlg.h"
#include "app/dialogs/GeneralSetupDlg.h"
#include "ModalHelper.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

namespace {

// Object names of the five check boxes; entry i here must pair with entry i of SwitchMembers.
const char* const kSwitches[] = {"forceDirectory", "autoExit", "autoConnect", "overwriteConfirm",
                                 "upperCase"};

// The members behind the switches, in the order of kSwitches.
QList<int*> SwitchMembers(CGeneralSetupDlg& page) {
    // Pointers into the given page, usable only while it lives; if this order drifts from
    // kSwitches, switches() compares each box with the wrong member.
    return {&page.m_bForceDirectory, &page.m_bAutoExit, &page.m_bAutoConnect,
            &page.m_bOverwriteConfirm, &page.m_bUpperCase};
}

}  // namespace

class GeneralSetupDlgTest : public QObject {
    Q_OBJECT
    QString m_startDir;

private slots:
    void init() { m_startDir = QDir::currentPath(); }
    // Clearing the test chooser lets later tests, and other suites in the same process, reach the
    // real dialog again.
    void cleanup() {
        CDirSelDlg::SetTestChooser(nullptr);
        QDir::setCurrent(m_startDir);
    }

    void switches_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("afterLoad");
        QTest::addColumn<int>("saved");
        QTest::newRow("off") << 0 << false << 0 << 0;
        QTest::newRow("on") << 1 << true << 1 << 1;
        // A check box holds only on or off: 2 shows checked and survives the load untouched, but
        // reading back turns it into 1.
        QTest::newRow("partly") << 2 << true << 2 << 1;
        // Out-of-range values are not kept: the load itself resets the member to 0, so the box is
        // unchecked and 0 is saved.
        QTest::newRow("above 2") << 5 << false << 0 << 0;
        QTest::newRow("below 0") << -1 << false << 0 << 0;
    }
    void switches() {
        QFETCH(int, stored);
        QFETCH(bool, shown);
        QFETCH(int, afterLoad);
        QFETCH(int, saved);
        CGeneralSetupDlg page;
        for (int* member : SwitchMembers(page))
            *member = stored;
        page.UpdateData(false);
        for (int i = 0; i < 5; ++i) {
            auto* box = Child<QCheckBox>(&page, kSwitches[i]);
            QVERIFY2(box, kSwitches[i]);
            QVERIFY2(box->isChecked() == shown, kSwitches[i]);
            // SwitchMembers builds a fresh pointer list each time, still to this page, so this
            // reads the member as the load left it.
            QVERIFY2(*SwitchMembers(page)[i] == afterLoad, kSwitches[i]);
        }
        page.UpdateData(true);
        for (int i = 0; i < 5; ++i)
            QVERIFY2(*SwitchMembers(page)[i] == saved, kSwitches[i]);
    }

    // The page shows the drive that is really made: 512KB for mode 1, 128KB for anything else.
    void driveMode_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("saved");
        // Only a stored 1 selects 512KB; -1 and 2 both load as mode 0 and are saved as 0.
        QTest::newRow("unset") << -1 << 0;
        QTest::newRow("128KB") << 0 << 0;
        QTest::newRow("512KB") << 1 << 1;
        QTest::newRow("unknown") << 2 << 0;
    }
    void driveMode() {
        QFETCH(int, stored);
        QFETCH(int, saved);
        CGeneralSetupDlg page;
        auto* mode0 = Child<QRadioButton>(&page, "mode0");
        auto* mode1 = Child<QRadioButton>(&page, "mode1");
        QVERIFY(mode0 && mode1);
        page.m_nDriveMode = stored;
        page.UpdateData(false);
        // Exactly one radio button is checked in every row.
        QCOMPARE(mode0->isChecked(), saved == 0);
        QCOMPARE(mode1->isChecked(), saved == 1);
        page.UpdateData(true);
        QCOMPARE(page.m_nDriveMode, saved);
    }

    void onlineLocksTheDriveSize() {
        CGeneralSetupDlg page;
        auto* mode0 = Child<QRadioButton>(&page, "mode0");
        auto* mode1 = Child<QRadioButton>(&page, "mode1");
        QVERIFY(mode0 && mode1);
        // While m_bOnline is set, both drive-size buttons are disabled but the stored choice stays
        // checked; loading again with 0 enables them.
        page.m_bOnline = 1;
        page.m_nDriveMode = 1;
        page.UpdateData(false);
        QVERIFY(!mode0->isEnabled());
        QVERIFY(!mode1->isEnabled());
        QVERIFY(mode1->isChecked());
        // Being online locks only the drive size; the other switches stay usable.
        QVERIFY(Child<QCheckBox>(&page, "autoExit")->isEnabled());
        page.m_bOnline = 0;
        page.UpdateData(false);
        QVERIFY(mode0->isEnabled());
        QVERIFY(mode1->isEnabled());
    }

    // Browse reloads the whole page from the members: the new directory appears, and a switch
    // changed on the page but not yet read back returns to its stored value.
    void browseOkReloadsThePage() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // The chooser answers with a trailing '/', so the page must receive the path without it,
        // in native separators.
        CDirSelDlg::SetTestChooser([&](QString* dir) {
            *dir = temp.path() + QLatin1Char('/');
            return true;
        });
        CGeneralSetupDlg page;
        page.m_strDefaultDir = QStringLiteral("/old");
        page.UpdateData(false);
        auto* autoExit = Child<QCheckBox>(&page, "autoExit");
        auto* defaultDir = Child<QLineEdit>(&page, "defaultDir");
        QVERIFY(autoExit && defaultDir);
        // This tick is never read back into m_bAutoExit, so the reload after Browse overwrites it
        // with the stored 0.
        autoExit->setChecked(true);

        Click(&page, "browse");
        QCOMPARE(page.m_strDefaultDir, QDir::toNativeSeparators(temp.path()));
        QCOMPARE(defaultDir->text(), QDir::toNativeSeparators(temp.path()));
        QVERIFY(!autoExit->isChecked());
        QCOMPARE(page.m_bAutoExit, 0);
    }

    void browseCancelChangesNothing() {
        // A cancelling chooser still writes into dir; the page must ignore what it wrote.
        CDirSelDlg::SetTestChooser([](QString* dir) {
            *dir = QStringLiteral("/");
            return false;
        });
        CGeneralSetupDlg page;
        page.m_strDefaultDir = QStringLiteral("/old");
        page.UpdateData(false);
        auto* autoExit = Child<QCheckBox>(&page, "autoExit");
        auto* defaultDir = Child<QLineEdit>(&page, "defaultDir");
        QVERIFY(autoExit && defaultDir);
        autoExit->setChecked(true);
        // Cancel neither reloads nor saves the page, so unsaved typing stays in the edit and
        // m_strDefaultDir keeps "/old".
        defaultDir->setText(QStringLiteral("/typed"));
        const QString cwd = QDir::currentPath();

        Click(&page, "browse");
        QCOMPARE(page.m_strDefaultDir, QStringLiteral("/old"));
        QCOMPARE(defaultDir->text(), QStringLiteral("/typed"));
        QVERIFY(autoExit->isChecked());
        QCOMPARE(QDir::currentPath(), cwd);
    }
};

// Entry point for the test runner; returns the result of QTest::qExec, zero when every test
// passes.
int RunGeneralSetupDlgTests(int argc, char** argv) {
    GeneralSetupDlgTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GeneralSetupDlgTest.moc"
