#include "session/TembrisSession.h"

#include "common/Ids.h"
#include "common/Texts.h"
#include "host/DosTime.h"
#include "host/HostDir.h"
#include "host/HostNames.h"
#include "host/SafeWrite.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kSeparator = '/';

std::string Format(const char* format, const std::string& arg) {
    int n = std::snprintf(nullptr, 0, format, arg.c_str());
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(&out[0], out.size() + 1, format, arg.c_str());
    return out;
}

template <typename... Args>
std::string FormatN(const char* format, Args... args) {
    int n = std::snprintf(nullptr, 0, format, args...);
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(&out[0], out.size() + 1, format, args...);
    return out;
}

// A name the handheld gives may only name a file inside the session directory: no separator
// (looked for in characters, so the trail byte 0x5C of a double-byte character is no
// backslash), no control byte, and not "." or "..". A lead byte forms a character only with a
// real trail byte: a separator or control byte after a stray lead byte still counts, since
// the conversion to the host name keeps it as it is.
bool IsSafeDriveName(const std::string& cp932) {
    if (cp932.empty() || cp932 == "." || cp932 == "..")
        return false;
    for (size_t i = 0; i < cp932.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(cp932[i]);
        if (host::IsCp932Lead(b) && i + 1 < cp932.size() &&
            host::IsCp932Trail(static_cast<unsigned char>(cp932[i + 1]))) {
            ++i;
            continue;
        }
        if (b == ':' || b == '\\' || b == '/' || b < 0x20 || b == 0x7F)
            return false;
    }
    return true;
}

std::string CurrentDirectory() {
    std::string buffer(4096, '\0');
    while (::getcwd(&buffer[0], buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int EffectiveMode(int mode) { return mode == dorix::kLargeMode ? dorix::kLargeMode : dorix::kSmallMode; }

}  // namespace

std::string TrimAsciiSpace(const std::string& text) {
    const char* space = " \t\n\v\f\r";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

CTembrisSession::CTembrisSession(ISessionUi* ui, IProfile* profile)
    : m_ui(ui), m_profile(profile), m_bridge(this, [ui] { ui->WakeForServer(); }) {}

CTembrisSession::~CTembrisSession() {
    if (m_port.IsOpen()) {
        FenceServer();
        m_port.Close();
    }
    WaitServerEnd();
}

void CTembrisSession::OnCreate() {
    using namespace profile;
    // The default directory is trimmed when it is read as it is when the sheet stores it, so a
    // value typed with blanks works after a restart as it did before.
    m_strDefaultDir = TrimAsciiSpace(m_profile->GetProfileString(kSettings, kDefaultDirectory, ""));
    m_nAutoExit = m_profile->GetProfileInt(kSettings, kAutoExit, 0);
    m_nAutoConnect = m_profile->GetProfileInt(kSettings, kAutoConnect, 0);
    m_nForceDirectory = m_profile->GetProfileInt(kSettings, kForceDirectory, 0);
    m_nDriveMode = m_profile->GetProfileInt(kSettings, kDriveMode, 0);
    m_nOverwriteConfirm = m_profile->GetProfileInt(kSettings, kOverwriteConfirm, 1);
    m_nUpperCase = m_profile->GetProfileInt(kSettings, kUpperCase, 1);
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
        return !IsOnline();
    case ids::kDisconnect:
        return IsOnline();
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

void CTembrisSession::ProcessServerRequests() { m_bridge.Drain(); }

void CTembrisSession::OnServerLog(uint64_t, const std::string& text, int lineBreak) {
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
    std::string directory;
    if (!m_ui->ChooseDirectory(&directory))
        return;
    m_ui->BeginWait();
    SelectDirectory(directory);
    m_ui->EndWait();
}

void CTembrisSession::SelectDirectory(const std::string& directory) {
    m_strSessionDir = directory;
    m_ui->AddToRecentList(directory);
    OpenDirectory(directory);
}

bool CTembrisSession::OpenDirectory(const std::string& directory) {
    std::string pattern = directory + kSeparator + "*.*";
    if (!ImportDirectory(pattern)) {
        m_ui->ShowMessage(ids::kMsgNoMemory);
        return false;
    }
    if (m_nAutoConnect == 1)
        OnConnect();
    return true;
}

void CTembrisSession::OnDropFiles(const std::vector<std::string>& paths) {
    if (IsOnline() || paths.empty())
        return;
    m_ui->BeginWait();
    struct WaitEnd {
        ISessionUi* ui;
        ~WaitEnd() { ui->EndWait(); }
    } waitEnd{m_ui};

    if (paths.size() == 1) {
        const std::string& path = paths[0];
        std::string pattern;
        if (IsDirectory(path)) {
            std::string dir = path;
            while (dir.size() > 1 && dir.back() == kSeparator)
                dir.pop_back();
            m_strSessionDir = dir;
            pattern = dir + kSeparator + "*.*";
        } else {
            SplitDirectory(path, &m_strSessionDir);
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
        SplitDirectory(paths[0], &m_strSessionDir);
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

    int baud = m_profile->GetProfileInt(kSettings, kBaud, kBaudDefaultAtConnect);
    m_nSpeed = 1200u << (static_cast<unsigned>(baud) & 31u);
    m_nPortIndex = static_cast<uint8_t>(m_profile->GetProfileInt(kSettings, kPort, 0) & 0xFF);
    m_port.SetDeviceName(m_profile->GetProfileString(kSettings, kDevice, ""));
    if (!m_port.Open(static_cast<uint8_t>(m_nPortIndex + 1), m_nSpeed, 8, 0, 0, 0)) {
        m_ui->ShowMessage(ids::kMsgPortOpenFailed);
        return;
    }

    if (m_strSessionDir.empty() || m_nForceDirectory == 1) {
        if (!m_strDefaultDir.empty())
            m_strSessionDir = m_strDefaultDir;
        else
            m_strSessionDir = CurrentDirectory();
    }
    // A session directory that cannot be determined stays empty: the write-back then refuses
    // every file instead of writing into the root of the file system.
    if (!m_strSessionDir.empty() && m_strSessionDir.back() != kSeparator)
        m_strSessionDir += kSeparator;

    m_ui->SetStatusPane(m_strSessionDir, ids::kPaneDirectory);
    m_ui->SetTitle(texts::kOnline);
    m_ui->SetAcceptDrops(false);
    m_sessionFlags.store(kSessionRunning);
    StartServer();
    m_ui->CommandStateChanged();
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
    m_ui->SetStatusPane("", ids::kPaneDirectory);

    uint32_t flags = m_sessionFlags.load();
    if (!(flags & kSessionNoMemory)) {
        WriteBackFiles();
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        m_drive.Reset();
    } else {
        m_ui->ShowMessage(ids::kMsgNoMemory);
    }
    m_ui->SetTitle(texts::kOffline);
    m_ui->SetStatusPane("*", ids::kPaneActivity);
    m_ui->SetAcceptDrops(true);
    m_strSessionDir.clear();
    m_ui->CommandStateChanged();
    if (m_nAutoExit == 1 && !(flags & kSessionNoMemory))
        m_ui->RequestClose();
}

void CTembrisSession::OnFormat() {
    if (IsOnline())
        return;
    m_ui->BeginWait();
    if (m_ui->ShowMessage(ids::kMsgConfirmFormat) == ids::kIdOk) {
        {
            std::unique_lock<std::shared_mutex> lock(m_driveLock);
            m_drive.Reset();
        }
        m_ui->SetStatusPane("", ids::kPaneDirectory);
        m_ui->ShowMessage(ids::kMsgFormatted);
    }
    m_ui->EndWait();
}

void CTembrisSession::OnSmallDrive() {
    m_nDriveMode = dorix::kSmallMode;
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        m_drive.SetCapacity(m_nDriveMode);
    }
    m_profile->WriteProfileInt(profile::kSettings, profile::kDriveMode, m_nDriveMode);
}

void CTembrisSession::OnLargeDrive() {
    m_nDriveMode = dorix::kLargeMode;
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        m_drive.SetCapacity(m_nDriveMode);
    }
    m_profile->WriteProfileInt(profile::kSettings, profile::kDriveMode, m_nDriveMode);
}

// ---------------------------------------------------------------------------------------------
// Settings

SettingsSheetValues CTembrisSession::SheetValues() {
    using namespace profile;
    SettingsSheetValues v;
    // A missing speed shows the speed Connect uses, so OK without a change keeps the line.
    v.baudIndex = m_profile->GetProfileInt(kSettings, kBaud, kBaudDefaultAtConnect);
    v.portIndex = m_profile->GetProfileInt(kSettings, kPort, 0);
    v.device = m_profile->GetProfileString(kSettings, kDevice, "");
    v.defaultDir = m_profile->GetProfileString(kSettings, kDefaultDirectory, m_strDefaultDir);
    if (TrimAsciiSpace(v.defaultDir) != m_strDefaultDir)
        v.defaultDir = m_strDefaultDir;
    v.autoExit = m_nAutoExit;
    v.autoConnect = m_nAutoConnect;
    v.driveMode = m_nDriveMode;
    v.forceDirectory = m_nForceDirectory;
    v.overwriteConfirm = m_nOverwriteConfirm;
    v.upperCase = m_nUpperCase;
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
    // The drive is emptied only when the capacity really changes, and never under a running
    // server: while online the capacity stays as it is.
    int mode = v.driveMode;
    if (IsOnline()) {
        mode = m_nDriveMode;
    } else if (EffectiveMode(mode) != EffectiveMode(m_nDriveMode)) {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        m_drive.SetCapacity(mode);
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
    m_profile->WriteProfileString(kSettings, kDevice, v.device);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Directory import

void CTembrisSession::SplitDirectory(const std::string& path, std::string* directory) {
    size_t last = path.rfind(kSeparator);
    *directory = last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

void CTembrisSession::SplitFileName(const std::string& path, std::string* name) {
    size_t last = path.rfind(kSeparator);
    *name = last == std::string::npos ? path : path.substr(last + 1);
}

void CTembrisSession::FormatThousands(int value, std::string& out) {
    std::string digits = std::to_string(value);
    std::string sign;
    if (!digits.empty() && digits[0] == '-') {
        sign = "-";
        digits.erase(0, 1);
    }
    std::string grouped;
    int count = 0;
    for (size_t i = digits.size(); i-- > 0;) {
        grouped.insert(grouped.begin(), digits[i]);
        if (++count % 3 == 0 && i > 0)
            grouped.insert(grouped.begin(), ',');
    }
    out = sign + grouped;
}

void CTembrisSession::AppendLogF(int lineBreak, const char* format, const std::string& arg) {
    m_ui->AppendLog(Format(format, arg), lineBreak);
}

void CTembrisSession::ShowFreeSpace() {
    std::string grouped;
    FormatThousands(m_drive.FreeClusters() * dorix::kSectorSize, grouped);
    m_ui->SetStatusPane(grouped + texts::kBytesFree, ids::kPaneDirectory);
}

bool CTembrisSession::ImportDirectory(const std::string& pattern) {
    host::CHostSearch search;
    host::HostEntry entry;
    if (!search.First(pattern, &entry))
        return true;
    // Short names are a function of the directory's whole set of names, so the write-back
    // later finds the same host file under the same short name.
    std::map<std::string, std::string> shortNames = host::MakeShortNames(search.DirectoryNames());
    bool more = true;
    while (more) {
        AppendLogF(0, texts::kReading, entry.name);
        std::string current = host::Utf8ToCp932(entry.name);
        auto it = shortNames.find(entry.name);
        if (it != shortNames.end() && !host::EqualsIgnoreAsciiCase(current, it->second)) {
            current = it->second;
            AppendLogF(0, texts::kRenameTo, host::Cp932ToUtf8(current));
        }
        m_ui->AppendLog(texts::kEllipsis, 0);
        if (m_nUpperCase == 1)
            current = host::UpperAscii(current);

        int result;
        {
            std::unique_lock<std::shared_mutex> lock(m_driveLock);
            if (entry.kind != host::EntryKind::Regular) {
                // Never opened: opening a FIFO or a device could hang the program.
                result = m_drive.NextEntryOffset() >= m_drive.SystemAreaSize() ? dorix::kDirectoryFull
                                                                               : dorix::kCannotOpen;
            } else {
                host::DosDateTime dos = host::ToDosDateTime(entry.mtime);
                result = m_drive.AddFile(entry.path.c_str(), current.c_str(), dos.date, dos.time);
            }
        }
        switch (result) {
        case dorix::kDirectoryFull: m_ui->AppendLog(texts::kDirectoryFull, 1); break;
        case dorix::kNotEnoughDisk: m_ui->AppendLog(texts::kNotEnoughDisk, 1); break;
        case dorix::kCannotOpen: m_ui->AppendLog(texts::kCantOpen, 1); break;
        case dorix::kNoMemory:
            m_ui->AppendLog(texts::kNotEnoughMemory, 1);
            search.Close();
            return false;
        default: m_ui->AppendLog(texts::kDone, 1); break;
        }
        more = search.Next(&entry);
        ShowFreeSpace();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Write-back

void CTembrisSession::WriteBackFiles() {
    m_ui->AppendLog(texts::kSyncing, 1);
    bool overwriteAll = m_nOverwriteConfirm == 0;
    int action = 0;  // the overwrite question remembers its answer within one write-back
    const std::string& dir = m_strSessionDir;
    host::CDirectoryIndex index(dir);
    std::shared_lock<std::shared_mutex> lock(m_driveLock);

    for (int offset = m_drive.DirectoryStart();; offset += dorix::kEntrySize) {
        uint8_t status = m_drive.GetEntryStatus(offset);
        if (status == dorix::kEntryEnd)
            break;
        if (status != dorix::kExportAttribute)
            continue;
        char raw[13];
        m_drive.GetEntryName(offset, raw, 1);
        std::string driveName(raw);
        std::string display = host::Cp932ToUtf8(driveName);
        // A blank extension leaves a trailing dot, which the host name does without.
        std::string bare = driveName;
        if (!bare.empty() && bare.back() == '.')
            bare.pop_back();
        if (!IsSafeDriveName(bare) || dir.empty()) {
            AppendLogF(1, texts::kCantOpenNamed, display);
            continue;
        }
        // The host file a drive name stands for: the same name ignoring case, or the file
        // whose short name it is, as the import gave it.
        std::string targetName = index.Find(bare);
        if (targetName.empty())
            targetName = host::Cp932ToUtf8(bare);

        bool write = true;
        host::TargetState state = host::ProbeTarget(dir, targetName);
        if (state == host::TargetState::CannotProbe || state == host::TargetState::NotRegular) {
            AppendLogF(1, texts::kCantOpenNamed, display);
            continue;
        }
        if (state == host::TargetState::RegularFile && !overwriteAll) {
            std::string path = dir + targetName;
            uint64_t size = 0;
            std::time_t mtime = 0;
            host::StatFile(path, &size, &mtime);
            std::tm local {};
            localtime_r(&mtime, &local);
            std::string grouped;
            FormatThousands(static_cast<int>(static_cast<uint32_t>(size)), grouped);
            std::string info =
                FormatN(texts::kOverwriteInfo, path.c_str(), grouped.c_str(), local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
            lock.unlock();
            bool answered = m_ui->AskOverwrite(info, &action);
            lock.lock();
            if (!answered)
                return;  // cancelled: nothing more is written, and no "done."
            switch (action) {
            case 1: overwriteAll = true; break;
            case 2: {
                std::string typed = display;
                lock.unlock();
                bool ok = m_ui->AskName(texts::kFileNamePrompt, &typed);
                lock.lock();
                if (ok) {
                    display = typed;
                    targetName = typed;
                    // The typed name is a target like the drive's own: a link or a directory
                    // under it is never written through or replaced.
                    host::TargetState renamed = host::ProbeTarget(dir, targetName);
                    if (renamed == host::TargetState::CannotProbe ||
                        renamed == host::TargetState::NotRegular) {
                        AppendLogF(1, texts::kCantOpenNamed, display);
                        continue;
                    }
                } else {
                    write = false;
                }
                break;
            }
            case 3: write = false; break;
            default: break;
            }
        }
        if (!write)
            continue;

        host::CSafeFile file;
        std::string error;
        if (!file.Create(dir, targetName, &error)) {
            AppendLogF(1, texts::kCantOpenNamed, display);
            continue;
        }
        AppendLogF(0, texts::kWriting, display);
        int result = m_drive.ExportFile(offset, file.Fd());
        if (result == dorix::kDriveOk) {
            const uint8_t* e = m_drive.SystemArea() + offset;
            uint16_t time = static_cast<uint16_t>(e[22] | e[23] << 8);
            uint16_t date = static_cast<uint16_t>(e[24] | e[25] << 8);
            std::time_t when;
            if ((time != 0 || date != 0) && host::FromDosDateTime(date, time, &when))
                file.SetTime(when);
            if (file.Commit(&error)) {
                index.Add(targetName);
                m_ui->AppendLog(texts::kDone, 1);
            }
            else
                m_ui->AppendLog(texts::kDiskFull, 1);
        } else {
            file.Abort();
            m_ui->AppendLog(result == dorix::kWriteFailed ? texts::kDiskFull : texts::kIllegalFat, 1);
        }
    }
    m_ui->AppendLog(texts::kSyncDone, 1);
}

// ---------------------------------------------------------------------------------------------
// Listing

void CTembrisSession::OnFileList() {
    // Read under the drive lock: the server may be writing sectors while online.
    std::shared_lock<std::shared_mutex> lock(m_driveLock);
    DriveGeometry geometry {};
    m_drive.GetGeometry(&geometry);
    std::vector<std::string> lines;
    lines.push_back(texts::kListingHeading);
    int count = 0;
    int total = 0;
    for (int offset = geometry.directoryStart;; offset += geometry.bytesPerEntry) {
        uint8_t status = m_drive.GetEntryStatus(offset);
        if (status == dorix::kEntryEnd)
            break;
        if (status == dorix::kEntryEmpty)
            continue;
        DirEntryInfo info {};
        m_drive.GetEntryInfo(offset, &info);
        // The column is 12 bytes of the drive's own name (" %-12s  "); it is padded before the
        // name becomes UTF-8, where a Japanese name takes more bytes but not more columns.
        std::string raw = info.name;
        if (raw.size() < 12)
            raw.append(12 - raw.size(), ' ');
        std::string line = " " + host::Cp932ToUtf8(raw) + "  ";
        line += (info.attribute & 0x01) ? 'P' : '_';
        line += (info.attribute & 0x02) ? 'I' : '_';
        line += (info.attribute & 0x04) ? 'D' : '_';
        line += (info.attribute & 0x08) ? 'O' : '_';
        if (info.attribute & 0x10) {
            line += "     <dir>";
        } else {
            std::string grouped;
            FormatThousands(static_cast<int>(info.size), grouped);
            line += FormatN(" %9s", grouped.c_str());
        }
        line += FormatN(" %04d-%02d-%02d", (info.date >> 9) + 1980, (info.date >> 5) & 15,
                        info.date & 31);
        line += FormatN(" %02d:%02d:%02d", info.time >> 11, (info.time >> 5) & 63,
                        (info.time & 31) * 2);
        lines.push_back(line);
        ++count;
        total += static_cast<int>(info.size);
    }
    std::string grouped;
    FormatThousands(total, grouped);
    lines.push_back(FormatN(texts::kListingCount, count, grouped.c_str()));
    int freeClusters = 0;
    for (int k = dorix::kFirstCluster; k <= geometry.clusterCount + 1; ++k)
        freeClusters += m_drive.GetFatEntry(k) == 0;
    FormatThousands(geometry.bytesPerSector * freeClusters, grouped);
    lines.push_back(FormatN(texts::kListingFree, grouped.c_str()));
    lock.unlock();
    for (const std::string& line : lines)
        m_ui->AppendLog(line, 1);
}
