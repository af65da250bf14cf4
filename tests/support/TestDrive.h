// Drives as the handheld leaves them, made directly for tests that need a kept session or an
// image without a line.
#pragma once

#include "drive/Dorix.h"

#include <cstdint>
#include <cstring>
#include <string>

// Puts a file of the handheld's (attribute 0x20) of at most one sector into directory entry
// `slot` of the drive, its data in cluster 2 + `slot`. `name11` is the entry's name and
// extension, blank-padded ("LOST    TXT").
inline void PutHandheldFile(CVirtualDrive& drive, const char* name11, const std::string& data, int slot = 0) {
    const int cluster = 2 + slot;
    std::memset(drive.m_transfer, 0, dorix::kSectorSize);
    std::memcpy(drive.m_transfer, data.data(), data.size());
    drive.WriteSector(drive.FirstDataSector() + slot);
    drive.SetFatEntry(cluster, dorix::kEndOfChain);
    uint8_t* e = drive.SystemArea() + drive.DirectoryStart() + dorix::kEntrySize * slot;
    std::memcpy(e, name11, 11);
    e[11] = dorix::kExportAttribute;
    e[26] = static_cast<uint8_t>(cluster);
    e[28] = static_cast<uint8_t>(data.size());
}
