#include "host/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

int Fd(FileHandle file) { return static_cast<int>(file); }

FsError Ok() { return {}; }

FsError LastError() { return PosixError(errno); }

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Directory;
    if (S_ISLNK(mode))
        return FileKind::SymbolicLink;
    return FileKind::Other;
}

bool NoSuchFlag(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP; }

}  // namespace

FsError PosixError(int code) {
    FsStatus status;
    switch (code) {
    case 0: return {};
    case EEXIST: status = FsStatus::Exists; break;
    case ENOENT:
    case ENOTDIR: status = FsStatus::NotFound; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: status = FsStatus::NoSpace; break;
    case EACCES:
    case EPERM:
    case EROFS: status = FsStatus::Denied; break;
    case EBUSY:
    case EWOULDBLOCK: status = FsStatus::Busy; break;
    default: status = NoSuchFlag(code) ? FsStatus::NotSupported : FsStatus::Failed; break;
    }
    return {status, code};
}

CPosixFileSystem::CPosixFileSystem() { std::signal(SIGXFSZ, SIG_IGN); }

FsError CPosixFileSystem::ListDirectory(const std::string& dir, std::vector<std::string>* names) {
    names->clear();
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return LastError();
    FsError result;
    for (;;) {
        errno = 0;
        const dirent* ent = ::readdir(d);
        if (ent == nullptr) {
            result = PosixError(errno);
            break;
        }
        if (std::strcmp(ent->d_name, ".") != 0 && std::strcmp(ent->d_name, "..") != 0)
            names->emplace_back(ent->d_name);
    }
    ::closedir(d);
    if (!result.Ok())
        names->clear();
    return result;
}

FsError CPosixFileSystem::GetFacts(const std::string& path, bool followLinks, FileFacts* facts) {
    *facts = FileFacts();
    struct stat st {};
    const char* p = path.empty() ? "." : path.c_str();
    if ((followLinks ? ::stat(p, &st) : ::lstat(p, &st)) != 0)
        return errno == ENOENT ? Ok() : LastError();
    facts->kind = KindOf(st.st_mode);
    facts->size = static_cast<uint64_t>(st.st_size);
    facts->mtime = st.st_mtime;
    facts->mode = st.st_mode & 07777;
    facts->owner = st.st_uid;
    facts->group = st.st_gid;
    return Ok();
}

FsError CPosixFileSystem::OpenForReading(const std::string& path, FileHandle* file, uint64_t* size) {
    *file = kNoFile;
    // Non-blocking: opening a FIFO or a device must never hang the caller; only regular files
    // count.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        FsError error = S_ISDIR(st.st_mode) ? PosixError(EISDIR) : PosixError(EINVAL);
        ::close(fd);
        return error;
    }
    // Reads block again as on any regular file.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *file = fd;
    *size = static_cast<uint64_t>(st.st_size);
    return Ok();
}

FsError CPosixFileSystem::Read(FileHandle file, void* data, size_t size, size_t* got) {
    *got = 0;
    for (;;) {
        const ssize_t n = ::read(Fd(file), data, size);
        if (n >= 0) {
            *got = static_cast<size_t>(n);
            return Ok();
        }
        if (errno != EINTR)
            return LastError();
    }
}

FsError CPosixFileSystem::CreateExclusive(const std::string& path, FileHandle* file) {
    *file = kNoFile;
    // 0666: the kernel applies the umask, as for any new file. O_NOFOLLOW keeps a planted
    // symbolic link from redirecting the write.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return LastError();
    // Held while open: a later session tells a file still being written from one left by a
    // process that died. A file system without such locks leaves the file unheld.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    *file = fd;
    return Ok();
}

FsError CPosixFileSystem::Write(FileHandle file, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(Fd(file), p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (n == 0)
            return PosixError(ENOSPC);
        p += n;
        size -= static_cast<size_t>(n);
    }
    return Ok();
}

FsError CPosixFileSystem::SetModificationTime(FileHandle file, std::time_t mtime) {
    const timespec times[2] = {{0, UTIME_NOW}, {mtime, 0}};
    return ::futimens(Fd(file), times) == 0 ? Ok() : LastError();
}

FsError CPosixFileSystem::CopyModeAndOwner(const FileFacts& from, FileHandle file) {
    mode_t mode = from.mode & 07777;
    struct stat st {};
    if (::fstat(Fd(file), &st) != 0)
        return LastError();
    // Owner and group as far as this process may give them: root gives both, the owner of a
    // file may give it any group it belongs to, and otherwise they stay ours.
    if (st.st_uid != from.owner || st.st_gid != from.group) {
        if (::fchown(Fd(file), from.owner, from.group) != 0)
            (void)::fchown(Fd(file), static_cast<uid_t>(-1), from.group);
        if (::fstat(Fd(file), &st) != 0)
            return LastError();
    }
    // A set-id bit means "run as that owner or group"; with another owner it would grant
    // something the old file never did.
    if (st.st_uid != from.owner)
        mode &= ~static_cast<mode_t>(S_ISUID);
    if (st.st_gid != from.group)
        mode &= ~static_cast<mode_t>(S_ISGID);
    return ::fchmod(Fd(file), mode) == 0 ? Ok() : LastError();
}

FsError CPosixFileSystem::Sync(FileHandle file) {
    return ::fsync(Fd(file)) == 0 ? Ok() : LastError();
}

FsError CPosixFileSystem::Close(FileHandle file) {
    // The descriptor is gone whatever close reports (even after EINTR), so it is never retried.
    return ::close(Fd(file)) == 0 || errno == EINTR ? Ok() : LastError();
}

FsError CPosixFileSystem::SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    FsError result = ::fsync(fd) == 0 ? Ok() : LastError();
    ::close(fd);
    return result;
}

FsError CPosixFileSystem::Replace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? Ok() : LastError();
}

int CPosixFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int CPosixFileSystem::HardLink(const std::string& from, const std::string& to) {
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

FsError CPosixFileSystem::LinkWithoutReplace(const std::string& from, const std::string& to) {
    int code = RenameNoReplace(from, to);
    if (!NoSuchFlag(code))
        return PosixError(code);
    // The kernel or the file system does not know the flag: a hard link takes a free name
    // just as atomically, and the first name is dropped after it.
    code = HardLink(from, to);
    if (code == 0) {
        ::unlink(from.c_str());
        return Ok();
    }
    if (code != EPERM && !NoSuchFlag(code))
        return PosixError(code);
    // A file system with neither (some network and FAT file systems): the name is checked
    // and taken at once; only a writer racing for the very same name could slip between.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return PosixError(EEXIST);
    if (errno != ENOENT)
        return LastError();
    return Replace(from, to);
}

FsError CPosixFileSystem::Remove(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? Ok() : LastError();
}

FsError CPosixFileSystem::RemoveIfAbandoned(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    struct stat held {};
    FsError result;
    if (::fstat(fd, &held) != 0) {
        result = LastError();
    } else if (!S_ISREG(held.st_mode)) {
        result = PosixError(EPERM);
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        result = errno == EWOULDBLOCK ? FsError{FsStatus::Busy, errno} : LastError();
    } else {
        // Only the very file that was examined goes: not one put under the name meanwhile.
        struct stat now {};
        if (::lstat(path.c_str(), &now) != 0)
            result = LastError();
        else if (now.st_dev != held.st_dev || now.st_ino != held.st_ino)
            result = PosixError(EBUSY);
        else
            result = ::unlink(path.c_str()) == 0 ? Ok() : LastError();
    }
    ::close(fd);
    return result;
}

std::string CPosixFileSystem::CurrentDirectory() {
    std::string buffer(4096, '\0');
    while (::getcwd(&buffer[0], buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

std::string CPosixFileSystem::ErrorText(const FsError& error) {
    return error.Ok() ? std::string() : std::string(std::strerror(error.code));
}

IFileSystem& SystemFileSystem() {
    static CPosixFileSystem fs;
    return fs;
}

}  // namespace host
