#include "host/HostDir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace host {

namespace {

constexpr std::string_view kAllSuffix = "*.*";

bool IsAllPattern(const std::string& pattern) {
    if (pattern.size() < kAllSuffix.size() ||
        pattern.compare(pattern.size() - kAllSuffix.size(), kAllSuffix.size(), kAllSuffix) != 0) {
        return false;
    }
    return pattern.size() == kAllSuffix.size() || pattern[pattern.size() - kAllSuffix.size() - 1] == '/';
}

} // namespace

bool ListDirectoryNames(const std::string& dir, std::vector<std::string>* names) {
    names->clear();
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) {
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* ent = readdir(d);
        if (ent == nullptr) {
            // A listing cut short would give other short names than the full
            // one, so a read error counts as an unreadable directory.
            ok = errno == 0;
            break;
        }
        if (std::strcmp(ent->d_name, ".") != 0 && std::strcmp(ent->d_name, "..") != 0) {
            names->emplace_back(ent->d_name);
        }
    }
    closedir(d);
    if (!ok) {
        names->clear();
        return false;
    }
    std::sort(names->begin(), names->end());
    return true;
}

bool CHostSearch::First(const std::string& pattern, HostEntry* out) {
    Close();
    if (IsAllPattern(pattern)) {
        m_dir = pattern.substr(0, pattern.size() - kAllSuffix.size());
        ListDirectoryNames(m_dir, &m_names);
        m_pending = m_names;
    } else {
        const std::filesystem::path path(pattern);
        const std::string name = path.filename().string();
        if (name.empty()) {
            return false; // "dir/" names a directory, never a file
        }
        m_dir = path.parent_path().string();
        ListDirectoryNames(m_dir, &m_names);
        m_pending.push_back(name);
    }
    return Next(out);
}

bool CHostSearch::Next(HostEntry* out) {
    while (m_next < m_pending.size()) {
        const std::string& name = m_pending[m_next++];
        HostEntry entry{name, (std::filesystem::path(m_dir) / name).string(), EntryKind::Other, 0};
        struct stat st {};
        if (stat(entry.path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                continue;
            }
            entry.kind = S_ISREG(st.st_mode) ? EntryKind::Regular : EntryKind::Other;
            entry.mtime = st.st_mtime;
        } else if (lstat(entry.path.c_str(), &st) == 0) {
            entry.mtime = st.st_mtime; // dangling link: Other, with the link's own time
        } else if (errno == ENOENT || errno == ENOTDIR) {
            continue; // gone since the listing, or never there
        }
        *out = std::move(entry);
        return true;
    }
    return false;
}

void CHostSearch::Close() {
    m_dir.clear();
    m_names.clear();
    m_pending.clear();
    m_next = 0;
}

const std::vector<std::string>& CHostSearch::DirectoryNames() const {
    return m_names;
}

} // namespace host
