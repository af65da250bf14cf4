#include "session/TembrisSession.h"

#include "common/Ids.h"
#include "common/ImageTexts.h"
#include "common/Texts.h"
#include "host/FileSystem.h"
#include "platform/LineLink.h"
#include "session/SessionFormat.h"

#include <mutex>

namespace {

using host::kPathSeparator;

int EffectiveMode(int mode) { return mode == dorix::kLargeMode ? dorix::kLargeMode : dorix::kSmallMode; }

}  // namespace

std::string ISessionUi::FallbackDirectory() { return host::FileSystem().CurrentDirectory(); }

std::string ISessionUi::RecoverCommand() const { return texts::image::kRecoverCommand; }

std::string TrimAsciiSpace(const std::string& text) {
    const char* space = " \t\n\v\f\r";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

CTembrisSession::CTembrisSession(ISessionUi* ui, IProfile* profile)
    : m_ui(ui), m_profile(profile), m_bridge(this, [ui] { ui->WakeForServer(); }),
      m_journal(std::make_unique<image::CSessionJournal>()),
      m_journalObserver(MakeJournalObserver(m_journal.get())) {}

CTembrisSession::~CTembrisSession() {
    // The window that shows this session may be going away with it: what the server still
    // reports while it ends reaches nobody, and it touches the drive no more, even when the
    // port was closed already.
    m_closing = true;
    FenceServer();
    if (m_port.IsOpen())
        m_port.Close();
    WaitServerEnd();
    ReleaseLine();
}

void CTembrisSession::OnCreate() {
    using namespace profile;
    // The default directory is trimmed when it is read as it is when the sheet stores it, so a
    // value typed with blanks works after a restart as it did before.
    m_strDefaultDir = TrimAsciiSpace(m_profile->GetProfileString(kSettings, kDefaultDirectory, ""));
    // A stored number that the program cannot use is said once, here; its default stands in.
    m_startProblems.clear();
    for (const IntSetting* setting : kIntSettings) {
        std::string problem;
        ReadIntSetting(m_profile, *setting, &problem);
        if (!problem.empty()) {
            m_ui->AppendLog(problem, 1);
            m_startProblems.push_back(problem);
        }
    }
    m_nAutoExit = ReadIntSetting(m_profile, kAutoExitSetting);
    m_nAutoConnect = ReadIntSetting(m_profile, kAutoConnectSetting);
    m_nForceDirectory = ReadIntSetting(m_profile, kForceDirectorySetting);
    m_nDriveMode = ReadIntSetting(m_profile, kDriveModeSetting);
    m_nOverwriteConfirm = ReadIntSetting(m_profile, kOverwriteConfirmSetting);
    m_nUpperCase = ReadIntSetting(m_profile, kUpperCaseSetting);
    m_nReviewWriteBack = ReadIntSetting(m_profile, kReviewWriteBackSetting);
    std::unique_lock<std::shared_mutex> lock(m_driveLock);
    m_drive.SetCapacity(m_nDriveMode);
}

// ---------------------------------------------------------------------------------------------
// Commands and their update rules

bool CTembrisSession::IsCommandEnabled(int id) const {
    switch (id) {
    case ids::kSelectDirectory:
    case ids::kConnect:
    case ids::kFormat:
    case ids::kOpenImage:
    case ids::kSaveImage:
        return !IsOnline();
    case ids::kDisconnect:
        return IsOnline();
    case ids::kUnfinishedSessions:
        return !IsOnline() && HasUnfinishedSessions();
    default:
        return true;
    }
}

bool CTembrisSession::OnCommand(int id) {
    if (!IsCommandEnabled(id))
        return false;
    switch (id) {
    case ids::kSelectDirectory: OnSelectDirectory(); break;
    case ids::kConnect: OnConnect(); break;
    case ids::kDisconnect: Disconnect(true); break;
    case ids::kActivityRead: m_ui->SetStatusPane("R", ids::kPaneActivity); break;
    case ids::kActivityWrite: m_ui->SetStatusPane("W", ids::kPaneActivity); break;
    case ids::kActivityIdle: m_ui->SetStatusPane("O", ids::kPaneActivity); break;
    case ids::kFormat: OnFormat(); break;
    case ids::kFileList: OnFileList(); break;
    case ids::kLargeDrive: OnLargeDrive(); break;
    case ids::kSmallDrive: OnSmallDrive(); break;
    default: return false;
    }
    return true;
}

void CTembrisSession::ProcessServerRequests() {
    m_bridge.Drain();
    ReportJournalProblems();
}

void CTembrisSession::OnServerLog(uint64_t, const std::string& text, int lineBreak) {
    if (m_closing)
        return;
    m_ui->AppendLog(text, lineBreak);
}

void CTembrisSession::OnServerCommand(uint64_t generation, int id, bool sent) {
    // A request of a server whose session has already ended changes nothing: its letters would
    // overwrite the "*" of the Disconnect, and its capacity commands would empty the drive
    // under a write-back or a new import.
    bool current = generation == m_generation && !m_fence.load();
    if (!current)
        return;
    if (!IsCommandEnabled(id))
        return;
    if (id == ids::kDisconnect) {
        // Sent: the server waits in its send until this Disconnect is over, so it must not be
        // waited for. Posted after a memory failure: it ends by itself right away.
        Disconnect(!sent);
        return;
    }
    OnCommand(id);
}

// ---------------------------------------------------------------------------------------------
// Session control

void CTembrisSession::OnSelectDirectory() {
    // What the drive holds unwritten is settled before a new directory is even chosen.
    if (!SettleUnwrittenFiles())
        return;
    std::string directory;
    if (!m_ui->ChooseDirectory(&directory))
        return;
    m_ui->BeginWait();
    SelectDirectory(directory);
    m_ui->EndWait();
}

void CTembrisSession::SelectDirectory(const std::string& directory) {
    if (!SettleUnwrittenFiles())
        return;
    // Kept as an absolute path: it is recorded beyond this moment, and must not depend on
    // where the program runs then.
    m_strSessionDir = host::AbsolutePath(directory);
    m_ui->AddToRecentList(m_strSessionDir);
    OpenDirectory(m_strSessionDir);
}

void CTembrisSession::SetSessionDirectory(const std::string& dir) {
    m_strSessionDir = host::AbsolutePath(dir);
    // A directory given as one to write into (ending in its separator) stays one.
    if (!dir.empty() && host::IsPathSeparator(dir.back()) && !m_strSessionDir.empty() &&
        !host::IsPathSeparator(m_strSessionDir.back()))
        m_strSessionDir += kPathSeparator;
}

bool CTembrisSession::OpenDirectory(const std::string& directory) {
    // Not settled: the import is not made, which is no memory failure.
    if (!SettleUnwrittenFiles())
        return true;
    std::string pattern = directory + kPathSeparator + "*.*";
    if (!ImportDirectory(pattern)) {
        m_ui->ShowMessage(ids::kMsgNoMemory);
        return false;
    }
    if (m_nAutoConnect == 1)
        OnConnect();
    return true;
}

void CTembrisSession::OnDropFiles(const std::vector<std::string>& paths) {
    if (IsOnline() || paths.empty() || !SettleUnwrittenFiles())
        return;
    m_ui->BeginWait();
    struct WaitEnd {
        ISessionUi* ui;
        ~WaitEnd() { ui->EndWait(); }
    } waitEnd{m_ui};

    if (paths.size() == 1) {
        const std::string& path = paths[0];
        std::string pattern;
        if (host::IsDirectory(path)) {
            std::string dir = path;
            while (dir.size() > 1 && host::IsPathSeparator(dir.back()))
                dir.pop_back();
            m_strSessionDir = host::AbsolutePath(dir);
            pattern = dir + kPathSeparator + "*.*";
        } else {
            std::string dir;
            SplitDirectory(path, &dir);
            SetSessionDirectory(dir);
            pattern = path;
        }
        if (!ImportDirectory(pattern)) {
            m_ui->ShowMessage(ids::kMsgNoMemory);
            return;
        }
    } else {
        for (size_t i = paths.size(); i-- > 0;) {
            if (!ImportDirectory(paths[i])) {
                m_ui->ShowMessage(ids::kMsgNoMemory);
                return;
            }
        }
        std::string dir;
        SplitDirectory(paths[0], &dir);
        SetSessionDirectory(dir);
    }
    if (m_nAutoConnect == 1)
        OnConnect();
}

void CTembrisSession::OnConnect() {
    using namespace profile;
    if (IsOnline())
        return;
    // A server of an earlier session may still be on its way out.
    WaitServerEnd();

    m_nSpeed = 1200u << ReadIntSetting(m_profile, kBaudSetting);
    m_nPortIndex = static_cast<uint8_t>(m_profile->GetProfileInt(kSettings, kPort, 0) & 0xFF);
    m_port.SetDeviceName(m_profile->GetProfileString(kSettings, kDevice, ""));
    LineOptions options;
    options.tcpAnyUser = ReadIntSetting(m_profile, kTcpAnyUserSetting) == 1;
    m_port.SetLineOptions(options);
    if (!m_port.Open(static_cast<uint8_t>(m_nPortIndex + 1), m_nSpeed, 8, 0, 0, 0)) {
        m_ui->ShowMessage(ids::kMsgPortOpenFailed);
        return;
    }

    m_strSessionDir = host::AbsolutePath(WriteBackDirectory());
    // A session directory that cannot be determined stays empty, never the root of the file
    // system: Disconnect then asks for a directory before it writes anything back.
    if (!m_strSessionDir.empty() && !host::IsPathSeparator(m_strSessionDir.back()))
        m_strSessionDir += kPathSeparator;

    AnnounceLine();
    // Where the handheld's files will go is said once, whichever way it was chosen. A served
    // image keeps them unless a write-back was asked for.
    if (!m_strSessionDir.empty() && (ImagePath().empty() || m_imageWriteBack))
        AppendLogF(1, texts::kWritingBackInto, m_strSessionDir);
    m_ui->SetStatusPane(m_strSessionDir, ids::kPaneDirectory);
    m_ui->SetTitle(texts::kOnline);
    m_ui->SetAcceptDrops(false);
    m_sessionFlags.store(kSessionRunning);
    m_lastWriteBack = WriteBackResult();
    // Files the drive kept from a session before are this session's now: the state that keeps
    // them goes on with it, and what was written of them then is passed over at its end.
    m_continuesKept = m_holdsUnwritten;
    m_holdsUnwritten = false;
    JournalConnect();
    StartServer();
    m_ui->CommandStateChanged();
}

std::string CTembrisSession::PtyLinkPath() {
    std::string link = TrimAsciiSpace(m_profile->GetProfileString(profile::kSettings, profile::kPtyLink, ""));
    return link.empty() ? DefaultPtyLinkPath() : ExpandHome(link);
}

void CTembrisSession::RemoveStaleLineLink() {
    // A session killed before it could remove its link left it pointing at a line that is gone
    // (or at a new line that got the same name): an emulator must not find it there. A link
    // that a running program holds stays, whatever it points at.
    if (LineWantsLink() && m_lineLink.Path().empty())
        RemoveStaleLineLinks(PtyLinkPath());
}

void CTembrisSession::AnnounceLine() {
    // Where the handheld or the emulator attaches comes first, so it is found at once.
    std::string where = m_port.Where();
    CByteChannel* channel = m_port.Channel();
    std::string linkError;
    if (channel && channel->Kind() == LineKind::Pty && LineWantsLink()) {
        std::string link = PtyLinkPath();
        if (link.empty())
            linkError = "no home directory for the default link";
        else
            m_lineLink.Make(link, where, &linkError);
    }
    const std::string& link = m_lineLink.Path();
    if (!link.empty())
        m_ui->AppendLog(session::FormatN(texts::kLineAtLinked, where.c_str(), link.c_str()), 1);
    else
        AppendLogF(1, texts::kLineAt, where);
    if (!link.empty() && link != PtyLinkPath()) {
        const std::string holder = m_lineLink.BaseHolder().Text();
        m_ui->AppendLog(session::FormatN(texts::kLineLinkHeld, PtyLinkPath().c_str(), holder.c_str(), link.c_str()), 1);
    }
    if (!linkError.empty())
        AppendLogF(1, texts::kLineLinkFailed, linkError);
    if (channel && channel->Kind() == LineKind::Tcp && ReadIntSetting(m_profile, profile::kTcpAnyUserSetting) == 1)
        AppendLogF(1, texts::kAnyUserWarning, where);
    OpenTrace(where);
}

void CTembrisSession::OpenTrace(const std::string& where) {
    std::string tracePath = m_profile->GetProfileString(profile::kSettings, profile::kTraceFile, "");
    tracePath = ExpandHome(TrimAsciiSpace(tracePath));
    if (tracePath.empty())
        return;
    std::string heading = "line " + where + ", " + std::to_string(m_port.SpeedInUse()) + " bit/s, " +
                          (m_nDriveMode == dorix::kLargeMode ? "512" : "128") + " KB drive";
    m_trace.SetLimit(static_cast<uint64_t>(ReadIntSetting(m_profile, profile::kTraceLimitSetting)) * 1024 * 1024);
    // A trace that another program writes now is neither emptied nor shared: this one takes the
    // next free name.
    LockHolder holder;
    for (int n = 1; n <= kNumberedNames; ++n) {
        const std::string path = n == 1 ? tracePath : NumberedPath(tracePath, n);
        LockHolder other;
        std::string traceError;
        switch (m_trace.Open(path, heading, &traceError, &other)) {
        case TraceOpen::Opened:
            if (n == 1)
                AppendLogF(1, texts::kLineTracing, path);
            else
                m_ui->AppendLog(session::FormatN(texts::kLineTraceHeld, path.c_str(), tracePath.c_str(),
                                                 holder.Text().c_str()), 1);
            return;
        case TraceOpen::InUse:
            if (n == 1)
                holder = other;
            continue;
        case TraceOpen::Failed:
            AppendLogF(1, texts::kLineTraceFailed, traceError);
            return;
        }
    }
    AppendLogF(1, texts::kLineTraceFailed,
               session::FormatN(texts::kLineNoFreeName, tracePath.c_str(), kNumberedNames - 1));
}

std::string CTembrisSession::LineNow() const {
    if (!IsOnline())
        return {};
    std::string where = m_port.Where();
    const std::string& link = m_lineLink.Path();
    return link.empty() ? where : session::FormatN("%s (%s)", where.c_str(), link.c_str());
}

void CTembrisSession::ReleaseLine() {
    m_trace.Close();
    m_lineLink.Remove();
}

std::string CTembrisSession::WriteBackDirectory() const {
    if (!m_strSessionDir.empty() && m_nForceDirectory != 1)
        return m_strSessionDir;
    if (!m_strDefaultDir.empty())
        return m_strDefaultDir;
    return m_ui->FallbackDirectory();
}

void CTembrisSession::StartServer() {
    ++m_generation;
    m_fence.store(false);
    m_serverDone.store(false);
    m_serverHost = m_bridge.HostFor(m_generation);
    CServerContext context;
    context.port = &m_port;
    context.drive = &m_drive;
    context.driveLock = &m_driveLock;
    context.fence = &m_fence;
    context.sessionFlags = &m_sessionFlags;
    context.host = m_serverHost.get();
    context.trace = &m_trace;
    context.observer = JournalObserver();
    context.activity = &m_activity;
    BeginWatch();
    m_serverThread = std::thread([this, context] {
        RaiseThreadPriority();
        ServerThread(context);
        m_serverDone.store(true);
        m_bridge.Notify();
    });
}

void CTembrisSession::FenceServer() {
    // Under the drive lock: a sector operation in progress finishes first, and none follows.
    std::unique_lock<std::shared_mutex> lock(m_driveLock);
    m_fence.store(true);
}

void CTembrisSession::WaitServerEnd() {
    if (!m_serverThread.joinable())
        return;
    m_bridge.WaitUntil([this] { return m_serverDone.load(); });
    m_serverThread.join();
}

void CTembrisSession::OnDisconnect() {
    if (IsCommandEnabled(ids::kDisconnect))
        Disconnect(true);
}

void CTembrisSession::Disconnect(bool waitForServer) {
    if (m_sessionFlags.load() & kSessionRunning) {
        if (m_ui->ShowMessage(ids::kMsgConfirmDisconnect) != ids::kIdOk)
            return;
        // While the question was open the handheld may have ended the session itself.
        if (!IsOnline())
            return;
    }
    FenceServer();
    m_port.Close();
    if (waitForServer)
        WaitServerEnd();
    // A server that sent this Disconnect waits in the send and uses neither the trace nor the
    // line any more.
    ReleaseLine();
    m_ui->SetStatusPane("", ids::kPaneDirectory);
    ReportSessionSummary();

    uint32_t flags = m_sessionFlags.load();
    if (!(flags & kSessionNoMemory)) {
        EndSessionWithWriteBack();
        // The last line says what did not reach the host, so it is never taken for "all done".
        ReportNotWrittenBack(m_lastWriteBack);
    } else {
        m_ui->ShowMessage(ids::kMsgNoMemory);
        // Nothing was written back: the drive and its state keep what the handheld saved.
        if (!m_journal->ServingImage())
            NoteUnwrittenFiles();
    }
    m_continuesKept = false;
    m_ui->SetTitle(texts::kOffline);
    m_ui->SetStatusPane("*", ids::kPaneActivity);
    m_ui->SetAcceptDrops(true);
    m_strSessionDir.clear();
    m_ui->CommandStateChanged();
    // Auto Exit never closes the only place that names the files that were not written back.
    if (m_nAutoExit == 1 && !(flags & kSessionNoMemory) && m_lastWriteBack.AllWrittenBack())
        m_ui->RequestClose();
}

bool CTembrisSession::EnsureWriteBackDirectory() {
    std::string dir = DirectoryToWriteInto(m_strSessionDir);
    if (dir.empty())
        return false;
    m_strSessionDir = dir;
    return true;
}

std::string CTembrisSession::DirectoryToWriteInto(const std::string& directory) {
    auto withSeparator = [](std::string dir) {
        if (!host::IsPathSeparator(dir.back()))
            dir += kPathSeparator;
        return dir;
    };
    if (!directory.empty() && host::IsDirectory(directory))
        return withSeparator(directory);
    // The directory may have gone since Connect (removed, or its disk unmounted): the log says
    // why before anything is asked, and the user chooses another one rather than lose every
    // file, starting from what is left of the way to it.
    std::string gone = directory;
    for (;;) {
        if (!gone.empty())
            m_ui->AppendLog(session::FormatN(texts::kDirectoryGone, gone.c_str(), host::DirectoryProblem(gone).c_str()), 1);
        std::string chosen = gone.empty() ? std::string() : host::NearestExistingDirectory(gone);
        if (!m_ui->ChooseDirectory(&chosen))
            return {};
        if (chosen.empty())
            continue;
        chosen = host::AbsolutePath(chosen);
        if (host::IsDirectory(chosen))
            return withSeparator(chosen);
        gone = chosen;
    }
}

void CTembrisSession::OnFormat() {
    if (IsOnline())
        return;
    // Format empties the drive: what it holds unwritten is settled first.
    if (!SettleUnwrittenFiles())
        return;
    m_ui->BeginWait();
    if (m_ui->ShowMessage(ids::kMsgConfirmFormat) == ids::kIdOk) {
        // A served image is the drive: formatting would empty the file itself. The user says
        // so once more, naming it, or puts it away and formats an empty drive instead.
        const std::string image = ImagePath();
        FormatImageChoice choice = image.empty() ? FormatImageChoice::EmptyImage : m_ui->AskFormatImage(image);
        if (choice == FormatImageChoice::PutAway)
            CloseImage();
        if (choice != FormatImageChoice::Cancel) {
            {
                std::unique_lock<std::shared_mutex> lock(m_driveLock);
                m_drive.Reset();
            }
            JournalFormatted();
            m_ui->SetStatusPane("", ids::kPaneDirectory);
            m_ui->ShowMessage(ids::kMsgFormatted);
        }
    }
    m_ui->EndWait();
}

void CTembrisSession::OnSmallDrive() { SetDriveMode(dorix::kSmallMode); }

void CTembrisSession::OnLargeDrive() { SetDriveMode(dorix::kLargeMode); }

// ---------------------------------------------------------------------------------------------
// Settings

SettingsSheetValues CTembrisSession::SheetValues() {
    using namespace profile;
    SettingsSheetValues v;
    // A missing speed shows the speed Connect uses, so OK without a change keeps the line.
    v.baudIndex = m_profile->GetProfileInt(kSettings, kBaud, kBaudDefaultAtConnect);
    v.portIndex = m_profile->GetProfileInt(kSettings, kPort, 0);
    v.device = m_profile->GetProfileString(kSettings, kDevice, "");
    v.ptyLink = m_profile->GetProfileString(kSettings, kPtyLink, "");
    v.traceFile = m_profile->GetProfileString(kSettings, kTraceFile, "");
    v.traceLimit = ReadIntSetting(m_profile, kTraceLimitSetting);
    v.tcpAnyUser = ReadIntSetting(m_profile, kTcpAnyUserSetting);
    v.defaultDir = m_profile->GetProfileString(kSettings, kDefaultDirectory, m_strDefaultDir);
    if (TrimAsciiSpace(v.defaultDir) != m_strDefaultDir)
        v.defaultDir = m_strDefaultDir;
    v.autoExit = m_nAutoExit;
    v.autoConnect = m_nAutoConnect;
    v.driveMode = m_nDriveMode;
    v.forceDirectory = m_nForceDirectory;
    v.overwriteConfirm = m_nOverwriteConfirm;
    v.upperCase = m_nUpperCase;
    v.reviewWriteBack = m_nReviewWriteBack;
    return v;
}

bool CTembrisSession::ApplySettings(const SettingsSheetValues& v, int oldBaudIndex) {
    using namespace profile;
    m_nSpeed = 1200u << (static_cast<unsigned>(v.baudIndex) & 31u);
    m_nPortIndex = static_cast<uint8_t>(v.portIndex & 0xFF);
    if (IsOnline() && v.baudIndex != oldBaudIndex) {
        if (!m_port.SetParameters(m_nSpeed, kKeepSetting, kKeepSetting, kKeepSetting, kKeepSetting)) {
            m_ui->ShowMessage(ids::kMsgParametersFailed);
            return false;
        }
    }
    m_strDefaultDir = TrimAsciiSpace(v.defaultDir);
    m_nAutoExit = v.autoExit;
    m_nAutoConnect = v.autoConnect;
    m_nForceDirectory = v.forceDirectory;
    m_nOverwriteConfirm = v.overwriteConfirm;
    m_nUpperCase = v.upperCase;
    m_nReviewWriteBack = v.reviewWriteBack;
    // The drive is emptied only when the capacity really changes, and never under a running
    // server: while online the capacity stays as it is.
    int mode = v.driveMode;
    // Another capacity empties the drive: files it holds unwritten are settled first, or the
    // capacity stays as it is.
    if (IsOnline() || (EffectiveMode(mode) != EffectiveMode(m_nDriveMode) && !SettleUnwrittenFiles())) {
        mode = m_nDriveMode;
    } else if (EffectiveMode(mode) != EffectiveMode(m_nDriveMode)) {
        {
            std::unique_lock<std::shared_mutex> lock(m_driveLock);
            m_drive.SetCapacity(mode);
        }
        JournalDriveChanged();
    }
    m_nDriveMode = mode;
    m_profile->WriteProfileInt(kSettings, kBaud, v.baudIndex);
    m_profile->WriteProfileInt(kSettings, kPort, v.portIndex);
    m_profile->WriteProfileString(kSettings, kDefaultDirectory, v.defaultDir);
    m_profile->WriteProfileInt(kSettings, kAutoExit, v.autoExit);
    m_profile->WriteProfileInt(kSettings, kAutoConnect, v.autoConnect);
    m_profile->WriteProfileInt(kSettings, kDriveMode, mode);
    m_profile->WriteProfileInt(kSettings, kForceDirectory, v.forceDirectory);
    m_profile->WriteProfileInt(kSettings, kOverwriteConfirm, v.overwriteConfirm);
    m_profile->WriteProfileInt(kSettings, kUpperCase, v.upperCase);
    m_profile->WriteProfileInt(kSettings, kReviewWriteBack, v.reviewWriteBack);
    m_profile->WriteProfileString(kSettings, kDevice, v.device);
    m_profile->WriteProfileString(kSettings, kPtyLink, v.ptyLink);
    m_profile->WriteProfileString(kSettings, kTraceFile, v.traceFile);
    m_profile->WriteProfileInt(kSettings, kTraceLimit, v.traceLimit);
    m_profile->WriteProfileInt(kSettings, kTcpAnyUser, v.tcpAnyUser);
    return true;
}
