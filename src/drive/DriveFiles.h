// Where an imported file's bytes come from. The host layer implements it over its own files, so
// the drive never calls the operating system and takes the bytes exactly as they are stored (no
// text-mode translation anywhere). Exported bytes leave through CVirtualDrive::ExportSink.
#pragma once

#include <cstddef>
#include <cstdint>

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
