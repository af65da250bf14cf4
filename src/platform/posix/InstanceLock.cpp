#include "platform/InstanceLock.h"

#include "platform/posix/FileLocks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A lock file holds "PID PROGRAM\n" of its holder.
LockHolder ReadHolder(int fd) {
    LockHolder holder;
    char text[256] = {};
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return holder;
    std::istringstream in(std::string(text, static_cast<size_t>(n)));
    in >> holder.pid;
    std::getline(in >> std::ws, holder.program);
    return holder;
}

std::string ProgramName(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

LockHolder HolderOf(const struct stat& st) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:02:123456 0 EOF"; a waiter's line has "->" after the
    // number and is not a holder.
    std::ifstream locks("/proc/locks");
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream in(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(in >> number >> kind) || kind == "->" || kind != "FLOCK")
            continue;
        if (!(in >> mode >> access >> pid >> file) || file != wanted)
            continue;
        LockHolder holder;
        holder.pid = pid;
        holder.program = pid > 0 ? ProgramName(pid) : std::string();
        return holder;
    }
    return {};
}

}  // namespace

bool TryFlock(int fd) {
    int r;
    do
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

LockHolder FlockHolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? HolderOf(st) : LockHolder();
}

LockHolder FlockHolderOfPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? HolderOf(st) : LockHolder();
}

LockHolder ThisProgram() {
    LockHolder self;
    self.pid = static_cast<long>(::getpid());
    self.program = ProgramName(self.pid);
    return self;
}

CInstanceLock::Result CInstanceLock::TryTake(const std::string& what, LockHolder* holder, std::string* error) {
    Release();
    const std::string path = what + ".lock";
    // The holder removes its lock file when it lets go: a file opened just before that is no
    // longer the lock once it is locked, and the lock is taken again on the name as it is now.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (error)
                *error = path + ": " + std::strerror(errno);
            return Result::Failed;
        }
        if (!TryFlock(fd)) {
            int e = errno;
            if (e == EWOULDBLOCK) {
                if (holder)
                    *holder = ReadHolder(fd);
                ::close(fd);
                return Result::Held;
            }
            ::close(fd);
            if (error)
                *error = path + ": " + std::strerror(e);
            return Result::Failed;
        }
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0 ||
            opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        const LockHolder self = ThisProgram();
        const std::string text = std::to_string(self.pid) + " " + self.program + "\n";
        // Should this fail, the lock holds all the same; only its holder's name is missing.
        if (::ftruncate(fd, 0) == 0)
            (void)!::pwrite(fd, text.data(), text.size(), 0);
        m_handle = fd;
        m_path = path;
        return Result::Taken;
    }
    if (error)
        *error = path + ": it keeps being replaced";
    return Result::Failed;
}

void CInstanceLock::Release() {
    if (m_handle == kNone)
        return;
    // Removed while still held, so that nobody takes a lock on a file that is going.
    ::unlink(m_path.c_str());
    ::close(static_cast<int>(m_handle));
    m_handle = kNone;
    m_path.clear();
}
