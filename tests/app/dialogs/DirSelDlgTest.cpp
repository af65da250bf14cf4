#include "app/dialogs/DirSelDlg.h"
#include "app/dialogs/StartDirectory.h"
#include "ModalHelper.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// The chooser's answer as the test data write it ("/" for the root of `root`, which on Windows
// is a drive: its letter and colon alone), in the system's own form.
QString Expected(const QString& expected, const QString& root) {
#ifdef _WIN32
    if (expected == QLatin1String("/"))
        return root.left(2);
#else
    Q_UNUSED(root);
#endif
    return QDir::toNativeSeparators(expected);
}

}  // namespace

class DirSelDlgTest : public QObject {
    Q_OBJECT
    QString m_startDir;

private slots:
    void init() { m_startDir = QDir::currentPath(); }
    void cleanup() {
        CDirSelDlg::SetTestChooser(nullptr);
        QDir::setCurrent(m_startDir);
    }

    // "@" in the answer stands for a fresh temporary directory. The answer becomes the last
    // directory used; the working directory stays where it was.
    void pathLosesTrailingSeparatorAndBecomesTheLastUsed_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "@/sub" << "@/sub";
        QTest::newRow("one separator") << "@/sub/" << "@/sub";
        QTest::newRow("several separators") << "@/sub///" << "@/sub";
        QTest::newRow("root") << "/" << "/";
    }
    void pathLosesTrailingSeparatorAndBecomesTheLastUsed() {
        QFETCH(QString, answer);
        QFETCH(QString, expected);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QVERIFY(QDir(temp.path()).mkdir(QStringLiteral("sub")));
        answer.replace(QLatin1Char('@'), temp.path());
        // A root without a drive is the root of the drive the chooser starts on, not of the
        // working directory's.
        expected = Expected(expected.replace(QLatin1Char('@'), temp.path()), startdir::Default());

        CDirSelDlg::SetTestChooser([&](QString* dir) {
            *dir = answer;
            return true;
        });
        CDirSelDlg chooser;
        QCOMPARE(chooser.DoModal(), 1);
        QCOMPARE(chooser.GetPathName(), expected);
        QCOMPARE(Canonical(startdir::Default()), Canonical(expected + QLatin1Char('/')));
        QCOMPARE(QDir::currentPath(), m_startDir);
    }

    void cancelChangesNothing() {
        QTemporaryDir first;
        QTemporaryDir second;
        QVERIFY(first.isValid() && second.isValid());
        bool answerOk = true;
        CDirSelDlg::SetTestChooser([&](QString* dir) {
            *dir = answerOk ? first.path() : second.path();
            return answerOk;
        });
        CDirSelDlg chooser;
        QCOMPARE(chooser.DoModal(), 1);
        answerOk = false;
        QCOMPARE(chooser.DoModal(), 2);
        QCOMPARE(chooser.GetPathName(), QDir::toNativeSeparators(first.path()));
        QCOMPARE(Canonical(startdir::Default()), Canonical(first.path()));
        QCOMPARE(QDir::currentPath(), m_startDir);
    }

    // The real chooser, answered the ways a user can: picking the directory in its parent,
    // going into it, or typing its name. It opens where it is told (the nearest directory that is
    // there), and whatever it hands back comes out without a trailing separator. "@" stands for the directory it opens
    // in, "picked" for a directory inside it.
    void realChooserOk_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        QTest::newRow("picked in its parent") << "select" << "@/picked";
        QTest::newRow("gone into") << "enter" << "@/picked";
        QTest::newRow("typed with a separator") << "type" << "@/picked";
        QTest::newRow("root") << "root" << "/";
    }
    void realChooserOk() {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString sub = temp.path() + QStringLiteral("/picked");
        QVERIFY(QDir().mkdir(sub));
        expected = Expected(expected.replace(QLatin1Char('@'), temp.path()), QDir::rootPath());

        OnModal(QStringLiteral("dirSelDlg"), [&](QWidget* shown) {
            auto* files = qobject_cast<QFileDialog*>(shown);
            QVERIFY(files);
            QCOMPARE(files->windowTitle(), QString::fromUtf8("ディレクトリの選択"));
            QCOMPARE(files->labelText(QFileDialog::FileName), QString::fromUtf8("ディレクトリ："));
            QCOMPARE(files->labelText(QFileDialog::Accept), QStringLiteral("OK"));
            QCOMPARE(files->labelText(QFileDialog::Reject), QString::fromUtf8("ｷｬﾝｾﾙ"));
            QCOMPARE(files->fileMode(), QFileDialog::Directory);
            QVERIFY(files->testOption(QFileDialog::ShowDirsOnly));
            QCOMPARE(Canonical(files->directory().absolutePath()), Canonical(temp.path()));
            if (how == QLatin1String("select")) {
                files->selectFile(sub);
            } else if (how == QLatin1String("enter")) {
                files->setDirectory(sub);
            } else if (how == QLatin1String("type")) {
                auto* name = Child<QLineEdit>(files, "fileNameEdit");
                QVERIFY(name);
                name->setText(QStringLiteral("picked/"));
            } else {
                files->setDirectory(QDir::rootPath());
            }
            // An answer that is not a directory would raise a message box inside accept().
            QVERIFY(QFileInfo(files->selectedFiles().value(0)).isDir());
            // QFileDialog hides accept(); the QDialog slot reaches the same override, as the
            // dialog's own button does.
            static_cast<QDialog*>(files)->accept();
        });
        CDirSelDlg chooser;
        // Told to open at a directory that is gone: it opens where the way to it ends.
        chooser.SetStartDirectory(temp.path() + QStringLiteral("/gone/deeper"));
        QCOMPARE(chooser.DoModal(), 1);
        QCOMPARE(chooser.GetPathName(), expected);
        QCOMPARE(QDir::currentPath(), m_startDir);
    }

    void realChooserCancel() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        startdir::Remember(temp.path());
        QString opened;
        OnModal(QStringLiteral("dirSelDlg"), [&](QWidget* shown) {
            auto* files = qobject_cast<QFileDialog*>(shown);
            QVERIFY(files);
            // Not told where: at the last directory used.
            opened = files->directory().absolutePath();
            files->setDirectory(QDir::rootPath());
            files->reject();
        });
        CDirSelDlg chooser;
        QCOMPARE(chooser.DoModal(), 2);
        QCOMPARE(Canonical(opened), Canonical(temp.path()));
        QCOMPARE(chooser.GetPathName(), QString());
        QCOMPARE(Canonical(startdir::Default()), Canonical(temp.path()));
    }
};

int RunDirSelDlgTests(int argc, char** argv) {
    DirSelDlgTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DirSelDlgTest.moc"
