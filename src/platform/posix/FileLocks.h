// Locks on files as POSIX programs take them: flock() on a descriptor, released by the system
// when the last descriptor of that open file is closed, also when its program is killed.
#pragma once

#include "platform/InstanceLock.h"

// Takes an exclusive flock() on `fd` without waiting. False with errno set (EWOULDBLOCK: another
// open of the file holds it).
bool TryFlock(int fd);
// The program that holds a flock() on the file open as `fd` (or at `path`), from the kernel's
// list of locks; nothing known when the list does not name it (another pid namespace).
LockHolder FlockHolder(int fd);
LockHolder FlockHolderOfPath(const std::string& path);
