// The drive as a file: one 128-byte boot sector whose BIOS parameter block describes the
// volume, followed by the drive's sectors 0 to N-1 (N = 1024 for the 128 KB drive, 4096 for the
// 512 KB one). It is a plain FAT12 volume that other FAT tools read and write.
//
// The one difference between the file and the drive: a FAT chain ends in 0xFF0 on the drive
// (the only end mark the handheld writes and the write-back knows) and in 0xFFF in the file
// (the end mark every FAT12 reader knows). Entries are translated both ways at the boundary.
#pragma once

#include "drive/Dorix.h"

#include <cstdint>
#include <string>
#include <vector>

namespace image {

constexpr int kBootSectorSize = 128;

// Fields of the boot sector.
constexpr int kBootJump = 0;               // 3 bytes: EB 3C 90
constexpr int kBootOemName = 3;            // 8 bytes
constexpr int kBpbBytesPerSector = 11;     // 16 bits
constexpr int kBpbSectorsPerCluster = 13;  // 8 bits
constexpr int kBpbReservedSectors = 14;    // 16 bits: the boot sector itself
constexpr int kBpbFatCount = 16;           // 8 bits
constexpr int kBpbRootEntries = 17;        // 16 bits
constexpr int kBpbTotalSectors16 = 19;     // 16 bits; 0 when the 32-bit field holds the count
constexpr int kBpbMedia = 21;              // 8 bits
constexpr int kBpbSectorsPerFat = 22;      // 16 bits
constexpr int kBpbSectorsPerTrack = 24;    // 16 bits
constexpr int kBpbHeads = 26;              // 16 bits
constexpr int kBpbHiddenSectors = 28;      // 32 bits
constexpr int kBpbTotalSectors32 = 32;     // 32 bits
constexpr int kBpbDriveNumber = 36;        // 8 bits
constexpr int kBpbBootSignature = 38;      // 8 bits: 0x29 when the three fields below follow
constexpr int kBpbVolumeId = 39;           // 32 bits
constexpr int kBpbVolumeLabel = 43;        // 11 bytes
constexpr int kBpbFileSystemType = 54;     // 8 bytes

constexpr uint8_t kMediaByte = 0xF0;
constexpr uint8_t kExtendedBootSignature = 0x29;
constexpr int kImageEndOfChain = 0xFFF;
// FAT12 readers take 0xFF8 to 0xFFF for the end of a chain.
constexpr int kFirstEndMark = 0xFF8;

// The shape of the image of one capacity mode.
struct ImageLayout {
    int mode;           // dorix::kSmallMode or dorix::kLargeMode
    int volumeSectors;  // N: the drive's sectors 0 to N-1 are in the file
    int fatSectors;
    uint64_t fileSize;  // the boot sector and N sectors
};
const ImageLayout& LayoutOf(int mode);

// Why a file is no image of this program's drive.
enum class ImageCheck {
    Ok,
    WrongSize,      // neither 131,200 nor 524,416 bytes
    NoBootSector,   // no jump instruction, or 0 bytes per sector: no parameter block at all
    OtherGeometry,  // a parameter block of another volume
};
// Checks a file's size and its first 128 bytes; on Ok, *mode is the capacity mode.
ImageCheck CheckImage(uint64_t fileSize, const uint8_t* bootSector, int* mode);

void MakeBootSector(int mode, uint8_t* out);

// Drive sector `sector` as the file holds it (FAT sectors with the file's end marks).
void EncodeSector(const CVirtualDrive& drive, int sector, uint8_t* out);
// The whole file for the drive as it is now.
std::vector<uint8_t> EncodeImage(const CVirtualDrive& drive);

// Makes the drive hold what an image's sectors hold: the capacity of the image's mode, the
// system area, and a block for every data sector that holds data or whose cluster is in use.
// `sectors` are the N sectors after the boot sector. Returns dorix::kDriveOk, or
// dorix::kNoMemory when a block could not be had (the drive is then emptied).
int LoadImage(const uint8_t* sectors, int mode, CVirtualDrive& drive);

}  // namespace image
