// The few operating-system services that image files and session states need: files read and
// written at an offset, made durable, locked against other programs; directories made, listed,
// renamed and removed; where per-user state lives. Everything else in this layer is written
// against these declarations only, so another system needs one new implementation file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace image::io {

enum class IoError {
    None,
    NotFound,
    Exists,
    NoSpace,  // the disk is full, or the user's quota is used up
    Busy,     // another program holds the lock
    Other,
};

// The outcome of one call: the kind, for the program's decisions, and the system's own words,
// for the user.
struct IoStatus {
    IoError error = IoError::None;
    std::string text;
    bool Ok() const { return error == IoError::None; }
};

// One open file. Closed, and its lock released, when it goes.
class CFile {
public:
    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    CFile(CFile&& other) noexcept;
    CFile& operator=(CFile&& other) noexcept;

    enum class Mode {
        ReadOnly,
        ReadWrite,
        CreatePrivate,  // a new file only the user may read (fails when the name exists)
        CreateShared,   // a new file with the usual permissions (fails when the name exists)
    };
    IoStatus Open(const std::string& path, Mode mode);
    bool IsOpen() const { return m_handle >= 0; }
    void Close();

    // Whole transfers: short reads and writes are resumed; a read past the end fails.
    IoStatus ReadAt(uint64_t offset, void* data, size_t size) const;
    IoStatus WriteAt(uint64_t offset, const void* data, size_t size) const;
    IoStatus SetSize(uint64_t size) const;
    IoStatus Size(uint64_t* size) const;
    // The data written so far is on the disk when this returns.
    IoStatus SyncData() const;
    // An exclusive lock without waiting: Busy when another program (or another open of the
    // same file in this one) holds it.
    IoStatus TryLock() const;

private:
    intptr_t m_handle = -1;
};

// Windows replaces no file that is open (nor renames one over it): whoever holds the old file
// lets it go before a new one takes its name. POSIX systems replace open files alike.
#ifdef _WIN32
constexpr bool kOpenFilesBlockReplace = true;
#else
constexpr bool kOpenFilesBlockReplace = false;
#endif

IoStatus MakeDirectory(const std::string& path);   // one level, only the user may enter it
IoStatus MakeDirectories(const std::string& path);  // every missing level, as MakeDirectory
IoStatus RemoveFile(const std::string& path);
IoStatus RemoveDirectory(const std::string& path);  // an empty one
// Replaces `to` in one step when it exists.
IoStatus Rename(const std::string& from, const std::string& to);
// Makes the names of a directory's entries durable (after a rename or a removal).
IoStatus SyncDirectory(const std::string& path);
// Every name in a directory but "." and "..", sorted.
IoStatus ListDirectory(const std::string& path, std::vector<std::string>* names);
bool IsDirectory(const std::string& path);
bool Exists(const std::string& path);
// Seconds since the entry was last changed; 0 when it cannot be told.
int64_t AgeSeconds(const std::string& path);

// Where this program keeps its per-user state: XDG_STATE_HOME when it is an absolute path,
// otherwise ~/.local/state; "tembrisw32" below it.
std::string DefaultStateRoot();
int ProcessId();
// Whether a process of this number runs now (it may be another program that got the number).
bool ProcessRunning(int pid);
// The local time now as "YYYY-MM-DD HH:MM:SS".
std::string NowText();

}  // namespace image::io
