#include "drive/Dorix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// An imported file held in memory.
class CBytesSource : public IFileSource {
public:
    explicit CBytesSource(std::string data) : m_data(std::move(data)) {}
    bool Open(uint64_t* size) override {
        *size = m_data.size();
        return true;
    }
    bool Read(uint8_t* out, size_t want, size_t* got) override {
        *got = std::min(want, m_data.size() - m_read);
        std::memcpy(out, m_data.data() + m_read, *got);
        m_read += *got;
        return true;
    }

private:
    std::string m_data;
    size_t m_read = 0;
};

struct ModeCase {
    int mode;
    int systemArea, clusters, firstData, dirStart, slotLimit;
};

class DriveGeometryTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DriveGeometryTest, ResetLeavesOnlyTheMediaByte) {
    const ModeCase& c = GetParam();
    CVirtualDrive drive;
    drive.SetCapacity(c.mode);
    DriveGeometry g{};
    drive.GetGeometry(&g);
    EXPECT_EQ(g.bytesPerSector, 128);
    EXPECT_EQ(g.bytesPerEntry, 32);
    EXPECT_EQ(g.clusterCount, c.clusters);
    EXPECT_EQ(g.directoryStart, c.dirStart);
    EXPECT_EQ(drive.SystemAreaSize(), c.systemArea);
    EXPECT_EQ(drive.FirstDataSector(), c.firstData);
    EXPECT_EQ(drive.FreeClusters(), c.clusters);
    EXPECT_EQ(drive.NextFreeCluster(), 2);
    EXPECT_EQ(drive.NextEntryOffset(), c.dirStart);
    EXPECT_EQ(drive.SystemArea()[0], 0xF0);
    for (int i = 1; i < c.systemArea; ++i)
        ASSERT_EQ(drive.SystemArea()[i], 0) << i;
    EXPECT_EQ(drive.GetFatEntry(0), 0x0F0);
    EXPECT_EQ(drive.GetFatEntry(1), 0);
    EXPECT_EQ(drive.GetEntryStatus(c.dirStart), 0);
    EXPECT_EQ(drive.GetEntryStatus(c.systemArea), 255);
    EXPECT_EQ(drive.GetEntryStatus(c.systemArea - 32), 0);

    // Slots: the last sector with a slot and the first without.
    EXPECT_TRUE(drive.HasSlot(c.slotLimit - 1));
    EXPECT_FALSE(drive.HasSlot(c.slotLimit));

    // ReadSector(0) after a reset: the media byte and 127 zero bytes.
    std::memset(drive.m_transfer, 0xAA, 128);
    ASSERT_EQ(drive.ReadSector(0), 0);
    EXPECT_EQ(drive.m_transfer[0], 0xF0);
    for (int i = 1; i < 128; ++i)
        ASSERT_EQ(drive.m_transfer[i], 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, DriveGeometryTest,
                         ::testing::Values(ModeCase{0, 5632, 980, 44, 1536, 4060},
                                           ModeCase{1, 10240, 4016, 80, 6144, 4096},
                                           // every value other than 1 is the small mode
                                           ModeCase{2, 5632, 980, 44, 1536, 4060},
                                           ModeCase{-1, 5632, 980, 44, 1536, 4060}));

struct FatCase {
    int entry, value;
    int offset;                 // first byte of the pair
    uint8_t b0, b1;             // expected bytes when the neighbour's nibble is 0xF
};

TEST(DriveFat, PackingKeepsTheNeighbourNibble) {
    // Both parities with the neighbouring nibble set to all ones beforehand.
    const FatCase cases[] = {
        {2, 0xABC, 3, 0xBC, 0xFA},  // even: low byte, then the high nibble in b1's low half
        {3, 0x123, 4, 0x3F, 0x12},  // odd: low nibble in b0's high half, then the rest
        {100, 0xFF0, 150, 0xF0, 0xFF},
        {101, 0x001, 151, 0x1F, 0x00},
    };
    for (const FatCase& c : cases) {
        CVirtualDrive drive;
        uint8_t* sa = drive.SystemArea();
        if (c.entry & 1)
            sa[c.offset] = 0x0F;      // the even neighbour's high bits
        else
            sa[c.offset + 1] = 0xF0;  // the odd neighbour's low bits
        drive.SetFatEntry(c.entry, c.value);
        EXPECT_EQ(drive.GetFatEntry(c.entry), c.value) << c.entry;
        EXPECT_EQ(sa[c.offset], c.b0) << c.entry;
        EXPECT_EQ(sa[c.offset + 1], c.b1) << c.entry;
    }
}

TEST(DriveFat, AdjacentEntriesShareTheMiddleByte) {
    CVirtualDrive drive;
    drive.SetFatEntry(2, 0xABC);
    drive.SetFatEntry(3, 0x123);
    EXPECT_EQ(drive.GetFatEntry(2), 0xABC);
    EXPECT_EQ(drive.GetFatEntry(3), 0x123);
    EXPECT_EQ(drive.SystemArea()[3], 0xBC);
    EXPECT_EQ(drive.SystemArea()[4], 0x3A);
    EXPECT_EQ(drive.SystemArea()[5], 0x12);
    drive.SetFatEntry(2, 0x5 | 0x1000);  // only the low 12 bits are stored
    EXPECT_EQ(drive.GetFatEntry(2), 0x005);
    EXPECT_EQ(drive.GetFatEntry(3), 0x123);
}

TEST(DriveSectors, WriteReadAndNeighbours) {
    CVirtualDrive drive;
    EXPECT_EQ(drive.AllocatedBlocks(), 0);
    // A never-written data sector reads as zeros and allocates its block once.
    std::memset(drive.m_transfer, 0x55, 128);
    ASSERT_EQ(drive.ReadSector(44), 0);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(drive.m_transfer[i], 0);
    EXPECT_EQ(drive.AllocatedBlocks(), 1);
    ASSERT_EQ(drive.ReadSector(44), 0);
    EXPECT_EQ(drive.AllocatedBlocks(), 1);

    for (int sector : {0, 1, 43, 45, 1024, 4059}) {
        for (int i = 0; i < 128; ++i)
            drive.m_transfer[i] = static_cast<uint8_t>(sector + i);
        drive.m_transfer[128] = 0x77;
        drive.m_transfer[129] = 0x99;
        ASSERT_EQ(drive.WriteSector(sector), 0);
    }
    for (int sector : {0, 1, 43, 45, 1024, 4059}) {
        ASSERT_EQ(drive.ReadSector(sector), 0);
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(drive.m_transfer[i], static_cast<uint8_t>(sector + i)) << sector;
    }
    // Bytes 128 and 129 of the transfer buffer are never stored: sector 1 starts with its own
    // byte, not with sector 0's extra byte.
    ASSERT_EQ(drive.ReadSector(1), 0);
    EXPECT_EQ(drive.m_transfer[0], 1);
    EXPECT_EQ(drive.SystemArea()[128], 1);
    // Sector 1024 of the small mode lies past the volume but has slot 980 (cluster 982).
    EXPECT_NE(drive.Block(982), nullptr);
}

TEST(DriveSectors, SetCapacityEmptiesEvenInTheSameMode) {
    CVirtualDrive drive;
    drive.m_transfer[0] = 1;
    ASSERT_EQ(drive.WriteSector(50), 0);
    ASSERT_EQ(drive.WriteSector(12), 0);
    drive.SetCapacity(0);
    EXPECT_EQ(drive.AllocatedBlocks(), 0);
    EXPECT_EQ(drive.SystemArea()[12 * 128], 0);
}

TEST(DriveAllocation, FailureStoresNothingAndKeepsOtherBlocks) {
    CVirtualDrive drive;
    int budget = 1;
    drive.SetBlockAllocator([&]() -> uint8_t* {
        if (budget-- <= 0)
            return nullptr;
        return new uint8_t[128]();
    });
    drive.m_transfer[0] = 0x42;
    ASSERT_EQ(drive.WriteSector(60), 0);
    std::memset(drive.m_transfer, 0x11, 128);
    EXPECT_EQ(drive.WriteSector(61), 255);
    EXPECT_EQ(drive.ReadSector(62), 255);
    EXPECT_EQ(drive.m_transfer[0], 0x11);  // a failed read leaves the buffer alone
    EXPECT_EQ(drive.AllocatedBlocks(), 1);
    ASSERT_EQ(drive.ReadSector(60), 0);
    EXPECT_EQ(drive.m_transfer[0], 0x42);
    // The system area needs no block.
    EXPECT_EQ(drive.WriteSector(3), 0);
}

TEST(DriveEntries, StatusAndNames) {
    CVirtualDrive drive;
    uint8_t* sa = drive.SystemArea();
    auto put = [&](int index, const char* name11, uint8_t attribute) {
        uint8_t* e = sa + 1536 + index * 32;
        std::memcpy(e, name11, 11);
        e[11] = attribute;
    };
    put(0, "README     ", 0x20);
    put(1, "AB CDEFGTXT", 0x21);
    put(2, "\xE5OSTFILEDAT", 0x20);
    put(3, "ZEROATTRBIN", 0x00);
    put(4, "STOPHERE   ", 0xFF);

    EXPECT_EQ(drive.GetEntryStatus(1536), 0x20);
    EXPECT_EQ(drive.GetEntryStatus(1536 + 32), 0x21);
    EXPECT_EQ(drive.GetEntryStatus(1536 + 64), 0);   // 0xE5: deleted, whatever its attribute
    EXPECT_EQ(drive.GetEntryStatus(1536 + 96), 0);   // in use, but attribute 0 reads as empty
    EXPECT_EQ(drive.GetEntryStatus(1536 + 128), 255); // like the end of the directory

    char name[13];
    drive.GetEntryName(1536, name, 1);
    EXPECT_STREQ(name, "README.");
    drive.GetEntryName(1536, name, 0);
    EXPECT_STREQ(name, "README  .   ");
    drive.GetEntryName(1536 + 32, name, 1);  // stops at the first blank
    EXPECT_STREQ(name, "AB.TXT");

    sa[1536 + 22] = 0x34; sa[1536 + 23] = 0x12;   // time
    sa[1536 + 24] = 0x65; sa[1536 + 25] = 0x22;   // date
    sa[1536 + 28] = 0x01; sa[1536 + 29] = 0x02; sa[1536 + 30] = 0x03; sa[1536 + 31] = 0x7F;
    DirEntryInfo info{};
    drive.GetEntryInfo(1536, &info);
    EXPECT_STREQ(info.name, "README  .   ");
    EXPECT_EQ(info.attribute, 0x20);
    EXPECT_EQ(info.size, 0x030201u);  // byte 31 is ignored
    EXPECT_EQ(info.date, 0x2265);
    EXPECT_EQ(info.time, 0x1234);
}

// A handheld's file laid out in the drive: `size` bytes in `clusters` linked clusters whose last
// FAT entry is `endMark`; cluster k holds the byte value k in every byte.
void LayOut(CVirtualDrive& drive, uint32_t size, int clusters, int endMark) {
    uint8_t* e = drive.SystemArea() + drive.DirectoryStart();
    std::memcpy(e, "FILE    BIN", 11);
    e[11] = dorix::kExportAttribute;
    e[26] = 2;
    e[28] = static_cast<uint8_t>(size & 0xFF);
    e[29] = static_cast<uint8_t>(size >> 8);
    for (int i = 0; i < clusters; ++i) {
        int k = 2 + i;
        std::memset(drive.m_transfer, k, dorix::kSectorSize);
        ASSERT_EQ(drive.WriteSector(drive.FirstDataSector() + i), dorix::kDriveOk);
        drive.SetFatEntry(k, i + 1 < clusters ? k + 1 : endMark);
    }
}

std::string Exported(CVirtualDrive& drive, int* result) {
    std::string out;
    *result = drive.ExportFile(drive.DirectoryStart(), [&out](const uint8_t* data, size_t n) {
        out.append(reinterpret_cast<const char*>(data), n);
        return true;
    });
    return out;
}

TEST(DriveExport, FilesAreExactlyTheirSizeAndEndAtEveryEndMark) {
    struct Case {
        uint32_t size;
        int clusters;
        int endMark;
        int result;
    };
    const Case cases[] = {
        {300, 3, 0xFF0, dorix::kDriveOk},
        // The end marks other FAT12 writers use end a chain too.
        {300, 3, 0xFF8, dorix::kDriveOk},
        {300, 3, 0xFFC, dorix::kDriveOk},
        {300, 3, 0xFFF, dorix::kDriveOk},
        {300, 3, 0xFF7, dorix::kBrokenChain},  // the bad-cluster mark is no end
        // A chain longer than the size: the clusters past it add nothing.
        {256, 3, 0xFF0, dorix::kDriveOk},
        {100, 3, 0xFF0, dorix::kDriveOk},
        {0, 2, 0xFF0, dorix::kDriveOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " in " + std::to_string(c.clusters) + ", end " +
                     std::to_string(c.endMark));
        CVirtualDrive drive;
        LayOut(drive, c.size, c.clusters, c.endMark);
        int result = -1;
        std::string data = Exported(drive, &result);
        EXPECT_EQ(result, c.result);
        if (c.result != dorix::kDriveOk)
            continue;
        ASSERT_EQ(data.size(), c.size);
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_EQ(static_cast<uint8_t>(data[i]), 2 + i / dorix::kSectorSize) << i;
    }
}

TEST(DriveExport, RefusedDataIsAWriteFailure) {
    CVirtualDrive drive;
    LayOut(drive, 300, 3, dorix::kEndOfChain);
    EXPECT_EQ(drive.ExportFile(drive.DirectoryStart(), [](const uint8_t*, size_t) { return false; }),
              dorix::kWriteFailed);
}

TEST(DriveEntries, ALeadingE5IsStoredAsItsEscape) {
    // 0xE5 0x8D is a kanji in CP932; as a first byte 0xE5 would mark the entry deleted.
    CBytesSource source("");
    CVirtualDrive drive;
    ASSERT_EQ(drive.AddFile(&source, "\xE5\x8D.TXT", 0, 0), dorix::kDriveOk);
    const uint8_t* e = drive.SystemArea() + drive.DirectoryStart();
    EXPECT_EQ(e[0], dorix::kDeletedEntryEscape);
    EXPECT_EQ(e[1], 0x8D);
    EXPECT_EQ(drive.GetEntryStatus(drive.DirectoryStart()), dorix::kImportAttribute);
    char name[13];
    drive.GetEntryName(drive.DirectoryStart(), name, 1);
    EXPECT_STREQ(name, "\xE5\x8D.TXT");
    DirEntryInfo info{};
    drive.GetEntryInfo(drive.DirectoryStart(), &info);
    EXPECT_STREQ(info.name, "\xE5\x8D      .TXT");
}

// An entry at `slot` naming `name` (11 bytes) whose chain begins at `first`.
void PutEntry(CVirtualDrive& drive, int slot, const char* name, int first) {
    uint8_t* e = drive.SystemArea() + drive.DirectoryStart() + slot * dorix::kEntrySize;
    std::memcpy(e + dorix::kEntryName, name, 11);
    e[dorix::kEntryAttr] = dorix::kExportAttribute;
    e[dorix::kEntryFirstCluster] = static_cast<uint8_t>(first & 0xFF);
    e[dorix::kEntryFirstCluster + 1] = static_cast<uint8_t>(first >> 8);
}

TEST(DriveChains, EachClusterNamesTheEntryWhoseChainHoldsIt) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> fat;  // cluster, value
        int first;
        std::vector<int> chain;
        bool whole;
    };
    const int end = dorix::kEndOfChain;
    const Case cases[] = {
        {"fragmented", {{5, 9}, {9, 3}, {3, end}}, 5, {5, 9, 3}, true},
        {"another writer's end mark", {{4, 0xFFF}}, 4, {4}, true},
        {"empty file", {}, 0, {}, true},
        {"free cluster inside", {{6, 7}}, 6, {6, 7}, false},
        {"past the last cluster", {{8, 2000}}, 8, {8}, false},
        {"circle", {{10, 11}, {11, 10}}, 10, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVirtualDrive drive;
        for (auto [k, v] : c.fat)
            drive.SetFatEntry(k, v);
        PutEntry(drive, 0, "FILE    BIN", c.first);
        std::vector<int> chain;
        EXPECT_EQ(drive.GetChain(c.first, &chain), c.whole);
        if (std::string(c.what) != "circle")
            EXPECT_EQ(chain, c.chain);
        else
            EXPECT_EQ(static_cast<int>(chain.size()), drive.ClusterCount());
        std::vector<int> owners;
        drive.GetClusterEntries(&owners);
        ASSERT_EQ(static_cast<int>(owners.size()), drive.ClusterCount() + dorix::kFirstCluster);
        for (int k : c.chain)
            EXPECT_EQ(owners[static_cast<size_t>(k)], drive.DirectoryStart()) << k;
    }
}

TEST(DriveChains, ADeletedEntryOwnsNothingAndACrossLinkGoesToTheFirst) {
    CVirtualDrive drive;
    drive.SetFatEntry(2, 3);
    drive.SetFatEntry(3, dorix::kEndOfChain);
    drive.SetFatEntry(4, 3);
    PutEntry(drive, 0, "FIRST   TXT", 2);
    PutEntry(drive, 1, "SECOND  TXT", 4);
    PutEntry(drive, 2, "GONE    TXT", 5);
    drive.SetFatEntry(5, dorix::kEndOfChain);
    drive.SystemArea()[drive.DirectoryStart() + 2 * dorix::kEntrySize] = dorix::kDeletedEntry;
    std::vector<int> owners;
    drive.GetClusterEntries(&owners);
    const int first = drive.DirectoryStart();
    EXPECT_EQ(owners[2], first);
    EXPECT_EQ(owners[3], first);
    EXPECT_EQ(owners[4], first + dorix::kEntrySize);
    EXPECT_EQ(owners[5], dorix::kNoEntry);
    EXPECT_EQ(owners[6], dorix::kNoEntry);
    EXPECT_EQ(drive.FreeFatClusters(), drive.ClusterCount() - 4);
}

TEST(DriveChains, ChangesCountWritesImportsAndResets) {
    CVirtualDrive drive;
    uint64_t changes = drive.Changes();
    uint64_t resets = drive.Resets();
    ASSERT_EQ(drive.ReadSector(drive.FirstDataSector()), dorix::kDriveOk);
    EXPECT_EQ(drive.Changes(), changes);  // reading changes nothing
    ASSERT_EQ(drive.WriteSector(0), dorix::kDriveOk);
    EXPECT_GT(drive.Changes(), changes);
    changes = drive.Changes();
    CBytesSource source("abc");
    ASSERT_EQ(drive.AddFile(&source, "ABC.TXT", 0, 0), dorix::kDriveOk);
    EXPECT_GT(drive.Changes(), changes);
    EXPECT_EQ(drive.Resets(), resets);
    drive.SetCapacity(dorix::kLargeMode);
    EXPECT_GT(drive.Resets(), resets);
    EXPECT_EQ(drive.VolumeSectors(), 4096);
    EXPECT_EQ(drive.FatSectors(), 48);
    EXPECT_EQ(drive.ClusterOfSector(80), 2);
    EXPECT_EQ(drive.SectorOfCluster(2), 80);
}

}  // namespace
