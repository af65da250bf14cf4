// The window's vocabulary: every command with its menu text, keys, prompt and tooltip, and the
// menus' own texts. The texts are Japanese, the source language of the window's translations;
// they are shown through MenuText, PromptText and TooltipText, which give them in the language
// the program runs in.
#pragma once

#include <QString>

struct CommandText {
    int id;
    const char* menuText;   // "" when the command has no menu item
    const char* keys;       // shortcut shown in the menu, in QKeySequence form ("" for none)
    const char* prompt;     // status-bar prompt ("" for none)
    const char* tooltip;    // toolbar tooltip ("" for none)
    int image;              // toolbar image, -1 for none
};

// Every command of the menus, keys and toolbar.
const CommandText* FindCommand(int id);
const CommandText* AllCommands(int* count);

QString U8(const char* text);
// A text of the tables below or of the command table, translated ("" stays empty).
QString MenuText(const char* text);
QString PromptText(const char* text);
QString TooltipText(const char* text);

namespace menutext {
constexpr const char kFile[] = QT_TRANSLATE_NOOP("menu", "ﾌｧｲﾙ(&F)");
constexpr const char kEdit[] = QT_TRANSLATE_NOOP("menu", "編集(&E)");
constexpr const char kView[] = QT_TRANSLATE_NOOP("menu", "表示(&V)");
constexpr const char kSettings[] = QT_TRANSLATE_NOOP("menu", "設定(&S)");
constexpr const char kHelp[] = QT_TRANSLATE_NOOP("menu", "ﾍﾙﾌﾟ(&H)");
constexpr const char kRecentEmpty[] = QT_TRANSLATE_NOOP("menu", "最新のﾌｧｲﾙ");
// The toolbar's title, shown in the frame's menu of bars.
constexpr const char kToolBarTitle[] = QT_TRANSLATE_NOOP("menu", "ﾂｰﾙ ﾊﾞｰ");
constexpr const char kRecentPrompt[] = QT_TRANSLATE_NOOP("prompt", "指定のﾌｧｲﾙを開く");
constexpr const char kIdlePrompt[] = QT_TRANSLATE_NOOP("prompt", "ﾍﾙﾌﾟを表示するには [F1] を押してください。");
// Shown while context help waits for the item that help is wanted on.
constexpr const char kContextHelpPrompt[] = QT_TRANSLATE_NOOP("prompt", "ﾍﾙﾌﾟのﾄﾋﾟｯｸを指定してください。");
constexpr const char kFontDialogTitle[] = QT_TRANSLATE_NOOP("prompt", "フォントの選択");
}  // namespace menutext
