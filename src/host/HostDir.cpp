#include "host/HostDir.h"

#include "host/FileSystem.h"
#include "host/SafeWrite.h"

#include <algorithm>
#include <string_view>

namespace host {

namespace {

constexpr std::string_view kAllSuffix = "*.*";

bool IsAllPattern(const std::string& pattern) {
    if (pattern.size() < kAllSuffix.size() ||
        pattern.compare(pattern.size() - kAllSuffix.size(), kAllSuffix.size(), kAllSuffix) != 0) {
        return false;
    }
    return pattern.size() == kAllSuffix.size() || IsPathSeparator(pattern[pattern.size() - kAllSuffix.size() - 1]);
}

} // namespace

bool ListDirectoryNames(const std::string& dir, std::vector<std::string>* names) {
    // A listing cut short would give other short names than the full one, so a read error
    // counts as an unreadable directory.
    if (!FileSystem().ListDirectory(dir, names).Ok())
        return false;
    // The program's own temporary files are no files of the session: never imported, never a
    // target, and no influence on the short names of the others.
    names->erase(std::remove_if(names->begin(), names->end(), IsOwnTemporaryName), names->end());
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
        const size_t end = DirectoryPartEnd(pattern);
        const std::string name = end == std::string::npos ? pattern : pattern.substr(end + 1);
        if (name.empty()) {
            return false; // "dir/" names a directory, never a file
        }
        // The directory keeps its separator, so that "/file" and "C:\\file" stay in the root.
        m_dir = end == std::string::npos ? std::string() : pattern.substr(0, end + 1);
        ListDirectoryNames(m_dir, &m_names);
        m_pending.push_back(name);
    }
    return Next(out);
}

bool CHostSearch::Next(HostEntry* out) {
    IFileSystem& fs = FileSystem();
    while (m_next < m_pending.size()) {
        const std::string& name = m_pending[m_next++];
        if (IsOwnTemporaryName(name))
            continue;  // named on its own (a drop): still never taken
        HostEntry entry{name, JoinPath(m_dir, name), EntryKind::Other, 0};
        FileFacts facts;
        if (fs.GetFacts(entry.path, true, &facts).Ok() && facts.kind != FileKind::Missing) {
            if (facts.kind == FileKind::Directory)
                continue;
            entry.kind = facts.kind == FileKind::Regular ? EntryKind::Regular : EntryKind::Other;
            entry.mtime = facts.mtime;
        } else {
            FsError own = fs.GetFacts(entry.path, false, &facts);
            if (own.Ok() && facts.kind != FileKind::Missing)
                entry.mtime = facts.mtime;  // dangling link: Other, with the link's own time
            else if (own.Ok() || own.status == FsStatus::NotFound)
                continue;  // gone since the listing, or never there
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
