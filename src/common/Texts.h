// Every text that the user sees, exactly as the program has always shown it: one table per kind.
//
// The window shows its texts through Qt's translation system; Japanese is the source language
// and the default. A window text here is marked TR_NOOP("texts", "..."): the headless command
// uses it as it stands, the window looks it up with QCoreApplication::translate("texts", text)
// (WindowText() in app/dialogs/WindowText.h). How to add one: README, "Window texts and their
// translation".
#pragma once

// Marks a window text for scripts/update-translations (which reads it as QT_TRANSLATE_NOOP); the
// text itself is unchanged.
#define TR_NOOP(context, text) text

namespace texts {

constexpr const char kAppTitle[] = "tembrisw32";
constexpr const char kOnline[] = "Online";
constexpr const char kOffline[] = "Offline";

// Message boxes, by string id.
constexpr const char kMsg103[] = TR_NOOP("texts", "メモリの割り当てに失敗しました");
constexpr const char kMsg104[] = TR_NOOP("texts", "COMポートのオープンに失敗しました");
constexpr const char kMsg105[] = TR_NOOP("texts", "強制切断します。よろしいですか？");
constexpr const char kMsg106[] = TR_NOOP("texts", "通信パラメータの設定に失敗しました");
constexpr const char kMsg107[] = TR_NOOP("texts", "仮想ドライブを初期化します。よろしいですか？");
constexpr const char kMsg108[] = TR_NOOP("texts", "仮想ドライブが初期化されました");
constexpr const char kMsg109[] = TR_NOOP("texts", "接続中です");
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

// Log lines about the line itself: where to attach, a line lost and back, bytes that make no sense.
constexpr const char kLinePrefix[] = "Line: ";
constexpr const char kLineAt[] = "Line: %s";
constexpr const char kLineAtLinked[] = "Line: %s (linked as %s)";
constexpr const char kLineLinkFailed[] = "Line: no link to the pseudo-terminal: %s";
constexpr const char kLineTraceFailed[] = "Line: no protocol trace: %s";
constexpr const char kLineTracing[] = "Line: protocol trace in %s";
// What a running program holds is never taken from it: a second one takes the next free name
// and says so (the link, the trace), or stays offline (a port, with the port's holder).
constexpr const char kLineLinkHeld[] = "Line: %s is held by %s, so this line's link is %s";
constexpr const char kLineTraceHeld[] = "Line: protocol trace in %s (%s is in use by %s)";
constexpr const char kLineNoFreeName[] = "%s and the next %d names are in use by other programs";
// A trace stops, and serving goes on, when it reaches its limit or the disk is full.
constexpr const char kTraceAtLimit[] = "Trace stopped: %s has reached its limit of %s; serving goes on without it.";
constexpr const char kTraceWriteFailed[] = "Trace stopped: %s: %s; serving goes on without it.";
constexpr const char kLineLost[] = "Line lost: %s (%s); serving resumes when it is back.";
constexpr const char kLineBack[] = "Line back: %s";
// TCP clients (emulators) come and go as a matter of course.
constexpr const char kClientConnected[] = "Client %s connected";
constexpr const char kClientLeft[] = "Client %s left";
constexpr const char kFrameDropped[] =
    "A frame cut off by the loss (%s, %d of %d bytes) was dropped; nothing of it was stored.";
constexpr const char kNotCommands[] =
    "Bytes that are not commands are arriving: the speed in use, %u bit/s, is probably not the "
    "handheld's.";
constexpr const char kAfterDisconnect[] = "%d bytes after the disconnect command were ignored.";
// Who may reach the drive over TCP: clients of other users are refused, and a listener that
// lets any user connect says so at every Connect.
constexpr const char kRefusedOtherUser[] = "Refused a connection from %s: it belongs to user %s (%s)";
constexpr const char kRefusedUnknownOwner[] =
    "Refused a connection from %s: its owner cannot be found (%s)";
constexpr const char kAnyUserWarning[] =
    "Warning: any user may connect: anyone who can reach %s can read and change the drive.";

// Log lines about stored settings that the program cannot use as they are.
constexpr const char kSettingNotANumber[] = "Settings: %s is \"%s\", which is no whole number; %d is used.";
constexpr const char kSettingOutOfRange[] = "Settings: %s is %d, outside %d to %d; %d is used.";
constexpr const char kWindowPlaceUnusable[] =
    "Settings: the window's place (Left %d, Top %d, Right %d, Bottom %d) is none a window can have; "
    "the window is placed anew.";
constexpr const char kFontHeightUnusable[] =
    "Settings: the log font's Height is %d, outside -%d to %d; the font's own size is used.";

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
// The same, with the system's words for why.
constexpr const char kCantOpenBecause[] = "Can't open \"%s\": %s. Skip this file";
constexpr const char kWriting[] = "Writing \"%s\" ... ";
// A file written under the name the user gave it in place of its own.
constexpr const char kWritingAs[] = "Writing \"%s\" as \"%s\" ... ";
constexpr const char kDiskFull[] = "disk full. Skip this file";
constexpr const char kIllegalFat[] = "illegal FAT number. Skip this file";
constexpr const char kSyncDone[] = "done.";
constexpr const char kOverwriteInfo[] = "%s\n\r    %s bytes %d/%02d/%02d %02d:%02d:%02d";
constexpr const char kFileNamePrompt[] = TR_NOOP("texts", "ファイル名");
// Our additions: the loss of a file is never left unsaid.
constexpr const char kWriteBackKept[] =
    "No directory to write back into: the handheld's files stay on the drive";
// The closing line: how many files did not reach the host, and their names.
constexpr const char kNotWrittenBack[] = "%d file(s) not written back: %s";
// The session directory went away before the write-back: said, with the system's reason,
// before anything is asked.
constexpr const char kDirectoryGone[] = "\"%s\" is not there any more: %s";
// Connect says where the handheld's files will go, so nobody has to guess.
constexpr const char kWritingBackInto[] = "Files will be written back into %s";
// A file a recovery finds on the host with the very same bytes: it was written before.
constexpr const char kAlreadyThere[] = "\"%s\" is already there";
// Why the rename prompt asks again: the name given was not taken.
constexpr const char kNameEmpty[] = TR_NOOP("texts", "ファイル名が空です。");
constexpr const char kNameNotPlain[] = TR_NOOP("texts", "この名前はファイル名に使えません。");
constexpr const char kNameNotAFile[] =
    TR_NOOP("texts", "同じ名前のディレクトリまたはリンクがあります。");
constexpr const char kNameTemporary[] =
    TR_NOOP("texts", "この形式の名前はこのプログラムの一時ファイル用です。");
constexpr const char kNameCannotBeChecked[] = TR_NOOP("texts", "この名前では書き込めません。");

// The plan of a write-back as a terminal shows it (serve --review, --dry-run): a heading, then
// one line per file of the handheld: its state, size, date and name, and what more there is to
// say about it.
constexpr const char kPlanHeading[] = "Write-back into %s: %d new, %d changed, %d same, %d refused, %d broken";
constexpr const char kPlanLine[] = "  %-8s %9s  %-19s  %s";
constexpr const char kPlanHostName[] = " as \"%s\"";
constexpr const char kPlanHostFile[] = " (host file: %s bytes %s)";
constexpr const char kPlanWhy[] = ": %s";
constexpr const char kPlanNew[] = "new";
constexpr const char kPlanChanged[] = "changed";
constexpr const char kPlanSame[] = "same";
constexpr const char kPlanRefused[] = "refused";
constexpr const char kPlanBroken[] = "broken";
constexpr const char kReasonNameLeadsOut[] = "the name could lead out of the directory";
constexpr const char kReasonNoDirectory[] = "no directory to write into";
constexpr const char kReasonNotAFile[] = "a directory or a link has this name";
constexpr const char kReasonCannotCheck[] = "the host takes no file of this name";
constexpr const char kReasonCannotWrite[] = "it cannot be written there";
constexpr const char kReasonBrokenChain[] = "its cluster chain is broken";
// A dry run says so at its end: its plan is all it did.
constexpr const char kDryRunDone[] = "Dry run: nothing was written.";
// The review on a terminal: once for the whole plan, then, when chosen, once for each file that
// can be written ("d" shows what changed in a text file).
constexpr const char kReviewPrompt[] = "Write back: a all, p choose per file, c cancel [a]: ";
constexpr const char kReviewFilePrompt[] = "  %s (%s): write it? [%s]: ";
constexpr const char kReviewFileYes[] = "Y/n";
constexpr const char kReviewFileNo[] = "y/N";
constexpr const char kReviewFileDiff[] = "/d";

// The session's summary in the log when it ends: commands, bytes both ways against the time
// online (and each way), and that rate against what the line carries at its speed.
constexpr const char kSessionSummary[] =
    "Session: %u reads, %u writes, %s in %s (%s to the handheld, %s from it), %.0f B/s (%d %% of %u bit/s)";

// The transfer in progress as the headless command shows it on standard error: "R HELLO.BAS
// 12.0/30.0 KB  470 B/s  0:38", or what the sector read or written belongs to ("W directory").
constexpr const char kProgressRead[] = "R";
constexpr const char kProgressWrite[] = "W";
constexpr const char kProgressFile[] = "%s %s  %.1f/%.1f KB";
constexpr const char kProgressNewDataSoFar[] = "%s new data  %.1f KB";
constexpr const char kProgressRate[] = "  %.0f B/s";
constexpr const char kProgressFat[] = "FAT";
constexpr const char kProgressDirectory[] = "directory";
constexpr const char kProgressNewData[] = "new data";
constexpr const char kProgressFree[] = "free space";
constexpr const char kProgressLost[] = "a cluster of no file";
constexpr const char kProgressOutside[] = "outside the drive";
// The states of the drive's files beside the review's words (new, changed, same).
constexpr const char kStateImported[] = "imported";
constexpr const char kStateDeleted[] = "deleted";

// The drive listing.
constexpr const char kListingHeading[] = "\r\nStarting File Listing.\r\n";
constexpr const char kListingCount[] = "      %4d file(s)  %9s bytes";
constexpr const char kListingFree[] = "                    %9s bytes free\r\n";

// The buttons of the window's dialogs and message boxes, worded alike everywhere: "OK" is
// pressed with Enter, "ｷｬﾝｾﾙ" with Esc and "ﾍﾙﾌﾟ" with F1. Apply, which only the settings sheet
// has, carries a mnemonic.
constexpr const char kButtonOk[] = TR_NOOP("texts", "OK");
constexpr const char kButtonCancel[] = TR_NOOP("texts", "ｷｬﾝｾﾙ");
constexpr const char kButtonHelp[] = TR_NOOP("texts", "ﾍﾙﾌﾟ");
constexpr const char kButtonApply[] = TR_NOOP("texts", "適用(&A)");

// The choices of the overwrite question on a terminal.
constexpr const char kOverwrite[] = "上書き";
constexpr const char kOverwriteAll[] = "全て上書き";
constexpr const char kRename[] = "名前を変更";
constexpr const char kSkip[] = "スキップ";

}  // namespace texts
