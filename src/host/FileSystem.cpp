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

}  // namespace host
