// The help window and the status bar as a user meets them on a desktop (a real X server and
// window manager): the manual opens whole on the screen wherever the main window is, its find
// field keeps the state of each search, its text scrolls only as wide as it is; the status bar
// shows the end of a long path and keeps its panes apart.
#include "app/ManualWindow.h"
#include "common/Ids.h"
#include "dialogs/ModalHelper.h"
#include "WindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBrowser>
#include <QtTest>

namespace {

// Generous: under a loaded machine (tests run in parallel) a window manager may take seconds.
constexpr int kWaitMs = 20000;

QString U8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

class HelpStatusTest : public QObject, private CWindowFixture {
    Q_OBJECT

    CManualWindow* OpenManual() {
        if (!Frame()->RunCommand(ids::kHelpIndex))
            return nullptr;
        return Frame()->ManualWindow();
    }
    // Waits until the window manager has framed `window` and stopped moving it; "" when it
    // has, else what it waited for in vain.
    static QString Settled(QWidget* window) {
        if (!QTest::qWaitForWindowExposed(window, kWaitMs))
            return QStringLiteral("%1 is not on the screen").arg(window->objectName());
        if (!QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }, kWaitMs))
            return QStringLiteral("%1 has no frame").arg(window->objectName());
        QRect last;
        const bool still = QTest::qWaitFor(
            [&] {
                const QRect now = window->frameGeometry();
                const bool same = now == last;
                last = now;
                return same;
            },
            kWaitMs);
        return still ? QString() : QStringLiteral("%1 keeps moving").arg(window->objectName());
    }

private slots:
    void initTestCase() { KeepStatesInTheTestsDirectory(); }
    void init() { FreshSettings(); }
    void cleanup() {
        ForgetModalAnswers();
        app.reset();
    }

    // Wherever the main window is, at an edge or a corner of the screen, the manual opens over
    // it and whole within the screen's free area.
    void theManualOpensOnTheScreen() {
        Start();
        QCOMPARE(Settled(Frame()), QString());
        const QRect area = Frame()->screen()->availableGeometry();
        const QSize size(480, 360);
        const QPoint corners[] = {
            {area.right() - size.width() - 20, area.bottom() - size.height() - 40},  // bottom right
            {area.left(), area.top()},                                                // top left
            {area.right() - size.width() - 20, area.top()},                           // top right
            {area.left(), area.bottom() - size.height() - 40},                        // bottom left
        };
        for (const QPoint& corner : corners) {
            // A new manual each time (the window manager treats a window shown again as it
            // likes; the placement is the same).
            delete Frame()->ManualWindow();
            Frame()->resize(size);
            Frame()->move(corner);
            QCOMPARE(Settled(Frame()), QString());
            CManualWindow* manual = OpenManual();
            QVERIFY(manual);
            QCOMPARE(Settled(manual), QString());
            QTRY_VERIFY2_WITH_TIMEOUT(area.contains(manual->frameGeometry()),
                     qPrintable(QStringLiteral("the main window at %1,%2: the manual at %3,%4 %5x%6 leaves %7x%8")
                                    .arg(Frame()->x()).arg(Frame()->y())
                                    .arg(manual->frameGeometry().x()).arg(manual->frameGeometry().y())
                                    .arg(manual->frameGeometry().width()).arg(manual->frameGeometry().height())
                                    .arg(area.width()).arg(area.height())),
                                      kWaitMs);
            QVERIFY(manual->frameGeometry().intersects(Frame()->frameGeometry()));
        }
    }

    // Each search is one of its own: a word not found leaves the last place found marked and the
    // text where it was, so that taking letters back goes on from there; a new search begins
    // where the reader is, without the last one's "not found".
    void theFindFieldKeepsTheStateOfEachSearch() {
        Start();
        QVERIFY(Frame()->RunCommand(ids::kHelpFinder));
        CManualWindow* manual = Frame()->ManualWindow();
        QVERIFY(manual);
        QTextBrowser* browser = manual->Browser();
        auto* find = manual->findChild<QLineEdit*>(QStringLiteral("find"));
        auto* note = manual->findChild<QLabel*>(QStringLiteral("findNote"));
        QApplication::setActiveWindow(manual);
        QTRY_COMPARE(QApplication::focusWidget(), find);

        const QString word = QStringLiteral("tembris");
        QList<int> places;
        for (QTextCursor c = browser->document()->find(word); !c.isNull(); c = browser->document()->find(word, c))
            places << c.selectionStart();
        QVERIFY(places.size() > 3);
        auto at = [browser] { return browser->textCursor().selectionStart(); };
        QTest::keyClicks(find, word);
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(at(), places[1]);
        const int top = browser->verticalScrollBar()->value();

        QTest::keyClicks(find, QStringLiteral("qqq"));
        QCOMPARE(note->text(), U8("見つかりません"));
        QCOMPARE(at(), places[1]);
        QCOMPARE(browser->textCursor().selectedText(), word);
        QCOMPARE(browser->verticalScrollBar()->value(), top);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(find, Qt::Key_Backspace);
        QCOMPARE(at(), places[1]);
        QVERIFY(note->text().isEmpty());

        QTest::keyClicks(find, QStringLiteral("zzz"));
        QCOMPARE(note->text(), U8("見つかりません"));
        // Search Help again: a new search from the beginning shown, with nothing said yet.
        QVERIFY(Frame()->RunCommand(ids::kHelpFinder));
        QVERIFY(note->text().isEmpty());
        QCOMPARE(find->selectedText(), word + QStringLiteral("zzz"));
        QTest::keyClicks(find, word);
        QCOMPARE(at(), places[0]);
        QVERIFY(note->text().isEmpty());
    }

    // The manual's text is wrapped to the window: no line of it reaches past the right edge,
    // so there is nothing to scroll to the side at any width a reader gives the window.
    void theManualScrollsOnlyAsWideAsItsText() {
        Start();
        CManualWindow* manual = OpenManual();
        QVERIFY(manual);
        QCOMPARE(Settled(manual), QString());
        QTextBrowser* browser = manual->Browser();
        for (int width : {720, 560, 420}) {
            manual->resize(width, 500);
            QTRY_COMPARE(manual->width(), width);
            QTRY_VERIFY2(browser->horizontalScrollBar()->maximum() == 0,
                         qPrintable(QStringLiteral("at %1 px the text scrolls %2 px to the side; the text is %3 px wide in %4 px")
                                        .arg(width)
                                        .arg(browser->horizontalScrollBar()->maximum())
                                        .arg(browser->document()->idealWidth())
                                        .arg(browser->viewport()->width())));
        }
    }

    // A long path in pane 102 shows its end (the beginning gives way), never widens the window,
    // and leaves every pane its own place.
    void theStatusBarShowsTheEndOfALongPath() {
        Start();
        QCOMPARE(Settled(Frame()), QString());
        Frame()->resize(640, 400);
        QTRY_COMPARE(Frame()->width(), 640);
        QString path = QStringLiteral("/home/user");
        for (int i = 0; path.size() < 300; ++i)
            path += QStringLiteral("/a-rather-long-folder-name-%1").arg(i);
        path += QStringLiteral("/handheld-files/");
        View()->SetStatusPane(path.toStdString(), ids::kPaneDirectory);
        View()->SetStatusPane("W", ids::kPaneActivity);
        QTest::qWait(200);  // a window that would grow, grows now
        QCOMPARE(Frame()->width(), 640);
        QCOMPARE(Frame()->PaneText(ids::kPaneDirectory), path);

        QStatusBar* bar = Frame()->statusBar();
        auto* pane101 = bar->findChild<QLabel*>(QStringLiteral("pane101"));
        auto* pane102 = bar->findChild<QLabel*>(QStringLiteral("pane102"));
        QVERIFY(pane101 && pane102);
        const QString shown = pane102->text();
        QVERIFY2(shown.startsWith(QChar(0x2026)) && shown.endsWith(QStringLiteral("/handheld-files/")), qPrintable(shown));
        QVERIFY(pane102->fontMetrics().horizontalAdvance(shown) <= pane102->contentsRect().width());
        QCOMPARE(pane102->toolTip(), path);
        for (QLabel* pane : {pane101, pane102}) {
            QVERIFY(pane->isVisible());
            QVERIFY2(bar->rect().contains(pane->geometry()), pane->objectName().toLatin1());
        }
        QVERIFY2(!pane101->geometry().intersects(pane102->geometry()),
                 qPrintable(QStringLiteral("101 at %1..%2, 102 at %3..%4")
                                .arg(pane101->geometry().left()).arg(pane101->geometry().right())
                                .arg(pane102->geometry().left()).arg(pane102->geometry().right())));
        // The idle prompt keeps a place of its own beside them.
        QVERIFY(pane101->geometry().left() > 0 && pane102->geometry().left() > 0);

        // A short path shows whole, as wide as the design's sixty blanks at least.
        View()->SetStatusPane("/home/user/handheld/", ids::kPaneDirectory);
        QTRY_COMPARE(pane102->text(), QStringLiteral("/home/user/handheld/"));
        QVERIFY(pane102->toolTip().isEmpty());
        QVERIFY(pane102->width() >= pane102->fontMetrics().horizontalAdvance(QString(60, QLatin1Char(' '))));
    }
};

QTEST_MAIN(HelpStatusTest)
#include "HelpStatusTest.moc"
