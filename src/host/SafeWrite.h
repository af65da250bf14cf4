// Writing files into a host directory so that no file is ever lost: neither the host's old one
// nor the new one, and nothing incomplete ever stands under a final name.
#pragma once

#include "host/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace host {

// True when name can only mean an entry directly inside a directory: not
// empty, not "." or "..", and free of '/' and NUL; on Windows also free of what
// IsNameWindowsReserves finds. A name from the drive that fails this must never
// be joined to a host path.
bool IsPlainHostName(const std::string& name);

// True for a name that Windows does not give to a file of a directory: a device name (CON,
// PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$), in any case and with any
// extension ("aux.txt" is the device too), or a name holding one of < > : " | ? * \ or a
// control character. Such a name opens a device or fails, so it is never a target there.
bool IsNameWindowsReserves(const std::string& name);

// True for the names this program gives its temporary files: ".tembris-", twelve letters or
// digits, ".tmp". Such files are never imported, and only they are ever removed as stale.
bool IsOwnTemporaryName(const std::string& name);

// Removes the temporary files that an earlier run left in dir when it was killed: only names
// of IsOwnTemporaryName, only regular files, and only those no running process still holds.
// Returns how many went.
int RemoveStaleTemporaryFiles(const std::string& dir);

// Writes a file into `dir`. The data goes into a temporary file in the same directory; only
// when it is complete, on the disk and its time set does it take the target's name: in one
// step that replaces an existing target, or, for a new name, only while the name is still
// free. A replaced file's mode, owner and group pass to the new one. On any failure what was
// begun is removed and the target is as it was.
class CSafeFile {
public:
    explicit CSafeFile(IFileSystem& fs = FileSystem());
    CSafeFile(const CSafeFile&) = delete;
    CSafeFile& operator=(const CSafeFile&) = delete;
    ~CSafeFile();  // Abort() if not committed

    // Opens a new temporary file in dir for the target dir/utf8Name.
    bool Create(const std::string& dir, const std::string& utf8Name, std::string* error);
    bool IsOpen() const { return m_file != kNoFile; }
    // Whether the target was an existing regular file when the file was created.
    bool Replacing() const { return m_replacing; }
    bool Write(const void* data, size_t size, std::string* error);
    void SetTime(std::time_t mtime);  // the modification time the file gets at Commit
    // Makes the data durable, then gives the file the target's name. A caller that writes
    // many files into one directory may leave the directory's own sync to SyncNames, once.
    enum class NameSync { Now, Later };
    bool Commit(std::string* error, NameSync names = NameSync::Now);
    void Abort();  // closes and removes the temporary file
    // Why the last step failed (Ok when none did), and the system's words for it
    // ("Permission denied"; "" when none failed).
    FsStatus LastStatus() const { return m_status; }
    const std::string& LastReason() const { return m_reason; }

private:
    bool Fail(const FsError& error, const std::string& what, std::string* text);
    bool FlushBuffer(std::string* error);

    IFileSystem& m_fs;
    FileHandle m_file = kNoFile;
    std::string m_dir;
    std::string m_tempPath;
    std::string m_targetPath;
    bool m_replacing = false;
    bool m_haveTime = false;
    std::time_t m_mtime = 0;
    std::vector<char> m_buffer;
    FsStatus m_status = FsStatus::Ok;
    std::string m_reason;
};

// Whether a file can be written into `dir` under `utf8Name` as CSafeFile writes it: a temporary
// file is made there and removed at once. False with the system's words when the directory or
// the name refuses it (what only the data's writing can tell, a full disk, is not found here).
bool CanWriteInto(const std::string& dir, const std::string& utf8Name, std::string* reason);

// Makes the names given in dir durable (after commits with NameSync::Later).
void SyncNames(const std::string& dir);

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
