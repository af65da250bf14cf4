#include "host/win32/Win32FileSystem.h"

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

namespace host {

namespace {

// Not in every SDK's headers: the user's disk quota is used up.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

// Seconds from 1601-01-01 (FILETIME's start) to 1970-01-01, and FILETIME's ticks per second.
constexpr uint64_t kEpochDifference = 11644473600ull;
constexpr uint64_t kTicksPerSecond = 10000000ull;

// A file being written holds a lock on one byte far beyond any data, so that a later session
// tells it from a file left by a process that died (the system drops the lock with the
// process). The byte is outside the data, so nobody's reads or writes ever meet the lock.
constexpr DWORD kHeldOffsetHigh = 0x40000000;

// What the old file's attributes pass to the new one.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Permission bits in the POSIX form, as far as Windows has them: the read-only attribute.
constexpr uint32_t kReadWriteMode = 0666;
constexpr uint32_t kReadOnlyMode = 0444;
constexpr uint32_t kSearchBits = 0111;

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FsError Ok() { return {}; }

FsError LastError() { return Win32Error(::GetLastError()); }

uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

bool IsMissing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

FileKind KindOf(DWORD attributes, bool reparse) {
    if (reparse)
        return FileKind::SymbolicLink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileKind::Directory;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return FileKind::Other;
    return FileKind::Regular;
}

void FillFacts(DWORD attributes, bool reparse, uint64_t size, FILETIME written, FileFacts* facts) {
    facts->kind = KindOf(attributes, reparse);
    facts->size = facts->kind == FileKind::Regular ? size : 0;
    facts->mtime = FileTimeToTime(Join(written.dwHighDateTime, written.dwLowDateTime));
    facts->mode = (attributes & FILE_ATTRIBUTE_READONLY) ? kReadOnlyMode : kReadWriteMode;
    if (facts->kind == FileKind::Directory)
        facts->mode |= kSearchBits;
    facts->attributes = attributes;
}

// The facts of what an open handle names. Anything but a file on a disk (a console, a pipe,
// a device that a name like AUX opened) is Other.
FsError FactsOfHandle(HANDLE h, FileFacts* facts) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        facts->kind = FileKind::Other;
        return Ok();
    }
    if (!::GetFileInformationByHandle(h, &info))
        return LastError();
    FillFacts(info.dwFileAttributes, false, Join(info.nFileSizeHigh, info.nFileSizeLow), info.ftLastWriteTime,
              facts);
    return Ok();
}

// The link itself is a symbolic link (or a junction); other reparse points (a file kept in
// the cloud, a deduplicated file) are the files they stand for.
bool IsNameSurrogate(const std::wstring& path, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return true;
    ::FindClose(search);
    return IsReparseTagNameSurrogate(found.dwReserved0);
}

OVERLAPPED HeldByte() {
    OVERLAPPED at{};
    at.OffsetHigh = kHeldOffsetHigh;
    return at;
}

// Renames in one step; with `replace` an existing `to` is replaced. Made durable before it
// returns.
FsError Move(const std::string& from, const std::string& to, bool replace) {
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return ::MoveFileExW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str(), flags) ? Ok() : LastError();
}

}  // namespace

FsError Win32Error(unsigned long code) {
    FsStatus status;
    switch (code) {
    case ERROR_SUCCESS: return {};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: status = FsStatus::Exists; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY: status = FsStatus::NotFound; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE: status = FsStatus::NoSpace; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: status = FsStatus::Denied; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: status = FsStatus::Busy; break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED: status = FsStatus::NotSupported; break;
    default: status = FsStatus::Failed; break;
    }
    return {status, static_cast<int>(code)};
}

std::time_t FileTimeToTime(uint64_t fileTime) {
    return static_cast<std::time_t>(static_cast<int64_t>(fileTime / kTicksPerSecond) -
                                    static_cast<int64_t>(kEpochDifference));
}

uint64_t TimeToFileTime(std::time_t t) {
    const int64_t seconds = static_cast<int64_t>(t) + static_cast<int64_t>(kEpochDifference);
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * kTicksPerSecond;
}

FsError CWin32FileSystem::ListDirectory(const std::string& dir, std::vector<std::string>* names) {
    names->clear();
    const std::string pattern = JoinPath(dir.empty() ? "." : dir, "*");
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(win32::WidePath(pattern).c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // A directory without a single entry (a drive's empty root has no "." either).
        if (::GetLastError() == ERROR_FILE_NOT_FOUND)
            return Ok();
        return LastError();
    }
    FsError result;
    for (;;) {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names->push_back(win32::Narrow(name));
        if (!::FindNextFileW(search, &found)) {
            if (::GetLastError() != ERROR_NO_MORE_FILES)
                result = LastError();
            break;
        }
    }
    ::FindClose(search);
    if (!result.Ok())
        names->clear();
    return result;
}

FsError CWin32FileSystem::GetFacts(const std::string& path, bool followLinks, FileFacts* facts) {
    *facts = FileFacts();
    const std::wstring wide = win32::WidePath(path.empty() ? "." : path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD code = ::GetLastError();
        return IsMissing(code) ? Ok() : Win32Error(code);
    }
    const bool link = IsNameSurrogate(wide, data.dwFileAttributes);
    if (!link || !followLinks) {
        FillFacts(data.dwFileAttributes, link, Join(data.nFileSizeHigh, data.nFileSizeLow), data.ftLastWriteTime,
                  facts);
        return Ok();
    }
    // What the link points at: opened for its attributes only, which no sharing mode refuses.
    HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return IsMissing(code) ? Ok() : Win32Error(code);  // a dangling link: the target is missing
    }
    FsError result = FactsOfHandle(h, facts);
    ::CloseHandle(h);
    return result;
}

FsError CWin32FileSystem::OpenForReading(const std::string& path, FileHandle* file, uint64_t* size) {
    *file = kNoFile;
    // Others may go on reading and writing the file while it is read, as with any reader.
    HANDLE h = ::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LastError();
    // Only a file on a disk counts: a name such as CON or a pipe opens a device, never read.
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER length{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !::GetFileSizeEx(h, &length) ||
        length.QuadPart < 0) {
        ::CloseHandle(h);
        return Win32Error(ERROR_ACCESS_DENIED);
    }
    *file = reinterpret_cast<FileHandle>(h);
    *size = static_cast<uint64_t>(length.QuadPart);
    return Ok();
}

FsError CWin32FileSystem::Read(FileHandle file, void* data, size_t size, size_t* got) {
    constexpr size_t kLargestRead = 1u << 30;
    DWORD n = 0;
    *got = 0;
    if (!::ReadFile(AsHandle(file), data, static_cast<DWORD>(size < kLargestRead ? size : kLargestRead), &n, nullptr))
        return LastError();
    *got = n;
    return Ok();
}

FsError CWin32FileSystem::CreateExclusive(const std::string& path, FileHandle* file) {
    *file = kNoFile;
    // CREATE_NEW never opens what is there, a link included. Sharing deletion lets the file be
    // renamed to its name while this handle still holds it.
    HANDLE h = ::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LastError();
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return Win32Error(ERROR_ACCESS_DENIED);
    }
    OVERLAPPED held = HeldByte();
    (void)::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &held);
    *file = reinterpret_cast<FileHandle>(h);
    return Ok();
}

FsError CWin32FileSystem::Write(FileHandle file, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        constexpr size_t kLargestWrite = 1u << 30;
        const DWORD ask = static_cast<DWORD>(size < kLargestWrite ? size : kLargestWrite);
        DWORD written = 0;
        if (!::WriteFile(AsHandle(file), p, ask, &written, nullptr))
            return LastError();
        if (written == 0)
            return Win32Error(ERROR_DISK_FULL);
        p += written;
        size -= written;
    }
    return Ok();
}

FsError CWin32FileSystem::SetModificationTime(FileHandle file, std::time_t mtime) {
    const uint64_t ticks = TimeToFileTime(mtime);
    FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return ::SetFileTime(AsHandle(file), nullptr, nullptr, &written) ? Ok() : LastError();
}

FsError CWin32FileSystem::CopyModeAndOwner(const FileFacts& from, FileHandle file) {
    if (from.attributes & FILE_ATTRIBUTE_READONLY)
        return Win32Error(ERROR_ACCESS_DENIED);
    const DWORD kept = from.attributes & kKeptAttributes;
    if (kept == 0)
        return Ok();
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(AsHandle(file), FileBasicInfo, &basic, sizeof basic))
        return LastError();
    basic.FileAttributes = (basic.FileAttributes & ~FILE_ATTRIBUTE_NORMAL) | kept;
    return ::SetFileInformationByHandle(AsHandle(file), FileBasicInfo, &basic, sizeof basic) ? Ok() : LastError();
}

FsError CWin32FileSystem::Sync(FileHandle file) {
    return ::FlushFileBuffers(AsHandle(file)) ? Ok() : LastError();
}

FsError CWin32FileSystem::Close(FileHandle file) {
    return ::CloseHandle(AsHandle(file)) ? Ok() : LastError();
}

FsError CWin32FileSystem::SyncDirectory(const std::string&) { return Ok(); }

FsError CWin32FileSystem::Replace(const std::string& from, const std::string& to) {
    // ReplaceFileW gives the new file the old one's access rights and attributes, as a
    // replaced file keeps its permissions elsewhere.
    if (::ReplaceFileW(win32::WidePath(to).c_str(), win32::WidePath(from).c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
        return Ok();
    // It refuses a replacement that is still open (as the new file is, held until it has its
    // name), the old file may have gone meanwhile, and some file systems lack it: the rename
    // that replaces in one step does it then. Where the old file is still in the way, that
    // fails as well and reports why.
    return Move(from, to, true);
}

FsError CWin32FileSystem::LinkWithoutReplace(const std::string& from, const std::string& to) {
    return Move(from, to, false);
}

FsError CWin32FileSystem::Remove(const std::string& path) {
    return ::DeleteFileW(win32::WidePath(path).c_str()) ? Ok() : LastError();
}

FsError CWin32FileSystem::RemoveIfAbandoned(const std::string& path) {
    // The very file examined is the one that goes: it is deleted through the handle that found
    // it unheld. Its holder shares deletion, so this open never fails for it being held.
    HANDLE h = ::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LastError();
    FileFacts facts;
    FsError result = FactsOfHandle(h, &facts);
    if (result.Ok() && (facts.kind != FileKind::Regular || (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT)))
        result = Win32Error(ERROR_ACCESS_DENIED);
    if (result.Ok()) {
        OVERLAPPED held = HeldByte();
        if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &held)) {
            const DWORD code = ::GetLastError();
            result = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? FsError{FsStatus::Busy, static_cast<int>(code)}
                                                                              : Win32Error(code);
        } else {
            FILE_DISPOSITION_INFO disposition{};
            disposition.DeleteFile = TRUE;
            if (!::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition))
                result = LastError();
            held = HeldByte();
            ::UnlockFileEx(h, 0, 1, 0, &held);
        }
    }
    ::CloseHandle(h);
    return result;
}

std::string CWin32FileSystem::CurrentDirectory() {
    DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return {};
    std::wstring buffer(n, L'\0');
    n = ::GetCurrentDirectoryW(n, &buffer[0]);
    if (n == 0 || n >= buffer.size())
        return {};
    buffer.resize(n);
    return win32::Narrow(buffer);
}

std::string CWin32FileSystem::ErrorText(const FsError& error) {
    return error.Ok() ? std::string() : win32::ErrorText(static_cast<unsigned long>(error.code));
}

IFileSystem& SystemFileSystem() {
    static CWin32FileSystem fs;
    return fs;
}

}  // namespace host
