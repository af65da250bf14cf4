#include "host/SafeWrite.h"

#include "host/HostDir.h"
#include "host/HostNames.h"

#include <cstring>
#include <random>

namespace host {

namespace {

constexpr char kTempPrefix[] = ".tembris-";
constexpr char kTempSuffix[] = ".tmp";
constexpr size_t kTempRandomChars = 12;
constexpr char kTempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Data is handed to the system in pieces of this size rather than block by block.
constexpr size_t kWriteBufferSize = 64 * 1024;

// A name in dir, the current directory when dir is empty.
std::string PathIn(const std::string& dir, const std::string& name) {
    return JoinPath(dir.empty() ? "." : dir, name);
}

// A hidden name that cannot be mistaken for a file of the session and does
// not grow with the target name, so it always fits the directory's limit.
std::string TempName() {
    thread_local std::mt19937_64 rng{(static_cast<uint64_t>(std::random_device{}()) << 32) ^
                                     static_cast<uint64_t>(std::random_device{}())};
    std::uniform_int_distribution<size_t> pick(0, sizeof kTempChars - 2);
    std::string name = kTempPrefix;
    for (size_t i = 0; i < kTempRandomChars; ++i)
        name.push_back(kTempChars[pick(rng)]);
    return name + kTempSuffix;
}

} // namespace

bool IsPlainHostName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return false;
#ifdef _WIN32
    return !IsNameWindowsReserves(name);
#else
    return true;
#endif
}

bool IsNameWindowsReserves(const std::string& name) {
    for (unsigned char c : name) {
        if (c < 0x20 || std::strchr("<>:\"|?*\\", c) != nullptr)
            return true;
    }
    // The device is chosen by the part before the first dot, blanks at its end left out.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (base == device)
            return true;
    }
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

bool IsOwnTemporaryName(const std::string& name) {
    const size_t prefix = sizeof kTempPrefix - 1;
    const size_t suffix = sizeof kTempSuffix - 1;
    if (name.size() != prefix + kTempRandomChars + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
        name.compare(prefix + kTempRandomChars, suffix, kTempSuffix) != 0)
        return false;
    for (size_t i = prefix; i < prefix + kTempRandomChars; ++i) {
        if (std::strchr(kTempChars, name[i]) == nullptr || name[i] == '\0')
            return false;
    }
    return true;
}

int RemoveStaleTemporaryFiles(const std::string& dir) {
    IFileSystem& fs = FileSystem();
    std::vector<std::string> names;
    if (!fs.ListDirectory(dir, &names).Ok())
        return 0;
    int removed = 0;
    for (const std::string& name : names) {
        if (IsOwnTemporaryName(name) && fs.RemoveIfAbandoned(PathIn(dir, name)).Ok())
            ++removed;
    }
    return removed;
}

CSafeFile::CSafeFile(IFileSystem& fs) : m_fs(fs) {}

CSafeFile::~CSafeFile() {
    Abort();
}

bool CSafeFile::Fail(const FsError& error, const std::string& what, std::string* text) {
    m_status = error.Ok() ? FsStatus::Failed : error.status;
    m_reason = error.Ok() || error.code == 0 ? what : m_fs.ErrorText(error);
    *text = what + (error.Ok() ? std::string() : ": " + m_fs.ErrorText(error));
    Abort();
    return false;
}

bool CSafeFile::Create(const std::string& dir, const std::string& utf8Name, std::string* error) {
    Abort();
    m_status = FsStatus::Ok;
    m_reason.clear();
    if (!IsPlainHostName(utf8Name))
        return Fail({FsStatus::Denied, 0}, "not a plain file name: \"" + utf8Name + "\"", error);
    m_dir = dir.empty() ? "." : dir;
    m_targetPath = PathIn(dir, utf8Name);
    FileFacts target;
    FsError probed = m_fs.GetFacts(m_targetPath, false, &target);
    if (!probed.Ok())
        return Fail(probed, "cannot examine " + m_targetPath, error);
    m_replacing = target.kind == FileKind::Regular;

    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tempPath = PathIn(dir, TempName());
        FsError made = m_fs.CreateExclusive(tempPath, &m_file);
        if (made.status == FsStatus::Exists)
            continue;
        if (!made.Ok())
            return Fail(made, "cannot create a file in " + m_dir, error);
        m_tempPath = tempPath;
        break;
    }
    if (m_file == kNoFile)
        return Fail({FsStatus::Failed, 0}, "cannot find a free temporary file name in " + m_dir, error);
    // The old file's permissions come first, before any data: a private file's new content is
    // never readable by others, not even for a moment.
    if (m_replacing) {
        FsError copied = m_fs.CopyModeAndOwner(target, m_file);
        if (!copied.Ok())
            return Fail(copied, "cannot give " + m_targetPath + " its permissions", error);
    }
    return true;
}

bool CSafeFile::FlushBuffer(std::string* error) {
    if (m_buffer.empty())
        return true;
    FsError written = m_fs.Write(m_file, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    if (!written.Ok())
        return Fail(written, "cannot write " + m_targetPath, error);
    return true;
}

bool CSafeFile::Write(const void* data, size_t size, std::string* error) {
    if (m_file == kNoFile)
        return Fail({FsStatus::Failed, 0}, "no file is open", error);
    const char* p = static_cast<const char*>(data);
    if (m_buffer.size() + size > kWriteBufferSize && !FlushBuffer(error))
        return false;
    if (size >= kWriteBufferSize) {
        FsError written = m_fs.Write(m_file, p, size);
        if (!written.Ok())
            return Fail(written, "cannot write " + m_targetPath, error);
        return true;
    }
    m_buffer.insert(m_buffer.end(), p, p + size);
    return true;
}

void CSafeFile::SetTime(std::time_t mtime) {
    m_mtime = mtime;
    m_haveTime = true;
}

bool CSafeFile::Commit(std::string* error, NameSync names) {
    if (m_file == kNoFile)
        return Fail({FsStatus::Failed, 0}, "no file is open", error);
    if (!FlushBuffer(error))
        return false;
    if (m_haveTime) {
        FsError timed = m_fs.SetModificationTime(m_file, m_mtime);
        if (!timed.Ok())
            return Fail(timed, "cannot set the time of " + m_targetPath, error);
    }
    // The data is on the disk before the name points at it: a crash right after leaves either
    // the old state or the whole new file, never an empty or partial one.
    FsError synced = m_fs.Sync(m_file);
    if (!synced.Ok())
        return Fail(synced, "cannot write " + m_targetPath, error);
    // A new name is taken only while it is still free: a file that appeared there since the
    // target was examined is somebody else's, and is never replaced unasked.
    FsError named = m_replacing ? m_fs.Replace(m_tempPath, m_targetPath)
                                : m_fs.LinkWithoutReplace(m_tempPath, m_targetPath);
    if (!named.Ok())
        return Fail(named, (m_replacing ? "cannot replace " : "cannot create ") + m_targetPath, error);
    m_tempPath.clear();
    // The file is held until it has its name, so that no other session takes it for stale.
    // Its data is already on the disk: what close reports changes nothing.
    (void)m_fs.Close(m_file);
    m_file = kNoFile;
    // Make the new name itself durable; the file is in place either way.
    if (names == NameSync::Now)
        (void)m_fs.SyncDirectory(m_dir);
    m_haveTime = false;
    return true;
}

void CSafeFile::Abort() {
    m_buffer.clear();
    if (m_file != kNoFile) {
        (void)m_fs.Close(m_file);
        m_file = kNoFile;
    }
    if (!m_tempPath.empty()) {
        (void)m_fs.Remove(m_tempPath);
        m_tempPath.clear();
    }
    m_haveTime = false;
}

bool CanWriteInto(const std::string& dir, const std::string& utf8Name, std::string* reason) {
    CSafeFile probe;
    std::string error;
    if (probe.Create(dir, utf8Name, &error)) {
        probe.Abort();
        return true;
    }
    *reason = probe.LastReason();
    return false;
}

void SyncNames(const std::string& dir) {
    (void)FileSystem().SyncDirectory(dir.empty() ? "." : dir);
}

TargetState ProbeTarget(const std::string& dir, const std::string& utf8Name) {
    if (!IsPlainHostName(utf8Name)) {
        return TargetState::CannotProbe;
    }
    if (!IsDirectory(dir.empty() ? "." : dir))
        return TargetState::CannotProbe;
    FileFacts facts;
    if (!FileSystem().GetFacts(PathIn(dir, utf8Name), false, &facts).Ok())
        return TargetState::CannotProbe;
    switch (facts.kind) {
    case FileKind::Missing: return TargetState::Missing;
    case FileKind::Regular: return TargetState::RegularFile;
    default: return TargetState::NotRegular;
    }
}

std::string FindExistingTarget(const std::string& dir, const std::string& cp932DriveName) {
    CDirectoryIndex index(dir);
    return index.Find(cp932DriveName);
}

CDirectoryIndex::CDirectoryIndex(const std::string& dir) {
    std::vector<std::string> names;
    if (ListDirectoryNames(dir, &names)) {
        for (const std::string& name : names)
            Add(name);
    }
}

void CDirectoryIndex::Add(const std::string& utf8Name) {
    for (const std::string& name : m_names)
        if (name == utf8Name)
            return;
    std::string cp932;
    bool exact = Utf8ToCp932Exact(utf8Name, &cp932);
    m_names.push_back(utf8Name);
    m_cp932.push_back(cp932);
    m_exact.push_back(exact);
    // A valid 8.3 name is its own short name and leaves the others' as they are (the names a
    // write-back adds are of this kind); any other name may move them, so they are made anew.
    if (m_shortNamesValid && exact && IsValid83(cp932)) {
        bool clash = false;
        for (const auto& entry : m_shortNames)
            clash = clash || EqualsIgnoreAsciiCase(entry.second, cp932);
        if (!clash) {
            m_shortNames[utf8Name] = cp932;
            return;
        }
    }
    m_shortNamesValid = false;
}

std::string CDirectoryIndex::Find(const std::string& cp932DriveName) {
    if (cp932DriveName.empty())
        return "";
    // Only an exact CP932 form can match by long name: a name that lost
    // characters in conversion is reachable through its short name alone.
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_exact[i] && m_cp932[i] == cp932DriveName)
            return m_names[i]; // the very same name wins over names differing in case
    }
    // Short names are unique ignoring case, so at most one matches; a name
    // that is its own short name is found here as well.
    if (!m_shortNamesValid) {
        m_shortNames = MakeShortNames(m_names);
        m_shortNamesValid = true;
    }
    for (const auto& [name, shortName] : m_shortNames) {
        if (EqualsIgnoreAsciiCase(shortName, cp932DriveName))
            return name;
    }
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_exact[i] && EqualsIgnoreAsciiCase(m_cp932[i], cp932DriveName))
            return m_names[i];
    }
    return "";
}

bool StatFile(const std::string& path, uint64_t* size, std::time_t* mtime) {
    FileFacts facts;
    if (!FileSystem().GetFacts(path, true, &facts).Ok() || facts.kind != FileKind::Regular)
        return false;
    *size = facts.size;
    *mtime = facts.mtime;
    return true;
}

} // namespace host
