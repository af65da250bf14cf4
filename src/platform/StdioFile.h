// C streams on files named by UTF-8 paths. The narrow fopen of Windows reads a name in the ANSI
// code page, so a Japanese name would open another file or none; each system opens it its way.
#pragma once

#include "platform/InstanceLock.h"

#include <cstdint>
#include <cstdio>
#include <string>

// fopen with a UTF-8 path; null with errno set when it fails. Open in binary mode ("rb", "wb")
// so that the bytes are the same on every system.
std::FILE* OpenStdioFile(const std::string& utf8Path, const char* mode);
// A file that this program alone writes, for writing in binary. A new one is for this user alone
// (mode 0600; on Windows an access list for the user and the system), as what it holds may be
// the user's data; an existing one keeps the access it has, and is emptied only once it is
// ours. Null with errno EBUSY, the file untouched, when another program writes it now (`holder`
// names it where the system tells); otherwise null with the system's errno.
std::FILE* OpenOwnStdioFile(const std::string& utf8Path, LockHolder* holder);
// Cuts an open file back to `size` bytes (the end of its last whole line). False on failure.
bool TruncateStdioFile(std::FILE* file, uint64_t size);
