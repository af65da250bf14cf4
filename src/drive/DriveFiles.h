// The two ends of a file's trip onto and off the drive. The host layer implements them over its
// own files, so the drive never calls the operating system and reads and writes bytes exactly as
// they are (no text-mode translation anywhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// An imported host file, opened only when AddFile has found room for its directory entry.
class IFileSource {
public:
    virtual ~IFileSource() = default;
    // Opens the file for reading and gives its size in bytes. False when it cannot be opened or
    // is not a regular file (a FIFO or a device must never be read: it could hang the import).
    virtual bool Open(uint64_t* size) = 0;
    // Reads up to `want` bytes; fewer only at the end of the file. False on a read error.
    virtual bool Read(uint8_t* out, size_t want, size_t* got) = 0;
};

// Where an exported file's bytes go: true when all `size` bytes were written.
using FileSink = std::function<bool(const uint8_t* data, size_t size)>;
