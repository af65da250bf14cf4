#include "platform/InstanceLock.h"

#include <utility>

std::string LockHolder::Text() const {
    if (program.empty() && pid == 0)
        return "another program";
    std::string text = program.empty() ? "a program" : program;
    if (pid != 0)
        text += " (pid " + std::to_string(pid) + ")";
    return text;
}

CInstanceLock::CInstanceLock(CInstanceLock&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNone)), m_record(std::exchange(other.m_record, kNone)),
      m_path(std::move(other.m_path)) {}

CInstanceLock& CInstanceLock::operator=(CInstanceLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_handle = std::exchange(other.m_handle, kNone);
        m_record = std::exchange(other.m_record, kNone);
        m_path = std::move(other.m_path);
    }
    return *this;
}

std::string NumberedPath(const std::string& path, int n) {
    const size_t name = path.find_last_of("/\\");
    const size_t start = name == std::string::npos ? 0 : name + 1;
    size_t dot = path.rfind('.');
    // A name that only begins with a dot (".trace") has no extension.
    if (dot == std::string::npos || dot <= start)
        dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}
