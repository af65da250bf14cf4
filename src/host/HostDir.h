// Searching a host directory for the files to put on the drive.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace host {

enum class EntryKind {
    Regular,   // a regular file, or a symbolic link to one
    Directory, // never delivered by CHostSearch
    Other,     // FIFO, socket, device, dangling link, or an entry that cannot be examined
};

struct HostEntry {
    std::string name;  // UTF-8 host name (last component)
    std::string path;  // full path to open
    EntryKind kind;
    std::time_t mtime; // modification time (of the target for a symbolic link)
};

// Every name in dir except "." and ".." and the program's own temporary files, sorted by
// bytes. False (and an empty list) when the directory cannot be read.
bool ListDirectoryNames(const std::string& dir, std::vector<std::string>* names);

// Backs FindFirstHostFile/FindNextHostFile. A pattern is either "DIR/*.*"
// (every entry of DIR) or a path naming one file (that entry alone). Nothing
// else in a pattern has a meaning of its own: it is never expanded as a wildcard.
//
// Directories and the program's own temporary files are passed over. Entries other than
// regular files are delivered as Other so that the caller can report them; they must not be
// opened, since opening a FIFO would block. Entries come in byte order of their names.
class CHostSearch {
public:
    bool First(const std::string& pattern, HostEntry* out); // false: nothing to deliver
    bool Next(HostEntry* out);                              // false: nothing more
    void Close();
    // All names of the directory being searched (UTF-8, every entry except
    // "." and ".."), for MakeShortNames. For a single-path pattern this is the
    // directory that holds the path.
    const std::vector<std::string>& DirectoryNames() const;

private:
    std::string m_dir;
    std::vector<std::string> m_names;
    std::vector<std::string> m_pending; // names still to examine, in order
    size_t m_next = 0;
};

} // namespace host
