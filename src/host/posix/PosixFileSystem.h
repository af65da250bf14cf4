// The host file system on POSIX systems.
#pragma once

#include "host/FileSystem.h"

namespace host {

class CPosixFileSystem : public IFileSystem {
public:
    // A write past the process's file size limit must fail like a full disk instead of
    // ending the process with SIGXFSZ, so the file system ignores that signal from the start.
    CPosixFileSystem();

    FsError ListDirectory(const std::string& dir, std::vector<std::string>* names) override;
    FsError GetFacts(const std::string& path, bool followLinks, FileFacts* facts) override;
    FsError OpenForReading(const std::string& path, FileHandle* file, uint64_t* size) override;
    FsError Read(FileHandle file, void* data, size_t size, size_t* got) override;
    FsError CreateExclusive(const std::string& path, FileHandle* file) override;
    FsError Write(FileHandle file, const void* data, size_t size) override;
    FsError SetModificationTime(FileHandle file, std::time_t mtime) override;
    FsError CopyModeAndOwner(const FileFacts& from, FileHandle file) override;
    FsError Sync(FileHandle file) override;
    FsError Close(FileHandle file) override;
    FsError SyncDirectory(const std::string& dir) override;
    FsError Replace(const std::string& from, const std::string& to) override;
    FsError LinkWithoutReplace(const std::string& from, const std::string& to) override;
    FsError Remove(const std::string& path) override;
    FsError RemoveIfAbandoned(const std::string& path) override;
    std::string CurrentDirectory() override;
    std::string ErrorText(const FsError& error) override;

protected:
    // renameat2 with RENAME_NOREPLACE: 0 or the error number. Some file systems (and older
    // kernels) refuse it; LinkWithoutReplace then links and unlinks instead.
    virtual int RenameNoReplace(const std::string& from, const std::string& to);
    // link(2): 0 or the error number. File systems without hard links refuse it.
    virtual int HardLink(const std::string& from, const std::string& to);
};

// Maps a system error number to the status callers act on.
FsError PosixError(int code);

}  // namespace host
