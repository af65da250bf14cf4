// Help in the window, on the offscreen platform: every way in (F1 in each dialog, the help
// buttons, a menu item, the help cursor, the Help menu) opens the manual at the topic at hand,
// both manuals hold every topic, and the search field finds words forwards, backwards and round.
#include "app/HelpTopics.h"
#include "app/ManualWindow.h"
#include "common/Ids.h"
#include "common/Texts.h"
#include "dialogs/ModalHelper.h"
#include "WindowFixture.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>
#include <QtTest>

#include <functional>

namespace {

const char* const kAllTopics[] = {
    help::kContents, help::kImport, help::kConnect, help::kLine,   help::kWriteBack, help::kOverwrite,
    help::kReview,   help::kImages,   help::kUnfinished, help::kTrace, help::kFormat, help::kListing,  help::kDrive,
    help::kLog,
    help::kWindow,   help::kSettings, help::kHelp,  help::kHeadless,
};

// The heading block that carries the anchor `topic`.
QTextBlock Heading(QTextBrowser* browser, const QString& topic) {
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(topic))
                return block;
    return {};
}

// What the reader sees: "" when the manual shows `topic` with its heading at the top of the
// text (or as near the top as the end of the text lets it come), else what is wrong.
QString CheckShows(CManualWindow* manual, const QString& topic) {
    if (!manual || !manual->isVisible())
        return QStringLiteral("no manual shown");
    if (manual->CurrentTopic() != topic)
        return QStringLiteral("the index marks %1").arg(manual->CurrentTopic());
    QTextBrowser* browser = manual->Browser();
    QTextBlock heading = Heading(browser, topic);
    if (!heading.isValid())
        return QStringLiteral("the manual has no heading %1").arg(topic);
    QScrollBar* bar = browser->verticalScrollBar();
    const int top = qRound(browser->document()->documentLayout()->blockBoundingRect(heading).top()) - bar->value();
    const bool atTop = top >= -1 && top <= 8;
    const bool asNearAsItGoes = bar->value() == bar->maximum() && top >= 0 && top < browser->viewport()->height();
    if (!atTop && !asNearAsItGoes)
        return QStringLiteral("the heading is %1 px from the top").arg(top);
    return {};
}

}  // namespace

class HelpWindowTest : public QObject, private CWindowFixture {
    Q_OBJECT
private:
    void CloseManual() {
        if (CManualWindow* manual = Frame()->ManualWindow())
            manual->close();
    }

private slots:
    void initTestCase() { KeepStatesInTheTestsDirectory(); }
    void init() { FreshSettings(); }
    void cleanup() {
        ForgetModalAnswers();
        app.reset();
    }

    // F1 in each dialog, Qt's own among them, and each dialog's help button open the manual at
    // the dialog's topic (a sheet's at the page shown), in a manual the dialog lets one use.
    void eachDialogOpensItsOwnTopic() {
        Start();
        struct Way {
            const char* dialog;
            const char* topic;
            std::function<void()> open;
            std::function<void(QWidget*)> ask;  // how help is asked for in the dialog
        };
        auto f1 = [](QWidget*) { QTest::keyClick(Keyboard(), Qt::Key_F1); };
        auto helpButton = [](QWidget* dialog) { Click(dialog, "help"); };
        auto generalPageF1 = [](QWidget* sheet) {
            Child<QTabWidget>(sheet, "tabs")->setCurrentIndex(1);
            Child<QTabWidget>(sheet, "tabs")->currentWidget()->setFocus();
            QTest::keyClick(Keyboard(), Qt::Key_F1);
        };
        auto command = [this](int id) { return [this, id] { Frame()->RunCommand(id); }; };
        int action = 0;
        std::string name = "A.TXT";
        // A review with a changed text file, whose changes open from it.
        WriteBackPlan plan;
        plan.directory = "/";
        PlannedFile changed;
        changed.driveName = changed.hostName = "A.TXT";
        changed.state = PlanState::Changed;
        changed.text = changed.hostExists = true;
        plan.files = {changed};
        WriteBackChoice choice;
        auto review = [&] { View()->ReviewWriteBack(plan, &choice); };
        auto changes = [&] {
            OnModal(QStringLiteral("reviewDlg"), [](QWidget* d) { Click(d, "showChanges"); });
            review();
        };
        const Way ways[] = {
            {"dirSelDlg", help::kImport, command(ids::kSelectDirectory), f1},
            {"openImageDlg", help::kImages, command(ids::kOpenImage), f1},
            {"saveImageDlg", help::kImages, command(ids::kSaveImage), f1},
            {"fontDialog", help::kLog, command(ids::kChooseFont), f1},
            {"settingsSheet", help::kLine, command(ids::kSettings), f1},
            {"settingsSheet", help::kSettings, command(ids::kSettings), generalPageF1},
            {"settingsSheet", help::kLine, command(ids::kSettings), helpButton},
            {"fileChkDlg", help::kOverwrite, [&] { View()->AskOverwrite("A.TXT", &action); }, f1},
            {"fileChkDlg", help::kOverwrite, [&] { View()->AskOverwrite("A.TXT", &action); }, helpButton},
            {"inputBox", help::kOverwrite, [&] { View()->AskName({texts::kFileNamePrompt, "A.TXT", {}}, &name); }, f1},
            {"reviewDlg", help::kReview, review, f1},
            {"reviewDlg", help::kReview, review, helpButton},
            {"changesDlg", help::kReview, changes, f1},
            {"changesDlg", help::kReview, changes, helpButton},
            {"msg107", help::kFormat, [this] { View()->ShowMessage(ids::kMsgConfirmFormat); }, f1},
            {"msg104", help::kLine, [this] { View()->ShowMessage(ids::kMsgPortOpenFailed); }, f1},
            {"aboutDlg", help::kContents, command(ids::kAppAbout), f1},
        };
        QStringList wrong;
        for (const Way& way : ways) {
            const QString dialogName = QString::fromLatin1(way.dialog);
            bool asked = false;
            OnModal(dialogName, [&](QWidget* dialog) {
                asked = true;
                way.ask(dialog);
                QString problem = CheckShows(Frame()->ManualWindow(), QString::fromLatin1(way.topic));
                if (!problem.isEmpty())
                    wrong << dialogName + QStringLiteral(" (") + way.topic + QStringLiteral("): ") + problem;
                // The manual is the dialog's own: it is usable while the dialog waits.
                else if (Frame()->ManualWindow()->parentWidget() != dialog)
                    wrong << dialogName + QStringLiteral(": the manual is blocked by the dialog");
                CloseManual();
                qobject_cast<QDialog*>(dialog)->reject();
            });
            way.open();
            QVERIFY2(asked, way.dialog);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    // In the main window: F1 alone opens the manual's beginning, F1 on a menu item the item's
    // topic, the help cursor the topic of what it clicks (a menu item, a toolbar button, the
    // log) without doing it, and Help → Contents the beginning with its index.
    void theMainWindowsWaysIn() {
        Start();
        QApplication::setActiveWindow(Frame());
        QTRY_COMPARE(QApplication::activeWindow(), Frame());
        QTest::keyClick(Frame(), Qt::Key_F1);
        QCOMPARE(CheckShows(Frame()->ManualWindow(), QString::fromLatin1(help::kContents)), QString());
        CloseManual();

        auto* file = Frame()->findChild<QMenu*>(QStringLiteral("menuFile"));
        Frame()->menuBar()->setActiveAction(file->menuAction());
        QTRY_VERIFY(file->isVisible());
        file->setActiveAction(Frame()->Action(ids::kFormat));
        QTest::keyClick(file, Qt::Key_F1);
        QCOMPARE(CheckShows(Frame()->ManualWindow(), QString::fromLatin1(help::kFormat)), QString());
        QTRY_VERIFY(!file->isVisible());
        CloseManual();

        // The help cursor on a menu item: its topic, and the command does not run.
        bool formatAsked = false;
        OnModal(QStringLiteral("msg107"), [&](QWidget* box) {
            formatAsked = true;
            qobject_cast<QDialog*>(box)->reject();
        }, 20);
        QVERIFY(Frame()->RunCommand(ids::kContextHelp));
        Frame()->menuBar()->setActiveAction(file->menuAction());
        QTRY_VERIFY(file->isVisible());
        QAction* unfinished = Frame()->Action(ids::kUnfinishedSessions);
        file->setActiveAction(unfinished);
        QTest::mouseClick(file, Qt::LeftButton, Qt::NoModifier, file->actionGeometry(unfinished).center());
        QCOMPARE(CheckShows(Frame()->ManualWindow(), QString::fromLatin1(help::kUnfinished)), QString());
        QVERIFY(!Frame()->InContextHelp());
        CloseManual();
        // On a toolbar button and on the log.
        auto* toolBar = Frame()->findChild<QToolBar*>(QStringLiteral("toolBar"));
        QVERIFY(Frame()->RunCommand(ids::kContextHelp));
        QTest::mouseClick(toolBar->widgetForAction(Frame()->Action(ids::kFileList)), Qt::LeftButton);
        QCOMPARE(CheckShows(Frame()->ManualWindow(), QString::fromLatin1(help::kListing)), QString());
        QVERIFY(!View()->toPlainText().contains(QStringLiteral("Starting File Listing.")));
        CloseManual();
        QVERIFY(Frame()->RunCommand(ids::kContextHelp));
        QTest::mouseClick(View()->viewport(), Qt::LeftButton);
        QCOMPARE(CheckShows(Frame()->ManualWindow(), QString::fromLatin1(help::kLog)), QString());
        CloseManual();
        QTest::qWait(50);
        QVERIFY(!formatAsked);

        // Help → Contents: the beginning, and the index lists every topic.
        Frame()->ManualWindow()->ShowTopic(QString::fromLatin1(help::kImages));
        QVERIFY(Frame()->RunCommand(ids::kHelpIndex));
        QCOMPARE(CheckShows(Frame()->ManualWindow(), QString::fromLatin1(help::kContents)), QString());
        QCOMPARE(Frame()->ManualWindow()->findChild<QListWidget*>(QStringLiteral("topics"))->count(),
                 int(std::size(kAllTopics)));
        CloseManual();
    }

    // Every topic the window asks for is in the Japanese and in the English manual.
    void bothManualsHoldEveryTopic() {
        for (const char* language : {"ja", "en"}) {
            profile->WriteProfileString("Settings", "Language", language);
            Start();
            QStringList wrong;
            for (const char* topic : kAllTopics) {
                Frame()->ShowManual(QString::fromLatin1(topic));
                QString problem = CheckShows(Frame()->ManualWindow(), QString::fromLatin1(topic));
                if (!problem.isEmpty())
                    wrong << QString::fromLatin1(language) + QStringLiteral(" ") + topic + QStringLiteral(": ") + problem;
            }
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
            // The review's picture, in the manual's language.
            const QVariant picture = Frame()->ManualWindow()->Browser()->loadResource(
                QTextDocument::ImageResource, QUrl(QStringLiteral("qrc:/review.png")));
            QVERIFY2(!QImage::fromData(picture.toByteArray()).isNull(),
                     language);
            app.reset();
        }
    }

    // Search Help puts the keyboard into the find field; typing finds the first place, Enter
    // and F3 the next ones and round to the first again, Shift+F3 goes back; a word the manual
    // does not hold is said to be missing. The index shows the topic chosen in it.
    void searchHelpFindsWords() {
        Start();
        QVERIFY(Frame()->RunCommand(ids::kHelpFinder));
        CManualWindow* manual = Frame()->ManualWindow();
        QVERIFY(manual && manual->isVisible());
        auto* find = manual->findChild<QLineEdit*>(QStringLiteral("find"));
        QApplication::setActiveWindow(manual);
        QTRY_COMPARE(QApplication::focusWidget(), find);

        const QString word = QStringLiteral("tembris");
        QList<int> places;
        for (QTextCursor c = manual->Browser()->document()->find(word); !c.isNull();
             c = manual->Browser()->document()->find(word, c))
            places << c.selectionStart();
        QVERIFY(places.size() > 3);
        auto at = [manual] { return manual->Browser()->textCursor().selectionStart(); };
        QTest::keyClicks(find, word);
        QCOMPARE(at(), places[0]);
        QCOMPARE(manual->Browser()->textCursor().selectedText(), word);
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(at(), places[1]);
        for (int i = 2; i < places.size(); ++i)
            QTest::keyClick(find, Qt::Key_F3);
        QCOMPARE(at(), places.last());
        QTest::keyClick(find, Qt::Key_F3);
        QCOMPARE(at(), places[0]);  // round to the first
        QTest::keyClick(find, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(at(), places.last());  // and back round to the last
        Click(manual, "findPrevious");
        QCOMPARE(at(), places[places.size() - 2]);
        QVERIFY(manual->findChild<QLabel*>(QStringLiteral("findNote"))->text().isEmpty());
        find->selectAll();
        QTest::keyClicks(find, QStringLiteral("qqqzzz"));
        QCOMPARE(manual->findChild<QLabel*>(QStringLiteral("findNote"))->text(), U8("見つかりません"));

        // The index: a topic chosen with the keyboard is shown.
        auto* topics = manual->findChild<QListWidget*>(QStringLiteral("topics"));
        topics->setFocus();
        topics->setCurrentRow(0);
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(topics, Qt::Key_Down);
        QCOMPARE(CheckShows(manual, QString::fromLatin1(kAllTopics[6])), QString());
        QTest::keyClick(topics, Qt::Key_Escape);
        QVERIFY(!manual->isVisible());
    }

private:
    static QString U8(const char* text) { return QString::fromUtf8(text); }
};

QTEST_MAIN(HelpWindowTest)
#include "HelpWindowTest.moc"
