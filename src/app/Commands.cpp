/*
 * Holds one static table of commands whose Japanese texts are marked for Qt's translation tool in
 * three contexts, "menu", "prompt" and "tooltip", and gives lookups into it. MenuText, PromptText
 * and TooltipText pass a text through QCoreApplication::translate in their own context. A text
 * must therefore be shown through the function of the context it was marked in, or no translation
 * is found and the Japanese source text appears. FindCommand searches the table by id, and
 * AllCommands hands out the whole array with its length for building menus, keys and the toolbar.
 */
#include "app/Commands.h"

#include "common/Ids.h"

#include <QCoreApplication>

namespace {

// The texts are the Japanese source texts of the window's translations: menu items in the
// context "menu", status-bar prompts in "prompt" and toolbar tooltips in "tooltip".
const CommandText kCommands[] = {
    {ids::kSelectDirectory, QT_TRANSLATE_NOOP("menu", "ﾃﾞｨﾚｸﾄﾘの選択(&O)..."), "Ctrl+O",
     QT_TRANSLATE_NOOP("prompt", "ディレクトリの選択"),
     QT_TRANSLATE_NOOP("tooltip", "ディレクトリの選択"), 2},
    {ids::kSettings, QT_TRANSLATE_NOOP("menu", "環境設定(&S)..."), "",
     QT_TRANSLATE_NOOP("prompt", "環境設定"), QT_TRANSLATE_NOOP("tooltip", "環境設定"), 6},
    {ids::kConnect, QT_TRANSLATE_NOOP("menu", "接続(&C)"), "Ctrl+S",
     QT_TRANSLATE_NOOP("prompt", "接続"), QT_TRANSLATE_NOOP("tooltip", "接続"), 0},
    {ids::kDisconnect, QT_TRANSLATE_NOOP("menu", "切断(&D)"), "Ctrl+D",
     QT_TRANSLATE_NOOP("prompt", "切断"), QT_TRANSLATE_NOOP("tooltip", "切断"), 1},
    {ids::kClearLog, QT_TRANSLATE_NOOP("menu", "ｸﾘｱ(&N)"), "Ctrl+N",
     QT_TRANSLATE_NOOP("prompt", "ログバッファクリア"), QT_TRANSLATE_NOOP("tooltip", "ﾛｸﾞﾊﾞｯﾌｧｸﾘｱ"), 3},
    {ids::kOpenImage, QT_TRANSLATE_NOOP("menu", "ﾃﾞｨｽｸｲﾒｰｼﾞを開く(&I)..."), "",
     QT_TRANSLATE_NOOP("prompt", "ディスクイメージを仮想ドライブとして使用"),
     QT_TRANSLATE_NOOP("tooltip", "ﾃﾞｨｽｸｲﾒｰｼﾞを開く"), -1},
    {ids::kSaveImage, QT_TRANSLATE_NOOP("menu", "ﾃﾞｨｽｸｲﾒｰｼﾞとして保存(&A)..."), "",
     QT_TRANSLATE_NOOP("prompt", "仮想ドライブをディスクイメージとして保存"),
     QT_TRANSLATE_NOOP("tooltip", "ﾃﾞｨｽｸｲﾒｰｼﾞとして保存"), -1},
    {ids::kUnfinishedSessions, QT_TRANSLATE_NOOP("menu", "書き戻されていないセッション(&U)..."), "",
     QT_TRANSLATE_NOOP("prompt", "書き戻されていないセッションを書き戻す、または破棄する"),
     QT_TRANSLATE_NOOP("tooltip", "書き戻されていないセッション"), -1},
    {ids::kFormat, QT_TRANSLATE_NOOP("menu", "ﾌｫｰﾏｯﾄ(&F)"), "Ctrl+F",
     QT_TRANSLATE_NOOP("prompt", "仮想ドライブの初期化"), QT_TRANSLATE_NOOP("tooltip", "ﾌｫｰﾏｯﾄ"), -1},
    // Its key, Ctrl+L, works but is not shown in the menu.
    {ids::kFileList, QT_TRANSLATE_NOOP("menu", "ﾌｧｲﾙ一覧(&F)"), "",
     QT_TRANSLATE_NOOP("prompt", "仮想ドライブ内のファイル一覧"),
     QT_TRANSLATE_NOOP("tooltip", "ﾌｧｲﾙ一覧"), 5},
    {ids::kChooseFont, QT_TRANSLATE_NOOP("menu", "ﾌｫﾝﾄ(&F)..."), "",
     QT_TRANSLATE_NOOP("prompt", "フォントの選択"), QT_TRANSLATE_NOOP("tooltip", "ﾌｫﾝﾄ選択"), -1},
    {ids::kEditCopy, QT_TRANSLATE_NOOP("menu", "ｺﾋﾟｰ(&C)"), "Ctrl+C",
     QT_TRANSLATE_NOOP("prompt", "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存"),
     QT_TRANSLATE_NOOP("tooltip", "ｺﾋﾟ-"), 4},
    {ids::kAppAbout, QT_TRANSLATE_NOOP("menu", "ﾊﾞｰｼﾞｮﾝ情報 (&A)..."), "",
     QT_TRANSLATE_NOOP("prompt", "ﾊﾞｰｼﾞｮﾝ情報"), QT_TRANSLATE_NOOP("tooltip", "ﾊﾞｰｼﾞｮﾝ情報"), -1},
    {ids::kAppExit, QT_TRANSLATE_NOOP("menu", "終了(&X)"), "",
     QT_TRANSLATE_NOOP("prompt", "ｱﾌﾟﾘｹｰｼｮﾝを終了"), QT_TRANSLATE_NOOP("tooltip", "終了"), -1},
    // Pointing at "目次(&C)" shows no prompt.
    {ids::kHelpIndex, QT_TRANSLATE_NOOP("menu", "目次(&C)"), "", "", "", -1},
    {ids::kHelpFinder, QT_TRANSLATE_NOOP("menu", "ｷｰﾜｰﾄﾞ検索(&H)..."), "",
     QT_TRANSLATE_NOOP("prompt", "ﾄﾋﾟｯｸの検索"), QT_TRANSLATE_NOOP("tooltip", "ﾄﾋﾟｯｸの検索"), -1},
    {ids::kContextHelp, "", "Shift+F1",
     QT_TRANSLATE_NOOP("prompt", "ｸﾘｯｸされたﾎﾞﾀﾝ、ﾒﾆｭｰまたはｳｨﾝﾄﾞｳのﾍﾙﾌﾟを表示"),
     QT_TRANSLATE_NOOP("tooltip", "ﾍﾙﾌﾟ"), 7},
    {ids::kHelp, "", "F1", QT_TRANSLATE_NOOP("prompt", "現在のﾀｽｸまたはｺﾏﾝﾄﾞのﾍﾙﾌﾟを表示"),
     QT_TRANSLATE_NOOP("tooltip", "ﾍﾙﾌﾟ"), -1},
    {ids::kViewToolbar, QT_TRANSLATE_NOOP("menu", "ﾂｰﾙ ﾊﾞｰ(&T)"), "",
     QT_TRANSLATE_NOOP("prompt", "ﾂｰﾙ ﾊﾞｰの表示/非表示"),
     QT_TRANSLATE_NOOP("tooltip", "ﾂｰﾙ ﾊﾞｰの表示/非表示"), -1},
    {ids::kViewStatusBar, QT_TRANSLATE_NOOP("menu", "ｽﾃｰﾀｽ ﾊﾞｰ(&S)"), "",
     QT_TRANSLATE_NOOP("prompt", "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示"),
     QT_TRANSLATE_NOOP("tooltip", "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示"), -1},
    {ids::kViewDrivePanel, QT_TRANSLATE_NOOP("menu", "ドライブパネル(&D)"), "",
     QT_TRANSLATE_NOOP("prompt", "仮想ドライブのファイル、転送の様子とドライブの地図の表示/非表示"),
     QT_TRANSLATE_NOOP("tooltip", "ドライブパネルの表示/非表示"), -1},
};

// An empty text gives an empty QString without a translator lookup, so entries marked "" for no
// prompt, tooltip or menu item stay blank in every language.
QString Translate(const char* context, const char* text) {
    return *text ? QCoreApplication::translate(context, text) : QString();
}

}  // namespace

// Converts the UTF-8 bytes only; no translation lookup is made, unlike the three functions below.
QString U8(const char* text) { return QString::fromUtf8(text); }

// The context names here must match the QT_TRANSLATE_NOOP contexts used in the table and in
// menutext exactly; a mismatch silently falls back to the untranslated Japanese.
QString MenuText(const char* text) { return Translate("menu", text); }
QString PromptText(const char* text) { return Translate("prompt", text); }
QString TooltipText(const char* text) { return Translate("tooltip", text); }

// Linear scan over the table: with about twenty entries this costs little, and the first entry
// with a matching id wins if an id ever appears twice.
const CommandText* FindCommand(int id) {
    for (const CommandText& c : kCommands)
        if (c.id == id)
            return &c;
    // An unknown id gives nullptr, so callers must check before reading the texts.
    return nullptr;
}

// The count comes from the array's size at compile time, so an entry added to the table is counted
// without further change; count must point to writable storage.
const CommandText* AllCommands(int* count) {
    *count = static_cast<int>(sizeof kCommands / sizeof kCommands[0]);
    // The pointer is to static storage and stays valid for the whole run of the program.
    return kCommands;
}
