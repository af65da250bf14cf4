/*
 * Renders a lock holder as text, moves a lock between objects, and builds the messages and
 * fallback names that code taking a lock uses. TakeLineLock asks TryTake for the name "what name"
 * and turns its three results into a bool. It writes InUseText into `error` only when another
 * program holds the line; on Failed it keeps the reason TryTake wrote.
 */
#include "platform/InstanceLock.h"

#include <utility>

std::string LockHolder::Text() const {
    // Example: program "" with pid 1234 skips this and gives "a program (pid 1234)".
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
        // This object's own lock is let go before it takes the other's handle, so it is not lost.
        // The self check above keeps it from releasing the very handle it would take.
        Release();
        m_handle = std::exchange(other.m_handle, kNone);
        m_record = std::exchange(other.m_record, kNone);
        m_path = std::move(other.m_path);
    }
    return *this;
}

std::string InUseText(const std::string& name, const char* what, const LockHolder& holder) {
    return name + ": the " + what + " is in use by " + holder.Text();
}

bool TakeLineLock(CInstanceLock* lock, const std::string& name, const char* what, std::string* error) {
    LockHolder holder;
    switch (lock->TryTake(std::string(what) + " " + name, &holder, error)) {
    case CInstanceLock::Result::Taken: return true;
    case CInstanceLock::Result::Held: *error = InUseText(name, what, holder); return false;
    case CInstanceLock::Result::Failed: return false;
    }
    return false;
}

std::string NumberedPath(const std::string& path, int n) {
    const size_t name = path.find_last_of("/\\");
    const size_t start = name == std::string::npos ? 0 : name + 1;
    // Example: in "dir.v2/pty" the last dot (index 3) lies before the file name's start (7), so
    // the result is "dir.v2/pty-2", not "dir-2.v2/pty".
    size_t dot = path.rfind('.');
    // A name that only begins with a dot (".trace") has no extension.
    if (dot == std::string::npos || dot <= start)
        dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}
