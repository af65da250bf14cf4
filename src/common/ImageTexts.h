// Texts of disk images, the session journal and recovery: log lines (English, as every log
// line) and the headless command's messages.
#pragma once

#include "common/Texts.h"

namespace texts::image {

// Files that are refused as images. The first %s is the path.
constexpr const char kNotImageSize[] =
    "\"%s\" is not a disk image: it has %s bytes, and an image has 131,200 (128 KB drive) or "
    "524,416 (512 KB drive)";
constexpr const char kNotImageNoBoot[] = "\"%s\" is not a disk image: it has no FAT boot sector";
constexpr const char kNotImageGeometry[] =
    "\"%s\" is not a disk image of this drive: its FAT volume has another layout (an image has "
    "128-byte sectors, 1 sector per cluster, 1 reserved sector, 1 FAT, 128 root entries and 12 "
    "or 48 sectors per FAT)";
constexpr const char kImageInUse[] = "\"%s\" is in use by another program";
constexpr const char kImageNoMemory[] = "not enough memory for the image";
constexpr const char kImageExists[] = "\"%s\" exists; it is not replaced";

// Log lines of a session with a disk image.
constexpr const char kServingImage[] = "Disk image \"%s\" (%s KB)";
constexpr const char kImageStays[] = "The drive stays in the disk image \"%s\"";
constexpr const char kImageClosed[] = "Disk image \"%s\" closed";
constexpr const char kImageEmptied[] = "Disk image \"%s\" emptied";
constexpr const char kImageEmptiedBySize[] =
    "Disk image \"%s\" emptied: the handheld asked for the %s KB drive";
constexpr const char kImageSaved[] = "Drive saved as the disk image \"%s\"";
constexpr const char kImageWriteFailed[] = "Can't write the disk image \"%s\": %s";
constexpr const char kImageBehind[] =
    "Can't keep the disk image up to date (%s). The session goes on; what the handheld saves "
    "from now on is kept in memory only";

// Log lines of the session journal.
constexpr const char kStateRootUnwritable[] =
    "Warning: the state directory \"%s\" can't be written (%s). Sessions run without a journal: "
    "if the program ends before the write-back, what the handheld saved is lost";
constexpr const char kStateNotMade[] =
    "Warning: can't make the session journal (%s). This session runs without it";
constexpr const char kJournalWriteFailed[] =
    "Can't keep the session journal up to date (%s). The session goes on; what the handheld "
    "saves from now on is kept in memory only";
// The second %s of these names the command that writes a kept session back: the headless
// command's, or the window's own menu item.
constexpr const char kStateKept[] = "Not every file was written back: the session is kept in \"%s\" for %s";
constexpr const char kUnfinishedSession[] =
    "An unfinished session from %s holds %d file(s) for \"%s\"; %s writes them back";
constexpr const char kRecoverCommand[] = "'tembris recover'";
// The files a session left on the drive, written back or kept when something would replace
// them.
constexpr const char kWritingBackUnwritten[] = "Writing back the files left on the drive into \"%s\"";
constexpr const char kCannotKeep[] =
    "Can't keep the files left on the drive for later (%s); they stay on the drive";
// The program is asked to end (logout, shutdown, a request to end it) while its write-back
// would ask a question: the files wait in the state for the next start.
constexpr const char kKeptAtTheEnd[] =
    "The program is ending and the write-back would ask first: the handheld's files are kept for "
    "the next start";

// Recovery. Its write-back begins with a line of its own, naming the session.
constexpr const char kNothingToRecover[] = "Nothing to recover.";
constexpr const char kRecovering[] = "Recovering the session from %s into \"%s\"";
constexpr const char kNoDirectoryRecorded[] = "The session from %s has no directory to write back into%s";
// What the headless command's user gives instead, when no chooser can ask.
constexpr const char kGiveOut[] = "; give --out DIR";
constexpr const char kUnreadableState[] = "Can't read the session in \"%s\": %s";
constexpr const char kRecoverNoDirectory[] =
    "\"%s\" is not a directory; give --out DIR to write the session from %s elsewhere";
constexpr const char kDiscarded[] = "Discarded the session from %s";
// A state that another running program holds: its own business, never recovery's.
constexpr const char kHeldElsewhere[] =
    "The session from %s (%d file(s) for \"%s\") is in use by %s (pid %d); it is left alone";
// A dry run of the recovery names each session before its plan.
constexpr const char kRecoverPlan[] = "The session from %s:";

// The window's texts (marked for its translations as in Texts.h). %1, %2, ... are filled in
// by the window.
constexpr const char kOpenImageTitle[] = TR_NOOP("texts", "ディスクイメージを開く");
constexpr const char kSaveImageTitle[] = TR_NOOP("texts", "ディスクイメージとして保存");
constexpr const char kImageFilter[] =
    TR_NOOP("texts", "ディスクイメージ (*.img *.ima *.dsk);;すべてのファイル (*)");
constexpr const char kImageOpenFailed[] = TR_NOOP("texts", "ディスクイメージを開けませんでした");
constexpr const char kImageSaveFailed[] = TR_NOOP("texts", "ディスクイメージを保存できませんでした");
constexpr const char kImagePane[] = TR_NOOP("texts", "ﾃﾞｨｽｸｲﾒｰｼﾞ: %1");
constexpr const char kUnfinishedQuestion[] =
    TR_NOOP("texts", "書き戻されていないセッションがあります（%1 件、ファイル %2 個）。\n"
                     "今すぐ書き戻しますか？");
constexpr const char kUnfinishedDetail[] = TR_NOOP("texts", "%1 開始、ファイル %2 個、書き戻し先 %3");
constexpr const char kButtonWriteBackNow[] = TR_NOOP("texts", "今すぐ書き戻す(&W)");
constexpr const char kButtonDiscard[] = TR_NOOP("texts", "破棄(&D)");
constexpr const char kButtonLater[] = TR_NOOP("texts", "後で(&L)");
// The drive holds files of the handheld that were not written back, and something would
// replace them (an import, Format, a disk image, the end of the program).
constexpr const char kUnwrittenQuestion[] =
    TR_NOOP("texts", "仮想ドライブには、書き戻されていないファイルが %1 個あります（書き戻し先 %2）。\n"
                     "今すぐ書き戻しますか？ 後で書き戻せるように残しておくこともできます。");
constexpr const char kConfirmDiscard[] =
    TR_NOOP("texts", "書き戻されていないファイルを破棄します。よろしいですか？");
// Format with a disk image served: the image file itself would be emptied.
constexpr const char kFormatImageQuestion[] =
    TR_NOOP("texts", "仮想ドライブはディスクイメージ %1 です。初期化するとこのファイルも空になります。\n\n"
                     "代わりにディスクイメージを閉じて（中のファイルはそのまま残ります）、"
                     "空の仮想ドライブを初期化することもできます。");
constexpr const char kButtonEmptyImage[] = TR_NOOP("texts", "イメージを空にする(&E)");
constexpr const char kButtonPutImageAway[] = TR_NOOP("texts", "イメージを閉じる(&P)");

}  // namespace texts::image
