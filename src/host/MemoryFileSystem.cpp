/*
 * Keeps a tree of shared Node objects under m_root and serves the IFileSystem calls from it, each
 * public method holding m_mutex for its whole run. Every path is resolved by Locate, which walks
 * the names from the root with a stack of directories and splices symbolic link targets into the
 * walk. Open files are entries in m_handles, keyed by increasing FileHandle numbers, each holding
 * its node and a read offset. The node's users count rises with each open and falls with each
 * Close, and RemoveIfAbandoned reads it. Errors are errno values passed through PosixError.
 */
#include "host/MemoryFileSystem.h"

#include "host/posix/PosixFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace host {

namespace {

// As many links on the way to one name as Linux follows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

// Wraps an errno value with PosixError, so this tree reports the same codes the POSIX system calls
// would give.
FsError Error(int code) { return PosixError(code); }

}  // namespace

struct CMemoryFileSystem::Node {
    // A new node is a regular file with mode 0644; directories and links set kind and mode after
    // creation.
    FileKind kind = FileKind::Regular;
    std::string data;  // a file's bytes, a link's target
    std::map<std::string, std::shared_ptr<Node>, std::less<>> entries;  // a directory's names
    std::time_t mtime = 0;
    uint32_t mode = 0644;
    // OpenForReading and CreateExclusive raise it and Close lowers it; RemoveIfAbandoned answers
    // Busy while it is above zero.
    int users = 0;  // handles open on it: a file being written is held
};

// The end of a path: the directory that holds the name and the name, and what it names
// (null when the name is free). A path that ends in a directory itself ("/", "a/..") has no
// name of its own.
struct CMemoryFileSystem::Place {
    std::shared_ptr<Node> dir;
    std::string name;
    std::shared_ptr<Node> node;
};

struct CMemoryFileSystem::Handle {
    std::shared_ptr<Node> node;
    uint64_t offset = 0;
};

// The root is the only node not reached through an entries map, so it is created here as a
// directory.
CMemoryFileSystem::CMemoryFileSystem() : m_root(std::make_shared<Node>()) {
    m_root->kind = FileKind::Directory;
    m_root->mode = 0755;
}

CMemoryFileSystem::~CMemoryFileSystem() = default;

FsError CMemoryFileSystem::Locate(const std::string& path, bool followLast, Place* place) {
    *place = Place();
    // The directories walked so far, root first, so ".." can return to the real parent even after
    // a link was followed.
    std::vector<std::shared_ptr<Node>> stack{m_root};
    // The names still to walk, from `at` on; a link on the way puts its target in front of them.
    std::string rest = path;
    size_t at = 0;
    int links = 0;
    for (;;) {
        const size_t slash = rest.find('/', at);
        const bool last = slash == std::string::npos;
        const std::string_view part(rest.data() + at, (last ? rest.size() : slash) - at);
        const size_t next = last ? rest.size() : slash + 1;
        if (part.empty() || part == "." || part == "..") {
            // ".." at the root stays at the root, as POSIX resolves "/..".
            if (part == ".." && stack.size() > 1)
                stack.pop_back();
        } else {
            const std::shared_ptr<Node>& dir = stack.back();
            auto found = dir->entries.find(part);
            if (found == dir->entries.end()) {
                if (!last)
                    return Error(ENOENT);
                place->dir = dir;
                place->name = std::string(part);
                return {};
            }
            std::shared_ptr<Node> node = found->second;
            // A link is followed when it is on the way to the name, and at the end only when
            // followLast asks.
            if (node->kind == FileKind::SymbolicLink && (!last || followLast)) {
                if (++links > kMaxLinks)
                    return Error(ELOOP);
                // An absolute target restarts from the root; a relative one resolves from the
                // link's own directory, which is still stack.back().
                if (!node->data.empty() && node->data[0] == '/')
                    stack.resize(1);
                // The target is put in front of the unwalked names, so "a/l/c" with l pointing to
                // "/x" continues as "/x/c" with at reset to 0.
                rest = node->data + (last ? std::string() : "/" + rest.substr(next));
                at = 0;
                continue;
            }
            if (last) {
                place->dir = dir;
                place->name = std::string(part);
                place->node = node;
                return {};
            }
            if (node->kind != FileKind::Directory)
                return Error(ENOTDIR);
            stack.push_back(node);
        }
        if (last)
            break;
        at = next;
    }
    // The path ended in a directory itself ("/", "a/..", or a trailing slash): node is set but dir
    // stays null and name empty, which callers test to refuse such a path.
    place->node = stack.back();
    return {};
}

FsError CMemoryFileSystem::LocateNew(const std::string& path, Place* place) {
    FsError error = Locate(path, false, place);
    if (!error.Ok())
        return error;
    // Here a null dir can only mean the path ends in a directory; a free or taken name always
    // comes back with its directory.
    if (!place->dir)
        return Error(EEXIST);  // the path names a directory itself
    return {};
}

std::shared_ptr<CMemoryFileSystem::Node> CMemoryFileSystem::Put(const std::string& path, std::shared_ptr<Node> node) {
    Place place;
    // Fails when a parent is missing or the name is taken, including by a link, since the last
    // name is not followed.
    if (!LocateNew(path, &place).Ok() || place.node)
        return nullptr;
    place.dir->entries[place.name] = node;
    return node;
}

bool CMemoryFileSystem::MakeDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto node = std::make_shared<Node>();
    node->kind = FileKind::Directory;
    node->mode = 0755;
    return Put(path, node) != nullptr;
}

bool CMemoryFileSystem::PutFile(const std::string& path, const std::string& data, std::time_t mtime, uint32_t mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto node = std::make_shared<Node>();
    node->data = data;
    node->mtime = mtime;
    node->mode = mode;
    return Put(path, node) != nullptr;
}

bool CMemoryFileSystem::PutLink(const std::string& path, const std::string& target) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto node = std::make_shared<Node>();
    node->kind = FileKind::SymbolicLink;
    node->data = target;
    node->mode = 0777;
    return Put(path, node) != nullptr;
}

bool CMemoryFileSystem::GetFile(const std::string& path, std::string* data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Place place;
    // Links are followed, so a link to a regular file yields that file's data.
    if (!Locate(path, true, &place).Ok() || !place.node || place.node->kind != FileKind::Regular)
        return false;
    *data = place.node->data;
    return true;
}

void CMemoryFileSystem::WalkInto(const Node& dir, const std::string& prefix, std::vector<std::string>* out) {
    for (const auto& [name, node] : dir.entries) {
        out->push_back(prefix + name);
        if (node->kind == FileKind::Directory)
            WalkInto(*node, prefix + name + "/", out);
    }
}

std::vector<std::string> CMemoryFileSystem::Walk(const std::string& dir) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    Place place;
    if (Locate(dir, true, &place).Ok() && place.node && place.node->kind == FileKind::Directory)
        WalkInto(*place.node, "", &names);
    // Per directory the names come in map order, but joined paths need a plain byte sort: "a",
    // "a/b", "a-c" become "a", "a-c", "a/b" because '-' is below '/'.
    std::sort(names.begin(), names.end());
    return names;
}

size_t CMemoryFileSystem::OpenFiles() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handles.size();
}

void CMemoryFileSystem::SetSpaceLeft(int64_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_spaceLeft = bytes;
}

uint64_t CMemoryFileSystem::Syncs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_syncs;
}

CMemoryFileSystem::Handle* CMemoryFileSystem::Find(FileHandle file) {
    auto found = m_handles.find(file);
    return found == m_handles.end() ? nullptr : found->second.get();
}

FsError CMemoryFileSystem::ListDirectory(const std::string& dir, std::vector<std::string>* names) {
    std::lock_guard<std::mutex> lock(m_mutex);
    names->clear();
    Place place;
    // Locate starts at the root, so an empty or relative name resolves from "/", matching
    // CurrentDirectory.
    FsError error = Locate(dir.empty() ? "." : dir, true, &place);
    if (!error.Ok())
        return error;
    if (!place.node)
        return Error(ENOENT);
    if (place.node->kind != FileKind::Directory)
        return Error(ENOTDIR);
    for (const auto& entry : place.node->entries)
        names->push_back(entry.first);
    return {};
}

FsError CMemoryFileSystem::GetFacts(const std::string& path, bool followLinks, FileFacts* facts) {
    std::lock_guard<std::mutex> lock(m_mutex);
    *facts = FileFacts();
    Place place;
    FsError error = Locate(path.empty() ? "." : path, followLinks, &place);
    // A missing name or parent is not an error here: facts keep their defaults and the call
    // succeeds.
    if (error.code == ENOENT)
        return {};  // a missing name is a fact, as with stat(2)
    if (!error.Ok())
        return error;
    // The name is free in an existing directory, reported the same way as a missing one.
    if (!place.node)
        return {};
    facts->kind = place.node->kind;
    // Directories report a fixed 4096 bytes; files report their data length, links their target
    // length.
    facts->size = place.node->kind == FileKind::Directory ? 4096 : place.node->data.size();
    facts->mtime = place.node->mtime;
    facts->mode = place.node->mode;
    return {};
}

FsError CMemoryFileSystem::OpenForReading(const std::string& path, FileHandle* file, uint64_t* size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    *file = kNoFile;
    Place place;
    FsError error = Locate(path, true, &place);
    if (!error.Ok())
        return error;
    if (!place.node)
        return Error(ENOENT);
    if (place.node->kind == FileKind::Directory)
        return Error(EISDIR);
    if (place.node->kind != FileKind::Regular)
        return Error(EINVAL);
    auto handle = std::make_unique<Handle>();
    handle->node = place.node;
    // The node is held until Close, so RemoveIfAbandoned cannot take a file that is being read.
    ++place.node->users;
    *file = m_nextHandle++;
    *size = place.node->data.size();
    m_handles[*file] = std::move(handle);
    return {};
}

FsError CMemoryFileSystem::Read(FileHandle file, void* data, size_t size, size_t* got) {
    std::lock_guard<std::mutex> lock(m_mutex);
    *got = 0;
    Handle* handle = Find(file);
    if (!handle)
        return Error(EBADF);
    const std::string& bytes = handle->node->data;
    // At or past the end nothing is copied and got stays 0 with success, which is how the end of
    // file shows.
    if (handle->offset < bytes.size()) {
        *got = std::min<size_t>(size, bytes.size() - static_cast<size_t>(handle->offset));
        std::memcpy(data, bytes.data() + handle->offset, *got);
        handle->offset += *got;
    }
    return {};
}

FsError CMemoryFileSystem::CreateExclusive(const std::string& path, FileHandle* file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    *file = kNoFile;
    Place place;
    FsError error = LocateNew(path, &place);
    if (!error.Ok())
        return error;
    // A taken name fails even when it is a dangling link, since the last name was not followed.
    if (place.node)
        return Error(EEXIST);
    auto node = std::make_shared<Node>();
    node->mtime = std::time(nullptr);
    // Starts at one for the handle made below, so the new file counts as held until it is closed.
    node->users = 1;
    place.dir->entries[place.name] = node;
    auto handle = std::make_unique<Handle>();
    handle->node = node;
    *file = m_nextHandle++;
    m_handles[*file] = std::move(handle);
    return {};
}

FsError CMemoryFileSystem::Write(FileHandle file, const void* data, size_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Handle* handle = Find(file);
    if (!handle)
        return Error(EBADF);
    size_t fits = size;
    // With a limit, only what fits is appended: 10 bytes left and 16 wanted appends 10, leaves 0
    // and returns ENOSPC.
    if (m_spaceLeft >= 0 && static_cast<uint64_t>(m_spaceLeft) < size)
        fits = static_cast<size_t>(m_spaceLeft);
    // Data always goes to the end of the file; the handle's offset is used only by Read.
    handle->node->data.append(static_cast<const char*>(data), fits);
    if (m_spaceLeft >= 0)
        m_spaceLeft -= static_cast<int64_t>(fits);
    return fits == size ? FsError() : Error(ENOSPC);
}

FsError CMemoryFileSystem::SetModificationTime(FileHandle file, std::time_t mtime) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Handle* handle = Find(file);
    if (!handle)
        return Error(EBADF);
    handle->node->mtime = mtime;
    return {};
}

FsError CMemoryFileSystem::CopyModeAndOwner(const FileFacts& from, FileHandle file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Handle* handle = Find(file);
    if (!handle)
        return Error(EBADF);
    // Only the permission, setuid, setgid and sticky bits are kept; no owner is stored on a node.
    handle->node->mode = from.mode & 07777;
    return {};
}

FsError CMemoryFileSystem::Sync(FileHandle file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Find(file))
        return Error(EBADF);
    // Nothing is flushed; the count only lets Syncs report how many syncs happened.
    ++m_syncs;
    return {};
}

FsError CMemoryFileSystem::Close(FileHandle file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_handles.find(file);
    if (found == m_handles.end())
        return Error(EBADF);
    --found->second->node->users;
    m_handles.erase(found);
    return {};
}

FsError CMemoryFileSystem::SyncDirectory(const std::string& dir) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Place place;
    FsError error = Locate(dir.empty() ? "." : dir, true, &place);
    if (!error.Ok())
        return error;
    if (!place.node)
        return Error(ENOENT);
    if (place.node->kind != FileKind::Directory)
        return Error(ENOTDIR);
    ++m_syncs;
    return {};
}

FsError CMemoryFileSystem::Move(const std::string& from, const std::string& to, bool replace) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Place source, target;
    FsError error = Locate(from, false, &source);
    if (!error.Ok())
        return error;
    if (!source.node)
        return Error(ENOENT);
    // Without a directory the source path names a directory itself and has no entry to move.
    if (!source.dir)
        return Error(EBUSY);  // a directory of the path itself, as rename(2) says of "/"
    error = LocateNew(to, &target);
    if (!error.Ok())
        return error;
    // Both paths lead to the same node, so nothing is moved, as rename(2) does in that case.
    if (target.node == source.node)
        return {};
    // A taken target is refused without replace; with it, only a non-directory may replace a
    // non-directory.
    if (target.node) {
        if (!replace)
            return Error(EEXIST);
        if (target.node->kind == FileKind::Directory)
            return Error(source.node->kind == FileKind::Directory ? ENOTEMPTY : EISDIR);
        if (source.node->kind == FileKind::Directory)
            return Error(ENOTDIR);
    }
    std::shared_ptr<Node> node = source.node;
    source.dir->entries.erase(source.name);
    // Assigning over a taken target entry drops the tree's reference to the node it named.
    target.dir->entries[target.name] = node;
    return {};
}

// Both entry points share Move and differ only in whether a taken target may be replaced.
FsError CMemoryFileSystem::Replace(const std::string& from, const std::string& to) { return Move(from, to, true); }

FsError CMemoryFileSystem::LinkWithoutReplace(const std::string& from, const std::string& to) {
    return Move(from, to, false);
}

FsError CMemoryFileSystem::Remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Place place;
    FsError error = Locate(path, false, &place);
    if (!error.Ok())
        return error;
    if (!place.node)
        return Error(ENOENT);
    // Directories, and paths ending in one, are never removed here.
    if (!place.dir || place.node->kind == FileKind::Directory)
        return Error(EISDIR);
    place.dir->entries.erase(place.name);
    return {};
}

FsError CMemoryFileSystem::RemoveIfAbandoned(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Place place;
    FsError error = Locate(path, false, &place);
    if (!error.Ok())
        return error;
    if (!place.node)
        return Error(ENOENT);
    if (place.node->kind == FileKind::SymbolicLink)
        return Error(ELOOP);  // as an open with O_NOFOLLOW says
    if (!place.dir || place.node->kind != FileKind::Regular)
        return Error(EPERM);
    // A file with an open handle is left in place and reported Busy with EWOULDBLOCK instead of an
    // error.
    if (place.node->users > 0)
        return {FsStatus::Busy, EWOULDBLOCK};
    place.dir->entries.erase(place.name);
    return {};
}

std::string CMemoryFileSystem::CurrentDirectory() { return "/"; }

std::string CMemoryFileSystem::ErrorText(const FsError& error) {
    // The code is an errno value, so strerror gives its text; success has no text.
    return error.Ok() ? std::string() : std::string(std::strerror(error.code));
}

}  // namespace host
