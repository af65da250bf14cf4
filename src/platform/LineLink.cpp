#include "platform/LineLink.h"

#ifdef _WIN32
#include "platform/win32/WideText.h"
#endif

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {
constexpr const char kStateFolder[] = "tembrisw32";
constexpr const char kLinkName[] = "pty";

std::string Home() {
#ifdef _WIN32
    // The wide form: the narrow one gives the ANSI code page, not UTF-8.
    const wchar_t* home = ::_wgetenv(L"USERPROFILE");
    return home && *home ? win32::Narrow(home) : std::string();
#else
    const char* home = std::getenv("HOME");
    return home && *home ? home : std::string();
#endif
}
}  // namespace

bool LineWantsLink() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

std::string DefaultPtyLinkPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    fs::path base;
    if (state && *state && fs::path(state).is_absolute())
        base = state;
    else if (!Home().empty())
        base = fs::path(Home()) / ".local" / "state";
    else
        return {};
    return (base / kStateFolder / kLinkName).string();
}

std::string ExpandHome(const std::string& path) {
    bool home = path.rfind("~/", 0) == 0;
#ifdef _WIN32
    home = home || path.rfind("~\\", 0) == 0;
#endif
    if (home && !Home().empty())
        return Home() + path.substr(1);
    return path;
}

bool MakeLineLink(const std::string& link, const std::string& target, std::string* error) {
    std::error_code ec;
    fs::path path(link);
    fs::file_status status = fs::symlink_status(path, ec);
    if (fs::exists(status) && !fs::is_symlink(status)) {
        *error = link + " exists and is not a symbolic link; it is left alone";
        return false;
    }
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            *error = path.parent_path().string() + ": " + ec.message();
            return false;
        }
    }
    // Made under a name of its own and renamed over the old link, so that an emulator looking
    // at the path never finds it missing or half made.
    std::random_device random;
    fs::path fresh = path;
    fresh += ".new" + std::to_string(random());
    fs::create_symlink(target, fresh, ec);
    if (!ec)
        fs::rename(fresh, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(fresh, ignored);
        *error = link + ": " + ec.message();
        return false;
    }
    return true;
}

void RemoveLineLink(const std::string& link, const std::string& target) {
    std::error_code ec;
    fs::path path(link);
    if (!fs::is_symlink(fs::symlink_status(path, ec)))
        return;
    if (fs::read_symlink(path, ec) == fs::path(target) && !ec)
        fs::remove(path, ec);
}

bool RemoveStaleLineLink(const std::string& link) {
#ifdef _WIN32
    (void)link;
    return false;
#else
    struct stat self {}, line {};
    if (link.empty() || ::lstat(link.c_str(), &self) != 0 || !S_ISLNK(self.st_mode))
        return false;
    // A pseudo-terminal's name is made when the line is opened, and the link after it. A line
    // whose name was made later than the link took the name of the line the link was made for
    // after that one had gone. Both times come from the kernel's clock; where the link's file
    // system keeps fractions of a second they tell at once, elsewhere a second's doubt stays.
    bool gone = false;
    if (::stat(link.c_str(), &line) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return false;  // it may be there: the link stays
        gone = true;
    }
    bool fine = self.st_mtim.tv_nsec != 0;
    bool madeLater = fine ? (line.st_ctim.tv_sec > self.st_mtim.tv_sec ||
                             (line.st_ctim.tv_sec == self.st_mtim.tv_sec && line.st_ctim.tv_nsec > self.st_mtim.tv_nsec))
                          : line.st_ctime > self.st_mtime + 1;
    bool another = !gone && madeLater;
    if (!gone && !another)
        return false;
    std::error_code ec;
    return fs::remove(fs::path(link), ec);
#endif
}

bool CLineLink::Make(const std::string& base, const std::string& target, std::string* error) {
    Remove();
    m_baseHolder = LockHolder();
    for (int n = 1; n <= kNumberedNames; ++n) {
        const std::string link = n == 1 ? base : NumberedPath(base, n);
        LockHolder holder;
        // The link's directory is made first: its lock lies beside it.
        std::error_code ec;
        if (fs::path(link).has_parent_path())
            fs::create_directories(fs::path(link).parent_path(), ec);
        switch (m_lock.TryTake(link, &holder, error)) {
        case CInstanceLock::Result::Held:
            if (n == 1)
                m_baseHolder = holder;
            continue;
        case CInstanceLock::Result::Failed:
            return false;
        case CInstanceLock::Result::Taken:
            break;
        }
        if (!MakeLineLink(link, target, error)) {
            m_lock.Release();
            return false;
        }
        m_path = link;
        m_target = target;
        return true;
    }
    *error = base + " and the next " + std::to_string(kNumberedNames - 1) +
             " names are held by other programs";
    return false;
}

void CLineLink::Remove() {
    if (!m_path.empty())
        RemoveLineLink(m_path, m_target);
    m_path.clear();
    m_target.clear();
    m_lock.Release();
}

void RemoveStaleLineLinks(const std::string& base) {
    if (base.empty())
        return;
    for (int n = 1; n <= kNumberedNames; ++n) {
        const std::string link = n == 1 ? base : NumberedPath(base, n);
        std::error_code ec;
        const bool there = fs::is_symlink(fs::symlink_status(link, ec)) || fs::exists(link + ".lock", ec);
        if (!there)
            continue;
        // Only what no running program holds is looked at; taking the lock and letting it go
        // removes a lock file that a killed program left.
        CInstanceLock lock;
        if (lock.TryTake(link, nullptr, nullptr) == CInstanceLock::Result::Taken)
            RemoveStaleLineLink(link);
    }
}
