// The image file's layout: its boot sector, which files pass for an image, and the drive's
// sectors going into a file and coming back.
#include "image/ImageFormat.h"

#include "ImageTestUtil.h"

#include <gtest/gtest.h>

namespace {

using namespace image;
using imagetest::Export;
using imagetest::Pattern;
using imagetest::PutFile;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct LayoutCase {
    int mode;
    uint64_t fileSize;
    int totalSectors, fatSectors;
};

class ImageLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ImageLayoutTest, BootSectorDescribesTheDrive) {
    const LayoutCase& c = GetParam();
    CVirtualDrive drive;
    drive.SetCapacity(c.mode);
    std::vector<uint8_t> file = EncodeImage(drive);
    ASSERT_EQ(file.size(), c.fileSize);
    const uint8_t* b = file.data();
    EXPECT_EQ(b[0], 0xEB);
    EXPECT_EQ(b[1], 0x3C);
    EXPECT_EQ(b[2], 0x90);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 3), 8), "TEMBRIS ");
    EXPECT_EQ(U16(b + 11), 128);  // bytes per sector
    EXPECT_EQ(b[13], 1);          // sectors per cluster
    EXPECT_EQ(U16(b + 14), 1);    // reserved sectors: the boot sector
    EXPECT_EQ(b[16], 1);          // FATs
    EXPECT_EQ(U16(b + 17), 128);  // root entries
    EXPECT_EQ(U16(b + 19), c.totalSectors);
    EXPECT_EQ(b[21], 0xF0);
    EXPECT_EQ(U16(b + 22), c.fatSectors);
    EXPECT_EQ(U16(b + 24), 1);    // sectors per track
    EXPECT_EQ(U16(b + 26), 1);    // heads
    // Then the drive's sectors from sector 0: the media byte of the FAT comes first.
    EXPECT_EQ(b[128], 0xF0);
    int mode = -1;
    EXPECT_EQ(CheckImage(file.size(), b, &mode), ImageCheck::Ok);
    EXPECT_EQ(mode, c.mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, ImageLayoutTest,
                         ::testing::Values(LayoutCase{0, 131200, 1025, 12},
                                           LayoutCase{1, 524416, 4097, 48}));

TEST(ImageCheckTest, RefusesWhatIsNoImageOfThisDrive) {
    CVirtualDrive drive;
    std::vector<uint8_t> good = EncodeImage(drive);
    struct Case {
        const char* what;
        int offset;  // -1: change the size instead
        uint8_t value;
        uint64_t size;
        ImageCheck expected;
    };
    const Case cases[] = {
        {"one byte short", -1, 0, 131199, ImageCheck::WrongSize},
        {"a 1.44 MB floppy's size", -1, 0, 1474560, ImageCheck::WrongSize},
        {"no jump", 0, 0x00, 131200, ImageCheck::NoBootSector},
        {"zero bytes per sector", 11, 0x00, 131200, ImageCheck::NoBootSector},
        {"384-byte sectors", 12, 0x01, 131200, ImageCheck::OtherGeometry},
        {"two sectors per cluster", 13, 2, 131200, ImageCheck::OtherGeometry},
        {"two FATs", 16, 2, 131200, ImageCheck::OtherGeometry},
        {"224 root entries", 17, 224, 131200, ImageCheck::OtherGeometry},
        {"9 sectors per FAT", 22, 9, 131200, ImageCheck::OtherGeometry},
        {"the large drive's sector count in a small file", 20, 0x10, 131200, ImageCheck::OtherGeometry},
        // Fields that do not place anything are the writer's business.
        {"another OEM name", 3, 'X', 131200, ImageCheck::Ok},
        {"media byte F8", 21, 0xF8, 131200, ImageCheck::Ok},
        {"a near jump", 0, 0xE9, 131200, ImageCheck::Ok},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> boot(good.begin(), good.begin() + 128);
        if (c.offset >= 0)
            boot[static_cast<size_t>(c.offset)] = c.value;
        int mode = -1;
        EXPECT_EQ(CheckImage(c.size, boot.data(), &mode), c.expected) << c.what;
    }
    // The sector count may stand in the 32-bit field instead.
    std::vector<uint8_t> boot(good.begin(), good.begin() + 128);
    boot[19] = boot[20] = 0;
    boot[32] = 0x01;
    boot[33] = 0x04;  // 1025
    int mode = -1;
    EXPECT_EQ(CheckImage(131200, boot.data(), &mode), ImageCheck::Ok);
}

TEST(ImageRoundTripTest, DriveComesBackAsItWent) {
    for (int mode : {dorix::kSmallMode, dorix::kLargeMode}) {
        CVirtualDrive drive;
        drive.SetCapacity(mode);
        const std::string a = Pattern(1000, 1), b = Pattern(256, 2), c(128, '\0');
        PutFile(drive, 0, "A       BIN", a, 2);
        PutFile(drive, 1, "B       BIN", b, 20);
        PutFile(drive, 5, "ZERO    BIN", c, 40);  // a cluster in use that holds only zeros
        // The last cluster of the volume.
        int last = drive.ClusterCount() + 1;
        PutFile(drive, 127, "LAST    BIN", "end", last);
        std::vector<uint8_t> file = EncodeImage(drive);

        CVirtualDrive back;
        ASSERT_EQ(LoadImage(file.data() + 128, mode, back), dorix::kDriveOk);
        EXPECT_EQ(back.ClusterCount(), drive.ClusterCount());
        EXPECT_EQ(std::memcmp(back.SystemArea(), drive.SystemArea(), size_t(drive.SystemAreaSize())), 0);
        EXPECT_EQ(Export(back, 0), a);
        EXPECT_EQ(Export(back, 1), b);
        EXPECT_EQ(Export(back, 5), c);
        EXPECT_EQ(Export(back, 127), "end");
        // Sectors that were never written take no memory.
        EXPECT_EQ(back.AllocatedBlocks(), 8 + 2 + 1 + 1);
        EXPECT_EQ(EncodeImage(back), file);
    }
}

TEST(ImageRoundTripTest, ChainsEndInTheMarkEveryFatReaderKnows) {
    CVirtualDrive drive;
    // Entries on both sides of the FAT's first sector boundary, even and odd: entry 85's
    // bytes are 127 and 128, entry 86's are 129 and 130.
    for (int n : {2, 3, 84, 85, 86, 87})
        drive.SetFatEntry(n, dorix::kEndOfChain);
    drive.SetFatEntry(10, 11);
    std::vector<uint8_t> file = EncodeImage(drive);
    CVirtualDrive view;
    std::memcpy(view.SystemArea(), file.data() + 128, 5632);
    for (int n : {2, 3, 84, 85, 86, 87})
        EXPECT_EQ(view.GetFatEntry(n), 0xFFF) << n;
    EXPECT_EQ(view.GetFatEntry(10), 11);
    EXPECT_EQ(view.GetFatEntry(0), 0x0F0);  // the media entry is no chain
    // Sector by sector, as the write-through writes them, the same bytes.
    for (int s = 0; s < 12; ++s) {
        uint8_t sector[128];
        EncodeSector(drive, s, sector);
        EXPECT_EQ(std::memcmp(sector, file.data() + 128 + s * 128, 128), 0) << s;
    }

    // Every end mark another tool may write comes back as the drive's own.
    for (int mark : {0xFF8, 0xFFB, 0xFFF}) {
        CVirtualDrive other;
        PutFile(other, 0, "F       TXT", "from a FAT tool", 85);
        other.SetFatEntry(85, mark);
        std::vector<uint8_t> bytes = EncodeImage(other);
        CVirtualDrive back;
        ASSERT_EQ(LoadImage(bytes.data() + 128, dorix::kSmallMode, back), dorix::kDriveOk);
        EXPECT_EQ(back.GetFatEntry(85), dorix::kEndOfChain) << mark;
        EXPECT_EQ(Export(back, 0), "from a FAT tool");
    }
}

TEST(ImageRoundTripTest, NoMemoryLeavesAnEmptyDrive) {
    CVirtualDrive drive;
    PutFile(drive, 0, "A       BIN", Pattern(1000, 3), 2);
    std::vector<uint8_t> file = EncodeImage(drive);
    CVirtualDrive back;
    int blocks = 0;
    back.SetBlockAllocator([&blocks]() -> uint8_t* {
        return ++blocks > 3 ? nullptr : new uint8_t[128]();
    });
    EXPECT_EQ(LoadImage(file.data() + 128, dorix::kSmallMode, back), dorix::kNoMemory);
    EXPECT_EQ(back.AllocatedBlocks(), 0);
    EXPECT_EQ(back.GetEntryStatus(back.DirectoryStart()), dorix::kEntryEmpty);
}

}  // namespace
