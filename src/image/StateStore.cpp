#include "image/StateStore.h"

#include "common/Hex.h"
#include "image/ImageFile.h"
#include "image/ImageFormat.h"

#include <cstdlib>
#include <vector>

namespace image {

namespace {

constexpr char kRecordHeading[] = "tembrisw32 session state 1";
// Every state's directory name begins so; whatever else the directory holds (the program's
// other files) is none of the store's business.
constexpr char kStatePrefix[] = "session-";
constexpr char kNewSuffix[] = ".new";
constexpr int64_t kMakingGraceSeconds = 60;

// Values are kept on one line each: '%', control bytes and DEL are written as %XX.
std::string Escape(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (c == '%' || c < 0x20 || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && HexDigit(value[i + 1]) >= 0 &&
            HexDigit(value[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(value[i + 1]) * 16 + HexDigit(value[i + 2]));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

int ToInt(const std::string& text, int fallback) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0')
        return fallback;
    return static_cast<int>(v);
}

bool ReadWholeFile(const std::string& path, std::string* text, std::string* error) {
    io::CFile file;
    io::IoStatus status = file.Open(path, io::CFile::Mode::ReadOnly);
    uint64_t size = 0;
    if (status.Ok())
        status = file.Size(&size);
    if (status.Ok() && size > (1u << 20))
        status = {io::IoError::Other, "too large"};
    if (status.Ok()) {
        text->assign(static_cast<size_t>(size), '\0');
        if (size > 0)
            status = file.ReadAt(0, &(*text)[0], text->size());
    }
    if (!status.Ok()) {
        *error = path + ": " + status.text;
        return false;
    }
    return true;
}

// Digits of the local time, for names that sort in time order.
std::string TimeStamp() {
    std::string digits;
    for (char c : io::NowText()) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c == ' ')
            digits += '-';
    }
    return digits;
}

// True when a state directory's lock can be taken now (nobody holds it). The lock is let go
// again at once.
bool NobodyHolds(const std::string& dir, bool* hasLock) {
    io::CFile lock;
    *hasLock = lock.Open(host::JoinPath(dir, kLockName), io::CFile::Mode::ReadWrite).Ok();
    return !*hasLock || lock.TryLock().Ok();
}

bool IsStateName(const std::string& name) { return name.rfind(kStatePrefix, 0) == 0; }

// Whether the program that made a state may still be at work on it: the state's name carries
// its process number ("session-DATE-TIME-PID", perhaps with "-N" after it).
bool MakerMayRun(const std::string& name) {
    size_t pidStart = 0;
    for (int dash = 0; dash < 3; ++dash) {
        pidStart = name.find('-', pidStart);
        if (pidStart == std::string::npos)
            return true;
        ++pidStart;
    }
    int pid = std::atoi(name.c_str() + pidStart);
    return pid <= 0 || io::ProcessRunning(pid);
}

void RemoveStateFiles(const std::string& dir) {
    for (const char* name : {kRecordName, kImageName}) {
        io::RemoveFile(host::JoinPath(dir, std::string(name) + kNewSuffix));
        io::RemoveFile(host::JoinPath(dir, name));
    }
}

}  // namespace

std::string EncodeRecord(const SessionRecord& r) {
    std::string text = std::string(kRecordHeading) + "\n";
    auto line = [&text](const char* name, const std::string& value) {
        text += std::string(name) + "=" + Escape(value) + "\n";
    };
    line("directory", r.directory);
    line("overwrite-confirm", std::to_string(r.overwriteConfirm));
    line("upper-case", std::to_string(r.upperCase));
    line("device", r.device);
    line("program", r.program);
    line("started", r.started);
    line("pid", std::to_string(r.pid));
    return text;
}

bool DecodeRecord(const std::string& text, SessionRecord* r) {
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            if (line != kRecordHeading)
                return false;
            first = false;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        std::string value = Unescape(line.substr(eq + 1));
        if (name == "directory")
            r->directory = value;
        else if (name == "overwrite-confirm")
            r->overwriteConfirm = ToInt(value, r->overwriteConfirm);
        else if (name == "upper-case")
            r->upperCase = ToInt(value, r->upperCase);
        else if (name == "device")
            r->device = value;
        else if (name == "program")
            r->program = value;
        else if (name == "started")
            r->started = value;
        else if (name == "pid")
            r->pid = ToInt(value, 0);
    }
    return !first;
}

CState::~CState() { Release(); }

bool CState::Create(const std::string& root, const CVirtualDrive& drive, const SessionRecord& record,
                    std::string* error) {
    Release();
    std::string base = host::JoinPath(root, kStatePrefix + TimeStamp() + "-" + std::to_string(io::ProcessId()));
    std::string dir = base;
    io::IoStatus made = io::MakeDirectory(dir);
    for (int n = 2; made.error == io::IoError::Exists && n < 100; ++n) {
        dir = base + "-" + std::to_string(n);
        made = io::MakeDirectory(dir);
    }
    if (!made.Ok()) {
        *error = dir + ": " + made.text;
        return false;
    }
    m_dir = dir;
    io::IoStatus status = m_lock.Open(host::JoinPath(dir, kLockName), io::CFile::Mode::CreatePrivate);
    if (status.Ok())
        status = m_lock.TryLock();
    bool ok = status.Ok();
    if (!ok)
        *error = host::JoinPath(dir, kLockName) + ": " + status.text;
    // The record goes last: a state without one holds nothing of a session yet.
    ok = ok && WriteImage(drive, error) && WriteRecord(record, error);
    if (!ok) {
        Remove();
        return false;
    }
    return true;
}

bool CState::Acquire(const std::string& directory, bool* busy, std::string* error) {
    Release();
    *busy = false;
    io::IoStatus status = m_lock.Open(host::JoinPath(directory, kLockName), io::CFile::Mode::ReadWrite);
    if (status.Ok())
        status = m_lock.TryLock();
    if (!status.Ok()) {
        *busy = status.error == io::IoError::Busy;
        *error = directory + ": " + status.text;
        m_lock.Close();
        return false;
    }
    if (!io::Exists(host::JoinPath(directory, kRecordName))) {
        *error = directory + ": no session recorded";
        m_lock.Close();
        return false;
    }
    m_dir = directory;
    return true;
}

bool CState::Load(CVirtualDrive& drive, SessionRecord* record, std::string* error) const {
    return ReadState(m_dir, drive, record, error);
}

bool ReadState(const std::string& directory, CVirtualDrive& drive, SessionRecord* record, std::string* error) {
    std::string text;
    if (!ReadWholeFile(host::JoinPath(directory, kRecordName), &text, error))
        return false;
    if (!DecodeRecord(text, record)) {
        *error = host::JoinPath(directory, kRecordName) + ": not a session record";
        return false;
    }
    OpenedImage opened;
    if (!OpenImageFile(host::JoinPath(directory, kImageName), ImageAccess::Read, &opened, error))
        return false;
    return ReadImageFile(opened, drive, error);
}

bool CState::WriteFileAtomically(const std::string& name, const uint8_t* data, size_t size,
                                 std::shared_ptr<io::CFile>* keep, std::string* error) {
    std::string target = host::JoinPath(m_dir, name);
    std::string temporary = target + kNewSuffix;
    io::RemoveFile(temporary);
    auto file = std::make_shared<io::CFile>();
    io::IoStatus status = file->Open(temporary, io::CFile::Mode::CreatePrivate);
    if (status.Ok())
        status = file->WriteAt(0, data, size);
    if (status.Ok())
        status = file->SyncData();
    if (status.Ok())
        status = io::Rename(temporary, target);
    if (status.Ok())
        status = io::SyncDirectory(m_dir);
    if (!status.Ok()) {
        io::RemoveFile(temporary);
        *error = target + ": " + status.text;
        return false;
    }
    if (keep)
        *keep = std::move(file);
    return true;
}

bool CState::WriteImage(const CVirtualDrive& drive, std::string* error) {
    std::vector<uint8_t> bytes = EncodeImage(drive);
    // Where an open file blocks its replacement, the state lets go of the old image first (the
    // journal has let go of its own); should the new one not take its place, the old one,
    // still under its name, is taken up again.
    if (io::kOpenFilesBlockReplace)
        m_image.reset();
    std::shared_ptr<io::CFile> file;
    if (!WriteFileAtomically(kImageName, bytes.data(), bytes.size(), &file, error)) {
        if (io::kOpenFilesBlockReplace) {
            auto old = std::make_shared<io::CFile>();
            if (old->Open(ImagePath(), io::CFile::Mode::ReadWrite).Ok())
                m_image = std::move(old);
        }
        return false;
    }
    m_image = std::move(file);
    return true;
}

bool CState::WriteRecord(const SessionRecord& record, std::string* error) {
    std::string text = EncodeRecord(record);
    return WriteFileAtomically(kRecordName, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                               nullptr, error);
}

void CState::Remove() {
    if (m_dir.empty())
        return;
    // The record first: from then on the directory holds no session, whatever else is left.
    RemoveStateFiles(m_dir);
    m_image.reset();
    io::RemoveFile(host::JoinPath(m_dir, kLockName));
    m_lock.Close();
    io::RemoveDirectory(m_dir);
    io::SyncDirectory(m_dir.substr(0, host::DirectoryPartEnd(m_dir)));
    m_dir.clear();
}

void CState::Release() {
    m_image.reset();
    m_lock.Close();
    m_dir.clear();
}

bool PrepareStateRoot(const std::string& root, std::string* error) {
    if (root.empty()) {
        *error = "no home directory";
        return false;
    }
    io::IoStatus status = io::MakeDirectories(root);
    if (!status.Ok()) {
        *error = status.text;
        return false;
    }
    // Permissions alone do not tell (a read-only file system, a full disk): make a file.
    std::string probe = host::JoinPath(root, ".probe-" + std::to_string(io::ProcessId()));
    io::RemoveFile(probe);
    io::CFile file;
    status = file.Open(probe, io::CFile::Mode::CreatePrivate);
    if (status.Ok()) {
        char byte = 0;
        status = file.WriteAt(0, &byte, 1);
    }
    file.Close();
    io::RemoveFile(probe);
    if (!status.Ok()) {
        *error = status.text;
        return false;
    }
    return true;
}

namespace {

// The states under `root` with a session recorded, held by a running program or not.
std::vector<std::string> RecordedStates(const std::string& root, bool held) {
    std::vector<std::string> names, states;
    if (root.empty() || !io::ListDirectory(root, &names).Ok())
        return states;
    for (const std::string& name : names) {
        std::string dir = host::JoinPath(root, name);
        if (!IsStateName(name) || !io::IsDirectory(dir))
            continue;
        bool hasLock = false;
        if (NobodyHolds(dir, &hasLock) != held && hasLock && io::Exists(host::JoinPath(dir, kRecordName)))
            states.push_back(dir);
    }
    return states;
}

}  // namespace

std::vector<std::string> FreeStates(const std::string& root) { return RecordedStates(root, false); }

std::vector<std::string> HeldStates(const std::string& root) { return RecordedStates(root, true); }

void RemoveUnfinishedMakings(const std::string& root) {
    std::vector<std::string> names;
    if (root.empty() || !io::ListDirectory(root, &names).Ok())
        return;
    for (const std::string& name : names) {
        std::string dir = host::JoinPath(root, name);
        // A state being made holds its lock at once, but the moment before it does is left
        // alone: while its maker runs, for a minute.
        if (!IsStateName(name) || !io::IsDirectory(dir) || io::Exists(host::JoinPath(dir, kRecordName)) ||
            (io::AgeSeconds(dir) < kMakingGraceSeconds && MakerMayRun(name)))
            continue;
        bool hasLock = false;
        if (!NobodyHolds(dir, &hasLock))
            continue;
        RemoveStateFiles(dir);
        io::RemoveFile(host::JoinPath(dir, kLockName));
        io::RemoveDirectory(dir);  // fails, and keeps the directory, when anything else is in it
    }
}

}  // namespace image
