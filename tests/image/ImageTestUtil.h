// Helpers of the image tests: a drive laid out the way a handheld leaves it, and a drive file
// read back through the export.
#pragma once

#include "drive/Dorix.h"
#include "support/TestFiles.h"

#include <cstring>
#include <string>
#include <vector>

namespace imagetest {

// Puts a file on the drive as a handheld writes it: clusters from `first` on, a chain ending
// in 0xFF0 and an entry with the attribute 0x20 in directory slot `slot`.
inline void PutFile(CVirtualDrive& drive, int slot, const char* name11, const std::string& data,
                    int first) {
    int clusters = static_cast<int>((data.size() + 127) / 128);
    if (clusters == 0)
        clusters = 1;
    for (int i = 0; i < clusters; ++i) {
        std::memset(drive.m_transfer, 0, 128);
        size_t at = size_t(i) * 128;
        if (at < data.size())
            std::memcpy(drive.m_transfer, data.data() + at, std::min<size_t>(128, data.size() - at));
        drive.WriteSector(drive.FirstDataSector() + first + i - 2);
        drive.SetFatEntry(first + i, i + 1 < clusters ? first + i + 1 : dorix::kEndOfChain);
    }
    uint8_t* e = drive.SystemArea() + drive.DirectoryStart() + slot * 32;
    std::memcpy(e, name11, 11);
    e[11] = dorix::kExportAttribute;
    e[26] = static_cast<uint8_t>(first);
    e[27] = static_cast<uint8_t>(first >> 8);
    e[28] = static_cast<uint8_t>(data.size());
    e[29] = static_cast<uint8_t>(data.size() >> 8);
    e[30] = static_cast<uint8_t>(data.size() >> 16);
}

// The data of the drive file in directory slot `slot`, through ExportFile; "<broken>" when the
// export refuses it.
inline std::string Export(CVirtualDrive& drive, int slot) {
    std::string out;
    int r = drive.ExportFile(drive.DirectoryStart() + slot * 32, [&out](const uint8_t* data, size_t size) {
        out.append(reinterpret_cast<const char*>(data), size);
        return true;
    });
    return r == dorix::kDriveOk ? out : "<broken>";
}

inline std::string Pattern(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + i / 128) & 0xFF);
    return s;
}

}  // namespace imagetest
