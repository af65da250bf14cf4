// Every text that the user sees, exactly as the program has always shown it: one table per kind.
#pragma once

namespace texts {

constexpr const char kAppTitle[] = "tembrisw32";
constexpr const char kOnline[] = "Online";
constexpr const char kOffline[] = "Offline";

// Message boxes, by string id.
constexpr const char kMsg103[] = "メモリの割り当てに失敗しました";
constexpr const char kMsg104[] = "COMポートのオープンに失敗しました";
constexpr const char kMsg105[] = "強制切断します。よろしいですか？";
constexpr const char kMsg106[] = "通信パラメータの設定に失敗しました";
constexpr const char kMsg107[] = "仮想ドライブを初期化します。よろしいですか？";
constexpr const char kMsg108[] = "仮想ドライブが初期化されました";
constexpr const char kMsg109[] = "接続中です";
inline const char* MessageText(int id) {
    switch (id) {
    case 103: return kMsg103;
    case 104: return kMsg104;
    case 105: return kMsg105;
    case 106: return kMsg106;
    case 107: return kMsg107;
    case 108: return kMsg108;
    case 109: return kMsg109;
    default: return "";
    }
}

// Log lines of the sector server.
constexpr const char kServerStarted[] = "Dorix server started.";
constexpr const char kNoMemoryLine[] = "\r\nCan't get enough memory";

// Log pieces of the directory import.
constexpr const char kReading[] = "Reading \"%s\"";
constexpr const char kRenameTo[] = ", rename to \"%s\"";
constexpr const char kEllipsis[] = " ... ";
constexpr const char kDone[] = "done";
constexpr const char kDirectoryFull[] = "Exceeded 128 directory. Skip this file";
constexpr const char kNotEnoughDisk[] = "not enough disk. Skip this file";
constexpr const char kCantOpen[] = "can't open. Skip this file";
constexpr const char kNotEnoughMemory[] = "not enough memory";
constexpr const char kBytesFree[] = " bytes free";

// The window's log line after the settings sheet changed the drive's capacity.
constexpr const char kCapacityChanged[] = "Drive capacity set to %s; the drive was emptied.";
constexpr const char kSmallDrive[] = "128KB";
constexpr const char kLargeDrive[] = "512KB";

// Log pieces of the write-back.
constexpr const char kSyncing[] = "Dorix server halted. Syncing...";
constexpr const char kCantOpenNamed[] = "Can't open \"%s\". Skip this file";
constexpr const char kWriting[] = "Writing \"%s\" ... ";
constexpr const char kDiskFull[] = "disk full. Skip this file";
constexpr const char kIllegalFat[] = "illegal FAT number. Skip this file";
constexpr const char kSyncDone[] = "done.";
constexpr const char kOverwriteInfo[] = "%s\n\r    %s bytes %d/%02d/%02d %02d:%02d:%02d";
constexpr const char kFileNamePrompt[] = "ファイル名";
// Our additions: the loss of a file is never left unsaid.
constexpr const char kWriteBackKept[] =
    "No directory to write back into: the handheld's files stay on the drive";
constexpr const char kNotWrittenBack[] = "%d file(s) not written back";

// The drive listing.
constexpr const char kListingHeading[] = "\r\nStarting File Listing.\r\n";
constexpr const char kListingCount[] = "      %4d file(s)  %9s bytes";
constexpr const char kListingFree[] = "                    %9s bytes free\r\n";

// The choices of the overwrite question.
constexpr const char kOverwrite[] = "上書き";
constexpr const char kOverwriteAll[] = "全て上書き";
constexpr const char kRename[] = "名前を変更";
constexpr const char kSkip[] = "スキップ";

}  // namespace texts
