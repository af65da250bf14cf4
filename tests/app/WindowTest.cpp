// The main window on the offscreen platform: its texts, its rules, whole sessions through it
// over a real pseudo-terminal, and what it remembers between runs.
#include "app/Commands.h"
#include "app/Icons.h"
#include "app/MainFrm.h"
#include "app/SystemLook.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32View.h"
#include "common/Ids.h"
#include "common/Texts.h"
#include "common/Version.h"
#include "dialogs/ModalHelper.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"
#include "WindowFixture.h"
#include "WindowHandheld.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>
#include <QTabBar>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using testfiles::ReadAll;
using testfiles::WriteAll;

QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// Kana, kanji and the full- and half-width forms: a text in Japanese has at least one of them.
bool HasJapanese(const QString& text) {
    for (QChar c : text) {
        ushort u = c.unicode();
        if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// English words without a Japanese character: what a Japanese window must not show of its own.
bool IsEnglishOnly(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    return !HasJapanese(text) && word.match(text).hasMatch();
}

// Every text a dialog or window shows: its title, labels, buttons, group titles, tabs and list
// entries, each with where it was found.
QStringList ShownTexts(QWidget* top) {
    QStringList texts;
    auto add = [&](const QString& where, const QString& text) {
        QString plain = text;
        plain.remove(QLatin1Char('&'));
        if (!plain.trimmed().isEmpty())
            texts << where + QStringLiteral(": ") + plain;
    };
    add(QStringLiteral("title"), top->windowTitle());
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top))
            continue;
        QString name = QString::fromLatin1(w->metaObject()->className());
        if (auto* label = qobject_cast<QLabel*>(w))
            add(name, label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(name, button->text());
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            add(name, group->title());
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                add(QStringLiteral("tab"), tabs->tabText(i));
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                add(QStringLiteral("list"), combo->itemText(i));
    }
    return texts;
}

// The texts a dialog shows, exactly as set (mnemonic marks included): title, labels, buttons,
// group titles and tabs.
QStringList ControlTexts(QWidget* top) {
    QStringList texts{top->windowTitle()};
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w))
            texts << label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts << button->text();
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            texts << group->title();
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
    }
    return texts;
}

QStringList ActionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (QAction* a : actions) {
        if (a->isSeparator())
            continue;
        for (const QString& t : {a->text(), a->statusTip(), a->toolTip()})
            if (!t.isEmpty())
                texts << QStringLiteral("action: ") + t;
        if (a->menu())
            texts << ActionTexts(a->menu()->actions());
    }
    return texts;
}

}  // namespace

class WindowTest : public QObject, private CWindowFixture {
    Q_OBJECT
private:
    void Drop(const QStringList& paths) {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime->setUrls(urls);
        QPoint at = View()->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(View()->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(View()->viewport(), &drop);
        delete mime;
    }
    std::string In() { return dir.path().toStdString() + "/in"; }

private slots:
    void initTestCase() { KeepStatesInTheTestsDirectory(); }
    void init() {
        FreshSettings();
        QDir(dir.path()).mkpath(QStringLiteral("in"));
    }
    void cleanup() {
        ForgetModalAnswers();
        if (app && View()->IsOnline()) {
            View()->Session().Port().Close();
        }
        app.reset();
        QDir(dir.path() + QStringLiteral("/in")).removeRecursively();
        // A session cut off above leaves its state, which the next start would ask about.
        QDir(dir.path() + QStringLiteral("/state")).removeRecursively();
    }

    void startsOfflineWithItsOwnTexts() {
        Start();
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Offline - tembrisw32"));
        QVERIFY(View()->toPlainText().isEmpty());
        QVERIFY(View()->isReadOnly());
        QCOMPARE(Frame()->PaneText(ids::kPaneActivity), QStringLiteral("  "));
        QCOMPARE(Frame()->PaneText(ids::kPaneDirectory), QString(60, QLatin1Char(' ')));
        QCOMPARE(Frame()->statusBar()->currentMessage(), U8(menutext::kIdlePrompt));

        QStringList titles;
        for (QAction* a : Frame()->menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{U8("ﾌｧｲﾙ(&F)"), U8("編集(&E)"), U8("表示(&V)"), U8("設定(&S)"),
                                      U8("ﾍﾙﾌﾟ(&H)")}));
        QCOMPARE(MenuTexts(Frame()->findChild<QMenu*>(QStringLiteral("menuFile"))),
                 (QStringList{U8("ﾃﾞｨﾚｸﾄﾘの選択(&O)..."), "-", U8("ﾌｫｰﾏｯﾄ(&F)"), "-", U8("接続(&C)"),
                              U8("切断(&D)"), "-", U8("ﾃﾞｨｽｸｲﾒｰｼﾞを開く(&I)..."),
                              U8("ﾃﾞｨｽｸｲﾒｰｼﾞとして保存(&A)..."), U8("書き戻されていないセッション(&U)..."), "-",
                              U8("最新のﾌｧｲﾙ"), "-", U8("終了(&X)")}));
        QCOMPARE(MenuTexts(Frame()->findChild<QMenu*>(QStringLiteral("menuEdit"))),
                 (QStringList{U8("ｺﾋﾟｰ(&C)"), "-", U8("ｸﾘｱ(&N)")}));
        QCOMPARE(MenuTexts(Frame()->findChild<QMenu*>(QStringLiteral("menuView"))),
                 (QStringList{U8("ﾂｰﾙ ﾊﾞｰ(&T)"), U8("ｽﾃｰﾀｽ ﾊﾞｰ(&S)"), "-", U8("ﾌｧｲﾙ一覧(&F)"), "-",
                              U8("ドライブパネル(&D)")}));
        QCOMPARE(MenuTexts(Frame()->findChild<QMenu*>(QStringLiteral("menuSettings"))),
                 (QStringList{U8("環境設定(&S)..."), U8("ﾌｫﾝﾄ(&F)...")}));
        QCOMPARE(MenuTexts(Frame()->findChild<QMenu*>(QStringLiteral("menuHelp"))),
                 (QStringList{U8("目次(&C)"), U8("ｷｰﾜｰﾄﾞ検索(&H)..."), "-", U8("ﾊﾞｰｼﾞｮﾝ情報 (&A)...")}));
        // Keys, tooltips and prompts.
        QCOMPARE(Frame()->Action(ids::kConnect)->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
        QCOMPARE(Frame()->Action(ids::kEditCopy)->shortcuts().size(), 2);
        QCOMPARE(Frame()->Action(ids::kFileList)->shortcut(), QKeySequence());  // Ctrl+L, unshown
        QCOMPARE(Frame()->Action(ids::kConnect)->toolTip(), U8("接続"));
        QCOMPARE(Frame()->Action(ids::kConnect)->statusTip(), U8("接続"));
        QCOMPARE(Frame()->Action(ids::kEditCopy)->toolTip(), U8("ｺﾋﾟ-"));
        auto* toolBar = Frame()->findChild<QToolBar*>(QStringLiteral("toolBar"));
        int buttons = 0;
        for (QAction* a : toolBar->actions())
            buttons += a->isSeparator() ? 0 : 1;
        QCOMPARE(buttons, 8);
        QCOMPARE(toolBar->actions().first(), Frame()->Action(ids::kConnect));
    }

    // Every command's menu text, the key shown beside it, its prompt and its tooltip, exactly.
    void commandTextsStandAsTheyAre_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("tooltip");
        struct Row {
            int id;
            const char* menu;
            const char* keys;
            const char* prompt;
            const char* tooltip;
        };
        const Row rows[] = {
            {ids::kSelectDirectory, "ﾃﾞｨﾚｸﾄﾘの選択(&O)...", "Ctrl+O", "ディレクトリの選択", "ディレクトリの選択"},
            {ids::kSettings, "環境設定(&S)...", "", "環境設定", "環境設定"},
            {ids::kConnect, "接続(&C)", "Ctrl+S", "接続", "接続"},
            {ids::kDisconnect, "切断(&D)", "Ctrl+D", "切断", "切断"},
            {ids::kClearLog, "ｸﾘｱ(&N)", "Ctrl+N", "ログバッファクリア", "ﾛｸﾞﾊﾞｯﾌｧｸﾘｱ"},
            {ids::kFormat, "ﾌｫｰﾏｯﾄ(&F)", "Ctrl+F", "仮想ドライブの初期化", "ﾌｫｰﾏｯﾄ"},
            {ids::kFileList, "ﾌｧｲﾙ一覧(&F)", "", "仮想ドライブ内のファイル一覧", "ﾌｧｲﾙ一覧"},
            {ids::kChooseFont, "ﾌｫﾝﾄ(&F)...", "", "フォントの選択", "ﾌｫﾝﾄ選択"},
            {ids::kEditCopy, "ｺﾋﾟｰ(&C)", "Ctrl+C", "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存", "ｺﾋﾟ-"},
            {ids::kAppAbout, "ﾊﾞｰｼﾞｮﾝ情報 (&A)...", "", "ﾊﾞｰｼﾞｮﾝ情報", "ﾊﾞｰｼﾞｮﾝ情報"},
            {ids::kAppExit, "終了(&X)", "", "ｱﾌﾟﾘｹｰｼｮﾝを終了", "終了"},
            {ids::kHelpIndex, "目次(&C)", "", "", nullptr},
            {ids::kHelpFinder, "ｷｰﾜｰﾄﾞ検索(&H)...", "", "ﾄﾋﾟｯｸの検索", "ﾄﾋﾟｯｸの検索"},
            {ids::kContextHelp, nullptr, "Shift+F1", "ｸﾘｯｸされたﾎﾞﾀﾝ、ﾒﾆｭｰまたはｳｨﾝﾄﾞｳのﾍﾙﾌﾟを表示", "ﾍﾙﾌﾟ"},
            {ids::kHelp, nullptr, "F1", "現在のﾀｽｸまたはｺﾏﾝﾄﾞのﾍﾙﾌﾟを表示", "ﾍﾙﾌﾟ"},
            {ids::kViewToolbar, "ﾂｰﾙ ﾊﾞｰ(&T)", "", "ﾂｰﾙ ﾊﾞｰの表示/非表示", "ﾂｰﾙ ﾊﾞｰの表示/非表示"},
            {ids::kViewStatusBar, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)", "", "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示", "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示"},
        };
        // A null text is one the command does not have: it is not compared.
        auto text = [](const char* t) { return t ? U8(t) : QStringLiteral("(none)"); };
        for (const Row& r : rows)
            QTest::newRow(QByteArray::number(r.id).constData())
                << r.id << text(r.menu) << text(r.keys) << text(r.prompt) << text(r.tooltip);
    }
    void commandTextsStandAsTheyAre() {
        QFETCH(int, id);
        QFETCH(QString, menu);
        QFETCH(QString, keys);
        QFETCH(QString, prompt);
        QFETCH(QString, tooltip);
        const QString none = QStringLiteral("(none)");
        Start();
        QAction* action = Frame()->Action(id);
        QVERIFY(action);
        if (menu != none)
            QCOMPARE(action->text(), menu);
        // What the menu shows at the item's right.
        QCOMPARE(action->shortcut().toString(QKeySequence::NativeText), keys);
        QCOMPARE(action->statusTip(), prompt);
        if (tooltip != none) {
            QCOMPARE(action->toolTip(), tooltip);
            auto* toolBar = Frame()->findChild<QToolBar*>(QStringLiteral("toolBar"));
            if (QWidget* button = toolBar->widgetForAction(action))
                QCOMPARE(button->toolTip(), tooltip);
        }
    }

    // The status bar's prompts: the idle prompt, an empty pane over "目次(&C)", the prompt of a
    // recently used entry, and the one of context help while it waits for a click.
    void statusPromptsStandAsTheyAre() {
        Start();
        QStatusBar* bar = Frame()->statusBar();
        QCOMPARE(bar->currentMessage(), U8("ﾍﾙﾌﾟを表示するには [F1] を押してください。"));
        auto* help = Frame()->findChild<QMenu*>(QStringLiteral("menuHelp"));
        Frame()->menuBar()->setActiveAction(help->menuAction());
        QTRY_VERIFY(help->isVisible());
        help->setActiveAction(Frame()->Action(ids::kHelpFinder));
        QCOMPARE(bar->currentMessage(), U8("ﾄﾋﾟｯｸの検索"));
        help->setActiveAction(Frame()->Action(ids::kHelpIndex));
        QCOMPARE(bar->currentMessage(), QString());
        QTest::keyClick(help, Qt::Key_Escape);
        QTest::keyClick(Frame()->menuBar(), Qt::Key_Escape);
        QTRY_VERIFY(!help->isVisible());
        QTRY_COMPARE(bar->currentMessage(), U8("ﾍﾙﾌﾟを表示するには [F1] を押してください。"));

        QCOMPARE(Frame()->findChild<QAction*>(QStringLiteral("recentEmpty"))->statusTip(), U8("指定のﾌｧｲﾙを開く"));
        View()->Session().SelectDirectory(In());
        QCOMPARE(Frame()->Action(ids::kRecentFirst)->statusTip(), U8("指定のﾌｧｲﾙを開く"));

        // Context help: the prompt stays while the pointer crosses the toolbar; a click on a
        // button opens the manual instead of running the command; Esc leaves without help.
        QVERIFY(Frame()->RunCommand(ids::kContextHelp));
        QVERIFY(Frame()->InContextHelp());
        QCOMPARE(bar->currentMessage(), U8("ﾍﾙﾌﾟのﾄﾋﾟｯｸを指定してください。"));
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WhatsThisCursor);
        auto* toolBar = Frame()->findChild<QToolBar*>(QStringLiteral("toolBar"));
        QWidget* connect = toolBar->widgetForAction(Frame()->Action(ids::kConnect));
        QStatusTipEvent pointed(U8("接続"));
        QCoreApplication::sendEvent(connect, &pointed);
        QCOMPARE(bar->currentMessage(), U8("ﾍﾙﾌﾟのﾄﾋﾟｯｸを指定してください。"));
        QTest::mouseClick(connect, Qt::LeftButton);
        QVERIFY(!View()->IsOnline());
        QVERIFY(!Frame()->InContextHelp());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(Frame()->Manual() && Frame()->Manual()->isVisible());
        QCOMPARE(bar->currentMessage(), U8("ﾍﾙﾌﾟを表示するには [F1] を押してください。"));
        Frame()->Manual()->window()->close();
        QApplication::setActiveWindow(Frame());
        QTRY_COMPARE(QApplication::activeWindow(), Frame());
        QTest::keyClick(Frame(), Qt::Key_F1, Qt::ShiftModifier);
        QVERIFY(Frame()->InContextHelp());
        QTest::keyClick(Frame(), Qt::Key_Escape);
        QVERIFY(!Frame()->InContextHelp());
        QVERIFY(!Frame()->Manual()->isVisible());
        QVERIFY(!QApplication::overrideCursor());
        // A message that comes up meanwhile ends it: it is answered with the ordinary pointer.
        QVERIFY(Frame()->RunCommand(ids::kContextHelp));
        bool helpCursorOverMessage = true;
        OnModal(QStringLiteral("msg108"), [&](QWidget* box) {
            helpCursorOverMessage = Frame()->InContextHelp() || QApplication::overrideCursor();
            Click(box, "ok");
        });
        View()->ShowMessage(ids::kMsgFormatted);
        QVERIFY(!helpCursorOverMessage);
        QCOMPARE(bar->currentMessage(), U8("ﾍﾙﾌﾟを表示するには [F1] を押してください。"));
    }

    // Every dialog shows the texts it has always had, as they stand: no mnemonic added to them,
    // half-width katakana left half-width. Mnemonics stay on texts of our own.
    void dialogTextsStandAsTheyAre() {
        Start();
        const QMap<QString, QStringList> expected{
            {QStringLiteral("fileChkDlg"),
             {U8("上書き確認"), U8("処理方法"), U8("上書き"), U8("全て上書き"), U8("名前を変更"), U8("スキップ"),
              U8("OK"), U8("ｷｬﾝｾﾙ"), U8("ﾍﾙﾌﾟ"), U8("は既に存在します。上書きしますか？")}},
            // The rename box names the file it renames: the one the overwrite question was about.
            {QStringLiteral("inputBox"), {U8("A.TXT の名前を変更"), U8("ファイル名"), U8("OK"), U8("ｷｬﾝｾﾙ")}},
            // The version is the program's, the one the build gives every part.
            {QStringLiteral("aboutDlg"),
             {U8("ﾊﾞｰｼﾞｮﾝ情報"), U8("OK"), QStringLiteral("tembrisw32 Version ") + QString::fromUtf8(kProgramVersion)}},
            {QStringLiteral("settingsSheet"),
             {U8("環境設定"), U8("ポートの設定"), U8("一般設定"), U8("OK"), U8("ｷｬﾝｾﾙ"), U8("ポート番号："),
              U8("通信速度："), U8("デフォルトディレクトリ"), U8("参照..."), U8("常にこのディレクトリに出力する"),
              U8("切断時終了"), U8("ディレクトリ選択後自動接続"), U8("上書き確認"), U8("大文字変換"),
              U8("仮想ドライブ容量"), U8("128KB"), U8("512KB")}},
            {QStringLiteral("dirSelDlg"), {U8("ディレクトリの選択"), U8("ディレクトリ："), U8("OK"), U8("ｷｬﾝｾﾙ")}},
        };
        QSet<QString> ownTexts;
        for (const QStringList& texts : expected)
            for (const QString& t : texts)
                ownTexts.insert(t);
        QStringList missing, marked;
        auto check = [&](QWidget* dialog) {
            const QStringList shown = ControlTexts(dialog);
            for (const QString& t : expected.value(dialog->objectName()))
                if (!shown.contains(t))
                    missing << dialog->objectName() + QStringLiteral(": ") + t;
            // "上書き(&O)" and the like: a text of the dialogs with a mnemonic added.
            static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)"));
            for (const QString& t : shown) {
                QString bare = t;
                bare.remove(mnemonic);
                if (bare != t && ownTexts.contains(bare))
                    marked << dialog->objectName() + QStringLiteral(": ") + t;
            }
            qobject_cast<QDialog*>(dialog)->reject();
        };
        int action = 0;
        OnModal(QStringLiteral("fileChkDlg"), check);
        View()->AskOverwrite("A.TXT", &action);
        std::string name = "A.TXT";
        OnModal(QStringLiteral("inputBox"), check);
        View()->AskName({texts::kFileNamePrompt, "A.TXT", {}}, &name);
        OnModal(QStringLiteral("aboutDlg"), check);
        QVERIFY(Frame()->RunCommand(ids::kAppAbout));
        OnModal(QStringLiteral("settingsSheet"), check);
        QVERIFY(Frame()->RunCommand(ids::kSettings));
        OnModal(QStringLiteral("dirSelDlg"), check);
        QVERIFY(Frame()->RunCommand(ids::kSelectDirectory));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
        QVERIFY2(marked.isEmpty(), qPrintable(marked.join(QLatin1Char('\n'))));
    }

    // Messages 103 to 109: text, caption, buttons, icon and default button.
    void messagesStandAsTheyAre_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("question");
        QTest::newRow("103") << 103 << U8("メモリの割り当てに失敗しました") << int(QMessageBox::Warning) << false;
        QTest::newRow("104") << 104 << U8("COMポートのオープンに失敗しました") << int(QMessageBox::Critical) << false;
        QTest::newRow("105") << 105 << U8("強制切断します。よろしいですか？") << int(QMessageBox::Question) << true;
        QTest::newRow("106") << 106 << U8("通信パラメータの設定に失敗しました") << int(QMessageBox::Warning) << false;
        QTest::newRow("107") << 107 << U8("仮想ドライブを初期化します。よろしいですか？") << int(QMessageBox::Question)
                             << true;
        QTest::newRow("108") << 108 << U8("仮想ドライブが初期化されました") << int(QMessageBox::Information) << false;
        QTest::newRow("109") << 109 << U8("接続中です") << int(QMessageBox::Warning) << false;
    }
    void messagesStandAsTheyAre() {
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(int, icon);
        QFETCH(bool, question);
        Start();
        bool seen = false;
        OnModal(QStringLiteral("msg%1").arg(id), [&](QWidget* shown) {
            auto* box = qobject_cast<QMessageBox*>(shown);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("tembrisw32"));
            QCOMPARE(box->text(), text);
            QCOMPARE(int(box->icon()), icon);
            QStringList buttons;
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) != QMessageBox::ActionRole)  // message 104's details
                    buttons << b->text();
            buttons.sort();
            QCOMPARE(buttons, question ? QStringList({U8("OK"), U8("ｷｬﾝｾﾙ")}) : QStringList({U8("OK")}));
            QCOMPARE(box->defaultButton()->text(), question ? U8("ｷｬﾝｾﾙ") : U8("OK"));
            seen = true;
            Click(box, "ok");
        });
        View()->ShowMessage(id);
        QVERIFY(seen);
    }

    void updateRulesOfflineAndOnline() {
        Start();
        struct Rule {
            int id;
            bool offline, online;
        } rules[] = {{ids::kSelectDirectory, true, false}, {ids::kConnect, true, false},
                     {ids::kDisconnect, false, true},      {ids::kFormat, true, false},
                     {ids::kSettings, true, true},         {ids::kFileList, true, true},
                     {ids::kClearLog, true, true},         {ids::kChooseFont, true, true}};
        for (const Rule& r : rules)
            QVERIFY2(Frame()->Action(r.id)->isEnabled() == r.offline, qPrintable(QString::number(r.id)));
        // Keys of commands whose rule is false do nothing: Ctrl+D offline asks nothing.
        QTest::keyClick(Frame(), Qt::Key_D, Qt::ControlModifier);
        QVERIFY(!View()->IsOnline());
        QTest::keyClick(Frame(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(View()->IsOnline());
        for (const Rule& r : rules)
            QVERIFY2(Frame()->Action(r.id)->isEnabled() == r.online, qPrintable(QString::number(r.id)));
        // Format by its key while online does nothing; the server's late commands neither.
        QVERIFY(!Frame()->RunCommand(ids::kFormat));
        QVERIFY(!Frame()->RunCommand(ids::kConnect));
        OnModal(QStringLiteral("msg105"), [](QWidget* box) { Click(box, "ok"); });
        QTest::keyClick(Frame(), Qt::Key_D, Qt::ControlModifier);
        QVERIFY(!View()->IsOnline());
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Offline - tembrisw32"));
        QVERIFY(!View()->Session().OnCommand(ids::kDisconnect));
    }

    void wholeSessionThroughTheWindow() {
        WriteAll(In() + "/hello.txt", "hello from the host\n");
        WriteAll(In() + "/LongFileName.html", std::string(300, 'x'));
        Start();
        Drop({QString::fromStdString(In())});
        QString log = View()->toPlainText();
        QVERIFY(log.contains(QStringLiteral("Reading \"LongFileName.html\", rename to \"LONGFI~1.HTM\" ... done\n")));
        QVERIFY(log.contains(QStringLiteral("Reading \"hello.txt\" ... done\n")));
        QCOMPARE(Frame()->PaneText(ids::kPaneDirectory), QStringLiteral("124,928 bytes free"));

        QVERIFY(Frame()->RunCommand(ids::kConnect));
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Online - tembrisw32"));
        QCOMPARE(Frame()->PaneText(ids::kPaneDirectory),
                 QDir::toNativeSeparators(QString::fromStdString(In())) + QDir::separator());
        // Drops are refused while online.
        int entries = View()->Session().Drive().NextEntryOffset();
        Drop({QString::fromStdString(In() + "/hello.txt")});
        QCOMPARE(View()->Session().Drive().NextEntryOffset(), entries);

        CHandheldSim sim(View()->Session().Port().Where());
        QVERIFY(sim.IsOpen());
        QVERIFY(Handheld([&] {
            QVERIFY(sim.LoadSystemArea());
            QVERIFY(sim.WriteFile("NEWFILE", "TXT", Bytes("made on the handheld"), 0x2A00, 0));
        }));
        QVERIFY(QTest::qWaitFor([&] { return Frame()->PaneText(ids::kPaneActivity) == QStringLiteral("O"); }));
        QVERIFY(Handheld([&] { QVERIFY(sim.Disconnect()); }));
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }));
        log = View()->toPlainText();
        QVERIFY(log.contains(QStringLiteral("Dorix server halted. Syncing...\n")));
        QVERIFY(log.contains(QStringLiteral("Writing \"NEWFILE.TXT\" ... done\ndone.\n")));
        QCOMPARE(ReadAll(In() + "/NEWFILE.TXT"), std::string("made on the handheld"));
        QCOMPARE(Frame()->windowTitle(), QStringLiteral("Offline - tembrisw32"));
        QCOMPARE(Frame()->PaneText(ids::kPaneActivity), QStringLiteral("*"));
        QCOMPARE(Frame()->PaneText(ids::kPaneDirectory), QString());

        // A user's Disconnect: message 105 answered Cancel, then OK.
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        OnModal(QStringLiteral("msg105"), [](QWidget* box) {
            QVERIFY(qobject_cast<QMessageBox*>(box)->defaultButton()->objectName() == QStringLiteral("cancel"));
            QCOMPARE(box->windowTitle(), QStringLiteral("tembrisw32"));
            Click(box, "cancel");
        });
        QVERIFY(Frame()->RunCommand(ids::kDisconnect));
        QVERIFY(View()->IsOnline());
        OnModal(QStringLiteral("msg105"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(Frame()->RunCommand(ids::kDisconnect));
        QVERIFY(!View()->IsOnline());
    }

    // Paths on the command line are a drop once the window is up: a directory is the session's,
    // and with Auto Connect the session starts; a path that is not there is named and left out.
    void commandLineIsADrop() {
        WriteAll(In() + "/hello.txt", "hello from the host\n");
        profile->WriteProfileInt("Settings", "Auto Connect", 1);
        const QString missing = dir.path() + QStringLiteral("/not-there");
        Start({QString::fromStdString(In()), missing});
        QVERIFY(QTest::qWaitFor([&] { return View()->IsOnline(); }));
        const QString log = View()->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("Reading \"hello.txt\" ... done\n")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Can't open \"%1\". Skip this file\n").arg(QDir::toNativeSeparators(missing))),
                 qPrintable(log));
        QCOMPARE(Frame()->PaneText(ids::kPaneDirectory),
                 QDir::toNativeSeparators(QString::fromStdString(In())) + QDir::separator());
        OnModal(QStringLiteral("msg105"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(Frame()->RunCommand(ids::kDisconnect));
    }

    void closeIsRefusedOnlineAndPlacementIsKept() {
        profile->WriteProfileInt("Settings\\Window", "Left", 30);
        profile->WriteProfileInt("Settings\\Window", "Top", 40);
        profile->WriteProfileInt("Settings\\Window", "Right", 670);
        profile->WriteProfileInt("Settings\\Window", "Bottom", 520);
        Start();
        QCOMPARE(Frame()->size(), QSize(640, 480));
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        OnModal(QStringLiteral("msg109"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(!Frame()->close());
        QVERIFY(Frame()->isVisible());
        OnModal(QStringLiteral("msg109"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(!Frame()->RunCommand(ids::kAppExit) || Frame()->isVisible());
        QVERIFY(Frame()->isVisible());
        OnModal(QStringLiteral("msg105"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(Frame()->RunCommand(ids::kDisconnect));
        Frame()->resize(500, 300);
        Frame()->showMaximized();
        QVERIFY(QTest::qWaitFor([&] { return Frame()->isMaximized(); }));
        QVERIFY(Frame()->close());
        QCOMPARE(profile->GetProfileInt("Settings\\Window", "Show", 0), 3);
        QCOMPARE(profile->GetProfileInt("Settings\\Window", "Right", 0) -
                     profile->GetProfileInt("Settings\\Window", "Left", 0),
                 500);
        // The next start restores the rectangle and maximizes.
        app.reset();
        Start();
        QCOMPARE(Frame()->normalGeometry().width(), 500);
        QVERIFY(QTest::qWaitFor([&] { return Frame()->isMaximized(); }));
    }

    // A settings file that another program or a damaged disk left: the window starts all the
    // same, in a place and with a font it can have, says in its log what it could not use, and
    // changes none of it.
    void unusableSettingsAreSaidAndNotUsed() {
        const std::pair<const char*, int> stored[] = {{"Left", INT_MIN}, {"Top", 10}, {"Right", INT_MAX}, {"Bottom", 400}};
        for (const auto& [name, value] : stored)
            profile->WriteProfileInt("Settings\\Window", name, value);
        profile->WriteProfileString("Settings\\Font", "FaceName", "DejaVu Sans Mono");
        profile->WriteProfileInt("Settings\\Font", "Height", INT_MIN);
        profile->WriteProfileInt("Settings", "Baud", 31);
        profile->WriteProfileString("Settings", "DORIX Mode", "large");
        Start();
        QCOMPARE(Frame()->size(), QSize(640, 420));
        QVERIFY(View()->font().pixelSize() < 100);
        QCOMPARE(View()->Session().Drive().ClusterCount(), 980);
        const QString log = View()->toPlainText();
        for (const char* line : {
                 "Settings: the window's place (Left -2147483648, Top 10, Right 2147483647, Bottom 400) is none a "
                 "window can have; the window is placed anew.",
                 "Settings: Baud is 31, outside 0 to 5; 2 is used.",
                 "Settings: DORIX Mode is \"large\", which is no whole number; 0 is used.",
                 "Settings: the log font's Height is -2147483648, outside -500 to 500; the font's own size is used."})
            QVERIFY2(log.contains(QString::fromUtf8(line)), qPrintable(log));
        for (const auto& [name, value] : stored)
            QCOMPARE(profile->GetProfileInt("Settings\\Window", name, 0), value);
        QCOMPARE(profile->GetProfileInt("Settings\\Font", "Height", 0), INT_MIN);
        QCOMPARE(profile->GetProfileString("Settings", "DORIX Mode", ""), std::string("large"));
    }

    void logFontIsRestored() {
        Start();
        // No face stored: a fixed-width font, so the listing's columns line up (with a kanji as
        // wide as two letters where the system has such a font: listingColumnsLineUp).
        QFontMetricsF metrics(View()->font());
        QCOMPARE(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('M')));
        QFont chosen(QStringLiteral("DejaVu Sans Mono"));
        chosen.setPixelSize(17);
        chosen.setWeight(QFont::Bold);
        chosen.setItalic(true);
        chosen.setUnderline(true);
        CTembrisw32View::SaveFont(profile.get(), chosen);
        QCOMPARE(profile->GetProfileInt("Settings\\Font", "Height", 0), -17);
        app.reset();
        Start();
        QFont f = View()->font();
        QCOMPARE(f.family(), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(f.pixelSize(), 17);
        QCOMPARE(f.weight(), QFont::Bold);
        QVERIFY(f.italic());
        QVERIFY(!f.underline());
    }

    void recentDirectoriesFollowTheirRules() {
        std::string a = In() + "/a", b = In() + "/b";
        QDir().mkpath(QString::fromStdString(a));
        QDir().mkpath(QString::fromStdString(b));
        WriteAll(a + "/one.txt", "1");
        profile->WriteProfileString("Recent File List", "File1", b);
        profile->WriteProfileString("Recent File List", "File2", a);
        profile->WriteProfileString("Recent File List", "File3", In() + "/gone");
        Start();
        QCOMPARE(Frame()->Action(ids::kRecentFirst + 1)->text(), QStringLiteral("&2 ") + QString::fromStdString(a));
        // A directory that no longer exists imports nothing, shows nothing and stays.
        QVERIFY(Frame()->RunCommand(ids::kRecentFirst + 2));
        QCOMPARE(app->RecentFiles().Count(), 3);
        // Re-opening imports and keeps the order; the directory becomes the session directory,
        // as choosing it does.
        QVERIFY(Frame()->RunCommand(ids::kRecentFirst + 1));
        QVERIFY(View()->toPlainText().contains(QStringLiteral("Reading \"one.txt\" ... done")));
        QCOMPARE(app->RecentFiles()[0], b);
        QCOMPARE(QString::fromStdString(View()->Session().SessionDirectory()),
                 QDir::toNativeSeparators(QString::fromStdString(a)));
        // A failure of the import removes the entry; the others keep their order.
        View()->Session().Drive().SetBlockAllocator([] { return nullptr; });
        OnModal(QStringLiteral("msg103"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(Frame()->RunCommand(ids::kRecentFirst + 1));
        QCOMPARE(app->RecentFiles().Count(), 2);
        QCOMPARE(app->RecentFiles()[1], In() + "/gone");
        View()->Session().Drive().SetBlockAllocator(nullptr);
        // Connect says, once, where the files will go: the directory re-opened.
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        const QString shownA = QDir::toNativeSeparators(QString::fromStdString(a)) + QDir::separator();
        QCOMPARE(Frame()->PaneText(ids::kPaneDirectory), shownA);
        QCOMPARE(View()->toPlainText().count(QStringLiteral("Files will be written back into ")), 1);
        QVERIFY(View()->toPlainText().contains(QStringLiteral("Files will be written back into ") + shownA + QLatin1Char('\n')));
        // Ignored while online.
        QVERIFY(!Frame()->Action(ids::kRecentFirst)->isEnabled());
        int before = View()->Session().Drive().NextEntryOffset();
        app->OnOpenRecentFile(0);
        QCOMPARE(View()->Session().Drive().NextEntryOffset(), before);
        // The handheld's file goes back where the directory's files came from.
        CHandheldSim sim(View()->Session().Port().Where());
        QVERIFY(Handheld([&] {
            QVERIFY(sim.LoadSystemArea());
            QVERIFY(sim.WriteFile("NEW", "TXT", Bytes("made on the handheld"), 0x2A00, 0));
            QVERIFY(sim.Disconnect());
        }));
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }));
        QCOMPARE(ReadAll(a + "/NEW.TXT"), std::string("made on the handheld"));
        // The list is written back at the end.
        app.reset();
        QCOMPARE(profile->GetProfileString("Recent File List", "File1", ""), b);
        QCOMPARE(profile->GetProfileString("Recent File List", "File2", ""), In() + "/gone");
        QVERIFY(!profile->Has("Recent File List", "File3"));
    }

    // The drive listing's columns line up in the log for names of kanji, kana, half-width kana
    // and full-width letters as for plain ones: exactly in the log's own font, and within half a
    // column (and a pixel of rounding) in a font whose kanji are no whole number of columns wide.
    void listingColumnsLineUp() {
        for (const char* name : {"plain.txt", "日本語.txt", "ｶﾅ.txt", "ＡＢ.txt", "漢字のなまえ.txt", "かな.txt"})
            WriteAll(In() + "/" + name, "x");
        Start();
        View()->Session().SelectDirectory(In());
        // Where the attribute column begins on each line of the listing, in pixels.
        auto columnStarts = [this](QStringList* lines) {
            View()->OnClearLog();
            Frame()->RunCommand(ids::kFileList);
            static const QRegularExpression attributes(QStringLiteral("  [P_][I_][D_][O_] "));
            QList<qreal> x;
            for (QTextBlock block = View()->document()->begin(); block.isValid(); block = block.next()) {
                QRegularExpressionMatch m = attributes.match(block.text());
                if (!m.hasMatch())
                    continue;
                QTextCursor cursor(block);
                cursor.setPosition(block.position() + m.capturedStart() + 2);
                x << View()->cursorRect(cursor).left();
                *lines << block.text();
            }
            return x;
        };
        const struct {
            QFont font;
            qreal tolerance;
        } fonts[] = {
            {View()->font(), 1},
#ifndef _WIN32
            // A system fixed-width font without Japanese, such as Linux's usual one, draws kanji
            // in another font: the columns after them stay within half a letter. (Windows' own,
            // Courier New, has no fallback of that width; its log takes MS Gothic instead.)
            {QFontDatabase::systemFont(QFontDatabase::FixedFont),
             QFontMetricsF(QFontDatabase::systemFont(QFontDatabase::FixedFont)).horizontalAdvance(QLatin1Char(' ')) / 2 + 1},
#endif
        };
        for (const auto& f : fonts) {
            View()->setFont(f.font);
            QStringList lines;
            QList<qreal> x = columnStarts(&lines);
            QCOMPARE(x.size(), 6);
            for (qreal left : x)
                QVERIFY2(qAbs(left - x[0]) <= f.tolerance,
                         qPrintable(f.font.family() + QLatin1Char('\n') + lines.join(QLatin1Char('\n'))));
        }
    }

    void logKeepsTheNewestLinesAtItsLimit() {
        Start();
        std::string line(99, 'x');
        for (int i = 0; i < 10600; ++i)
            View()->AppendLog(line + std::to_string(i % 10), 1);
        QString text = View()->toPlainText();
        QVERIFY(text.size() <= CTembrisw32View::kLogLimit);
        QVERIFY(text.endsWith(QString::fromStdString(line + "9\n")));
        QVERIFY(text.startsWith(QLatin1Char('x')));  // whole lines were removed
        // Clear log empties it; the next append starts at the top.
        QVERIFY(Frame()->RunCommand(ids::kClearLog));
        View()->AppendLog("first", 0);
        View()->AppendLog("", 2);
        QCOMPARE(View()->toPlainText(), QStringLiteral("first"));
    }

    void settingsSheetAppliesAndStores() {
        Start();
        // No stored values: the sheet shows the speed Connect uses; Cancel writes nothing.
        OnModal(QStringLiteral("settingsSheet"), [](QWidget* sheet) {
            QCOMPARE(Child<QComboBox>(sheet, "speedList")->currentText(), QStringLiteral("4800"));
            // The stored device (the emulators' line here) is the line shown.
            const QString shown = Child<QComboBox>(sheet, "portList")->currentText();
#ifdef _WIN32
            QVERIFY2(shown.contains(QStringLiteral("pipe")), qPrintable(shown));
#else
            QVERIFY2(shown.contains(QStringLiteral("pty")), qPrintable(shown));
#endif
            QVERIFY(!Child<QPushButton>(sheet, "apply")->isEnabled());
            Click(sheet, "cancel");
        });
        QVERIFY(Frame()->RunCommand(ids::kSettings));
        QVERIFY(!profile->Has("Settings", "Baud"));
        // OK without a change writes every value, and keeps the drive as it is.
        WriteAll(In() + "/a.txt", "x");
        View()->Session().SelectDirectory(In());
        OnModal(QStringLiteral("settingsSheet"), [](QWidget* sheet) { Click(sheet, "ok"); });
        QVERIFY(Frame()->RunCommand(ids::kSettings));
        QCOMPARE(profile->GetProfileInt("Settings", "Baud", -1), 2);
        QCOMPARE(profile->GetProfileInt("Settings", "Port", -1), 0);
        QCOMPARE(profile->GetProfileInt("Settings", "DORIX Mode", -1), 0);
        QCOMPARE(profile->GetProfileInt("Settings", "Overwrite Confirm", -1), 1);
        QCOMPARE(profile->GetProfileInt("Settings", "Upper Case", -1), 1);
        for (const char* name : {"Default Directory", "Auto Exit", "Auto Connect", "Force Directory"})
            QVERIFY2(profile->Has("Settings", name), name);
        QCOMPARE(View()->Session().Drive().AllocatedBlocks(), 1);
        // The other capacity empties the drive.
        OnModal(QStringLiteral("settingsSheet"), [](QWidget* sheet) {
            Child<QRadioButton>(sheet, "mode1")->setChecked(true);
            Click(sheet, "ok");
        });
        QVERIFY(Frame()->RunCommand(ids::kSettings));
        QCOMPARE(View()->Session().Drive().AllocatedBlocks(), 0);
        QCOMPARE(View()->Session().Drive().ClusterCount(), 4016);
        QCOMPARE(profile->GetProfileInt("Settings", "DORIX Mode", -1), 1);
        // The window says so: the free space of the empty drive, and a line in the log.
        QCOMPARE(Frame()->PaneText(ids::kPaneDirectory), QStringLiteral("514,048 bytes free"));
        QVERIFY(View()->toPlainText().endsWith(QStringLiteral("Drive capacity set to 512KB; the drive was emptied.\n")));
    }

    void settingsSheetWhileOnline() {
        Start();
        QVERIFY(Frame()->RunCommand(ids::kConnect));
#ifndef _WIN32
        std::string where = View()->Session().Port().Where();
        int peer = ::open(where.c_str(), O_RDWR | O_NOCTTY);
        QVERIFY(peer >= 0);
#endif
        OnModal(QStringLiteral("settingsSheet"), [](QWidget* sheet) {
            QVERIFY(!Child<QComboBox>(sheet, "portList")->isEnabled());
            QVERIFY(!Child<QRadioButton>(sheet, "mode0")->isEnabled());
            QVERIFY(!Child<QRadioButton>(sheet, "mode1")->isEnabled());
            Child<QComboBox>(sheet, "speedList")->setCurrentIndex(3);
            Click(sheet, "ok");
        });
        QVERIFY(Frame()->RunCommand(ids::kSettings));
#ifndef _WIN32
        // The pseudo-terminal runs at the new speed at once (a pipe has no speed).
        termios tio{};
        QCOMPARE(::tcgetattr(peer, &tio), 0);
        QCOMPARE(cfgetospeed(&tio), static_cast<speed_t>(B9600));
        ::close(peer);
#endif
        QCOMPARE(profile->GetProfileInt("Settings", "Baud", -1), 3);
        OnModal(QStringLiteral("msg105"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(Frame()->RunCommand(ids::kDisconnect));
    }

    void settingsSpeedThatCannotBeAppliedChangesNothing() {
        // A line that has gone is waited for and takes the new speed when it comes back, so the
        // line refuses only a speed it does not know (index 6: 76,800 bit/s), which the sheet
        // never offers: the session is given one directly.
#ifdef _WIN32
        QSKIP("the named pipe, the emulators' line here, takes every speed: no line to refuse one");
#endif
        Start();
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        SettingsSheetValues values = View()->Session().SheetValues();
        int oldBaud = values.baudIndex;
        values.baudIndex = 6;
        values.autoExit = 1;
        bool shown = false;
        OnModal(QStringLiteral("msg106"), [&](QWidget* box) {
            shown = true;
            Click(box, "ok");
        });
        QVERIFY(!View()->Session().ApplySettings(values, oldBaud));
        QVERIFY(shown);
        QVERIFY(!profile->Has("Settings", "Baud"));
        QVERIFY(!profile->Has("Settings", "Auto Exit"));
        QCOMPARE(View()->Session().AutoExit(), 0);
        OnModal(QStringLiteral("msg105"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(Frame()->RunCommand(ids::kDisconnect));
    }

    void overwriteQuestionsThroughTheWindow() {
        for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"})
            WriteAll(In() + "/" + n, std::string("host ") + n);
        Start();
        View()->Session().SetSessionDirectory(In());
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        CHandheldSim sim(View()->Session().Port().Where());
        QVERIFY(Handheld([&] {
            QVERIFY(sim.LoadSystemArea());
            for (const char* base : {"A", "B", "C", "D"})
                QVERIFY(sim.WriteFile(base, "TXT", Bytes(std::string("handheld ") + base), 0x2A00, 0));
        }));
        // A: the first question starts at "上書き"; skip it.
        OnModal(QStringLiteral("fileChkDlg"), [](QWidget* d) {
            QVERIFY(Child<QLabel>(d, "fileInfo")->text().contains(QStringLiteral("a.txt\n\r    6 bytes ")) ||
                    Child<QLabel>(d, "fileInfo")->text().contains(QStringLiteral("a.txt")));
            QVERIFY(Child<QRadioButton>(d, "action0")->isChecked());
            Child<QRadioButton>(d, "action3")->setChecked(true);
            Click(d, "ok");
            // B: the second question remembers "スキップ"; rename through the input box, which
            // proposes a free name, asks again for an empty one, and brings the question again
            // for a name that exists.
            OnModal(QStringLiteral("fileChkDlg"), [](QWidget* d2) {
                QVERIFY(Child<QRadioButton>(d2, "action3")->isChecked());
                Child<QRadioButton>(d2, "action2")->setChecked(true);
                OnModal(QStringLiteral("inputBox"), [](QWidget* box) {
                    QCOMPARE(box->windowTitle(), U8("B.TXT の名前を変更"));
                    QCOMPARE(Child<QLabel>(box, "prompt")->text(), U8("ファイル名"));
                    QCOMPARE(Child<QLineEdit>(box, "text")->text(), QStringLiteral("B-1.TXT"));
                    Child<QLineEdit>(box, "text")->clear();
                    OnModal(QStringLiteral("inputBox"), [](QWidget* again) {
                        QCOMPARE(Child<QLabel>(again, "prompt")->text(), U8("ファイル名が空です。\nファイル名"));
                        QCOMPARE(Child<QLineEdit>(again, "text")->text(), QStringLiteral("B-1.TXT"));
                        Child<QLineEdit>(again, "text")->setText(QStringLiteral("a.txt"));
                        OnModal(QStringLiteral("fileChkDlg"), [](QWidget* d3) {
                            QVERIFY(Child<QLabel>(d3, "fileInfo")->text().contains(QDir::separator() + QStringLiteral("a.txt")));
                            Child<QRadioButton>(d3, "action2")->setChecked(true);
                            OnModal(QStringLiteral("inputBox"), [](QWidget* third) {
                                QCOMPARE(Child<QLineEdit>(third, "text")->text(), QStringLiteral("a-1.txt"));
                                // C: overwrite all; D then goes without a question.
                                OnModal(QStringLiteral("fileChkDlg"), [](QWidget* d4) {
                                    QVERIFY(Child<QRadioButton>(d4, "action2")->isChecked());
                                    Child<QRadioButton>(d4, "action1")->setChecked(true);
                                    Click(d4, "ok");
                                });
                                Click(third, "ok");
                            });
                            Click(d3, "ok");
                        });
                        Click(again, "ok");
                    });
                    Click(box, "ok");
                });
                Click(d2, "ok");
            });
        });
        QVERIFY(Handheld([&] { QVERIFY(sim.Disconnect()); }));
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }, 20000));
        QCOMPARE(ReadAll(In() + "/a.txt"), std::string("host a.txt"));
        QCOMPARE(ReadAll(In() + "/b.txt"), std::string("host b.txt"));
        QCOMPARE(ReadAll(In() + "/a-1.txt"), std::string("handheld B"));
        QVERIFY(View()->toPlainText().contains(QStringLiteral("Writing \"B.TXT\" as \"a-1.txt\" ... done\n")));
        QCOMPARE(ReadAll(In() + "/c.txt"), std::string("handheld C"));
        QCOMPARE(ReadAll(In() + "/d.txt"), std::string("handheld D"));
        QVERIFY(View()->toPlainText().contains(QStringLiteral("done.\n")));

        // Cancel ends the write-back: nothing more is written and there is no "done.".
        View()->OnClearLog();
        View()->Session().SetSessionDirectory(In());
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        CHandheldSim sim2(View()->Session().Port().Where());
        QVERIFY(Handheld([&] {
            QVERIFY(sim2.LoadSystemArea());
            QVERIFY(sim2.WriteFile("A", "TXT", Bytes("second"), 0x2A00, 0));
            QVERIFY(sim2.WriteFile("E", "TXT", Bytes("never"), 0x2A00, 0));
        }));
        OnModal(QStringLiteral("fileChkDlg"), [](QWidget* d) { Click(d, "cancel"); });
        QVERIFY(Handheld([&] { QVERIFY(sim2.Disconnect()); }));
        QVERIFY(QTest::qWaitFor([&] { return !View()->IsOnline(); }, 20000));
        QVERIFY(!View()->toPlainText().contains(QStringLiteral("done.")));
        // The last line names what was not written back.
        QVERIFY(View()->toPlainText().endsWith(QStringLiteral("2 file(s) not written back: A.TXT, E.TXT\n")));
        QCOMPARE(ReadAll(In() + "/a.txt"), std::string("host a.txt"));
        QVERIFY(!QFile::exists(QString::fromStdString(In() + "/E.TXT")));
    }

    // "最新のﾌｧｲﾙ" stands for an empty list: it is gray offline and online alike.
    void emptyRecentListIsGray() {
        Start();
        auto* empty = Frame()->findChild<QAction*>(QStringLiteral("recentEmpty"));
        QVERIFY(empty);
        QCOMPARE(empty->text(), U8("最新のﾌｧｲﾙ"));
        QVERIFY(!empty->isEnabled());
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        OnModal(QStringLiteral("msg105"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(Frame()->RunCommand(ids::kDisconnect));
        QVERIFY(!empty->isEnabled());
        // A directory chosen replaces it by an entry that works.
        View()->Session().SelectDirectory(In());
        QVERIFY(Frame()->Action(ids::kRecentFirst)->isEnabled());
        QVERIFY(!Frame()->findChild<QAction*>(QStringLiteral("recentEmpty")));
    }

    // The wait cursor shows while work runs, never over a question the user has to answer.
    void noWaitCursorOverQuestions() {
        Start();
        auto busy = [] {
            QCursor* cursor = QApplication::overrideCursor();
            return cursor && cursor->shape() == Qt::WaitCursor;
        };
        bool busyOverQuestion = true, busyOverNotice = true;
        OnModal(QStringLiteral("msg107"), [&](QWidget* box) {
            busyOverQuestion = busy();
            OnModal(QStringLiteral("msg108"), [&](QWidget* notice) {
                busyOverNotice = busy();
                Click(notice, "ok");
            });
            Click(box, "ok");
        });
        QVERIFY(Frame()->RunCommand(ids::kFormat));
        QVERIFY(!busyOverQuestion);
        QVERIFY(!busyOverNotice);
        QVERIFY(!QApplication::overrideCursor());

        // A drop that runs out of memory: the work shows it, the message does not.
        WriteAll(In() + "/a.txt", "x");
        View()->Session().Drive().SetBlockAllocator([] { return nullptr; });
        bool busyOverFailure = true;
        OnModal(QStringLiteral("msg103"), [&](QWidget* box) {
            busyOverFailure = busy();
            Click(box, "ok");
        });
        Drop({QString::fromStdString(In())});
        View()->Session().Drive().SetBlockAllocator(nullptr);
        QVERIFY(!busyOverFailure);
        QVERIFY(!QApplication::overrideCursor());
    }

    // A message box is wide enough for its caption beside a title bar's icon and buttons.
    void messageBoxesShowTheirCaption() {
        Start();
        for (int id : {ids::kMsgNoMemory, ids::kMsgOnline, ids::kMsgFormatted}) {
            int width = 0, needed = 0;
            OnModal(QStringLiteral("msg%1").arg(id), [&](QWidget* box) {
                QFont title = box->font();
                title.setBold(true);
                // The icon and three buttons of a title bar, each about as wide as it is high.
                int furniture = 4 * box->style()->pixelMetric(QStyle::PM_TitleBarHeight);
                needed = QFontMetrics(title).horizontalAdvance(box->windowTitle()) + furniture;
                width = box->width();
                Click(box, "ok");
            });
            View()->ShowMessage(id);
            QVERIFY2(width >= needed, qPrintable(QStringLiteral("message %1: %2 < %3").arg(id).arg(width).arg(needed)));
        }
    }

    // The font chooser offers no effects but still shows its sample.
    void fontChooserShowsItsSample() {
        Start();
        bool effectsHidden = false;
        int sampleHeight = 0, textHeight = 0;
        OnModal(QStringLiteral("fontDialog"), [&](QWidget* dialog) {
            effectsHidden = true;
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
                effectsHidden = effectsHidden && !box->isVisible();
            for (QGroupBox* group : dialog->findChildren<QGroupBox*>()) {
                auto* sample = group->findChild<QLineEdit*>();
                if (group->findChildren<QCheckBox*>().isEmpty() && sample && group->isVisible()) {
                    sampleHeight = sample->height();
                    textHeight = QFontMetrics(sample->font()).height();
                }
            }
            qobject_cast<QDialog*>(dialog)->reject();
        });
        QVERIFY(Frame()->RunCommand(ids::kChooseFont));
        QVERIFY(effectsHidden);
        QVERIFY2(sampleHeight >= textHeight + 4,
                 qPrintable(QStringLiteral("sample %1 px for text of %2 px").arg(sampleHeight).arg(textHeight)));
    }

    // Cancel reads the same in every dialog and message box, Qt's own choosers included.
    void cancelIsWordedAlike() {
        Start();
        QStringList seen;
        auto cancelOf = [&](QWidget* dialog) {
            QString text;
            for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
                if (b->objectName() == QStringLiteral("cancel") || b->text() == U8("ｷｬﾝｾﾙ") ||
                    b->text().contains(U8("キャンセル")) || b->text().contains(QStringLiteral("Cancel")))
                    text = b->text();
            seen << dialog->objectName() + QStringLiteral(": ") + text;
            qobject_cast<QDialog*>(dialog)->reject();
        };
        for (const char* name : {"settingsSheet", "dirSelDlg", "fontDialog"}) {
            OnModal(QString::fromLatin1(name), cancelOf);
            QVERIFY(Frame()->RunCommand(std::strcmp(name, "settingsSheet") == 0 ? ids::kSettings
                                        : std::strcmp(name, "dirSelDlg") == 0 ? ids::kSelectDirectory
                                                                             : ids::kChooseFont));
        }
        int action = 0;
        OnModal(QStringLiteral("fileChkDlg"), cancelOf);
        View()->AskOverwrite("A.TXT", &action);
        std::string name;
        OnModal(QStringLiteral("inputBox"), cancelOf);
        View()->AskName({texts::kFileNamePrompt, "A.TXT", {}}, &name);
        OnModal(QStringLiteral("msg107"), cancelOf);
        View()->ShowMessage(ids::kMsgConfirmFormat);
        QCOMPARE(seen.size(), 6);
        for (const QString& s : seen)
            QVERIFY2(s.endsWith(QStringLiteral(": ") + U8("ｷｬﾝｾﾙ")), qPrintable(s));
    }

    // Help offered by a modal dialog opens a manual that can be used and closed while the
    // dialog waits.
    void helpWorksFromModalDialogs() {
        Start();
        auto useManual = [this](QWidget* dialog) {
            Click(dialog, "help");
            QTextBrowser* manual = Frame()->Manual();
            QVERIFY(manual && manual->isVisible());
            QWidget* window = manual->window();
            auto* close = window->findChild<QPushButton*>(QStringLiteral("closeManual"));
            QVERIFY(close);
            // Through the window system, as a user's click comes: a blocked window drops it.
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              close->mapTo(window, close->rect().center()));
            QVERIFY2(!window->isVisible(), "the manual is blocked by the dialog");
            QVERIFY(dialog->isVisible());
        };
        OnModal(QStringLiteral("settingsSheet"), [&](QWidget* sheet) {
            useManual(sheet);
            // F1 asks for it as well.
            Frame()->Manual()->window()->hide();
            QTest::keyClick(Keyboard(), Qt::Key_F1);
            QVERIFY(Frame()->Manual()->window()->isVisible());
            Click(sheet, "cancel");
        });
        QVERIFY(Frame()->RunCommand(ids::kSettings));
        OnModal(QStringLiteral("fileChkDlg"), [&](QWidget* question) {
            useManual(question);
            Click(question, "cancel");
        });
        int action = 0;
        QVERIFY(!View()->AskOverwrite("A.TXT", &action));
    }

    // Qt's own parts of the window speak Japanese too: the directory chooser, the font chooser,
    // the log's context menu, the message box's details button and the menu of bars.
    void qtOwnTextsAreJapanese() {
        Start();
        QStringList english;
        auto check = [&](const QStringList& texts) {
            for (const QString& t : texts) {
                // Paths and the program's name are the same in every language.
                QString text = t.section(QStringLiteral(": "), 1);
                const bool path = text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'));
                if (IsEnglishOnly(text) && !path && text != QStringLiteral("tembrisw32"))
                    english << t;
            }
        };
        QCOMPARE(Frame()->findChild<QToolBar*>(QStringLiteral("toolBar"))->windowTitle(), U8("ﾂｰﾙ ﾊﾞｰ"));
        std::unique_ptr<QMenu> bars(Frame()->createPopupMenu());
        check(ActionTexts(bars->actions()));
        std::unique_ptr<QMenu> context(View()->createStandardContextMenu());
        check(ActionTexts(context->actions()));
        OnModal(QStringLiteral("dirSelDlg"), [&](QWidget* chooser) {
            check(ShownTexts(chooser));
            // A plain list of directories; a directory's kind, should it be shown, in Japanese.
            QCOMPARE(qobject_cast<QFileDialog*>(chooser)->viewMode(), QFileDialog::List);
            auto* model = chooser->findChild<QFileSystemModel*>();
            QVERIFY(model);
#ifndef _WIN32
            // (Windows names the kind itself, in the system's own language.)
            check({QStringLiteral("type: ") + model->type(model->index(QDir::currentPath()))});
#endif
            qobject_cast<QDialog*>(chooser)->reject();
        });
        QVERIFY(Frame()->RunCommand(ids::kSelectDirectory));
        OnModal(QStringLiteral("fontDialog"), [&](QWidget* dialog) {
            check(ShownTexts(dialog));
            qobject_cast<QDialog*>(dialog)->reject();
        });
        QVERIFY(Frame()->RunCommand(ids::kChooseFont));
        OnModal(QStringLiteral("msg104"), [&](QWidget* box) {
            check(ShownTexts(box));
            Click(box, "ok");
        });
        View()->ShowMessage(ids::kMsgPortOpenFailed);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral("\n"))));
    }

    // With "Language" set to English every menu, prompt, tooltip, dialog and message is in
    // English; the log stays as it is.
    void englishWindowSpeaksEnglish() {
        profile->WriteProfileString("Settings", "Language", "en");
        Start();
        QStringList texts;
        texts << QStringLiteral("title: ") + Frame()->windowTitle();
        texts << ActionTexts(Frame()->menuBar()->actions());
        texts << ActionTexts(Frame()->actions());
        texts << QStringLiteral("status: ") + Frame()->statusBar()->currentMessage();
        std::unique_ptr<QMenu> bars(Frame()->createPopupMenu());
        texts << ActionTexts(bars->actions());
        std::unique_ptr<QMenu> context(View()->createStandardContextMenu());
        texts << ActionTexts(context->actions());
        QCOMPARE(Frame()->Action(ids::kConnect)->text(), QStringLiteral("&Connect"));

        auto collect = [&](QWidget* dialog) {
            texts << ShownTexts(dialog);
            if (auto* tabs = dialog->findChild<QTabWidget*>())
                for (int i = 0; i < tabs->count(); ++i)
                    texts << ShownTexts(tabs->widget(i));
        };
        // The English texts are our own: every button and box but OK and Cancel has a mnemonic,
        // and so has every label of a field (the port page's among them).
        QStringList without;
        auto checkMnemonics = [&](QWidget* dialog) {
            for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
                if (qobject_cast<QTabBar*>(b->parentWidget()) || b->text().isEmpty())
                    continue;  // a tab bar's scroll arrows
                const QString name = b->objectName();
                if (name != QStringLiteral("ok") && name != QStringLiteral("cancel") && !b->text().contains(QLatin1Char('&')))
                    without << dialog->objectName() + QStringLiteral(": ") + b->text();
            }
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (label->buddy() && (label->buddy()->focusPolicy() & Qt::TabFocus) && !label->text().contains(QLatin1Char('&')))
                    without << dialog->objectName() + QStringLiteral(": ") + label->text();
        };
        OnModal(QStringLiteral("settingsSheet"), [&](QWidget* sheet) {
            collect(sheet);
            checkMnemonics(sheet);
            Click(sheet, "cancel");
        });
        QVERIFY(Frame()->RunCommand(ids::kSettings));
        OnModal(QStringLiteral("fileChkDlg"), [&](QWidget* question) {
            collect(question);
            checkMnemonics(question);
            // The question goes on from the file's description on a line of its own.
            QCOMPARE(Child<QLabel>(question, "question")->text(), QStringLiteral("This file already exists. Overwrite it?"));
            Click(question, "cancel");
        });
        int action = 0;
        View()->AskOverwrite("/home/me/A.TXT\n\r    6 bytes 2024/01/02 03:04:05", &action);
        OnModal(QStringLiteral("inputBox"), [&](QWidget* box) {
            collect(box);
            QCOMPARE(Child<QLabel>(box, "prompt")->text(), QStringLiteral("File name"));
            QCOMPARE(box->windowTitle(), QStringLiteral("Rename A.TXT"));
            Click(box, "cancel");
        });
        std::string name = "A.TXT";
        View()->AskName({texts::kFileNamePrompt, "A.TXT", {}}, &name);
        // A name asked for again, with the reason.
        for (const char* problem : {texts::kNameEmpty, texts::kNameNotPlain, texts::kNameNotAFile,
                                    texts::kNameTemporary, texts::kNameCannotBeChecked}) {
            OnModal(QStringLiteral("inputBox"), [&](QWidget* box) {
                collect(box);
                Click(box, "cancel");
            });
            View()->AskName({texts::kFileNamePrompt, "A.TXT", problem}, &name);
        }
        OnModal(QStringLiteral("formatImage"), [&](QWidget* question) {
            collect(question);
            checkMnemonics(question);
            Click(question, "cancel");
        });
        View()->AskFormatImage("/tmp/disk.img");
        // The review before a write-back, and the changes of a text file from it.
        WriteBackPlan plan;
        plan.directory = "/home/me/";
        PlannedFile changed;
        changed.driveName = changed.hostName = "A.TXT";
        changed.state = PlanState::Changed;
        changed.text = changed.hostExists = true;
        PlannedFile refused = changed;
        refused.state = PlanState::Refused;
        refused.reason = PlanReason::NotAFile;
        plan.files = {changed, refused};
        OnModal(QStringLiteral("reviewDlg"), [&](QWidget* review) {
            collect(review);
            checkMnemonics(review);
            auto* files = Child<QTreeWidget>(review, "files");
            QCOMPARE(files->topLevelItem(0)->text(1), QStringLiteral("Changed"));
            QCOMPARE(files->topLevelItem(1)->text(1), QStringLiteral("Cannot be written"));
            QCOMPARE(files->topLevelItem(1)->text(4), QStringLiteral("a directory or a link has this name"));
            for (int column = 0; column < files->columnCount(); ++column)
                texts << QStringLiteral("header: ") + files->headerItem()->text(column);
            OnModal(QStringLiteral("changesDlg"), [&](QWidget* view) {
                collect(view);
                checkMnemonics(view);
                Click(view, "close");
            });
            Click(review, "showChanges");
            Click(review, "cancel");
        });
        WriteBackChoice choice;
        View()->ReviewWriteBack(plan, &choice);
        OnModal(QStringLiteral("aboutDlg"), [&](QWidget* about) {
            collect(about);
            Click(about, "ok");
        });
        QVERIFY(Frame()->RunCommand(ids::kAppAbout));
        for (int id = ids::kMsgNoMemory; id <= ids::kMsgOnline; ++id) {
            OnModal(QStringLiteral("msg%1").arg(id), [&](QWidget* box) {
                collect(box);
                Click(box, "ok");
            });
            View()->ShowMessage(id);
        }
        OnModal(QStringLiteral("dirSelDlg"), [&](QWidget* chooser) {
            collect(chooser);
            qobject_cast<QDialog*>(chooser)->reject();
        });
        QVERIFY(Frame()->RunCommand(ids::kSelectDirectory));
        OnModal(QStringLiteral("fontDialog"), [&](QWidget* dialog) {
            collect(dialog);
            qobject_cast<QDialog*>(dialog)->reject();
        });
        QVERIFY(Frame()->RunCommand(ids::kChooseFont));
        QVERIFY(Frame()->RunCommand(ids::kHelp));
        QVERIFY(Frame()->Manual());
        QVERIFY(Frame()->Manual()->toPlainText().contains(QStringLiteral("Using tembrisw32")));
        texts << QStringLiteral("manual: ") + Frame()->Manual()->toPlainText();
        collect(Frame()->Manual()->window());
        Frame()->Manual()->window()->close();

        QStringList japanese;
        for (const QString& t : texts)
            if (HasJapanese(t) && t != QStringLiteral("list: ") + U8("日本語"))  // the language's own name
                japanese << t;
        QVERIFY2(japanese.isEmpty(), qPrintable(japanese.join(QStringLiteral("\n"))));
        QVERIFY(texts.size() > 100);
        QVERIFY2(without.isEmpty(), qPrintable(without.join(QStringLiteral("\n"))));
    }

    // The language is a setting of the general page, stored on OK, used from the next start.
    void languageIsChosenInTheGeneralPage() {
        Start();
        OnModal(QStringLiteral("settingsSheet"), [](QWidget* sheet) {
            auto* language = Child<QComboBox>(sheet, "language");
            QVERIFY(language);
            QCOMPARE(language->currentText(), U8("日本語"));
            language->setCurrentIndex(language->findText(QStringLiteral("English")));
            Click(sheet, "ok");
        });
        QVERIFY(Frame()->RunCommand(ids::kSettings));
        QCOMPARE(profile->GetProfileString("Settings", "Language", ""), std::string("en"));
        QCOMPARE(Frame()->Action(ids::kConnect)->text(), U8("接続(&C)"));  // until the next start
        app.reset();
        Start();
        QCOMPARE(Frame()->Action(ids::kConnect)->text(), QStringLiteral("&Connect"));
        OnModal(QStringLiteral("settingsSheet"), [](QWidget* sheet) {
            QCOMPARE(Child<QComboBox>(sheet, "language")->currentText(), QStringLiteral("English"));
            Click(sheet, "cancel");
        });
        QVERIFY(Frame()->RunCommand(ids::kSettings));
    }

    // Every dialog is answered with the keyboard alone, without mnemonics (the dialogs' own
    // texts have none): Tab reaches every control, the arrow keys move within a radio group,
    // Space checks, Enter presses the default button, Esc cancels and F1 asks for help.
    void dialogsAnswerTheKeyboard() {
        Start();
        QStringList unreached;
        // Tabs around the dialog (or the page shown) once; every control that can be used must be
        // on the way. A radio group is entered at one button, the arrow keys reach the others.
        auto tabReachesAll = [&](QWidget* dialog, QWidget* area) {
            QList<QWidget*> seen;
            for (int i = 0; i < 40; ++i) {
                QWidget* at = Keyboard();
                if (!at || seen.contains(at))
                    break;
                seen << at;
                QTest::keyClick(at, Qt::Key_Tab);
            }
            for (QWidget* w : area->findChildren<QWidget*>()) {
                const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                     qobject_cast<QComboBox*>(w);
                if (!control || !w->isVisible() || !w->isEnabled() || qobject_cast<QTabBar*>(w->parentWidget()))
                    continue;
                bool reached = seen.contains(w);
                // A spin box takes the keyboard itself for the line it edits.
                if (auto* spin = qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                    reached = reached || seen.contains(spin);
                if (auto* radio = qobject_cast<QRadioButton*>(w))
                    for (QWidget* other : seen)
                        reached = reached || (qobject_cast<QRadioButton*>(other) && other->parentWidget() == radio->parentWidget());
                if (!reached)
                    unreached << dialog->objectName() + QStringLiteral(": ") + w->objectName();
            }
        };
        auto focusOn = [](QWidget* target) {
            for (int i = 0; i < 40 && Keyboard() != target; ++i)
                QTest::keyClick(Keyboard(), Qt::Key_Tab);
            return Keyboard() == target;
        };

        // The settings sheet: Ctrl+Tab to the general page, Tab to Auto Exit, Space checks it,
        // Tab into the capacity, Right arrow to 512KB, Enter for OK.
        OnModal(QStringLiteral("settingsSheet"), [&](QWidget* sheet) {
            auto* tabs = Child<QTabWidget>(sheet, "tabs");
            tabReachesAll(sheet, sheet);
            QTest::keyClick(Keyboard(), Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(tabs->currentIndex(), 1);
            tabReachesAll(sheet, tabs->currentWidget());
            QVERIFY(focusOn(Child<QCheckBox>(sheet, "autoExit")));
            QTest::keyClick(Keyboard(), Qt::Key_Space);
            QVERIFY(Child<QCheckBox>(sheet, "autoExit")->isChecked());
            QVERIFY(focusOn(Child<QRadioButton>(sheet, "mode0")));
            QTest::keyClick(Keyboard(), Qt::Key_Right);
            QVERIFY(Child<QRadioButton>(sheet, "mode1")->isChecked());
            QTest::keyClick(Keyboard(), Qt::Key_Return);
        });
        QVERIFY(Frame()->RunCommand(ids::kSettings));
        QCOMPARE(profile->GetProfileInt("Settings", "Auto Exit", 0), 1);
        QCOMPARE(profile->GetProfileInt("Settings", "DORIX Mode", 0), 1);
        // Esc leaves the sheet without a change.
        OnModal(QStringLiteral("settingsSheet"), [&](QWidget* sheet) {
            QTest::keyClick(Keyboard(), Qt::Key_Tab, Qt::ControlModifier);
            QVERIFY(focusOn(Child<QCheckBox>(sheet, "autoExit")));
            QTest::keyClick(Keyboard(), Qt::Key_Space);
            QTest::keyClick(Keyboard(), Qt::Key_Escape);
        });
        QVERIFY(Frame()->RunCommand(ids::kSettings));
        QCOMPARE(profile->GetProfileInt("Settings", "Auto Exit", 0), 1);

        // The overwrite question starts at the answer, the arrows move it, Enter is OK.
        OnModal(QStringLiteral("fileChkDlg"), [&](QWidget* question) {
            QCOMPARE(Keyboard(), Child<QWidget>(question, "action0"));
            tabReachesAll(question, question);
            QVERIFY(focusOn(Child<QRadioButton>(question, "action0")));
            QTest::keyClick(Keyboard(), Qt::Key_Down);
            QTest::keyClick(Keyboard(), Qt::Key_Down);
            QVERIFY(Child<QRadioButton>(question, "action2")->isChecked());
            QTest::keyClick(Keyboard(), Qt::Key_Return);
        });
        int action = 0;
        QVERIFY(View()->AskOverwrite("A.TXT", &action));
        QCOMPARE(action, 2);
        // F1 opens the manual over it; Esc cancels it.
        OnModal(QStringLiteral("fileChkDlg"), [&](QWidget* question) {
            QCOMPARE(Keyboard(), Child<QWidget>(question, "action2"));
            QTest::keyClick(Keyboard(), Qt::Key_F1);
            QVERIFY(Frame()->Manual() && Frame()->Manual()->isVisible());
            Frame()->Manual()->window()->close();
            QTest::keyClick(Keyboard(), Qt::Key_Escape);
        });
        QVERIFY(!View()->AskOverwrite("A.TXT", &action));
        QCOMPARE(action, 2);

        // The input box: type, Enter; Esc cancels.
        OnModal(QStringLiteral("inputBox"), [&](QWidget* box) {
            tabReachesAll(box, box);
            QVERIFY(focusOn(Child<QLineEdit>(box, "text")));
            QTest::keyClick(Keyboard(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(Keyboard(), QStringLiteral("NEW.TXT"));
            QTest::keyClick(Keyboard(), Qt::Key_Return);
        });
        std::string name = "A.TXT";
        QVERIFY(View()->AskName({texts::kFileNamePrompt, "A.TXT", {}}, &name));
        QCOMPARE(name, std::string("NEW.TXT"));
        OnModal(QStringLiteral("inputBox"), [&](QWidget*) { QTest::keyClick(Keyboard(), Qt::Key_Escape); });
        QVERIFY(!View()->AskName({texts::kFileNamePrompt, "A.TXT", {}}, &name));

        // The questions: Enter takes the default, Cancel; Esc cancels as well.
        for (int id : {ids::kMsgConfirmFormat, ids::kMsgConfirmDisconnect}) {
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
                OnModal(QStringLiteral("msg%1").arg(id), [&](QWidget*) { QTest::keyClick(Keyboard(), key); });
                QCOMPARE(View()->ShowMessage(id), ids::kIdCancel);
            }
        }
        // A notice and the about box: Enter is OK.
        OnModal(QStringLiteral("msg108"), [&](QWidget*) { QTest::keyClick(Keyboard(), Qt::Key_Return); });
        QCOMPARE(View()->ShowMessage(ids::kMsgFormatted), ids::kIdOk);
        bool aboutClosed = false;
        OnModal(QStringLiteral("aboutDlg"), [&](QWidget* about) {
            QTest::keyClick(Keyboard(), Qt::Key_Return);
            aboutClosed = !about->isVisible();
        });
        QVERIFY(Frame()->RunCommand(ids::kAppAbout));
        QVERIFY(aboutClosed);
        QVERIFY2(unreached.isEmpty(), qPrintable(unreached.join(QStringLiteral("\n"))));
    }

    // The log is read with the keyboard: Ctrl+End and Ctrl+Home, Shift with the arrows selects,
    // Ctrl+C copies.
    void logIsKeyboardFriendly() {
        Start();
        for (const char* line : {"first line", "second line", "last line"})
            View()->AppendLog(line, 1);
        View()->setFocus();
        QTest::keyClick(View(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(View(), Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(View()->textCursor().selectedText(), QStringLiteral("last line") + QChar(QChar::ParagraphSeparator));
        QTest::keyClick(View(), Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(View(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(View(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first"));
        QVERIFY(View()->isReadOnly());
        QTest::keyClicks(View(), QStringLiteral("typed"));
        QVERIFY(!View()->toPlainText().contains(QStringLiteral("typed")));
    }

    // Toolbar images are drawn for each pixel density, not scaled up from the 1x picture.
    void toolbarImagesAreDrawnForEachDensity() {
        for (int image = 0; image < 8; ++image) {
            QIcon icon = ToolbarImage(image);
            QVERIFY(icon.availableSizes().contains(QSize(16, 15)));
            QVERIFY2(icon.availableSizes().contains(QSize(32, 30)), qPrintable(QString::number(image)));
            QPixmap twice = icon.pixmap(QSize(16, 15), 2.0);
            QCOMPARE(twice.size(), QSize(32, 30));
            QCOMPARE(twice.devicePixelRatio(), 2.0);
        }
    }

    void helpOpensTheManual() {
        Start();
        QTest::keyClick(Frame(), Qt::Key_F1);
        QVERIFY(Frame()->Manual() && Frame()->Manual()->isVisible());
        QVERIFY(Frame()->Manual()->toPlainText().contains(U8("tembrisw32 の使い方")));
        Frame()->Manual()->window()->close();
    }
};

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
