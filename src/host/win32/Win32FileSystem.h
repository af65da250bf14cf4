// The host file system on Windows: every name crosses to the system as UTF-16, every file is
// opened in binary, and a file being written is shared for deletion so that it can take its
// name while it is still held.
#pragma once

#include "host/FileSystem.h"

namespace host {

class CWin32FileSystem : public IFileSystem {
public:
    FsError ListDirectory(const std::string& dir, std::vector<std::string>* names) override;
    FsError GetFacts(const std::string& path, bool followLinks, FileFacts* facts) override;
    FsError OpenForReading(const std::string& path, FileHandle* file, uint64_t* size) override;
    FsError Read(FileHandle file, void* data, size_t size, size_t* got) override;
    FsError CreateExclusive(const std::string& path, FileHandle* file) override;
    FsError Write(FileHandle file, const void* data, size_t size) override;
    FsError SetModificationTime(FileHandle file, std::time_t mtime) override;
    // Windows keeps no owner or mode bits of its own here: the new file takes the old one's
    // hidden and system attributes, and ReplaceFileW (Replace) carries its access rights over.
    // A read-only file is never replaced: Denied, as Windows refuses to write it.
    FsError CopyModeAndOwner(const FileFacts& from, FileHandle file) override;
    FsError Sync(FileHandle file) override;
    FsError Close(FileHandle file) override;
    // Windows makes a rename durable with the file's own write-through: nothing to do here.
    FsError SyncDirectory(const std::string& dir) override;
    FsError Replace(const std::string& from, const std::string& to) override;
    FsError LinkWithoutReplace(const std::string& from, const std::string& to) override;
    FsError Remove(const std::string& path) override;
    FsError RemoveIfAbandoned(const std::string& path) override;
    std::string CurrentDirectory() override;
    std::string ErrorText(const FsError& error) override;
};

// Maps a Windows error code to the status callers act on.
FsError Win32Error(unsigned long code);

// Seconds since 1970 and Windows' FILETIME count (100 ns since 1601), both in UTC.
std::time_t FileTimeToTime(uint64_t fileTime);
uint64_t TimeToFileTime(std::time_t t);

}  // namespace host
