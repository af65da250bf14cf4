#include "host/HostFileSource.h"

#include "platform/win32/WideText.h"

#include "platform/win32/WinApi.h"

namespace host {

namespace {
HANDLE AsHandle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }
}  // namespace

CHostFileSource::~CHostFileSource() {
    if (m_file != kNone)
        ::CloseHandle(AsHandle(m_file));
}

bool CHostFileSource::Open(uint64_t* size) {
    // Others may go on reading and writing the file while it is imported, as with any reader.
    HANDLE h = ::CreateFileW(win32::WidePath(m_path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // Only a file on a disk counts: a name such as CON or a pipe opens a device, never read.
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER length{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !::GetFileSizeEx(h, &length) ||
        length.QuadPart < 0) {
        ::CloseHandle(h);
        return false;
    }
    m_file = reinterpret_cast<intptr_t>(h);
    *size = static_cast<uint64_t>(length.QuadPart);
    return true;
}

bool CHostFileSource::Read(uint8_t* out, size_t want, size_t* got) {
    *got = 0;
    if (m_file == kNone)
        return false;
    while (*got < want) {
        DWORD n = 0;
        const DWORD ask = static_cast<DWORD>(want - *got);
        if (!::ReadFile(AsHandle(m_file), out + *got, ask, &n, nullptr))
            return false;
        if (n == 0)
            break;
        *got += n;
    }
    return true;
}

}  // namespace host
