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

std::FILE* OpenPrivateStdioFile(const std::string& utf8Path) {
    // The access list counts only for a file that is made here; an existing one keeps its own.
    win32::CPrivateAccess access(false);
    HANDLE h = ::CreateFileW(win32::WidePath(utf8Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             access.Attributes(), CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        errno = code == ERROR_ACCESS_DENIED                                   ? EACCES
                : code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                               : EIO;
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
