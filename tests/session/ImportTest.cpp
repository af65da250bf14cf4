// The directory import: which host entries become drive files, their log lines, their short
// names, entries and cluster chains, and the limits of the drive.
#include "ExchangeFixture.h"

#include "common/Texts.h"
#include "host/FileSystem.h"

#ifdef _WIN32
#include "platform/win32/WinApi.h"
#else
#include <sys/socket.h>
#include <sys/un.h>
#endif

#include <cstdio>

using namespace exchangetest;

namespace {

class ImportTest : public ExchangeTest {
protected:
    bool ImportAll() { return session.ImportDirectory(host / "*.*"); }

    TempDir host;
};

std::string Line(const std::string& name, const std::string& result, const std::string& rename = "") {
    std::string line = "Reading \"" + name + "\"";
    if (!rename.empty())
        line += ", rename to \"" + rename + "\"";
    return line + " ... " + result;
}

TEST_F(ImportTest, LogsEveryRegularFileInOrderAndShowsTheFreeSpace) {
    WriteHostFile(host / "readme.txt", Pattern(300));
    WriteHostFile(host / "LongFileName.html", "");
    WriteHostFile(host / "a+b.txt", Pattern(128));
    WriteHostFile(host / "Mixed.Txt", "x");
    std::filesystem::create_directory(host / "sub");
    WriteHostFile(host / "sub/inner.txt", "never imported");

    ASSERT_TRUE(ImportAll());

    // Sorted by bytes; a name that is already a short name in another case is not renamed;
    // the subdirectory (and ".", "..") pass without a line.
    EXPECT_EQ(ui.log, Line("LongFileName.html", "done", "LONGFI~1.HTM") + "\r\n" +
                          Line("Mixed.Txt", "done") + "\r\n" +
                          Line("a+b.txt", "done", "A_B~1.TXT") + "\r\n" +
                          Line("readme.txt", "done") + "\r\n");
    ASSERT_EQ(EntryCount(), 4);
    EXPECT_EQ(Entry(0).name11, "LONGFI~1HTM");
    EXPECT_EQ(Entry(1).name11, "MIXED   TXT");
    EXPECT_EQ(Entry(2).name11, "A_B~1   TXT");
    EXPECT_EQ(Entry(3).name11, "README  TXT");
    // 1 + 1 + 2 + 3 clusters taken.
    EXPECT_EQ(ui.panes[ids::kPaneDirectory], "124,544 bytes free");
}

TEST_F(ImportTest, FreeSpaceIsShownAfterASkippedFileToo) {
#ifdef _WIN32
    // A file that another program holds without sharing cannot be opened.
    HANDLE held = ::CreateFileW(SystemPath(host / "pipe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
    ASSERT_EQ(::mkfifo((host / "pipe").c_str(), 0600), 0);
#endif
    ASSERT_TRUE(ImportAll());
    EXPECT_EQ(ui.log, Line("pipe", "can't open. Skip this file") + "\r\n");
    EXPECT_EQ(ui.panes[ids::kPaneDirectory], "125,440 bytes free");
#ifdef _WIN32
    ::CloseHandle(held);
#endif
}

TEST_F(ImportTest, EntriesAndChainsFollowTheFileSizes) {
    struct Case {
        const char* name;
        size_t size;
        size_t clusters;
    };
    // An empty file and every multiple of 128 end in a cluster that holds no data.
    const Case cases[] = {
        {"f0.bin", 0, 1}, {"f1.bin", 1, 1}, {"f2.bin", 127, 1}, {"f3.bin", 128, 2},
        {"f4.bin", 129, 2}, {"f5.bin", 256, 3}, {"f6.bin", 70000, 547},
    };
    for (const Case& c : cases)
        WriteHostFile(host / c.name, Pattern(c.size, c.name[1]), kEpoch);

    ASSERT_TRUE(ImportAll());

    int next = dorix::kFirstCluster;
    size_t taken = 0;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        DriveEntry e = Entry(i);
        EXPECT_EQ(e.attribute, 0x21);
        EXPECT_EQ(e.date, kDosDate);
        EXPECT_EQ(e.time, kDosTime);
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.firstCluster, next);
        std::vector<int> chain = Chain(e.firstCluster);
        ASSERT_EQ(chain.size(), c.clusters);
        for (size_t k = 0; k < chain.size(); ++k)
            EXPECT_EQ(chain[k], next + static_cast<int>(k));
        EXPECT_EQ(Drive().GetFatEntry(chain.back()), dorix::kEndOfChain);
        EXPECT_EQ(ChainData(e.firstCluster, e.size), Pattern(c.size, c.name[1]));
        next += static_cast<int>(c.clusters);
        taken += c.clusters;
    }
    EXPECT_EQ(Drive().FreeClusters(), 980 - static_cast<int>(taken));
}

TEST_F(ImportTest, DatesAreLocalTime) {
    WriteHostFile(host / "a.txt", "a", kEpoch);
    {
        // The same moment is nine hours earlier on the clock in UTC.
        ScopedTimeZone utc("UTC0");
        ASSERT_TRUE(ImportAll());
    }
    ASSERT_TRUE(ImportAll());
    EXPECT_EQ(Entry(0).date, kDosDate);
    EXPECT_EQ(Entry(0).time, (0 << 11) | (7 << 5));
    EXPECT_EQ(Entry(1).date, kDosDate);
    EXPECT_EQ(Entry(1).time, kDosTime);
}

TEST_F(ImportTest, DriveCapacityIsExact) {
    // 980 clusters: the largest file that fits takes them all, its last one empty.
    WriteHostFile(host / "a-fits.bin", Pattern(979 * 128));
    WriteHostFile(host / "b-empty.txt", "");
    ASSERT_TRUE(ImportAll());
    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{
                                 Line("a-fits.bin", "done"),
                                 Line("b-empty.txt", "not enough disk. Skip this file")}));
    EXPECT_EQ(Entry(0).size, 125312u);
    EXPECT_EQ(Chain(2).size(), 980u);
    EXPECT_EQ(Drive().FreeClusters(), 0);
    EXPECT_EQ(EntryCount(), 1);
    EXPECT_EQ(ui.panes[ids::kPaneDirectory], "0 bytes free");

    // One byte more than that does not fit an empty drive.
    session.OnCreate();
    ui.log.clear();
    TempDir other;
    WriteHostFile(other / "big.bin", Pattern(980 * 128));
    ASSERT_TRUE(session.ImportDirectory(other / "big.bin"));
    EXPECT_EQ(ui.log, Line("big.bin", "not enough disk. Skip this file") + "\r\n");
    EXPECT_EQ(EntryCount(), 0);
    EXPECT_EQ(ui.panes[ids::kPaneDirectory], "125,440 bytes free");
}

TEST_F(ImportTest, TheDirectoryHoldsAHundredAndTwentyEightFiles) {
    for (int i = 0; i < 130; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);
        WriteHostFile(host / name, "x");
    }
    ASSERT_TRUE(ImportAll());
    std::vector<std::string> lines = ui.LogLines();
    ASSERT_EQ(lines.size(), 130u);
    EXPECT_EQ(lines[127], Line("f127", "done"));
    EXPECT_EQ(lines[128], Line("f128", "Exceeded 128 directory. Skip this file"));
    EXPECT_EQ(lines[129], Line("f129", "Exceeded 128 directory. Skip this file"));
    EXPECT_EQ(Drive().NextEntryOffset(), Drive().SystemAreaSize());
    EXPECT_EQ(Drive().FreeClusters(), 980 - 128);
}

#ifndef _WIN32
TEST_F(ImportTest, EntriesThatAreNoRegularFiles) {
    WriteHostFile(host / "real.txt", Pattern(200));
    ASSERT_EQ(::mkfifo((host / "a-fifo").c_str(), 0600), 0);  // must not be opened: it would block
    ASSERT_EQ(::symlink("nowhere", (host / "b-dangling").c_str()), 0);
    ASSERT_EQ(::symlink("real.txt", (host / "c-link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (host / "d-dirlink").c_str()), 0);
    std::filesystem::create_directory(host / "sub");
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::string path = host / "e-socket";
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }

    ASSERT_TRUE(ImportAll());
    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{
                                 Line("a-fifo", "can't open. Skip this file"),
                                 Line("b-dangling", "can't open. Skip this file", "B-DANG~1"),
                                 Line("c-link.txt", "done"),
                                 Line("e-socket", "can't open. Skip this file"),
                                 Line("real.txt", "done")}));
    // The link brings its target's data.
    ASSERT_EQ(EntryCount(), 2);
    EXPECT_EQ(Entry(0).name11, "C-LINK  TXT");
    EXPECT_EQ(ChainData(Entry(0).firstCluster, Entry(0).size), Pattern(200));
}
#endif

// Short names as the drive stores them, with and without upper-casing.
struct ShortNameCase {
    const char* host;
    const char* rename;   // "" when the log shows no rename
    const char* upper;    // entry bytes with "Upper Case" 1
    const char* asIs;     // entry bytes with "Upper Case" 0
};

std::ostream& operator<<(std::ostream& os, const ShortNameCase& c) { return os << c.host; }

class ImportShortNames : public ImportTest, public ::testing::WithParamInterface<ShortNameCase> {};

TEST_P(ImportShortNames, EntryBytes) {
    const ShortNameCase& c = GetParam();
    for (int upperCase : {1, 0}) {
        SCOPED_TRACE(upperCase);
        Configure("Upper Case", upperCase);
        ui.log.clear();
        TempDir dir;
        WriteHostFile(dir / c.host, "data");
        ASSERT_TRUE(session.ImportDirectory(dir / "*.*"));
        EXPECT_EQ(ui.log, Line(c.host, "done", c.rename) + "\r\n");
        EXPECT_EQ(Entry(0).name11, upperCase == 1 ? c.upper : c.asIs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ImportNames, ImportShortNames,
    ::testing::Values(
        ShortNameCase{"readme.txt", "", "README  TXT", "readme  txt"},
        ShortNameCase{"Makefile", "", "MAKEFILE   ", "Makefile   "},
        ShortNameCase{"LongFileName.html", "LONGFI~1.HTM", "LONGFI~1HTM", "LONGFI~1HTM"},
        ShortNameCase{"my file.c", "MYFILE~1.C", "MYFILE~1C  ", "MYFILE~1C  "},
        ShortNameCase{"a.b.c", "AB~1.C", "AB~1    C  ", "AB~1    C  "},
        // ソ is 0x83 0x5C: its trail byte is no backslash; フ (0x83 0x74) and ト (0x83 0x67) have
        // trail bytes in the range of ASCII letters that upper-casing must leave alone.
        ShortNameCase{"ソフト.txt", "", "\x83\x5C\x83\x74\x83\x67  TXT", "\x83\x5C\x83\x74\x83\x67  txt"},
        ShortNameCase{"ソフトウェア.txt", "ソフト~1.TXT", "\x83\x5C\x83\x74\x83\x67~1TXT",
                      "\x83\x5C\x83\x74\x83\x67~1TXT"}));

TEST_F(ImportTest, ShortNamesAreUniqueInTheDirectory) {
    WriteHostFile(host / "LongFileName.html", "1");
    WriteHostFile(host / "LongFileNames.html", "2");
    WriteHostFile(host / "LONGFI~1.HTM", "3");  // already a short name: it keeps it
    ASSERT_TRUE(ImportAll());
    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{
                                 Line("LONGFI~1.HTM", "done"),
                                 Line("LongFileName.html", "done", "LONGFI~2.HTM"),
                                 Line("LongFileNames.html", "done", "LONGFI~3.HTM")}));
    // A single file gets the short name it has among all the names of its directory.
    session.OnCreate();
    ui.log.clear();
    ASSERT_TRUE(session.ImportDirectory(host / "LongFileNames.html"));
    EXPECT_EQ(ui.log, Line("LongFileNames.html", "done", "LONGFI~3.HTM") + "\r\n");
}

TEST_F(ImportTest, AllocationFailureStopsTheImport) {
    WriteHostFile(host / "a.txt", Pattern(300));
    WriteHostFile(host / "b.txt", Pattern(300));
    WriteHostFile(host / "c.txt", Pattern(300));
    // The first file's three blocks come, then nothing: the failure falls in the middle of
    // the second file's chain.
    int left = 4;
    Drive().SetBlockAllocator([&left]() -> uint8_t* {
        if (left == 0)
            return nullptr;
        --left;
        return new (std::nothrow) uint8_t[dorix::kSectorSize]();
    });
    EXPECT_FALSE(ImportAll());
    EXPECT_EQ(ui.log, Line("a.txt", "done") + "\r\n" + Line("b.txt", "not enough memory") + "\r\n");
    EXPECT_TRUE(ui.messages.empty());

    // Opening a directory shows the message on top.
    session.OnCreate();
    ui.log.clear();
    Drive().SetBlockAllocator([]() -> uint8_t* { return nullptr; });
    EXPECT_FALSE(session.OpenDirectory(host.Path()));
    EXPECT_EQ(ui.log, Line("a.txt", "not enough memory") + "\r\n");
    EXPECT_EQ(ui.messages, std::vector<int>{ids::kMsgNoMemory});
}

TEST_F(ImportTest, NothingToImportIsNoFailure) {
    std::filesystem::create_directory(host / "sub1");
    std::filesystem::create_directory(host / "sub2");
    EXPECT_TRUE(ImportAll());
    EXPECT_TRUE(session.ImportDirectory(host.Path() + "/missing/*.*"));
    EXPECT_TRUE(session.ImportDirectory(host / "missing.txt"));
    EXPECT_TRUE(session.OpenDirectory(host / "missing"));
    EXPECT_EQ(ui.log, "");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(EntryCount(), 0);
}

TEST_F(ImportTest, DroppedFilesComeInReverseOrder) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "other.txt"})
        WriteHostFile(host / name, name);
    session.OnDropFiles({host / "a.txt", host / "b.txt", host / "c.txt"});
    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{Line("c.txt", "done"), Line("b.txt", "done"),
                                                       Line("a.txt", "done")}));
    EXPECT_EQ(session.SessionDirectory(), host.Path() + testfiles::kSeparator);
    ASSERT_EQ(EntryCount(), 3);
    EXPECT_EQ(Entry(0).name11, "C       TXT");
    EXPECT_EQ(Entry(2).name11, "A       TXT");
}

TEST_F(ImportTest, DroppedDirectoryBecomesTheSessionDirectory) {
    for (const char* name : {"a.txt", "b.txt"})
        WriteHostFile(host / name, name);
    for (const std::string& dropped : {host.Path(), host.Path() + testfiles::kSeparator}) {
        SCOPED_TRACE(dropped);
        session.OnCreate();
        ui.log.clear();
        session.OnDropFiles({dropped});
        EXPECT_EQ(session.SessionDirectory(), host.Path());
        EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{Line("a.txt", "done"), Line("b.txt", "done")}));
    }
}

TEST_F(ImportTest, DroppedSingleFileAndTheSameFileTwice) {
    WriteHostFile(host / "a.txt", "a");
    WriteHostFile(host / "b.txt", "b");
    session.OnDropFiles({host / "a.txt"});
    EXPECT_EQ(session.SessionDirectory(), host.Path() + testfiles::kSeparator);
    EXPECT_EQ(ui.log, Line("a.txt", "done") + "\r\n");
    EXPECT_EQ(EntryCount(), 1);

    session.OnCreate();
    ui.log.clear();
    session.OnDropFiles({host / "a.txt", host / "a.txt"});
    EXPECT_EQ(ui.log, Line("a.txt", "done") + "\r\n" + Line("a.txt", "done") + "\r\n");
    ASSERT_EQ(EntryCount(), 2);
    EXPECT_EQ(Entry(0).name11, "A       TXT");
    EXPECT_EQ(Entry(1).name11, "A       TXT");
    EXPECT_NE(Entry(0).firstCluster, Entry(1).firstCluster);
}

TEST_F(ImportTest, TheProgramsOwnTemporaryFilesAreNeverTaken) {
    const std::string stale = ".tembris-STALE0000000.tmp";
    const std::string held = ".tembris-HELD00000000.tmp";
    WriteHostFile(host / "a.txt", "a");
    WriteHostFile(host / "tembris-notes.tmp", "the user's own");
    WriteHostFile(host / stale, "what a killed write-back left");
    // One a write-back of another run still writes.
    host::FileHandle file = host::kNoFile;
    ASSERT_TRUE(host::FileSystem().CreateExclusive(host / held, &file).Ok());

    ASSERT_TRUE(ImportAll());
    // A temporary file dropped on its own is not taken either.
    ASSERT_TRUE(session.ImportDirectory(host / held));

    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{Line("a.txt", "done"),
                                                       Line("tembris-notes.tmp", "done", "TEMBRI~1.TMP")}));
    EXPECT_EQ(EntryCount(), 2);
    // The stale one is gone; the one still held stays for its writer.
    EXPECT_EQ(ListNames(host.Path()), (std::vector<std::string>{held, "a.txt", "tembris-notes.tmp"}));
    host::FileSystem().Close(file);
}

TEST_F(ImportTest, ANameBeginningWithE5StaysOnTheDrive) {
    // 蜊 is 0xE5 0x8D in CP932: as a first byte 0xE5 would mark the entry deleted.
    WriteHostFile(host / "蜊.txt", "kanji");
    ASSERT_TRUE(ImportAll());
    DriveEntry entry = Entry(0);
    EXPECT_EQ(static_cast<uint8_t>(entry.name11[0]), dorix::kDeletedEntryEscape);
    EXPECT_EQ(entry.name11.substr(1), "\x8D      TXT");
    EXPECT_EQ(Drive().GetEntryStatus(EntryOffset(0)), dorix::kImportAttribute);
    ui.log.clear();
    session.OnFileList();
    EXPECT_NE(ui.log.find(" 蜊      .TXT  P___         5 "), std::string::npos) << ui.log;
    EXPECT_NE(ui.log.find("1 file(s)"), std::string::npos) << ui.log;
}

}  // namespace
