#include "platform/StdioFile.h"

#include "platform/win32/PrivateAccess.h"
#include "platform/win32/WideText.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>

std::FILE* OpenStdioFile(const std::string& utf8Path, const char* mode) {
    const std::string narrowMode = mode;
    return ::_wfopen(win32::Widen(utf8Path).c_str(), std::wstring(narrowMode.begin(), narrowMode.end()).c_str());
}

std::FILE* OpenOwnStdioFile(const std::string& utf8Path, LockHolder* holder) {
    // The access list counts only for a file that is made here; an existing one keeps its own.
    // Others may read the file while it is ours, never write it: a second writer is refused by
    // the system before it can empty it.
    win32::CPrivateAccess access(false);
    HANDLE h = ::CreateFileW(win32::WidePath(utf8Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             access.Attributes(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_SHARING_VIOLATION && holder)
            *holder = LockHolder();
        errno = code == ERROR_SHARING_VIOLATION                               ? EBUSY
                : code == ERROR_ACCESS_DENIED                                 ? EACCES
                : code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                               : EIO;
        return nullptr;
    }
    if (::GetFileType(h) == FILE_TYPE_DISK && !::SetEndOfFile(h)) {
        ::CloseHandle(h);
        errno = EIO;
        return nullptr;
    }
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file)
        ::_close(fd);
    return file;
}

bool TruncateStdioFile(std::FILE* file, uint64_t size) {
    return ::_chsize_s(::_fileno(file), static_cast<long long>(size)) == 0;
}
