// The image layer's system services on Windows. Names cross to the system as UTF-16; files are
// opened in binary and shared for reading, writing and deletion, so that a state's files can be
// replaced and removed while a handle to them is still open, as on POSIX systems.
#include "image/ImageIo.h"

#include "host/FileSystem.h"
#include "platform/win32/PrivateAccess.h"
#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace image::io {

namespace {

// Not in every SDK's headers: the user's disk quota is used up.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// The lock is one byte far beyond any data, so that reads and writes through other handles
// (another program listing a served image) never meet it. Windows drops it with the process.
constexpr DWORD kLockOffsetHigh = 0x40000000;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Seconds from 1601-01-01 (FILETIME's start) to 1970-01-01, and FILETIME's ticks per second.
constexpr int64_t kEpochDifference = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;

constexpr const char kStateFolder[] = "tembrisw32";

IoStatus FromCode(DWORD code) {
    IoStatus status;
    switch (code) {
    case ERROR_SUCCESS: return status;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: status.error = IoError::NotFound; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: status.error = IoError::Exists; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded: status.error = IoError::NoSpace; break;
    case ERROR_LOCK_VIOLATION: status.error = IoError::Busy; break;
    default: status.error = IoError::Other; break;
    }
    status.text = win32::ErrorText(code);
    return status;
}

IoStatus LastError() { return FromCode(::GetLastError()); }

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::wstring Wide(const std::string& path) { return win32::WidePath(path); }

OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// Windows' own limit for one transfer; a longer one goes in pieces.
constexpr size_t kLargestTransfer = 1u << 30;

DWORD Piece(size_t size) { return static_cast<DWORD>(std::min(size, kLargestTransfer)); }

// The value of an environment variable in UTF-8 ("" when unset).
std::string Environment(const wchar_t* name) {
    DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return {};
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(name, &value[0], n);
    if (n == 0 || n >= value.size())
        return {};
    value.resize(n);
    return win32::Narrow(value);
}

// "C:\..." or "\\server\share\...": a path that names the same place from any directory.
bool IsAbsolute(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && host::IsPathSeparator(path[2]))
        return true;
    return path.size() >= 2 && host::IsPathSeparator(path[0]) && host::IsPathSeparator(path[1]);
}

}  // namespace

IoStatus CFile::Open(const std::string& path, Mode mode) {
    Close();
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case Mode::ReadOnly: access = GENERIC_READ; break;
    case Mode::ReadWrite: break;
    case Mode::CreatePrivate:
    case Mode::CreateShared: disposition = CREATE_NEW; break;
    }
    // A shared file takes the rights of its directory, as any new file does.
    std::optional<win32::CPrivateAccess> privateAccess;
    if (mode == Mode::CreatePrivate)
        privateAccess.emplace(false);
    SECURITY_ATTRIBUTES* security = privateAccess ? privateAccess->Attributes() : nullptr;
    HANDLE h = ::CreateFileW(Wide(path).c_str(), access, kShareAll, security, disposition, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LastError();
    // Only a file on a disk is an image: a name such as AUX or a pipe opens something else.
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        IoStatus status;
        status.error = IoError::Other;
        status.text = "not a regular file";
        return status;
    }
    m_handle = reinterpret_cast<intptr_t>(h);
    return {};
}

void CFile::Close() {
    if (m_handle != -1)
        ::CloseHandle(AsHandle(m_handle));
    m_handle = -1;
}

IoStatus CFile::ReadAt(uint64_t offset, void* data, size_t size) const {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        OVERLAPPED at = At(offset);
        DWORD n = 0;
        if (!::ReadFile(AsHandle(m_handle), p, Piece(size), &n, &at) && ::GetLastError() != ERROR_HANDLE_EOF)
            return LastError();
        if (n == 0) {
            IoStatus status;
            status.error = IoError::Other;
            status.text = "the file ended early";
            return status;
        }
        p += n;
        offset += n;
        size -= n;
    }
    return {};
}

IoStatus CFile::WriteAt(uint64_t offset, const void* data, size_t size) const {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        OVERLAPPED at = At(offset);
        DWORD n = 0;
        if (!::WriteFile(AsHandle(m_handle), p, Piece(size), &n, &at))
            return LastError();
        if (n == 0)
            return FromCode(ERROR_DISK_FULL);
        p += n;
        offset += n;
        size -= n;
    }
    return {};
}

IoStatus CFile::SetSize(uint64_t size) const {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(AsHandle(m_handle), FileEndOfFileInfo, &end, sizeof end) ? IoStatus{}
                                                                                                : LastError();
}

IoStatus CFile::Size(uint64_t* size) const {
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(AsHandle(m_handle), &length))
        return LastError();
    *size = static_cast<uint64_t>(length.QuadPart);
    return {};
}

IoStatus CFile::SyncData() const {
    return ::FlushFileBuffers(AsHandle(m_handle)) ? IoStatus{} : LastError();
}

IoStatus CFile::TryLock() const {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (::LockFileEx(AsHandle(m_handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return {};
    const DWORD code = ::GetLastError();
    return FromCode(code == ERROR_IO_PENDING ? ERROR_LOCK_VIOLATION : code);
}

IoStatus MakeDirectory(const std::string& path) {
    // Only the user enters it, and what is made in it is the user's alone too.
    win32::CPrivateAccess privateAccess(true);
    return ::CreateDirectoryW(Wide(path).c_str(), privateAccess.Attributes()) ? IoStatus{} : LastError();
}

IoStatus MakeDirectories(const std::string& path) {
    if (IsDirectory(path))
        return {};
    const size_t end = host::DirectoryPartEnd(path);
    // Down to a root ("C:\", "\\server\share\"), which is never made.
    if (end != std::string::npos && end > 0 && path[end - 1] != ':' && !host::IsPathSeparator(path[end - 1])) {
        IoStatus parent = MakeDirectories(path.substr(0, end));
        if (!parent.Ok())
            return parent;
    }
    IoStatus made = MakeDirectory(path);
    if (made.error == IoError::Exists || made.error == IoError::Other) {
        if (IsDirectory(path))
            return {};
    }
    if (made.error == IoError::Exists)
        made = FromCode(ERROR_DIRECTORY);
    if (!made.Ok())
        made.text = path + ": " + made.text;
    return made;
}

IoStatus RemoveFile(const std::string& path) {
    return ::DeleteFileW(Wide(path).c_str()) ? IoStatus{} : LastError();
}

IoStatus RemoveDirectory(const std::string& path) {
    return ::RemoveDirectoryW(Wide(path).c_str()) ? IoStatus{} : LastError();
}

IoStatus Rename(const std::string& from, const std::string& to) {
    return ::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? IoStatus{}
               : LastError();
}

IoStatus SyncDirectory(const std::string&) {
    // A rename was written through already (MOVEFILE_WRITE_THROUGH); Windows has no directory
    // sync of its own.
    return {};
}

IoStatus ListDirectory(const std::string& path, std::vector<std::string>* names) {
    names->clear();
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(Wide(host::JoinPath(path, "*")).c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? IoStatus{} : LastError();
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names->push_back(win32::Narrow(name));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names->begin(), names->end());
    return {};
}

bool IsDirectory(const std::string& path) {
    // As lstat: a link to a directory is no directory here.
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool Exists(const std::string& path) { return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

int64_t AgeSeconds(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                               data.ftLastWriteTime.dwLowDateTime);
    const int64_t changed = ticks / kTicksPerSecond - kEpochDifference;
    return static_cast<int64_t>(std::time(nullptr)) - changed;
}

std::string DefaultStateRoot() {
    // XDG_STATE_HOME still counts when it names a place (tests point it at a directory of
    // their own); otherwise the user's local application data, which is not roamed.
    std::string base = Environment(L"XDG_STATE_HOME");
    if (!IsAbsolute(base))
        base = Environment(L"LOCALAPPDATA");
    if (!IsAbsolute(base)) {
        const std::string profile = Environment(L"USERPROFILE");
        if (!IsAbsolute(profile))
            return {};
        base = host::JoinPath(host::JoinPath(profile, "AppData"), "Local");
    }
    while (base.size() > 3 && host::IsPathSeparator(base.back()))
        base.pop_back();
    return host::JoinPath(base, kStateFolder);
}

int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

bool ProcessRunning(int pid) {
    if (pid <= 0)
        return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;  // there, but another user's
    DWORD code = 0;
    bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

}  // namespace image::io
