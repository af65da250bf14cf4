// Writing files back into a host directory without ever losing the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace host {

// True when name can only mean an entry directly inside a directory: not
// empty, not "." or "..", and free of '/' and NUL. A name from the drive that
// fails this must never be joined to a host path.
bool IsPlainHostName(const std::string& name);

// Writes a file into `dir`. An existing target is replaced only by an atomic
// rename of a temporary file in the same directory, once the data is complete,
// on the disk and its time set; a new name is written in place. On any failure
// what was begun is removed and an existing target is untouched.
class CSafeFile {
public:
    CSafeFile() = default;
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;
    ~CSafeFile(); // Abort() if not committed

    // Opens a new temporary file in dir for the target dir/utf8Name. Its mode
    // is 0666 less the umask, as for any newly created file.
    bool Create(const std::string& dir, const std::string& utf8Name, std::string* error);
    int Fd() const; // -1 when no temporary file is open
    // Writes all of data, resuming after short writes.
    bool Write(const void* data, size_t size, std::string* error);
    bool SetTime(std::time_t mtime); // modification time; the access time becomes now
    // Makes the data durable, then renames the temporary file onto the target.
    bool Commit(std::string* error);
    void Abort(); // closes and removes the temporary file

private:
    int m_fd = -1;
    std::string m_tempPath;
    std::string m_targetPath;
    bool m_haveTime = false;
    bool m_direct = false;  // a new name, written in place
    std::time_t m_mtime = 0;
};

enum class TargetState {
    Missing,
    RegularFile,
    NotRegular,  // symbolic link (even to a regular file), directory, FIFO...
    CannotProbe, // directory missing or not accessible, or a name that is no plain name
};

// What dir/utf8Name is now, without following a symbolic link.
TargetState ProbeTarget(const std::string& dir, const std::string& utf8Name);

// The host file that a drive name (CP932, e.g. "HELLO.TXT" or "LONGFI~1.HTM")
// designates in dir, as a long-name file system with short names would find
// it: an entry whose CP932 name equals the drive name ignoring ASCII case, or
// whose short name does. Returns the UTF-8 host name, or "" when none matches.
std::string FindExistingTarget(const std::string& dir, const std::string& cp932DriveName);

// The same look-up for many names in one directory: the directory is read once, and the files
// written meanwhile are told with Add.
class CDirectoryIndex {
public:
    explicit CDirectoryIndex(const std::string& dir);
    std::string Find(const std::string& cp932DriveName);
    void Add(const std::string& utf8Name);

private:
    std::vector<std::string> m_names;
    std::vector<std::string> m_cp932;
    std::vector<bool> m_exact;
    std::map<std::string, std::string> m_shortNames;
    bool m_shortNamesValid = false;
};

// Size and modification time of an existing regular file (for the overwrite
// question). False if it cannot be read or is not a regular file.
bool StatFile(const std::string& path, uint64_t* size, std::time_t* mtime);

} // namespace host
