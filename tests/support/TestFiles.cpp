#include "support/TestFiles.h"

#ifdef _WIN32
#include "platform/win32/WinApi.h"
#endif

#include <fcntl.h>
#include <sys/stat.h>

namespace testfiles {

bool SetMtime(const std::string& path, std::time_t t) {
#ifdef _WIN32
    // Through a handle, which a directory gives as well as a file.
    HANDLE h = ::CreateFileW(SystemPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // FILETIME counts 100 ns from 1601-01-01.
    const unsigned long long ticks = (static_cast<unsigned long long>(t) + 11644473600ull) * 10000000ull;
    FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const bool ok = ::SetFileTime(h, nullptr, &when, &when) != 0;
    ::CloseHandle(h);
    return ok;
#else
    const timespec times[2] = {{t, 0}, {t, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
#endif
}

std::time_t Mtime(const std::string& path) {
#ifdef _WIN32
    // The system's own call: the C library's _wstat64 of some runtimes gets times after 2038
    // wrong.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data))
        return -1;
    const unsigned long long ticks =
        (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    return static_cast<std::time_t>(static_cast<long long>(ticks / 10000000ull) - 11644473600ll);
#else
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
#endif
}

}  // namespace testfiles
