// What one running program holds on the system, so that a second one leaves it alone: a serial
// port, a named pipe, the pseudo-terminal's link, a trace file. The system lets go of every such
// lock when the program ends, however it ends (kill -9 included), so none is ever left behind.
#pragma once

#include <cstdint>
#include <string>

// Who holds what this program could not take, as far as the system tells.
struct LockHolder {
    std::string program;  // "tembris", "tembrisw32.exe"; "" when unknown
    long pid = 0;         // 0 when unknown
    // "tembris (pid 1234)"; "another program" when nothing is known of it.
    std::string Text() const;
};

// This program, as another one names it when it meets our lock.
LockHolder ThisProgram();

// A lock of this program on a thing named by text, held until Release() or the object's end.
// POSIX: the thing is a path, and the lock a file of its own beside it (PATH.lock, holding the
// holder's pid and name), locked with flock() and removed by its holder when it lets go.
// Windows: a named mutex of the user's session, held by existing (whichever thread made it),
// with the holder's pid and name in a named memory block beside it.
class CInstanceLock {
public:
    enum class Result { Taken, Held, Failed };

    CInstanceLock() = default;
    ~CInstanceLock() { Release(); }
    CInstanceLock(CInstanceLock&& other) noexcept;
    CInstanceLock& operator=(CInstanceLock&& other) noexcept;
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Takes the lock on `what` without waiting. Held: another program has it, and `holder`
    // (when given) says which; Failed: the system refused, and `error` says why.
    Result TryTake(const std::string& what, LockHolder* holder, std::string* error);
    void Release();
    bool IsHeld() const { return m_handle != kNone; }

private:
    static constexpr intptr_t kNone = -1;
    intptr_t m_handle = kNone;  // the lock file's descriptor, or the mutex's handle
    intptr_t m_record = kNone;  // Windows: the memory block naming the holder
    std::string m_path;         // POSIX: the lock file
};

// The n-th other name of a path, for when the first is taken by another program: "-n" before
// the file name's extension ("session.trace" gives "session-2.trace", "pty" gives "pty-2").
std::string NumberedPath(const std::string& path, int n);
// How many names a program tries when the one asked for is held: that one, then NAME-2 up to
// NAME-10.
constexpr int kNumberedNames = 10;

// "NAME: the port is in use by tembris (pid 1234)": why a line (`what`: "port", "pipe") that
// another program holds cannot be opened.
std::string InUseText(const std::string& name, const char* what, const LockHolder& holder);
// Takes the lock of the line `name` for a channel that opens it. False with InUseText, or the
// system's reason, in `error`.
bool TakeLineLock(CInstanceLock* lock, const std::string& name, const char* what, std::string* error);
