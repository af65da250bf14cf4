// The drive listing and the grouping of numbers in thousands.
#include "ExchangeFixture.h"

using namespace exchangetest;

namespace {

// Each value runs from a single digit to both ends of the 32-bit range. The lowest is written as
// -2147483647 - 1 because the literal 2147483648 does not fit an int.
TEST(ListingFormatThousands, GroupsByThree) {
    struct Case {
        int value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},           {7, "7"},
        {999, "999"},       {1000, "1,000"},
        {12345, "12,345"},  {125440, "125,440"},
        {999999, "999,999"}, {1234567, "1,234,567"},
        {-1, "-1"},         {-999, "-999"},
        {-1234, "-1,234"},  {-123456, "-123,456"},
        {2147483647, "2,147,483,647"}, {-2147483647 - 1, "-2,147,483,648"},
    };
    for (const Case& c : cases) {
        // Starting from leftover text checks that the result replaces the string rather than being
        // appended to it.
        std::string out = "left over";
        CTembrisSession::FormatThousands(c.value, out);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

class ListingTest : public ExchangeTest {
protected:
    std::vector<std::string> List() {
        // Clearing the log first leaves only this listing's lines to compare.
        ui.log.clear();
        session.OnFileList();
        return ui.LogLines();
    }
};

const char kHeading[] = "Starting File Listing.";

TEST_F(ListingTest, EmptyDrives) {
    struct Case {
        int mode;
        const char* freeLine;
    };
    // The empty drive's free space depends on the mode alone: mode 0 gives 125,440 bytes and mode
    // 1 gives 514,048.
    const Case cases[] = {
        {0, "                      125,440 bytes free"},
        {1, "                      514,048 bytes free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Configure("DORIX Mode", c.mode);
        EXPECT_EQ(List(), (std::vector<std::string>{"", kHeading, "", "         0 file(s)          0 bytes",
                                                    c.freeLine, ""}));
        // The free-space line carries its own line break, so the listing ends with an empty line.
        EXPECT_EQ(ui.log.substr(ui.log.size() - 4), "\r\n\r\n");
    }
}

TEST_F(ListingTest, ImportedFiles) {
    TempDir host;
    // 1,234 bytes fill ten 128-byte clusters (1,280 bytes), and the empty file still takes one
    // cluster. That leaves 125,440 - 11 × 128 = 124,032 bytes free.
    WriteHostFile(host / "readme.txt", Pattern(1234), kEpoch);
    WriteHostFile(host / "ソフト.txt", "", kEpoch);
    ASSERT_TRUE(session.ImportDirectory(host / "*.*"));

    // Names stand untrimmed in 12 columns, counted in the drive's bytes: a double-byte
    // character is two columns wide.
    EXPECT_EQ(List(), (std::vector<std::string>{
                          "", kHeading, "",
                          " README  .TXT  P___     1,234 1997-03-05 09:07:00",
                          " ソフト  .TXT  P___         0 1997-03-05 09:07:00",
                          "         2 file(s)      1,234 bytes",
                          // 10 + 1 clusters taken
                          "                      124,032 bytes free", ""}));
}

TEST_F(ListingTest, HandheldEntriesAndTheFatsOwnCount) {
    // Written straight into the system area, as the handheld does: the drive's own count of
    // free clusters does not change, the FAT does.
    AddDriveFile(Name83("HANDHELD", "TXT"), "hello", 0x20, Layout::Handheld, 0, 0);
    // DOS times keep seconds halved in the low five bits, so 29 is listed as 58 seconds.
    PutEntry(TakeIndex(), Name83("SUBDIR", ""), 0x10, 0, 0, kDosDate, kDosTime | 29);
    PutEntry(TakeIndex(), Name83("FLAGS", "X"), 0x2F, 0, 1000000);
    PutEntry(TakeIndex(), Name83("IDX", "Y"), 0x26, 0, 12);
    // A first byte of 0xE5 marks a deleted entry. It is neither listed nor counted, so four files
    // total 5 + 0 + 1,000,000 + 12 = 1,000,017 bytes.
    PutEntry(TakeIndex(), "\xE5" "DELETEDTXT", 0x20, 0, 99);

    // The directory shows <dir> in place of a size. Free space drops by exactly one cluster,
    // 125,440 - 128 = 125,312.
    EXPECT_EQ(List(), (std::vector<std::string>{
                          "", kHeading, "",
                          " HANDHELD.TXT  ____         5 1980-00-00 00:00:00",
                          " SUBDIR  .     ____     <dir> 1997-03-05 09:07:58",
                          " FLAGS   .X    PIDO 1,000,000 1997-03-05 09:07:00",
                          " IDX     .Y    _ID_        12 1997-03-05 09:07:00",
                          "         4 file(s)  1,000,017 bytes",
                          "                      125,312 bytes free", ""}));
}

TEST_F(ListingTest, FullDriveHasNothingFree) {
    TempDir host;
    // 979 clusters of 128 bytes each make a file of 125,312 bytes.
    WriteHostFile(host / "full.bin", Pattern(979 * 128), kEpoch);
    ASSERT_TRUE(session.ImportDirectory(host / "*.*"));
    std::vector<std::string> lines = List();
    // The seven lines are: blank, heading, blank, the one file, the total, the free line and the
    // trailing blank.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], " FULL    .BIN  P___   125,312 1997-03-05 09:07:00");
    EXPECT_EQ(lines[4], "         1 file(s)    125,312 bytes");
    EXPECT_EQ(lines[5], "                            0 bytes free");
}

}  // namespace
