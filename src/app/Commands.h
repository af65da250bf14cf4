// The window's vocabulary: every command with its menu text, keys, prompt and tooltip.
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

namespace menutext {
constexpr const char kFile[] = "ﾌｧｲﾙ(&F)";
constexpr const char kEdit[] = "編集(&E)";
constexpr const char kView[] = "表示(&V)";
constexpr const char kSettings[] = "設定(&S)";
constexpr const char kHelp[] = "ﾍﾙﾌﾟ(&H)";
constexpr const char kRecentEmpty[] = "最新のﾌｧｲﾙ";
constexpr const char kRecentPrompt[] = "指定のﾌｧｲﾙを開く";
constexpr const char kIdlePrompt[] = "ﾍﾙﾌﾟを表示するには [F1] を押してください。";
constexpr const char kContextHelpPrompt[] = "ﾍﾙﾌﾟのﾄﾋﾟｯｸを指定してください。";
constexpr const char kFontDialogTitle[] = "フォントの選択";
constexpr const char kManualTitle[] = "tembrisw32 ﾍﾙﾌﾟ";
constexpr const char kOk[] = "OK";
constexpr const char kCancel[] = "ｷｬﾝｾﾙ";
}  // namespace menutext
