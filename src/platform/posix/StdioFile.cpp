/*
 * Opens files through stdio, and opens a trace file for one writer at a time. OpenOwnStdioFile
 * takes an exclusive flock() before it empties the file, so a second program cannot cut off a file
 * that another is still writing.
 */
#include "platform/StdioFile.h"

#include "platform/posix/FileLocks.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* OpenStdioFile(const std::string& utf8Path, const char* mode) {
    return std::fopen(utf8Path.c_str(), mode);
}

std::FILE* OpenOwnStdioFile(const std::string& utf8Path, LockHolder* holder) {
    // Not emptied at open: the file may be another program's trace that it is writing now.
    int fd = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    if (!TryFlock(fd)) {
        int e = errno;
        if (e == EWOULDBLOCK) {
            if (holder)
                *holder = FlockHolder(fd);
            // A lock held elsewhere is reported as EBUSY, after the holder has been read from the
            // kernel's lock list.
            e = EBUSY;
        }
        ::close(fd);
        // errno is set again after close(), since close() may change it.
        errno = e;
        return nullptr;
    }
    struct stat st {};
    // Only a regular file is emptied; a device or pipe at this path is written as it is.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
}

bool TruncateStdioFile(std::FILE* file, uint64_t size) {
    return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0;
}
