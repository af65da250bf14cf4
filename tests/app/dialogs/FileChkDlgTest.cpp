#include "app/dialogs/FileChkDlg.h"
#include "ModalHelper.h"

#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>

class FileChkDlgTest : public QObject {
    Q_OBJECT

    // Which of the four radio buttons are checked, as "0100".
    static QString Checked(QWidget* dialog) {
        QString marks;
        for (int i = 0; i < 4; ++i) {
            auto* radio = Child<QRadioButton>(dialog, qPrintable(QStringLiteral("action%1").arg(i)));
            marks += radio && radio->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
        }
        return marks;
    }

private slots:
    // The window asks the same object once per clashing file: each showing starts at the last
    // answer, and Cancel leaves that answer alone.
    void remembersTheAnswerAcrossShowings() {
        CFileChkDlg dialog;
        dialog.m_strFileInfo = QString::fromUtf8("README.TXT\n\r    1,024 bytes 2024/01/02 03:04:05");
        QSignalSpy help(&dialog, &CFileChkDlg::helpRequested);

        OnModal(QStringLiteral("fileChkDlg"), [&](QWidget* shown) {
            auto* info = Child<QLabel>(shown, "fileInfo");
            QVERIFY(info);
            QCOMPARE(info->text(), dialog.m_strFileInfo);
            QCOMPARE(Checked(shown), QStringLiteral("1000"));
            Click(shown, "help");  // opens the manual, leaves the question up
            QVERIFY(shown->isVisible());
            Click(shown, "action2");
            Click(shown, "ok");
        });
        QCOMPARE(dialog.DoModal(), 1);
        QCOMPARE(dialog.m_nAction, int(CFileChkDlg::kRename));
        QCOMPARE(help.count(), 1);

        OnModal(QStringLiteral("fileChkDlg"), [&](QWidget* shown) {
            QCOMPARE(Checked(shown), QStringLiteral("0010"));
            Click(shown, "action3");
            Click(shown, "cancel");
        });
        QCOMPARE(dialog.DoModal(), 2);
        QCOMPARE(dialog.m_nAction, int(CFileChkDlg::kRename));

        OnModal(QStringLiteral("fileChkDlg"), [&](QWidget* shown) {
            QCOMPARE(Checked(shown), QStringLiteral("0010"));
            Click(shown, "action1");
            Click(shown, "ok");
        });
        QCOMPARE(dialog.DoModal(), 1);
        QCOMPARE(dialog.m_nAction, int(CFileChkDlg::kOverwriteAll));
    }

    // An answer outside the list checks nothing, and OK with nothing checked gives -1, even
    // after an earlier showing left a button checked.
    void answerOutsideTheListChecksNothing() {
        CFileChkDlg dialog;
        dialog.m_nAction = 3;
        dialog.UpdateData(false);
        for (int outside : {4, -1}) {
            dialog.m_nAction = outside;
            OnModal(QStringLiteral("fileChkDlg"), [&](QWidget* shown) {
                QCOMPARE(Checked(shown), QStringLiteral("0000"));
                Click(shown, "ok");
            });
            QCOMPARE(dialog.DoModal(), 1);
            QCOMPARE(dialog.m_nAction, -1);
        }
    }
};

int RunFileChkDlgTests(int argc, char** argv) {
    FileChkDlgTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FileChkDlgTest.moc"
