// The session: everything the log view holds and does behind the screen. It owns the serial port,
// the virtual drive, the session directory, the session flags and the settings read at start;
// it imports host files, starts and ends sessions, writes the handheld's files back and lists
// the drive. It talks to its user only through ISessionUi, so the window, the headless command
// and the tests drive the very same logic.
#pragma once

#include "drive/Dorix.h"
#include "image/SessionJournal.h"
#include "link/ServerBridge.h"
#include "link/Trace.h"
#include "link/comm.h"
#include "platform/LineLink.h"
#include "session/DriveWatch.h"
#include "session/Settings.h"
#include "session/TextDiff.h"
#include "session/WriteBackPlan.h"
#include "session/WriteBackResult.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

// The rename prompt of the write-back.
struct NameQuestion {
    std::string prompt;    // "ファイル名"
    std::string existing;  // the handheld's file being renamed (its name so far)
    // Why the name given before was not taken (a text of Texts.h); "" the first time.
    std::string problem;
};

// Format while a disk image is served: what becomes of the image.
enum class FormatImageChoice {
    EmptyImage,  // the drive is formatted, and the image file with it
    PutAway,     // the image is closed as it is, and an empty drive formatted instead
    Cancel,
};

// The drive holds files of the handheld that were not written back, and something is about to
// replace them: what becomes of them first.
enum class UnwrittenChoice {
    WriteBack,  // written back now, into a directory the user picks
    Keep,       // kept for later in the session's state; the drive lets go of them
    Cancel,     // nothing happens: the drive keeps them
};

// What the question about unwritten files shows.
struct UnwrittenFiles {
    std::vector<std::string> names;  // as the log names them
    std::string directory;           // where the session was to write them ("" none)
    std::string state;               // where they are kept ("" when the session has no state)
};

// What the session needs from the user interface. Every call but WakeForServer comes on the
// user-interface thread.
class ISessionUi {
public:
    virtual ~ISessionUi() = default;
    // The log sink: exactly lineBreak == 1 adds a line break. Texts are UTF-8 and may hold "\r\n".
    virtual void AppendLog(const std::string& text, int lineBreak) = 0;
    virtual void SetStatusPane(const std::string& text, int indicatorId) = 0;
    // Shows message 103 to 109; returns ids::kIdOk or ids::kIdCancel.
    virtual int ShowMessage(int messageId) = 0;
    // The overwrite question. `action` comes in as the previous answer of this write-back (0 at
    // first) and goes out as the choice: 0 overwrite, 1 overwrite all, 2 rename, 3 skip.
    // False when the user cancelled.
    virtual bool AskOverwrite(const std::string& fileInfo, int* action) = 0;
    // The rename prompt: `name` comes in as the name proposed (a free one) and goes out as the
    // name given. False when cancelled. A user interface that cannot ask answers a question
    // with a problem by cancelling: it would only give the same name again.
    virtual bool AskName(const NameQuestion& question, std::string* name) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetAcceptDrops(bool accept) = 0;
    // Auto Exit: ask the user interface to close (the close rules still apply).
    virtual void RequestClose() = 0;
    // Thread-safe: the server thread has requests waiting; call ProcessServerRequests() on the
    // user-interface thread soon.
    virtual void WakeForServer() = 0;
    // A directory chooser; false when the user cancelled. `directory` comes in as where it
    // opens ("" for the user interface's own choice) and goes out as the directory chosen.
    virtual bool ChooseDirectory(std::string* directory) {
        (void)directory;
        return false;
    }
    // Whether ChooseDirectory can ask anybody: a user interface that cannot says what to give
    // instead (the headless command's --out).
    virtual bool CanChooseDirectory() const { return false; }
    // Where the handheld's files go when no directory was chosen: the process's current
    // directory, the one a command started in a terminal means. A window says otherwise.
    virtual std::string FallbackDirectory();
    // The command that writes a kept session back later, as the log names it.
    virtual std::string RecoverCommand() const;
    // The drive's unwritten files are about to be replaced (an import, Format, an image, the
    // end of the program). Nobody to ask: nothing happens.
    virtual UnwrittenChoice AskAboutUnwritten(const UnwrittenFiles& files) {
        (void)files;
        return UnwrittenChoice::Cancel;
    }
    virtual void AddToRecentList(const std::string& directory) { (void)directory; }
    // The review before a write-back (setting "Review Write Back"): shows the plan and says in
    // `choice` which files to write; `choice` comes in as "no review", the write-back as it
    // would go without one. False: Cancel, which ends the write-back before its first file as
    // a Cancel in the overwrite question does.
    virtual bool ReviewWriteBack(const WriteBackPlan& plan, WriteBackChoice* choice) {
        (void)plan;
        (void)choice;
        return true;
    }
    // Format after message 107 while the disk image `imagePath` is served.
    virtual FormatImageChoice AskFormatImage(const std::string& imagePath) {
        (void)imagePath;
        return FormatImageChoice::Cancel;
    }
    // The online state changed: commands' update rules may give other answers now.
    virtual void CommandStateChanged() {}
    // Commands that may take noticeable time show the wait cursor.
    virtual void BeginWait() {}
    virtual void EndWait() {}
    // How many columns `text` (UTF-8) takes where the log is shown, so that the listing pads a
    // name by its width there; -1 where the log keeps the drive's own bytes (a file, a terminal
    // that is not UTF-8): a name is then padded to 12 bytes of CP932, as the listing always was.
    virtual int TextColumns(const std::string& text) const {
        (void)text;
        return -1;
    }
};

// The values of the settings sheet, as its pages hand them over on OK.
struct SettingsSheetValues {
    int baudIndex = 0;
    int portIndex = 0;
    std::string device;  // our addition: "" for the numbered port
    std::string ptyLink;    // our addition: the pseudo-terminal's stable link, "" for the default
    std::string traceFile;  // our addition: the protocol trace, "" for none
    int traceLimit = 0;     // our addition: the most the trace may hold, in MB; 0 for no limit
    int tcpAnyUser = 0;     // our addition: 1 lets a TCP line serve every user
    std::string defaultDir;
    int autoExit = 0;
    int autoConnect = 0;
    int driveMode = 0;
    int forceDirectory = 0;
    int overwriteConfirm = 0;
    int upperCase = 0;
    int reviewWriteBack = 0;  // our addition: the review before a write-back
};

class CTembrisSession : private CServerBridge::Handler {
public:
    CTembrisSession(ISessionUi* ui, IProfile* profile);
    ~CTembrisSession() override;
    CTembrisSession(const CTembrisSession&) = delete;
    CTembrisSession& operator=(const CTembrisSession&) = delete;

    // Creation: reads the settings and gives the capacity mode to the drive. A stored value it
    // cannot use is said in the log; StartProblems() keeps those lines.
    void OnCreate();
    const std::vector<std::string>& StartProblems() const { return m_startProblems; }

    // Commands, by id, with their update rules. A command whose rule is false does nothing.
    bool IsCommandEnabled(int id) const;
    bool OnCommand(int id);

    // Session control.
    void OnSelectDirectory();
    void SelectDirectory(const std::string& directory);  // the chooser's steps, given its result
    bool OpenDirectory(const std::string& directory);
    void OnDropFiles(const std::vector<std::string>& paths);
    void OnConnect();
    void OnDisconnect();
    void OnFormat();
    void OnSmallDrive();
    void OnLargeDrive();
    void OnFileList();

    // Host file exchange.
    bool ImportDirectory(const std::string& pattern);
    // Writes the handheld's files into the session directory; the result is also kept as
    // LastWriteBack(). With "Review Write Back" set, the user reviews its plan first.
    WriteBackResult WriteBackFiles(const WriteBackOptions& options = {});
    // The same for another drive than the session's own (a kept session loaded for recovery),
    // into `directory`, with "Overwrite Confirm" as `overwriteConfirm` says.
    WriteBackResult WriteBackDrive(CVirtualDrive& drive, const std::string& directory, int overwriteConfirm,
                                   const WriteBackOptions& options);
    // What WriteBackFiles would do now with each file of the handheld, without asking or
    // writing anything.
    WriteBackPlan PlanWriteBack(const WriteBackOptions& options = {});
    // A changed file of a plan, line by line: the host's copy against the handheld's.
    session::TextChanges ChangesOf(const WriteBackPlan& plan, const PlannedFile& file);
    // The closing line of a write-back that did not write every file: how many, and which.
    void ReportNotWrittenBack(const WriteBackResult& result);
    // What the last Disconnect (or WriteBackFiles) did with the handheld's files.
    const WriteBackResult& LastWriteBack() const { return m_lastWriteBack; }
    // The directory a Connect now would write back into (before its separator is added).
    std::string WriteBackDirectory() const;

    // The settings command's steps after the sheet was left with OK. `oldBaudIndex` is the
    // speed index read when the sheet was opened. False when the new speed could not be applied
    // to the open port (message 106 has been shown and nothing else changed).
    bool ApplySettings(const SettingsSheetValues& values, int oldBaudIndex);
    // The sheet's starting values: "Baud" and "Port" (and the line's own settings) from the
    // store, the rest from the session's copy.
    SettingsSheetValues SheetValues();

    // Carries out the server thread's waiting requests (log lines, commands).
    void ProcessServerRequests();

    // State.
    bool IsOnline() const { return m_port.IsOpen(); }
    uint32_t SessionFlags() const { return m_sessionFlags.load(); }
    const std::string& SessionDirectory() const { return m_strSessionDir; }
    void SetSessionDirectory(const std::string& dir);
    CVirtualDrive& Drive() { return m_drive; }
    CComPort& Port() { return m_port; }
    // The link to the pseudo-terminal that the settings name (the default when none is set).
    std::string PtyLinkPath();
    // While online, where the line is: "/dev/pts/5 (linked as ...)", "127.0.0.1:5555", a
    // device path; "" offline.
    std::string LineNow() const;
    std::shared_mutex& DriveLock() { return m_driveLock; }
    const std::string& DefaultDirectory() const { return m_strDefaultDir; }
    int DriveMode() const { return m_nDriveMode; }
    int AutoExit() const { return m_nAutoExit; }
    int AutoConnect() const { return m_nAutoConnect; }
    int ForceDirectory() const { return m_nForceDirectory; }
    int OverwriteConfirm() const { return m_nOverwriteConfirm; }
    int UpperCase() const { return m_nUpperCase; }
    int ReviewWriteBack() const { return m_nReviewWriteBack; }
    uint32_t LineSpeed() const { return m_nSpeed; }
    uint8_t PortIndex() const { return m_nPortIndex; }
    IProfile* Profile() { return m_profile; }
    ISessionUi* Ui() { return m_ui; }
    // Waits until the server thread of the last session has ended, serving its requests.
    void WaitServerEnd();
    bool ServerRunning() const { return m_serverThread.joinable() && !m_serverDone.load(); }

    // A write-back that tells the files that could not be written apart from those the user
    // chose to skip: a session whose every file was written or deliberately skipped is over.
    struct WriteBackOutcome {
        WriteBackResult result;
        int failed = 0;  // files with a "Skip this file" line
        bool Clean() const { return !result.cancelled && !result.keptOnDrive && failed == 0; }
    };
    WriteBackOutcome WriteBackCounted(const WriteBackOptions& options = {});

    // The end of the desktop session (logout, shutdown, a request to end the program): a session
    // still online ends, and its files are written back when that needs no question (the
    // directory is there, no review, nothing to replace that would be asked about); otherwise,
    // and for files the drive kept before, the state stays for the next start. Nothing is asked.
    void EndWithoutQuestions();

    // The session journal and disk images (Journal.cpp).
    // Journals every session under `stateRoot` ("" for none), recording `program` as the one
    // that ran it. Logs a warning when no state can be made there.
    void EnableJournal(const std::string& stateRoot, const std::string& program);
    // Offline: the image becomes the drive (its size gives the capacity) and receives every
    // change of it from now on.
    bool OpenImage(const std::string& path, std::string* error);
    // Offline: the drive holds what the image holds; the file is only read.
    bool LoadImageFile(const std::string& path, std::string* error);
    // Stops serving the image; the drive is emptied.
    void CloseImage();
    // Offline: writes the drive as an image file (an existing one is replaced in one step).
    bool SaveImage(const std::string& path, std::string* error);
    const std::string& ImagePath() const { return m_journal->ImagePath(); }
    // With an image served, Disconnect writes back only when this is set.
    void SetImageWriteBack(bool on) { m_imageWriteBack = on; }
    // True when something the handheld saved could not be put into the journal or the image.
    bool JournalFailed() const { return m_journalFailed; }
    image::CSessionJournal& Journal() { return *m_journal; }

    // Files of the handheld that a session left on the drive (its write-back could not run,
    // was cancelled or could not write every file; or the drive ran out of memory). The drive
    // keeps them, and so does the session's state, which stays this program's: nothing replaces
    // them before the user chose what becomes of them.
    bool HoldsUnwrittenFiles() const { return m_holdsUnwritten; }
    // Before the drive is replaced: true when it may be (it holds nothing unwritten, or the
    // user had them written back whole or kept for later); false when the user cancelled or
    // the write-back left some behind.
    bool SettleUnwrittenFiles();
    // The files left on the drive, written back into `directory` ("" asks where, starting at
    // the directory the session had); a write-back of them all ends the session's state and
    // empties the drive. False when some stay.
    bool WriteBackUnwrittenFiles(const std::string& directory = "");
    // Kept for later: the state is let go, to be written back as any unfinished session, and
    // the drive is emptied. False when no state could keep them (the drive still does).
    bool KeepUnwrittenFiles();

    // Sessions that ended without their write-back (Recovery.cpp).
    struct UnfinishedSession {
        std::string state;  // the state's directory
        image::SessionRecord record;
        int files = 0;      // files the write-back would write; -1 when the state can't be read
        std::string error;  // why it can't be read
        bool own = false;   // this program's own: the files its drive holds unwritten
    };
    // The states that hold files to write back (or that cannot be read). What holds nothing (a
    // state with no file of the handheld's, or one its program left before it held a session)
    // is removed on the way, unless `tidy` is false. With `withOwn`, this program's own kept
    // session comes first when there is one.
    std::vector<UnfinishedSession> UnfinishedSessions(bool tidy = true, bool withOwn = false);
    // States that another running program holds, with what they hold: left alone by recovery.
    std::vector<UnfinishedSession> SessionsHeldElsewhere();
    // One log line for each of those; returns how many.
    int ReportSessionsHeldElsewhere();
    // At start: one log line for each; a link to a pseudo-terminal that a killed session left
    // pointing at a line that is gone is removed.
    void ReportUnfinishedSessions();
    void RemoveStaleLineLink();
    // Offline, with the drive free for it: writes back every unfinished session into its
    // recorded directory, or into `outDir` when it is not empty, with the usual rules and log
    // lines, and removes each one that was written back whole. Returns 0 when every file was
    // written (also when there was nothing to recover), 3 when some was not.
    // With `only` set, the one session kept in that state directory. A dry run logs the plan
    // of each write-back and writes and removes nothing: 0 when every file could be written, 3
    // when some could not.
    int RecoverSessions(const std::string& outDir, bool noOverwriteConfirm, const std::string& only = "",
                        bool dryRun = false);
    // Removes every unfinished session (with `only` set, that one, which may be this
    // program's own); returns how many.
    int DiscardUnfinishedSessions(const std::string& only = "");
    // True when at least one unfinished session waits, this program's own included (cheap:
    // nothing is read).
    bool HasUnfinishedSessions() const;
    // The files an unfinished session would write back, as its drive holds them.
    struct UnfinishedFile {
        std::string name;  // UTF-8
        uint32_t size = 0;
        uint16_t date = 0;  // the drive's own date and time words
        uint16_t time = 0;
    };
    std::vector<UnfinishedFile> UnfinishedSessionFiles(const std::string& state);

    // Watching the session (DriveWatch.cpp): what the server counts, the drive as the current
    // (or last) session began, and the host file the import made a drive name from
    // ("NAME    .EXT" untrimmed, as GetEntryInfo gives it; "" when none).
    const CServerActivity& Activity() const { return m_activity; }
    const session::DriveBaseline& Baseline() const { return m_baseline; }
    std::string ImportedFrom(const std::string& rawName) const;

    static void SplitDirectory(const std::string& path, std::string* directory);
    static void SplitFileName(const std::string& path, std::string* name);
    static void FormatThousands(int value, std::string& out);

private:
    void OnServerLog(uint64_t generation, const std::string& text, int lineBreak) override;
    void OnServerCommand(uint64_t generation, int id, bool sent) override;
    void Disconnect(bool waitForServer);
    void FenceServer();
    void StartServer();
    // The lines Connect writes about the line: where to attach, the link, the trace.
    void AnnounceLine();
    // The protocol trace of the session, when one is set: in its file, or in the next free name
    // when another program writes that one now.
    void OpenTrace(const std::string& where);
    // Ends what AnnounceLine began: the link goes, the trace is closed.
    void ReleaseLine();
    void ShowFreeSpace();
    // The handheld's files from `offset` on, by the names the log gives them.
    std::vector<std::string> ExportableNames(int offset) const;
    // The session directory, or one the user chooses when it is gone; false when there is none.
    bool EnsureWriteBackDirectory();
    // `directory` when it is there; otherwise the log says why, and the user may choose another
    // (the chooser opens at the nearest directory that is there). "" when none.
    std::string DirectoryToWriteInto(const std::string& directory);
    // The drive's files that were not written back, to be kept or asked about.
    void NoteUnwrittenFiles();
    // The listing's name column for a drive name (CP932), padded as the log shows it.
    std::string NameColumn(const std::string& cp932) const;
    void AppendLogF(int lineBreak, const char* format, const std::string& arg);
    bool ImportFiles(const std::string& pattern);

    // The journal's hooks (Journal.cpp).
    // The record of a session that writes back into `directory`, begun now.
    image::SessionRecord RecordNow(const std::string& directory) const;
    // Whether ending the session now would ask the user something: no directory, the review,
    // or a host file that the overwrite question would be about.
    bool WriteBackNeedsQuestion(const WriteBackOptions& options);
    void JournalConnect();
    // Watching the session (DriveWatch.cpp): before its server starts, and when it has ended.
    void BeginWatch();
    void ReportSessionSummary();
    // The import has made the entry at `offset` from the host file `hostName`; under the lock.
    void RecordImport(int offset, const std::string& hostName);
    bool JournalDriveChanged();
    // A capacity command of the handheld: the drive is emptied in `mode`.
    void SetDriveMode(int mode);
    // The image served is let go: the drive is empty again, in the setting's capacity.
    void ImagePutAway(const std::string& path);
    void JournalFormatted();
    void EndSessionWithWriteBack();
    // A dry run's recovery of one session into `target`: its plan in the log. False when some
    // file could not be written.
    bool PlanRecovery(const image::SessionRecord& record, const std::string& target);
    void ReportJournalProblems();
    ISectorObserver* JournalObserver() { return m_journalObserver.get(); }
    static std::unique_ptr<ISectorObserver> MakeJournalObserver(image::CSessionJournal* journal);

    ISessionUi* m_ui;
    IProfile* m_profile;

    // Members of the view, in the order the view has always kept them.
    CComPort m_port;
    CVirtualDrive m_drive;
    std::vector<std::string> m_startProblems;
    uint8_t m_nPortIndex = 0;
    uint32_t m_nSpeed = 0;
    std::atomic<uint32_t> m_sessionFlags{0};
    std::string m_strSessionDir;
    std::string m_strDefaultDir;
    int m_nAutoExit = 0;
    int m_nAutoConnect = 0;
    int m_nForceDirectory = 0;
    int m_nDriveMode = 0;
    int m_nOverwriteConfirm = 1;
    int m_nUpperCase = 1;
    int m_nReviewWriteBack = 0;

    // The server thread and what keeps it apart from the user-interface thread.
    std::shared_mutex m_driveLock;
    std::atomic<bool> m_fence{true};
    bool m_closing = false;  // the session is being destroyed: nothing more reaches the UI
    CServerBridge m_bridge;
    std::unique_ptr<IServerHost> m_serverHost;
    std::thread m_serverThread;
    std::atomic<bool> m_serverDone{true};
    uint64_t m_generation = 0;

    WriteBackResult m_lastWriteBack;
    bool m_holdsUnwritten = false;
    std::string m_unwrittenDirectory;  // where they were to go
    bool m_endingWithoutQuestions = false;
    // The session continues one whose files the drive kept: what it wrote then is passed over.
    bool m_continuesKept = false;
    // The drive a write-back, a plan or a review is about (a recovery loads a drive of its own).
    CVirtualDrive* m_writeBackDrive = &m_drive;

    // The journal, and what it needs of the session.
    std::unique_ptr<image::CSessionJournal> m_journal;
    std::unique_ptr<ISectorObserver> m_journalObserver;
    std::string m_program;
    bool m_imageWriteBack = false;
    bool m_journalFailed = false;

    // The pseudo-terminal's link while a session holds it, and the trace.
    CLineLink m_lineLink;
    CTraceWriter m_trace;

    // Watching the session.
    CServerActivity m_activity;
    session::DriveBaseline m_baseline;
    std::chrono::steady_clock::time_point m_onlineSince;
    std::map<std::string, std::string> m_importedFrom;
    uint64_t m_importedResets = 0;
};

// Removes single-byte white space at both ends (a double-byte blank stays).
std::string TrimAsciiSpace(const std::string& text);
