// A host file read by the import, named by its UTF-8 path. Opened only when the drive asks, in
// binary mode, and never when it is not a regular file.
#pragma once

#include "drive/DriveFiles.h"
#include "host/FileSystem.h"

#include <cstdint>
#include <string>
#include <utility>

namespace host {

class CHostFileSource : public IFileSource {
public:
    explicit CHostFileSource(std::string utf8Path) : m_path(std::move(utf8Path)) {}
    ~CHostFileSource() override;
    CHostFileSource(const CHostFileSource&) = delete;
    CHostFileSource& operator=(const CHostFileSource&) = delete;

    bool Open(uint64_t* size) override;
    bool Read(uint8_t* out, size_t want, size_t* got) override;

private:
    std::string m_path;
    IFileSystem& m_fs = FileSystem();
    FileHandle m_file = kNoFile;
};

}  // namespace host
