// The in-memory volume that the handheld uses as its disk: a FAT12-style volume of 128-byte
// sectors without a boot sector. Sector 0 is the first sector of the FAT, the root directory
// follows it, and every later sector is one data cluster.
#pragma once

#include "drive/DriveFiles.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dorix {

constexpr int kSectorSize = 128;
constexpr int kEntrySize = 32;
constexpr int kDirectoryEntries = 128;
constexpr int kSlotCount = 4016;        // the large mode's cluster count, in both modes
constexpr int kSystemAreaMax = 10240;   // the large mode's system area, in both modes
constexpr int kTransferSize = 130;      // 128 data bytes, the extra byte, the marker
constexpr int kTrailingByte = 128;      // transfer-buffer byte that ends every read reply
constexpr int kMarkerByte = 129;        // transfer-buffer byte that holds a write frame's marker
constexpr int kEndOfChain = 0xFF0;      // the only end-of-chain value the drive writes
// Other FAT12 writers end chains with any value from 0xFF8 to 0xFFF; read, they end a chain too.
constexpr int kEndOfChainOtherMin = 0xFF8;
constexpr int kEndOfChainOtherMax = 0xFFF;
inline bool IsEndOfChain(int value) {
    return value == kEndOfChain || (value >= kEndOfChainOtherMin && value <= kEndOfChainOtherMax);
}
// A first name byte of 0xE5 marks a deleted entry, so a name that really begins with 0xE5 (a
// lead byte of several kanji) is stored with 0x05 in its place and read back as 0xE5.
constexpr uint8_t kDeletedEntry = 0xE5;
constexpr uint8_t kDeletedEntryEscape = 0x05;
constexpr int kFirstCluster = 2;
// Fields of a 32-byte directory entry, by their offsets.
constexpr int kEntryName = 0;            // 8 bytes, padded with blanks
constexpr int kEntryExtension = 8;       // 3 bytes, padded with blanks
constexpr int kEntryAttr = 11;
constexpr int kEntryTime = 22;           // MS-DOS time, local
constexpr int kEntryDate = 24;           // MS-DOS date, local
constexpr int kEntryFirstCluster = 26;
constexpr int kEntryFileSize = 28;       // 24 bits
constexpr int kEntryFileSizeBytes = 3;
// What GetClusterEntries gives a cluster that no entry's chain holds.
constexpr int kNoEntry = -1;
constexpr uint8_t kImportAttribute = 0x21;  // read-only and archive
constexpr uint8_t kExportAttribute = 0x20;  // archive alone: what the write-back takes

// Capacity modes: 1 is the large mode, every other value the small mode.
constexpr int kSmallMode = 0;
constexpr int kLargeMode = 1;

struct Geometry {
    int systemAreaSize;
    int clusterCount;
    int firstDataSector;
    int directoryStart;
};
constexpr Geometry kSmallGeometry{5632, 980, 44, 1536};
constexpr Geometry kLargeGeometry{10240, 4016, 80, 6144};
inline const Geometry& GeometryOf(int mode) {
    return mode == kLargeMode ? kLargeGeometry : kSmallGeometry;
}

// Result codes of the drive's operations.
enum DriveResult : int {
    kDriveOk = 0,
    kDirectoryFull = 1,   // AddFile
    kNotEnoughDisk = 2,   // AddFile
    kCannotOpen = 3,      // AddFile
    kWriteFailed = 1,     // ExportFile
    kBrokenChain = 2,     // ExportFile
    kNoMemory = 255,
};

// Status of a directory entry as GetEntryStatus reports it.
constexpr uint8_t kEntryEnd = 255;
constexpr uint8_t kEntryEmpty = 0;

}  // namespace dorix

struct DriveGeometry {
    int32_t bytesPerSector;
    int32_t bytesPerEntry;
    int32_t clusterCount;
    int32_t directoryStart;
};

struct DirEntryInfo {
    char name[13];
    uint8_t attribute;
    uint32_t size;
    uint16_t date;
    uint16_t time;
};

class CVirtualDrive {
public:
    // Hands out the 128-byte data blocks. Tests replace it to make allocation fail.
    using BlockAllocator = std::function<uint8_t*()>;

    CVirtualDrive();
    ~CVirtualDrive();
    CVirtualDrive(const CVirtualDrive&) = delete;
    CVirtualDrive& operator=(const CVirtualDrive&) = delete;

    void SetCapacity(int mode);
    void Reset();

    int ReadSector(int sector);
    int WriteSector(int sector);

    int GetFatEntry(int cluster) const;
    void SetFatEntry(int cluster, int value);

    uint8_t GetEntryStatus(int offset) const;
    void GetEntryName(int offset, char* text, int trim) const;
    void GetEntryInfo(int offset, DirEntryInfo* info) const;
    void GetGeometry(DriveGeometry* geometry) const;

    // Imports one host file as a new directory entry with its cluster chain.
    // `name` is the CP932 name the 8.3 name is made from; dosDate/dosTime its last change.
    int AddFile(IFileSource* source, const char* name, uint16_t dosDate, uint16_t dosTime);
    // Writes the data of one drive file, exactly its entry's size, to `sink` (false when the
    // host refused the data). The caller gives the file the entry's date and time (the host
    // layer owns time conversion).
    using ExportSink = std::function<bool(const uint8_t* data, size_t size)>;
    int ExportFile(int entryOffset, const ExportSink& sink) const;

    // The offsets of the entries in use, in the directory's order, as a directory walk finds
    // them: it ends where GetEntryStatus says the directory ends.
    std::vector<int> EntryOffsets() const;
    // The first cluster of the entry's chain (0 for an empty file as a handheld makes it).
    int GetEntryFirstCluster(int offset) const;
    // The FAT chain that begins at `first`, cluster by cluster, up to its end mark. False when it
    // leaves the drive's clusters, meets a free cluster or runs in a circle: `chain` then holds
    // the clusters up to there. A first cluster of 0 is an empty chain.
    bool GetChain(int first, std::vector<int>* chain) const;
    // The entry of each cluster: `owners` gets, for every cluster number up to the last, the
    // offset of the directory entry whose chain holds it, or kNoEntry (the first two numbers
    // name no cluster). A cluster that two chains claim goes to the first entry.
    void GetClusterEntries(std::vector<int>* owners) const;
    // Clusters whose FAT entry says they are free, as the listing counts them.
    int FreeFatClusters() const;

    static void MakeBaseName(char* out, const char* name);
    static void MakeExtension(char* out, const char* name);

    // True when the sector number has a block-table slot or lies in the system area.
    bool HasSlot(int sector) const { return sector >= 0 && sector < m_nFirstDataSector + dorix::kSlotCount; }
    int FirstDataSector() const { return m_nFirstDataSector; }
    int ClusterCount() const { return m_nClusterCount; }
    int SystemAreaSize() const { return m_nSystemAreaSize; }
    int DirectoryStart() const { return m_nDirectoryStart; }
    // Sectors of the volume (past them the small mode still has slots), and of the FAT.
    int VolumeSectors() const { return m_nFirstDataSector + m_nClusterCount; }
    int FatSectors() const { return m_nDirectoryStart / dorix::kSectorSize; }
    int SectorOfCluster(int cluster) const { return m_nFirstDataSector + cluster - dorix::kFirstCluster; }
    // The cluster a data sector holds; below kFirstCluster for a sector of the system area.
    int ClusterOfSector(int sector) const { return sector - m_nFirstDataSector + dorix::kFirstCluster; }
    // How often the content has changed (a sector written, a file added, the drive emptied),
    // and how often it was emptied: a reader compares them with the counts it saw last.
    uint64_t Changes() const { return m_nChanges; }
    uint64_t Resets() const { return m_nResets; }
    int FreeClusters() const { return m_nFreeClusters; }
    int NextFreeCluster() const { return m_nNextFreeCluster; }
    int NextEntryOffset() const { return m_nNextEntryOffset; }
    const uint8_t* SystemArea() const { return m_systemArea; }
    uint8_t* SystemArea() { return m_systemArea; }
    const uint8_t* Block(int cluster) const;
    int AllocatedBlocks() const;

    void SetBlockAllocator(BlockAllocator allocator);

    // The transfer buffer, which the server reads frames into and sends replies from.
    uint8_t m_transfer[dorix::kTransferSize];

private:
    uint8_t* AllocBlock();
    void ReleaseBlocks();
    uint8_t* BlockForSector(int sector);
    void PutEntryWord(int offset, uint16_t value);
    uint32_t EntryValue(int offset, int bytes) const;

    int32_t m_nNextFreeCluster = dorix::kFirstCluster;
    int32_t m_nNextEntryOffset = 0;
    int32_t m_nSystemAreaSize = 0;
    int32_t m_nClusterCount = 0;
    int32_t m_nFirstDataSector = 0;
    int32_t m_nDirectoryStart = 0;
    int32_t m_nFreeClusters = 0;
    uint8_t m_systemArea[dorix::kSystemAreaMax];
    uint8_t* m_blocks[dorix::kSlotCount];
    // Blocks in m_blocks: emptying a drive that holds few costs no walk through all the slots.
    int m_nAllocatedBlocks = 0;
    BlockAllocator m_allocator;
    uint64_t m_nChanges = 0;
    uint64_t m_nResets = 0;
};
