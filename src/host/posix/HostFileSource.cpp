/*
 * Reads a host file for import on POSIX: Open accepts only a regular file and keeps its descriptor
 * and size, Read fills a buffer, and the destructor closes whatever Open kept.
 */
#include "host/HostFileSource.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

CHostFileSource::~CHostFileSource() {
    if (m_file != kNone)
        ::close(static_cast<int>(m_file));
}

bool CHostFileSource::Open(uint64_t* size) {
    // Non-blocking open: a FIFO or device must never hang the import; only regular files count.
    int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_file = fd;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool CHostFileSource::Read(uint8_t* out, size_t want, size_t* got) {
    *got = 0;
    if (m_file == kNone)
        return false;
    // One read may return fewer bytes than asked, so it repeats until want is met or the file
    // ends.
    while (*got < want) {
        ssize_t n = ::read(static_cast<int>(m_file), out + *got, want - *got);
        // A read cut short by a signal is retried, not reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // End of file: true is returned with *got below want.
        if (n == 0)
            break;
        *got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace host
