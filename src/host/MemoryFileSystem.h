// A file system in memory: the import's and the write-back's logic without a disk's cost, for
// the fuzz targets, which must run thousands of inputs a second. It keeps the rules of a POSIX
// file system that the write-back relies on: '/' separates names, "." and ".." mean what they
// mean, symbolic links are followed on the way to a name (and at its end where asked), a name
// is taken by a link too, a file being written is held until it is closed. The real file
// systems' syncs and faults are tested on real disks.
#pragma once

#include "host/FileSystem.h"

#include <map>
#include <memory>
#include <mutex>

namespace host {

class CMemoryFileSystem : public IFileSystem {
public:
    CMemoryFileSystem();
    ~CMemoryFileSystem() override;

    // Setting a tree up, and looking at it afterwards. Paths start at "/".
    bool MakeDirectory(const std::string& path);
    bool PutFile(const std::string& path, const std::string& data, std::time_t mtime = 0,
                 uint32_t mode = 0644);
    bool PutLink(const std::string& path, const std::string& target);
    // The data of a regular file (through links); false when there is none.
    bool GetFile(const std::string& path, std::string* data);
    // Every name below `dir`, as paths relative to it ("a", "a/b"), directories included, sorted.
    std::vector<std::string> Walk(const std::string& dir);
    // Files being written or read now.
    size_t OpenFiles();
    // Writes fail with NoSpace once `bytes` more bytes have been written; -1: no limit.
    void SetSpaceLeft(int64_t bytes);
    // How often a file or a directory was synced.
    uint64_t Syncs();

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

private:
    struct Node;
    struct Place;
    struct Handle;

    FsError Locate(const std::string& path, bool followLast, Place* place);
    // Where a new name goes: its directory and the name, which may be taken.
    FsError LocateNew(const std::string& path, Place* place);
    FsError Move(const std::string& from, const std::string& to, bool replace);
    Handle* Find(FileHandle file);
    std::shared_ptr<Node> Put(const std::string& path, std::shared_ptr<Node> node);
    void WalkInto(const Node& dir, const std::string& prefix, std::vector<std::string>* out);

    std::mutex m_mutex;
    std::shared_ptr<Node> m_root;
    std::map<FileHandle, std::unique_ptr<Handle>> m_handles;
    FileHandle m_nextHandle = 3;
    int64_t m_spaceLeft = -1;
    uint64_t m_syncs = 0;
};

}  // namespace host
