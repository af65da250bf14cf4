#include "image/ImageFormat.h"

#include <cstring>

namespace image {

namespace {

constexpr ImageLayout kSmallLayout{dorix::kSmallMode, 1024, 12,
                                   uint64_t{kBootSectorSize} + 1024u * dorix::kSectorSize};
constexpr ImageLayout kLargeLayout{dorix::kLargeMode, 4096, 48,
                                   uint64_t{kBootSectorSize} + 4096u * dorix::kSectorSize};
constexpr uint8_t kJump[3] = {0xEB, 0x3C, 0x90};
constexpr char kOemName[] = "TEMBRIS ";
constexpr char kVolumeLabel[] = "NO NAME    ";
constexpr char kFileSystemType[] = "FAT12   ";
constexpr int kRootEntries = 128;
// FAT entries 0 and 1 hold the media byte and flags, never a link of a chain.
constexpr int kFirstChainEntry = 2;

uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void StoreU32(uint8_t* p, uint32_t v) {
    StoreU16(p, static_cast<uint16_t>(v));
    StoreU16(p + 2, static_cast<uint16_t>(v >> 16));
}

int FatBytes(const ImageLayout& layout) { return layout.fatSectors * dorix::kSectorSize; }

// The byte of FAT entry n that differs between 0xFF0 and an end mark 0xFF8..0xFFF: for an even
// entry its low byte, for an odd one the high nibble of its first byte. The other byte holds
// 0xF or 0xFF in both.
int EndMarkByte(int n) { return n * 3 / 2; }
uint8_t EndMarkBits(int n) { return n & 1 ? 0xF0 : 0x0F; }

// The highest FAT entry whose two bytes both lie in the FAT.
int LastEntry(const ImageLayout& layout) { return (2 * (FatBytes(layout) - 2)) / 3; }

}  // namespace

const ImageLayout& LayoutOf(int mode) { return mode == dorix::kLargeMode ? kLargeLayout : kSmallLayout; }

ImageCheck CheckImage(uint64_t fileSize, const uint8_t* boot, int* mode) {
    const ImageLayout* layout = nullptr;
    if (fileSize == kSmallLayout.fileSize)
        layout = &kSmallLayout;
    else if (fileSize == kLargeLayout.fileSize)
        layout = &kLargeLayout;
    else
        return ImageCheck::WrongSize;
    // A parameter block begins with a jump over it (short or near) and names a sector size.
    if ((boot[kBootJump] != 0xEB && boot[kBootJump] != 0xE9) || LoadU16(boot + kBpbBytesPerSector) == 0)
        return ImageCheck::NoBootSector;
    uint32_t total = LoadU16(boot + kBpbTotalSectors16);
    if (total == 0)
        total = LoadU32(boot + kBpbTotalSectors32);
    // The fields that place the FAT, the directory and the clusters must be this drive's; the
    // rest (name, media byte, disk geometry) are the writer's business.
    bool same = LoadU16(boot + kBpbBytesPerSector) == dorix::kSectorSize &&
                boot[kBpbSectorsPerCluster] == 1 && LoadU16(boot + kBpbReservedSectors) == 1 &&
                boot[kBpbFatCount] == 1 && LoadU16(boot + kBpbRootEntries) == kRootEntries &&
                total == static_cast<uint32_t>(layout->volumeSectors + 1) &&
                LoadU16(boot + kBpbSectorsPerFat) == layout->fatSectors;
    if (!same)
        return ImageCheck::OtherGeometry;
    *mode = layout->mode;
    return ImageCheck::Ok;
}

void MakeBootSector(int mode, uint8_t* out) {
    const ImageLayout& layout = LayoutOf(mode);
    std::memset(out, 0, kBootSectorSize);
    std::memcpy(out + kBootJump, kJump, sizeof kJump);
    std::memcpy(out + kBootOemName, kOemName, 8);
    StoreU16(out + kBpbBytesPerSector, dorix::kSectorSize);
    out[kBpbSectorsPerCluster] = 1;
    StoreU16(out + kBpbReservedSectors, 1);
    out[kBpbFatCount] = 1;
    StoreU16(out + kBpbRootEntries, kRootEntries);
    StoreU16(out + kBpbTotalSectors16, static_cast<uint16_t>(layout.volumeSectors + 1));
    out[kBpbMedia] = kMediaByte;
    StoreU16(out + kBpbSectorsPerFat, static_cast<uint16_t>(layout.fatSectors));
    StoreU16(out + kBpbSectorsPerTrack, 1);
    StoreU16(out + kBpbHeads, 1);
    StoreU32(out + kBpbHiddenSectors, 0);
    StoreU32(out + kBpbTotalSectors32, 0);
    out[kBpbDriveNumber] = 0;
    out[kBpbBootSignature] = kExtendedBootSignature;
    StoreU32(out + kBpbVolumeId, 0);
    std::memcpy(out + kBpbVolumeLabel, kVolumeLabel, 11);
    std::memcpy(out + kBpbFileSystemType, kFileSystemType, 8);
}

void EncodeSector(const CVirtualDrive& drive, int sector, uint8_t* out) {
    const ImageLayout& layout = LayoutOf(drive.ClusterCount() == dorix::kLargeGeometry.clusterCount
                                             ? dorix::kLargeMode
                                             : dorix::kSmallMode);
    if (sector >= drive.FirstDataSector()) {
        const uint8_t* block = drive.Block(sector - drive.FirstDataSector() + dorix::kFirstCluster);
        if (block)
            std::memcpy(out, block, dorix::kSectorSize);
        else
            std::memset(out, 0, dorix::kSectorSize);
        return;
    }
    const int begin = sector * dorix::kSectorSize;
    const int end = begin + dorix::kSectorSize;
    std::memcpy(out, drive.SystemArea() + begin, dorix::kSectorSize);
    if (begin >= FatBytes(layout))
        return;
    // The entries whose differing byte lies in this sector.
    int first = begin * 2 / 3;
    if (first < kFirstChainEntry)
        first = kFirstChainEntry;
    int last = LastEntry(layout);
    for (int n = first; n <= last; ++n) {
        int at = EndMarkByte(n);
        if (at >= end)
            break;
        if (at >= begin && drive.GetFatEntry(n) == dorix::kEndOfChain)
            out[at - begin] |= EndMarkBits(n);
    }
}

std::vector<uint8_t> EncodeImage(const CVirtualDrive& drive) {
    int mode = drive.ClusterCount() == dorix::kLargeGeometry.clusterCount ? dorix::kLargeMode
                                                                           : dorix::kSmallMode;
    const ImageLayout& layout = LayoutOf(mode);
    std::vector<uint8_t> bytes(layout.fileSize);
    MakeBootSector(mode, bytes.data());
    for (int s = 0; s < layout.volumeSectors; ++s)
        EncodeSector(drive, s, bytes.data() + kBootSectorSize + size_t(s) * dorix::kSectorSize);
    return bytes;
}

int LoadImage(const uint8_t* sectors, int mode, CVirtualDrive& drive) {
    const ImageLayout& layout = LayoutOf(mode);
    drive.SetCapacity(mode);
    const int first = drive.FirstDataSector();
    std::memcpy(drive.SystemArea(), sectors, size_t(first) * dorix::kSectorSize);
    // End marks of the file become the drive's one end mark.
    uint8_t* fat = drive.SystemArea();
    for (int n = kFirstChainEntry; n <= LastEntry(layout); ++n) {
        if (drive.GetFatEntry(n) >= kFirstEndMark)
            fat[EndMarkByte(n)] &= static_cast<uint8_t>(~EndMarkBits(n));
    }
    static const uint8_t kZero[dorix::kSectorSize] = {};
    for (int s = first; s < layout.volumeSectors; ++s) {
        const uint8_t* data = sectors + size_t(s) * dorix::kSectorSize;
        int cluster = s - first + dorix::kFirstCluster;
        // A cluster in use needs its block even when it holds only zeros: the export takes a
        // cluster without one for a broken chain.
        if (std::memcmp(data, kZero, sizeof kZero) == 0 && drive.GetFatEntry(cluster) == 0)
            continue;
        std::memcpy(drive.m_transfer, data, dorix::kSectorSize);
        if (drive.WriteSector(s) != dorix::kDriveOk) {
            drive.Reset();
            return dorix::kNoMemory;
        }
    }
    return dorix::kDriveOk;
}

}  // namespace image
