// The window as the system it runs on shows it: the log's font chosen from the fonts the system
// has, Qt's font chooser, the edition and the places the help names, a long folder's path in the
// review and the overwrite question within the screen, and the activation given back to the
// main window when a dialog closes. On the offscreen platform, and under Wine also with the
// Windows platform on a desktop (its own fonts, its own windows).
#include "app/Commands.h"
#include "app/MainFrm.h"
#include "app/ManualWindow.h"
#include "app/SystemLook.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32View.h"
#include "common/Ids.h"
#include "dialogs/ModalHelper.h"
#include "support/HandheldSim.h"
#include "WindowFixture.h"
#include "WindowHandheld.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QStringListModel>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

namespace {

// A kanji, a kana and a letter: what the drive listing's columns are made of.
constexpr char16_t kKanji = u'\u65E5';  // 日
constexpr char16_t kKana = u'\u3042';   // あ

// Files by Qt, which takes a path longer than the system's old limit (260 characters) as well.
void WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The whole of `widget` lies within `area` (in global coordinates).
bool Within(const QRect& area, QWidget* widget) {
    const QRect shown(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    return area.contains(shown);
}

// Every push button of a dialog is shown, whole, within the dialog and within the screen.
void ButtonsInSight(QWidget* dialog, const char* const* names) {
    const QRect free = dialog->screen()->availableGeometry();
    QVERIFY2(free.contains(dialog->frameGeometry()),
             qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 on a screen of %6x%7")
                            .arg(dialog->objectName())
                            .arg(dialog->frameGeometry().x())
                            .arg(dialog->frameGeometry().y())
                            .arg(dialog->frameGeometry().width())
                            .arg(dialog->frameGeometry().height())
                            .arg(free.width())
                            .arg(free.height())));
    for (const char* const* name = names; *name; ++name) {
        auto* button = Child<QPushButton>(dialog, *name);
        QVERIFY2(button && button->isVisible(), *name);
        QVERIFY2(dialog->rect().contains(QRect(button->mapTo(dialog, QPoint(0, 0)), button->size())), *name);
        QVERIFY2(Within(free, button), *name);
    }
}

}  // namespace

class SystemLookTest : public QObject, private CWindowFixture {
    Q_OBJECT
private:
    std::string Native(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

private slots:
    void initTestCase() { KeepStatesInTheTestsDirectory(); }
    void init() { FreshSettings(); }
    void cleanup() {
        ForgetModalAnswers();
        if (app && View()->IsOnline())
            View()->Session().Port().Close();
        app.reset();
        QDir(dir.path() + QStringLiteral("/state")).removeRecursively();
    }

    // Without a stored font, the log's is one that the system has and that lines the drive
    // listing up with Japanese names: a fixed pitch, kana and kanji of its own, a kanji exactly
    // two letters wide (the test fonts have one: Noto Sans Mono CJK JP).
    void defaultLogFontLinesUpJapanese() {
        Start();
        const QFont font = View()->font();
        const QString family = QFontInfo(font).family();
        const QRawFont raw = QRawFont::fromFont(font);
        QVERIFY2(raw.supportsCharacter(kKanji) && raw.supportsCharacter(kKana), qPrintable(family));
        const QFontMetricsF metrics(font);
        const qreal letter = metrics.horizontalAdvance(QLatin1Char('M'));
        QVERIFY2(letter > 0, qPrintable(family));
        QCOMPARE(metrics.horizontalAdvance(QLatin1Char('i')), letter);
        QCOMPARE(metrics.horizontalAdvance(QChar(kKanji)), 2 * letter);
        QCOMPARE(metrics.horizontalAdvance(QChar(kKana)), 2 * letter);
    }

    // What lines Japanese up, and what does not: a proportional font with Japanese glyphs, a
    // fixed-width one without them.
    void onlyAFixedPitchWithItsOwnKanjiLinesUp() {
        const struct {
            const char* family;
            bool linesUp;
        } cases[] = {
            {"Noto Sans Mono CJK JP", true},
            {"Noto Sans CJK JP", false},
            {"DejaVu Sans Mono", false},
            {"DejaVu Sans", false},
        };
        for (const auto& c : cases) {
            const QString family = QString::fromLatin1(c.family);
            if (!QFontDatabase::hasFamily(family))
                QSKIP(qPrintable(family + QStringLiteral(" is not installed here")));
            // An even size: a letter of these fonts is exactly half a kanji there.
            QFont font(family);
            font.setPixelSize(16);
            QVERIFY2(LinesUpJapanese(font) == c.linesUp, c.family);
        }
    }

    // The font chooser opens with every family it lists holding a face, and the face chosen
    // becomes the log's. (Qt reads a face that is not there for a family without one, as Wine
    // names some.)
    void fontChooserOpensAndItsChoiceIsTheLogs() {
        Start();
        bool shown = false;
        OnModal(QStringLiteral("fontDialog"), [&](QWidget* w) {
            shown = true;
            auto* dialog = qobject_cast<QFontDialog*>(w);
            QVERIFY(dialog);
            QListView* families = nullptr;
            for (QListView* list : dialog->findChildren<QListView*>()) {
                auto* model = qobject_cast<QStringListModel*>(list->model());
                if (model && model->stringList().contains(QStringLiteral("DejaVu Sans Mono")))
                    families = list;
            }
            QVERIFY(families);
            auto faceless = [families] {
                QStringList none;
                for (const QString& family : qobject_cast<QStringListModel*>(families->model())->stringList())
                    if (QFontDatabase::styles(family).isEmpty())
                        none << family;
                return none.join(QStringLiteral(", "));
            };
            QVERIFY2(faceless().isEmpty(), qPrintable(faceless()));
            // The families are listed again for another writing system, and for all of them.
            auto* writingSystems = dialog->findChild<QComboBox*>();
            QVERIFY(writingSystems);
            for (QFontDatabase::WritingSystem system : {QFontDatabase::Japanese, QFontDatabase::Any}) {
                const int index = writingSystems->findText(QFontDatabase::writingSystemName(system));
                QVERIFY(index >= 0);
                writingSystems->setCurrentIndex(index);
                emit writingSystems->activated(index);
                QVERIFY2(faceless().isEmpty(), qPrintable(faceless()));
            }
            QFont chosen(QStringLiteral("DejaVu Sans Mono"));
            chosen.setPointSize(14);
            dialog->setCurrentFont(chosen);
            dialog->accept();
        });
        QVERIFY(Frame()->RunCommand(ids::kChooseFont));
        QVERIFY(shown);
        QCOMPARE(QFontInfo(View()->font()).family(), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(profile->GetProfileString("Settings\\Font", "FaceName", ""), std::string("DejaVu Sans Mono"));
    }

    // The version box names the system the program runs on, and the help names the system's
    // place for the sessions' records.
    void theWindowNamesItsSystem() {
        Start();
#ifdef _WIN32
        const QString edition = U8("Windows/Qt 版"), states = QStringLiteral("%LOCALAPPDATA%\\tembrisw32");
#else
        const QString edition = U8("Linux/Qt 版"), states = QStringLiteral("~/.local/state/tembrisw32/");
#endif
        bool shown = false;
        OnModal(QStringLiteral("aboutDlg"), [&](QWidget* about) {
            shown = true;
            QCOMPARE(Child<QLabel>(about, "line3")->text(), edition);
            Click(about, "ok");
        });
        QVERIFY(Frame()->RunCommand(ids::kAppAbout));
        QVERIFY(shown);
        CManualWindow manual;
        const QString text = manual.findChild<QTextBrowser*>(QStringLiteral("manual"))->toPlainText();
        QVERIFY(text.contains(states));
    }

    // A folder of some 330 characters: the review and the overwrite question stay within the
    // screen with their buttons in sight, and show the path shortened in its middle, the folder's
    // end and the file's name whole.
    void aLongFolderPathKeepsTheDialogsOnTheScreen() {
        QString path = dir.path();
        const QString parts[] = {QStringLiteral("handheld-backups-of-the-whole-year"),
                                 U8("ハンドヘルドの書類とメモと予定表の置き場所"),
                                 QStringLiteral("a-folder-with-a-rather-long-descriptive-name")};
        for (int i = 0; path.size() < 330; ++i)
            path += QLatin1Char('/') + parts[i % 3] + QString::number(i);
        const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        QVERIFY(QDir().mkpath(path));
        const std::string folder = Native(path);
        WriteFile(path + QStringLiteral("/note.txt"), "the host's note");
        profile->WriteProfileInt("Settings", "Review Write Back", 1);
        Start();
        View()->Session().SetSessionDirectory(folder);
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        CHandheldSim sim(View()->Session().Port().Where());
        QVERIFY(Handheld([&] {
            QVERIFY(sim.LoadSystemArea());
            QVERIFY(sim.WriteFile("NOTE", "TXT", Bytes("the handheld's note"), 0x5B91, 0x6000));
        }));

        bool reviewed = false, asked = false;
        OnModal(QStringLiteral("reviewDlg"), [&](QWidget* review) {
            reviewed = true;
            const char* const buttons[] = {"ok", "cancel", "help", nullptr};
            ButtonsInSight(review, buttons);
            auto* directory = Child<QLabel>(review, "directory");
            QVERIFY(Within(review->screen()->availableGeometry(), directory));
            QVERIFY2(directory->text().contains(QChar(0x2026)), qPrintable(directory->text()));
            QVERIFY2(directory->text().endsWith(last + QDir::separator()), qPrintable(directory->text()));
            QVERIFY(directory->toolTip().contains(QString::fromStdString(folder)));
            OnModal(QStringLiteral("fileChkDlg"), [&](QWidget* question) {
                asked = true;
                const char* const answers[] = {"ok", "cancel", "help", nullptr};
                ButtonsInSight(question, answers);
                const QString shown = Child<QLabel>(question, "fileInfo")->text().section(QLatin1Char('\n'), 0, 0);
                QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
                QVERIFY2(shown.endsWith(QDir::separator() + QStringLiteral("note.txt")), qPrintable(shown));
                Click(question, "ok");
            });
            Click(review, "ok");
        });
        QVERIFY(Handheld([&] { QVERIFY(sim.Disconnect()); }));
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }, 20000));
        QVERIFY(reviewed);
        QVERIFY(asked);
        QCOMPARE(ReadFile(path + QStringLiteral("/note.txt")), QByteArray("the handheld's note"));
    }

    // When a dialog closes, the main window is the active one again and its keys reach it:
    // a system that activates nothing then (Wine) leaves its menu grey otherwise.
    void theMainWindowIsActiveAgainAfterADialog() {
        Start();
        QApplication::setActiveWindow(Frame());
        QVERIFY(QTest::qWaitForWindowActive(Frame()));
        const struct {
            const char* dialog;
            int command;
        } cases[] = {
            {"openImageDlg", ids::kOpenImage},
            {"dirSelDlg", ids::kSelectDirectory},
            {"aboutDlg", ids::kAppAbout},
        };
        for (const auto& c : cases) {
            bool shown = false;
            OnModal(QString::fromLatin1(c.dialog), [&](QWidget* dialog) {
                shown = true;
                QApplication::setActiveWindow(dialog);
                QVERIFY(QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }));
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
            Frame()->RunCommand(c.command);
            QVERIFY2(shown, c.dialog);
            QVERIFY2(QTest::qWaitFor([this] { return QApplication::activeWindow() == Frame(); }), c.dialog);
            QWidget* keys = QApplication::focusWidget();
            QVERIFY2(keys && keys->window() == Frame(), c.dialog);
        }
    }
};

QTEST_MAIN(SystemLookTest)
#include "SystemLookTest.moc"
