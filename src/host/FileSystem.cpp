#include "host/FileSystem.h"

#include <atomic>
#include <vector>

namespace host {

// Each system's implementation provides it (host/posix/ for POSIX).
IFileSystem& SystemFileSystem();

namespace {
std::atomic<IFileSystem*> g_current{nullptr};
}  // namespace

IFileSystem& FileSystem() {
    IFileSystem* fs = g_current.load();
    return fs ? *fs : SystemFileSystem();
}

CScopedFileSystem::CScopedFileSystem(IFileSystem* fs) : m_saved(g_current.exchange(fs)) {}

CScopedFileSystem::~CScopedFileSystem() { g_current.store(m_saved); }

bool IsDirectory(const std::string& path) {
    FileFacts facts;
    return FileSystem().GetFacts(path, true, &facts).Ok() && facts.kind == FileKind::Directory;
}

bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

size_t DirectoryPartEnd(const std::string& path) {
    for (size_t i = path.size(); i-- > 0;) {
#ifdef _WIN32
        if (path[i] == ':')
            return i;
#endif
        if (IsPathSeparator(path[i]))
            return i;
    }
    return std::string::npos;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    const char last = dir.back();
#ifdef _WIN32
    if (last == ':')
        return dir + name;
#endif
    return IsPathSeparator(last) ? dir + name : dir + kPathSeparator + name;
}

namespace {

#ifdef _WIN32
bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool HasDrive(const std::string& path) { return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':'; }
#endif

// The root of an absolute path and the length of the text it takes: "/"; on Windows a drive's
// root, or the server and share of a network path (also the "?" and drive of a long path).
// False for a path that is not absolute.
bool SplitRoot(const std::string& path, std::string* root, size_t* length) {
#ifdef _WIN32
    if (HasDrive(path) && path.size() >= 3 && IsPathSeparator(path[2])) {
        *root = path.substr(0, 2) + "\\";
        *length = 3;
        return true;
    }
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        // The first two parts after the two separators.
        size_t end = 2;
        for (int part = 0; part < 2 && end < path.size(); ++part) {
            while (end < path.size() && !IsPathSeparator(path[end]))
                ++end;
            if (part == 0 && end < path.size())
                ++end;
        }
        *root = path.substr(0, end);
        for (char& c : *root)
            if (c == '/')
                c = '\\';
        if (!root->empty() && root->back() != '\\')
            *root += '\\';
        *length = end < path.size() ? end + 1 : end;
        return true;
    }
    return false;
#else
    if (path.empty() || path[0] != '/')
        return false;
    *root = "/";
    *length = 1;
    return true;
#endif
}

// `path` as an absolute path, not yet normalized; "" when the current directory is needed and
// cannot be told.
std::string Absolute(const std::string& path) {
    std::string root;
    size_t length = 0;
    if (SplitRoot(path, &root, &length))
        return path;
    const std::string current = FileSystem().CurrentDirectory();
    if (current.empty())
        return {};
#ifdef _WIN32
    if (HasDrive(path)) {
        // "D:NAME": from the current directory when it is on that drive, else from its root.
        if (HasDrive(current) && (current[0] | 0x20) == (path[0] | 0x20))
            return JoinPath(current, path.substr(2));
        return path.substr(0, 2) + "\\" + path.substr(2);
    }
    if (IsPathSeparator(path[0])) {
        // A separator first: from the root of the current directory's drive.
        std::string currentRoot;
        if (!SplitRoot(current, &currentRoot, &length))
            return {};
        return currentRoot + path.substr(1);
    }
#endif
    return JoinPath(current, path);
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
    if (path.empty())
        return path;
#ifdef _WIN32
    if (path.size() == 2 && HasDrive(path))
        return path;
#endif
    const std::string full = Absolute(path);
    std::string root;
    size_t length = 0;
    if (full.empty() || !SplitRoot(full, &root, &length))
        return path;
    std::vector<std::string> parts;
    for (size_t start = length; start <= full.size();) {
        size_t end = start;
        while (end < full.size() && !IsPathSeparator(full[end]))
            ++end;
        std::string part = full.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result = root;
    for (size_t i = 0; i < parts.size(); ++i)
        result += (i == 0 ? "" : std::string(1, kPathSeparator)) + parts[i];
#ifdef _WIN32
    // A drive's root is shown as its letter and colon.
    if (parts.empty() && HasDrive(root))
        result = root.substr(0, 2);
#endif
    return result;
}

bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
    if (path.size() == 2 && HasDrive(path))
        return true;
#endif
    std::string root;
    size_t length = 0;
    return SplitRoot(path, &root, &length);
}

std::string DirectoryProblem(const std::string& dir) {
    if (IsDirectory(dir))
        return {};
    std::vector<std::string> names;
    FsError error = FileSystem().ListDirectory(dir, &names);
    return error.Ok() ? std::string("not a directory") : FileSystem().ErrorText(error);
}

std::string NearestExistingDirectory(const std::string& path) {
    std::string dir = path;
    while (!dir.empty() && !IsDirectory(dir)) {
        while (!dir.empty() && IsPathSeparator(dir.back()) && dir.size() > 1)
            dir.pop_back();
        size_t end = DirectoryPartEnd(dir);
        if (end == std::string::npos || end + 1 >= dir.size())
            return {};
        // The separator of a root stays with it (the root itself, or a drive's root).
        dir = dir.substr(0, end == 0 || (end > 0 && dir[end - 1] == ':') ? end + 1 : end);
    }
    return dir;
}

}  // namespace host
