#include "host/FileSystem.h"

#include <atomic>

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

}  // namespace host
