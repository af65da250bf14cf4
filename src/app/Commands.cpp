#include "app/Commands.h"

#include "common/Ids.h"

namespace {

const CommandText kCommands[] = {
    {ids::kSelectDirectory, "ﾃﾞｨﾚｸﾄﾘの選択(&O)...", "Ctrl+O", "ディレクトリの選択", "ディレクトリの選択", 2},
    {ids::kSettings, "環境設定(&S)...", "", "環境設定", "環境設定", 6},
    {ids::kConnect, "接続(&C)", "Ctrl+S", "接続", "接続", 0},
    {ids::kDisconnect, "切断(&D)", "Ctrl+D", "切断", "切断", 1},
    {ids::kClearLog, "ｸﾘｱ(&N)", "Ctrl+N", "ログバッファクリア", "ﾛｸﾞﾊﾞｯﾌｧｸﾘｱ", 3},
    {ids::kFormat, "ﾌｫｰﾏｯﾄ(&F)", "Ctrl+F", "仮想ドライブの初期化", "ﾌｫｰﾏｯﾄ", -1},
    // Its key, Ctrl+L, works but is not shown in the menu.
    {ids::kFileList, "ﾌｧｲﾙ一覧(&F)", "", "仮想ドライブ内のファイル一覧", "ﾌｧｲﾙ一覧", 5},
    {ids::kChooseFont, "ﾌｫﾝﾄ(&F)...", "", "フォントの選択", "ﾌｫﾝﾄ選択", -1},
    {ids::kEditCopy, "ｺﾋﾟｰ(&C)", "Ctrl+C", "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存", "ｺﾋﾟ-", 4},
    {ids::kAppAbout, "ﾊﾞｰｼﾞｮﾝ情報 (&A)...", "", "ﾊﾞｰｼﾞｮﾝ情報", "ﾊﾞｰｼﾞｮﾝ情報", -1},
    {ids::kAppExit, "終了(&X)", "", "ｱﾌﾟﾘｹｰｼｮﾝを終了", "終了", -1},
    {ids::kHelpIndex, "目次(&C)", "", "", "", -1},
    {ids::kHelpFinder, "ｷｰﾜｰﾄﾞ検索(&H)...", "", "ﾄﾋﾟｯｸの検索", "ﾄﾋﾟｯｸの検索", -1},
    {ids::kContextHelp, "", "Shift+F1", "ｸﾘｯｸされたﾎﾞﾀﾝ、ﾒﾆｭｰまたはｳｨﾝﾄﾞｳのﾍﾙﾌﾟを表示", "ﾍﾙﾌﾟ", 7},
    {ids::kHelp, "", "F1", "現在のﾀｽｸまたはｺﾏﾝﾄﾞのﾍﾙﾌﾟを表示", "ﾍﾙﾌﾟ", -1},
    {ids::kViewToolbar, "ﾂｰﾙ ﾊﾞｰ(&T)", "", "ﾂｰﾙ ﾊﾞｰの表示/非表示", "ﾂｰﾙ ﾊﾞｰの表示/非表示", -1},
    {ids::kViewStatusBar, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)", "", "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示", "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示", -1},
};

}  // namespace

QString U8(const char* text) { return QString::fromUtf8(text); }

const CommandText* FindCommand(int id) {
    for (const CommandText& c : kCommands)
        if (c.id == id)
            return &c;
    return nullptr;
}

const CommandText* AllCommands(int* count) {
    *count = static_cast<int>(sizeof kCommands / sizeof kCommands[0]);
    return kCommands;
}
