#include "host/SafeWrite.h"

#include "host/HostDir.h"
#include "host/HostNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace host {

namespace {

std::string JoinPath(const std::string& dir, const std::string& name) {
    return (std::filesystem::path(dir.empty() ? "." : dir) / name).string();
}

std::string ErrnoText(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// A hidden name that cannot be mistaken for a file of the session and does
// not grow with the target name, so it always fits the directory's limit.
std::string TempName() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{(static_cast<uint64_t>(std::random_device{}()) << 32) ^
                                     static_cast<uint64_t>(getpid())};
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string name = ".tembris-";
    for (int i = 0; i < 12; ++i) {
        name.push_back(kChars[pick(rng)]);
    }
    return name + ".tmp";
}

} // namespace

bool IsPlainHostName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

CSafeFile::~CSafeFile() {
    Abort();
}

bool CSafeFile::Create(const std::string& dir, const std::string& utf8Name, std::string* error) {
    Abort();
    if (!IsPlainHostName(utf8Name)) {
        *error = "not a plain file name: \"" + utf8Name + "\"";
        return false;
    }
    // A name that is free is written in place: there is no old file to keep, and a failure
    // removes what was begun. O_EXCL makes sure it really is new.
    const std::string target = JoinPath(dir, utf8Name);
    const int direct =
        open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (direct >= 0) {
        m_fd = direct;
        m_tempPath = target;
        m_targetPath = target;
        m_direct = true;
        return true;
    }
    if (errno != EEXIST) {
        *error = ErrnoText("cannot create " + target, errno);
        return false;
    }
    m_direct = false;
    // The temporary file is made with O_EXCL under a fresh random name rather
    // than mkstemp: mkstemp's 0600 would have to be widened with the umask,
    // and the umask can only be read by changing it, which races with other
    // threads. Created with 0666, the kernel applies the umask itself.
    // O_NOFOLLOW keeps a planted symbolic link from redirecting the write.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tempPath = JoinPath(dir, TempName());
        const int fd =
            open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_tempPath = tempPath;
            m_targetPath = JoinPath(dir, utf8Name);
            return true;
        }
        if (errno != EEXIST) {
            *error = ErrnoText("cannot create a temporary file in " + dir, errno);
            return false;
        }
    }
    *error = "cannot find a free temporary file name in " + dir;
    return false;
}

int CSafeFile::Fd() const {
    return m_fd;
}

bool CSafeFile::Write(const void* data, size_t size, std::string* error) {
    if (m_fd < 0) {
        *error = "no file is open";
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *error = ErrnoText("cannot write " + m_targetPath, errno);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CSafeFile::SetTime(std::time_t mtime) {
    if (m_fd < 0) {
        return false;
    }
    m_mtime = mtime;
    m_haveTime = true;
    const timespec times[2] = {{0, UTIME_NOW}, {mtime, 0}};
    return futimens(m_fd, times) == 0;
}

bool CSafeFile::Commit(std::string* error) {
    if (m_fd < 0) {
        *error = "no file is open";
        return false;
    }
    // Set the time again: a write after SetTime would have moved it.
    const timespec times[2] = {{0, UTIME_NOW}, {m_mtime, 0}};
    if (m_haveTime && futimens(m_fd, times) != 0) {
        *error = ErrnoText("cannot set the time of " + m_targetPath, errno);
        Abort();
        return false;
    }
    // When a file is replaced, a crash soon after the rename could leave an empty
    // target in place of both the old and the new data: the new data goes to the
    // disk first. A new file has nothing to lose, and is spared the wait.
    struct stat existing {};
    const bool replacing = !m_direct && lstat(m_targetPath.c_str(), &existing) == 0;
    if (replacing && fsync(m_fd) != 0) {
        *error = ErrnoText("cannot write " + m_targetPath, errno);
        Abort();
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0) {
        *error = ErrnoText("cannot write " + m_targetPath, errno);
        Abort();
        return false;
    }
    if (m_direct) {
        m_tempPath.clear();
        m_haveTime = false;
        return true;
    }
    if (rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0) {
        *error = ErrnoText("cannot replace " + m_targetPath, errno);
        Abort();
        return false;
    }
    m_tempPath.clear();
    // Make the rename itself durable; the file is in place either way, so a
    // failure here is not reported.
    const std::string dir = std::filesystem::path(m_targetPath).parent_path().string();
    const int dirFd =
        replacing ? open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    m_haveTime = false;
    return true;
}

void CSafeFile::Abort() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    m_haveTime = false;
}

TargetState ProbeTarget(const std::string& dir, const std::string& utf8Name) {
    if (!IsPlainHostName(utf8Name)) {
        return TargetState::CannotProbe;
    }
    struct stat st {};
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return TargetState::CannotProbe;
    }
    if (lstat(JoinPath(dir, utf8Name).c_str(), &st) == 0) {
        return S_ISREG(st.st_mode) ? TargetState::RegularFile : TargetState::NotRegular;
    }
    return errno == ENOENT ? TargetState::Missing : TargetState::CannotProbe;
}

std::string FindExistingTarget(const std::string& dir, const std::string& cp932DriveName) {
    CDirectoryIndex index(dir);
    return index.Find(cp932DriveName);
}

CDirectoryIndex::CDirectoryIndex(const std::string& dir) {
    std::vector<std::string> names;
    if (ListDirectoryNames(dir, &names)) {
        for (const std::string& name : names)
            Add(name);
    }
}

void CDirectoryIndex::Add(const std::string& utf8Name) {
    for (const std::string& name : m_names)
        if (name == utf8Name)
            return;
    std::string cp932;
    bool exact = Utf8ToCp932Exact(utf8Name, &cp932);
    m_names.push_back(utf8Name);
    m_cp932.push_back(cp932);
    m_exact.push_back(exact);
    // A valid 8.3 name is its own short name and leaves the others' as they are (the names a
    // write-back adds are of this kind); any other name may move them, so they are made anew.
    if (m_shortNamesValid && exact && IsValid83(cp932)) {
        bool clash = false;
        for (const auto& entry : m_shortNames)
            clash = clash || EqualsIgnoreAsciiCase(entry.second, cp932);
        if (!clash) {
            m_shortNames[utf8Name] = cp932;
            return;
        }
    }
    m_shortNamesValid = false;
}

std::string CDirectoryIndex::Find(const std::string& cp932DriveName) {
    if (cp932DriveName.empty())
        return "";
    // Only an exact CP932 form can match by long name: a name that lost
    // characters in conversion is reachable through its short name alone.
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_exact[i] && m_cp932[i] == cp932DriveName)
            return m_names[i]; // the very same name wins over names differing in case
    }
    // Short names are unique ignoring case, so at most one matches; a name
    // that is its own short name is found here as well.
    if (!m_shortNamesValid) {
        m_shortNames = MakeShortNames(m_names);
        m_shortNamesValid = true;
    }
    for (const auto& [name, shortName] : m_shortNames) {
        if (EqualsIgnoreAsciiCase(shortName, cp932DriveName))
            return name;
    }
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_exact[i] && EqualsIgnoreAsciiCase(m_cp932[i], cp932DriveName))
            return m_names[i];
    }
    return "";
}

bool StatFile(const std::string& path, uint64_t* size, std::time_t* mtime) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    *mtime = st.st_mtime;
    return true;
}

} // namespace host
