// The host's file system, as far as the program uses it: listing a directory, the facts of a
// name, and the few steps that write a file safely. Everything above the host layer reaches
// files through this one interface, so each system brings its own implementation beside the
// POSIX one (host/posix/) and tests can put faults in its way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace host {

// Why a step failed, in the terms the callers act on.
enum class FsStatus {
    Ok,
    Exists,        // the name is taken
    NotFound,      // the name, or a directory on its way, does not exist
    NoSpace,       // the data does not fit: disk full, quota, or the process's file size limit
    Denied,        // permissions, or a read-only file system
    NotSupported,  // the file system does not offer the step
    Busy,          // another process still holds the file
    Failed,        // anything else
};

struct FsError {
    FsStatus status = FsStatus::Ok;
    int code = 0;  // the system's own error number, for messages
    bool Ok() const { return status == FsStatus::Ok; }
};

enum class FileKind { Missing, Regular, Directory, SymbolicLink, Other };

struct FileFacts {
    FileKind kind = FileKind::Missing;
    uint64_t size = 0;
    std::time_t mtime = 0;
    uint32_t mode = 0;  // permission bits, set-id and sticky bits included
    uint32_t owner = 0;
    uint32_t group = 0;
    uint32_t attributes = 0;  // the file attributes of systems that have them (Windows), else 0
};

// An open file of the host; a system's own handle fits in it.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    // Every name in dir except "." and "..", in the order the system gives them.
    virtual FsError ListDirectory(const std::string& dir, std::vector<std::string>* names) = 0;
    // What path is; a missing name gives FileKind::Missing and Ok. With followLinks false a
    // symbolic link is reported as itself.
    virtual FsError GetFacts(const std::string& path, bool followLinks, FileFacts* facts) = 0;
    // Opens an existing regular file for reading (through a symbolic link too) and tells its
    // size. Anything else (a directory, a FIFO, a device) is refused without waiting: opening
    // a FIFO must never hang the caller.
    virtual FsError OpenForReading(const std::string& path, FileHandle* file, uint64_t* size) = 0;
    // Reads up to `size` bytes from where the last read ended; `got` 0 at the end of the file.
    virtual FsError Read(FileHandle file, void* data, size_t size, size_t* got) = 0;
    // Makes a new file for writing: fails with Exists when the name is taken (a symbolic
    // link included, which is never followed). Its mode is what any new file gets. The file
    // counts as in use by this process until it is closed (see RemoveIfAbandoned).
    virtual FsError CreateExclusive(const std::string& path, FileHandle* file) = 0;
    // Writes all of data at the file's end.
    virtual FsError Write(FileHandle file, const void* data, size_t size) = 0;
    // The modification time; the access time becomes now.
    virtual FsError SetModificationTime(FileHandle file, std::time_t mtime) = 0;
    // Gives the file the permissions of `from`, and its owner and group where this process
    // may set them. Set-id bits are kept only with the owner and group they belong to.
    virtual FsError CopyModeAndOwner(const FileFacts& from, FileHandle file) = 0;
    // Puts the file's data on the disk.
    virtual FsError Sync(FileHandle file) = 0;
    virtual FsError Close(FileHandle file) = 0;
    // Puts the names of a directory on the disk, after a rename or link into it.
    virtual FsError SyncDirectory(const std::string& dir) = 0;
    // Moves `from` onto `to` in one step: `to` names either its old file or the new one.
    virtual FsError Replace(const std::string& from, const std::string& to) = 0;
    // Moves `from` to the name `to` only if that name is free; Exists when it is taken, and
    // then nothing has changed.
    virtual FsError LinkWithoutReplace(const std::string& from, const std::string& to) = 0;
    virtual FsError Remove(const std::string& path) = 0;
    // Removes a regular file that no process holds (as CreateExclusive's files are held
    // until closed): Busy when one does, and nothing is removed.
    virtual FsError RemoveIfAbandoned(const std::string& path) = 0;
    // The process's current directory; "" when it cannot be told.
    virtual std::string CurrentDirectory() = 0;
    // A sentence for the error, in the system's words.
    virtual std::string ErrorText(const FsError& error) = 0;
};

// The file system the program uses: the system's own unless a test has put another in place.
IFileSystem& FileSystem();

// Puts a file system in place of the current one for a scope (tests inject faults with it).
class CScopedFileSystem {
public:
    explicit CScopedFileSystem(IFileSystem* fs);
    ~CScopedFileSystem();
    CScopedFileSystem(const CScopedFileSystem&) = delete;
    CScopedFileSystem& operator=(const CScopedFileSystem&) = delete;

private:
    IFileSystem* m_saved;
};

// Convenience over FileSystem().
bool IsDirectory(const std::string& path);

// Paths are UTF-8 text in the system's own form. Windows reads both '\\' and '/' between the
// parts of a path and writes '\\'; POSIX systems know '/' only.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif
bool IsPathSeparator(char c);
// The position of the separator that ends the directory part of path (npos when there is
// none). On Windows the ':' of a drive ("C:NAME") ends it too.
size_t DirectoryPartEnd(const std::string& path);
// dir and name as one path; a dir that already ends in a separator (or a drive's ':') gets no
// second one, and an empty dir leaves the name as it is.
std::string JoinPath(const std::string& dir, const std::string& name);
// The absolute form of a path in the system's own form: a relative one is taken from the
// process's current directory, and "." and ".." parts and doubled separators are taken out
// (".." by its text: the part before it goes). A path that is kept beyond the moment (a session
// state's directory) must mean the same wherever the program that reads it runs. "" stays "";
// on Windows a drive's letter and colon alone stand for its root, as the program shows it.
std::string AbsolutePath(const std::string& path);
// Whether a path names the same place wherever the program runs (on Windows a drive's letter
// and colon alone count, standing for its root).
bool IsAbsolutePath(const std::string& path);
// Why `dir` is not a directory one can write into, in the system's words ("No such file or
// directory"); "" when it is a directory.
std::string DirectoryProblem(const std::string& dir);
// The nearest directory that exists on the way up from `path` (itself when it is one); "" when
// there is none.
std::string NearestExistingDirectory(const std::string& path);

}  // namespace host
