// The image layer's system services on POSIX systems.
#include "image/ImageIo.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace image::io {

namespace {

// Maps an errno value to the portable error kind, with the system's message as the text; 0 gives
// success with no text. A used-up quota counts as no space, and EWOULDBLOCK is what a non-blocking
// flock reports while the lock is held elsewhere.
IoStatus FromErrno(int code) {
    IoStatus status;
    switch (code) {
    case 0: return status;
    case ENOENT: status.error = IoError::NotFound; break;
    case EEXIST: status.error = IoError::Exists; break;
    case ENOSPC:
    case EDQUOT: status.error = IoError::NoSpace; break;
    case EWOULDBLOCK: status.error = IoError::Busy; break;
    default: status.error = IoError::Other; break;
    }
    status.text = std::strerror(code);
    return status;
}

IoStatus LastError() { return FromErrno(errno); }

// The handle keeps the descriptor as an integer, and Close sets it to -1.
int Fd(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

// Any open file is closed first, so a failed open leaves the object closed.
IoStatus CFile::Open(const std::string& path, Mode mode) {
    Close();
    int flags = O_CLOEXEC;
    mode_t permissions = 0;
    switch (mode) {
    case Mode::ReadOnly: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    // The creating modes use O_EXCL, so a name that already exists fails with Exists. A private
    // image gets 0600 and a shared one 0666, both before the umask.
    case Mode::CreatePrivate:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        permissions = 0600;
        break;
    case Mode::CreateShared:
        flags |= O_RDWR | O_CREAT | O_EXCL;
        permissions = 0666;
        break;
    }
    // A FIFO or a device must never hang the open: only regular files are images. (A new
    // file is made with O_EXCL, which never follows a link either.)
    if (mode == Mode::ReadOnly || mode == Mode::ReadWrite)
        flags |= O_NONBLOCK;
    // An open interrupted by a signal is retried.
    int fd;
    do
        fd = ::open(path.c_str(), flags, permissions);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return LastError();
    // fstat on the open descriptor checks the very file that was opened, not a name that could
    // change meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        IoStatus status;
        status.error = IoError::Other;
        status.text = "not a regular file";
        return status;
    }
    // Once the file is known to be regular, blocking is restored for the reads and writes that
    // follow.
    if (flags & O_NONBLOCK)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_handle = fd;
    return {};
}

void CFile::Close() {
    if (m_handle >= 0)
        ::close(Fd(m_handle));
    m_handle = -1;
}

// pread may return fewer bytes than asked, so the loop carries on from where it stopped. A 0
// before all the bytes arrive means the file is shorter than offset + size.
IoStatus CFile::ReadAt(uint64_t offset, void* data, size_t size) const {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::pread(Fd(m_handle), p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastError();
        if (n == 0) {
            IoStatus status;
            status.error = IoError::Other;
            status.text = "the file ended early";
            return status;
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return {};
}

IoStatus CFile::WriteAt(uint64_t offset, const void* data, size_t size) const {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(Fd(m_handle), p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastError();
        // A write that moves no bytes is reported as no space, so the loop cannot spin.
        if (n == 0)
            return FromErrno(ENOSPC);
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return {};
}

// The file grows with zero bytes or is cut to the size, retrying on EINTR.
IoStatus CFile::SetSize(uint64_t size) const {
    int r;
    do
        r = ::ftruncate(Fd(m_handle), static_cast<off_t>(size));
    while (r != 0 && errno == EINTR);
    return r == 0 ? IoStatus{} : LastError();
}

IoStatus CFile::Size(uint64_t* size) const {
    struct stat st {};
    if (::fstat(Fd(m_handle), &st) != 0)
        return LastError();
    *size = static_cast<uint64_t>(st.st_size);
    return {};
}

// fdatasync flushes the data and the metadata needed to read it back, but not every change such as
// times.
IoStatus CFile::SyncData() const {
    int r;
    do
        r = ::fdatasync(Fd(m_handle));
    while (r != 0 && errno == EINTR);
    return r == 0 ? IoStatus{} : LastError();
}

// An exclusive flock that does not wait: a lock held elsewhere fails at once as Busy. The lock
// belongs to the open file, so closing it lets the lock go.
IoStatus CFile::TryLock() const {
    int r;
    do
        r = ::flock(Fd(m_handle), LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0 ? IoStatus{} : LastError();
}

// Directories are made for the user alone (0700 before the umask).
IoStatus MakeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0700) == 0 ? IoStatus{} : LastError();
}

// The parents are made first, from the nearest existing one down, and a path such as /a stops at
// the root. Example: a/b/c with only a present makes a/b, then a/b/c.
IoStatus MakeDirectories(const std::string& path) {
    if (IsDirectory(path))
        return {};
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        IoStatus parent = MakeDirectories(path.substr(0, slash));
        if (!parent.Ok())
            return parent;
    }
    IoStatus made = MakeDirectory(path);
    // Exists is fine when the directory appeared meanwhile; a non-directory of that name becomes
    // ENOTDIR, and any failure's text names the path.
    if (made.error == IoError::Exists) {
        if (IsDirectory(path))
            return {};
        made = FromErrno(ENOTDIR);
    }
    if (!made.Ok())
        made.text = path + ": " + made.text;
    return made;
}

IoStatus RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? IoStatus{} : LastError();
}

IoStatus RemoveDirectory(const std::string& path) {
    return ::rmdir(path.c_str()) == 0 ? IoStatus{} : LastError();
}

IoStatus Rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? IoStatus{} : LastError();
}

// fsync on the directory makes the names changed in it, such as by a rename, durable.
IoStatus SyncDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    int r = ::fsync(fd);
    IoStatus status = r == 0 ? IoStatus{} : LastError();
    ::close(fd);
    return status;
}

// Names come back sorted and without . and .., so callers see a stable order.
IoStatus ListDirectory(const std::string& path, std::vector<std::string>* names) {
    names->clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return LastError();
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names->push_back(name);
    }
    ::closedir(dir);
    std::sort(names->begin(), names->end());
    return {};
}

// lstat does not follow links, so a link to a directory is no directory here, and Exists is true
// even for a dangling link.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Gives the seconds since the entry itself last changed: 0 when it cannot be read, and negative
// when its time lies ahead of the clock.
int64_t AgeSeconds(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(st.st_mtime);
}

std::string DefaultStateRoot() {
    // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeDir = home && home[0] == '/' ? home : "";
        if (homeDir.empty()) {
            if (const passwd* pw = ::getpwuid(::getuid()))
                homeDir = pw->pw_dir ? pw->pw_dir : "";
        }
        if (homeDir.empty())
            return {};
        base = homeDir + "/.local/state";
    }
    // Trailing slashes are dropped, so XDG_STATE_HOME=/s// gives /s followed by the folder name.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/tembrisw32";
}

int ProcessId() { return static_cast<int>(::getpid()); }

// Signal 0 sends nothing and only asks whether the process exists and may be signalled.
bool ProcessRunning(int pid) {
    // A process that exists but belongs to someone else refuses the signal with EPERM.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace image::io
