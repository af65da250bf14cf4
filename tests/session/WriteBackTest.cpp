// The write-back: which drive files go back to the session directory, under which host name,
// what the overwrite question offers, and how faults of the drive or the host leave the host's
// files alone.
#include "ExchangeFixture.h"

#include "common/Texts.h"
#include "host/FileSystem.h"

#include "support/HandheldSim.h"
#include "support/TestLine.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>

using namespace exchangetest;

namespace {

constexpr char kSyncing[] = "Dorix server halted. Syncing...";
constexpr char kSyncDone[] = "done.";

std::string Writing(const std::string& name, const std::string& result = "done") {
    return "Writing \"" + name + "\" ... " + result;
}

// A file the user renamed: both names.
std::string WritingAs(const std::string& drive, const std::string& host) {
    return "Writing \"" + drive + "\" as \"" + host + "\" ... done";
}

std::string CantOpen(const std::string& name) { return "Can't open \"" + name + "\". Skip this file"; }

#ifndef _WIN32
bool IsSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
#endif

class WriteBackTest : public ExchangeTest {
protected:
    WriteBackTest() {
        std::filesystem::create_directory(SystemPath(dir));
        session.SetSessionDirectory(dir + testfiles::kSeparator);
    }

    TempDir root;
    // The session directory lies one level down, so a name that climbs out of it would land
    // in `root` where it shows.
    std::string dir = root / "session";
    std::string Path(const std::string& name) const { return dir + testfiles::kSeparator + name; }
};

TEST_F(WriteBackTest, WritesTheHandheldsFilesOnly) {
    AddDriveFile(Name83("NEW", "TXT"), "hello");
    AddDriveFile(Name83("IMPORTED", "TXT"), "x", 0x21);
    AddDriveFile(Name83("PLAIN", "TXT"), "y", 0x00);
    AddDriveFile(Name83("SYSTEM", "TXT"), "z", 0x24);
    AddDriveFile("\xE5" "DELETEDTXT", "w");  // a deleted entry keeps its attribute
    // Laid out as the import does: 3 clusters, the last one empty.
    AddDriveFile(Name83("BIG", "BIN"), Pattern(256), 0x20, Layout::Import);
    // An empty file as a handheld makes it: no cluster at all.
    PutEntry(TakeIndex(), Name83("EMPTY", "TXT"), 0x20, 0, 0);

    session.WriteBackFiles();

    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{kSyncing, Writing("NEW.TXT"), Writing("BIG.BIN"),
                                                       Writing("EMPTY.TXT"), kSyncDone}));
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"BIG.BIN", "EMPTY.TXT", "NEW.TXT"}));
    EXPECT_EQ(ReadHostFile(Path("NEW.TXT")), "hello");
    EXPECT_EQ(ReadHostFile(Path("BIG.BIN")), Pattern(256));
    EXPECT_EQ(ReadHostFile(Path("EMPTY.TXT")), "");
    for (const char* name : {"NEW.TXT", "BIG.BIN", "EMPTY.TXT"})
        EXPECT_EQ(MtimeOf(Path(name)), kEpoch) << name;
    EXPECT_TRUE(ui.overwriteQuestions.empty());
}

TEST_F(WriteBackTest, FilesGetExactlyTheEntrysSizeAndData) {
    struct Case {
        const char* base;
        size_t size;
        Layout layout;
    };
    const Case cases[] = {
        {"H1", 1, Layout::Handheld},     {"H127", 127, Layout::Handheld},
        {"H128", 128, Layout::Handheld}, {"H129", 129, Layout::Handheld},
        {"H200", 200, Layout::Handheld}, {"H256", 256, Layout::Handheld},
        {"H5000", 5000, Layout::Handheld},
        {"I0", 0, Layout::Import},       {"I128", 128, Layout::Import},
        {"I256", 256, Layout::Import},   {"I1000", 1000, Layout::Import},
    };
    for (const Case& c : cases)
        AddDriveFile(Name83(c.base, "BIN"), Pattern(c.size, c.base[1]), 0x20, c.layout);

    session.WriteBackFiles();

    for (const Case& c : cases) {
        std::string name = std::string(c.base) + ".BIN";
        EXPECT_TRUE(HasLine(Writing(name))) << name;
        EXPECT_EQ(ReadHostFile(Path(name)), Pattern(c.size, c.base[1])) << name;
    }
    EXPECT_TRUE(HasLine(kSyncDone));
}

TEST_F(WriteBackTest, BlankExtensionGivesANameWithoutDot) {
    AddDriveFile(Name83("README", ""), "text");
    session.WriteBackFiles();
    EXPECT_EQ(ListNames(dir), std::vector<std::string>{"README"});
    EXPECT_EQ(ReadHostFile(Path("README")), "text");
}

TEST_F(WriteBackTest, TheQuestionShowsTheExistingFile) {
    WriteHostFile(Path("a.txt"), Pattern(1234), kEpoch + 1);
    AddDriveFile(Name83("A", "TXT"), "new");
    ui.overwriteAnswers = {{true, 0}};
    session.WriteBackFiles();
    // The target path, the old size grouped in thousands, the old time on the local clock.
    EXPECT_EQ(ui.overwriteQuestions,
              std::vector<std::string>{Path("a.txt") + "\n\r    1,234 bytes 1997/03/05 09:07:01"});
    EXPECT_EQ(ReadHostFile(Path("a.txt")), "new");
}

// The overwrite question's answers over three existing files a.txt, b.txt and c.txt.
struct OverwriteCase {
    const char* label;
    int confirm;                                  // "Overwrite Confirm"
    std::vector<std::pair<bool, int>> answers;    // the user's answers, in order
    std::vector<int> startActions;                // the choice each question started with
    std::vector<bool> written;                    // a, b, c replaced
    bool finished;                                // "done." at the end
};

std::ostream& operator<<(std::ostream& os, const OverwriteCase& c) { return os << c.label; }

class WriteBackOverwrite : public WriteBackTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(WriteBackOverwrite, Answers) {
    const OverwriteCase& c = GetParam();
    Configure("Overwrite Confirm", c.confirm);
    const char* names[] = {"a", "b", "c"};
    for (const char* name : names) {
        WriteHostFile(Path(std::string(name) + ".txt"), std::string("old ") + name);
        AddDriveFile(Name83(std::string(1, static_cast<char>(name[0] - 'a' + 'A')), "TXT"),
                     std::string("new ") + name);
    }
    ui.overwriteAnswers.assign(c.answers.begin(), c.answers.end());

    session.WriteBackFiles();

    EXPECT_EQ(ui.overwriteStartActions, c.startActions);
    std::vector<std::string> expected{kSyncing};
    for (size_t i = 0; i < 3; ++i) {
        std::string host = std::string(names[i]) + ".txt";
        std::string drive = std::string(1, static_cast<char>(names[i][0] - 'a' + 'A')) + ".TXT";
        EXPECT_EQ(ReadHostFile(Path(host)), (c.written[i] ? "new " : "old ") + std::string(names[i]));
        // A skipped file leaves no line.
        if (c.written[i])
            expected.push_back(Writing(drive));
    }
    if (c.finished)
        expected.push_back(kSyncDone);
    EXPECT_EQ(ui.LogLines(), expected);
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    WriteBackChoices, WriteBackOverwrite,
    ::testing::Values(
        OverwriteCase{"Overwrite", 1, {{true, 0}, {true, 0}, {true, 0}}, {0, 0, 0}, {true, true, true}, true},
        // Overwrite all: no further question within this write-back.
        OverwriteCase{"OverwriteAll", 1, {{true, 0}, {true, 1}}, {0, 0}, {true, true, true}, true},
        // Skip is silent, and the next question starts with it.
        OverwriteCase{"Skip", 1, {{true, 3}, {true, 0}, {true, 3}}, {0, 3, 0}, {false, true, false}, true},
        // Cancel ends the write-back: nothing after it, and no "done.".
        OverwriteCase{"Cancel", 1, {{true, 0}, {false, 0}}, {0, 0}, {true, false, false}, false},
        OverwriteCase{"CancelFirst", 1, {{false, 1}}, {0}, {false, false, false}, false},
        OverwriteCase{"NoConfirm", 0, {}, {}, {true, true, true}, true}),
    [](const ::testing::TestParamInfo<OverwriteCase>& param) { return std::string(param.param.label); });

// Rename keeps the host's file: the prompt proposes a free name, a typed name that exists brings
// the overwrite question again, and a name that cannot be a target is asked for again with the
// reason. Cancel in the prompt skips the file silently.
TEST_F(WriteBackTest, RenameNeverReplacesUnasked) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "c-1.txt", "d.txt", "e.txt", "other.txt", "real.txt"})
        WriteHostFile(Path(name), std::string("old ") + name);
#ifdef _WIN32
    // A device's name is no more a target when it is typed.
    const std::string blocked = "aux.txt";
    const std::string blockedWhy = texts::kNameNotPlain;
#else
    const std::string blocked = "link";
    const std::string blockedWhy = texts::kNameNotAFile;
    ASSERT_EQ(::symlink("real.txt", Path("link").c_str()), 0);
#endif
    std::filesystem::create_directory(SystemPath(Path("subdir")));
    for (const char* base : {"A", "B", "C", "D", "E"})
        AddDriveFile(Name83(base, "TXT"), std::string("new ") + base);
    // A, B, C, D, E rename; the question comes again for other.txt, which B's name replaces.
    ui.overwriteAnswers = {{true, 2}, {true, 2}, {true, 0}, {true, 2}, {true, 2}, {true, 2}};
    ui.nameAnswers = {{true, "fresh.txt"},                    // A: a free name
                      {true, "other.txt"},                    // B: an existing one, asked about
                      {false, ""},                            // C: cancelled
                      {true, blocked}, {true, "  "}, {true, "D-1.TXT"},  // D: asked again twice
                      {true, "subdir"}, {true, "sub/x.txt"}, {true, ".tembris-AAAAAAAAAAAA.tmp"},
                      {false, ""}};                           // E: refused thrice, then cancelled

    WriteBackResult result = session.WriteBackFiles();

    const std::string prompt = texts::kFileNamePrompt;
    EXPECT_EQ(ui.namePrompts,
              (std::vector<std::string>{prompt + "|A-1.TXT", prompt + "|B-1.TXT", prompt + "|C-2.TXT",
                                        prompt + "|D-1.TXT", prompt + "|D-1.TXT|" + blockedWhy,
                                        prompt + "|D-1.TXT|" + texts::kNameEmpty, prompt + "|E-1.TXT",
                                        prompt + "|E-1.TXT|" + texts::kNameNotAFile,
                                        prompt + "|E-1.TXT|" + texts::kNameNotPlain,
                                        prompt + "|E-1.TXT|" + texts::kNameTemporary}));
    ASSERT_EQ(ui.overwriteQuestions.size(), 6u);
    EXPECT_EQ(ui.overwriteQuestions[2].rfind(Path("other.txt") + "\n\r", 0), 0u);
    EXPECT_EQ(ui.overwriteStartActions, (std::vector<int>{0, 2, 2, 0, 2, 2}));
    // A renamed file is logged under both names.
    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{kSyncing, WritingAs("A.TXT", "fresh.txt"),
                                                       WritingAs("B.TXT", "other.txt"), WritingAs("D.TXT", "D-1.TXT"),
                                                       kSyncDone}));
    EXPECT_EQ(ReadHostFile(Path("fresh.txt")), "new A");
    EXPECT_EQ(ReadHostFile(Path("other.txt")), "new B");
    EXPECT_EQ(ReadHostFile(Path("D-1.TXT")), "new D");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "c-1.txt", "d.txt", "e.txt", "real.txt"})
        EXPECT_EQ(ReadHostFile(Path(name)), std::string("old ") + name) << name;
    EXPECT_TRUE(ListNames(Path("subdir")).empty());
    EXPECT_EQ(result.written, 2);
    EXPECT_EQ(result.replaced, 1);
    EXPECT_EQ(result.skipped, 2);
    EXPECT_EQ(result.notWritten, (std::vector<std::string>{"C.TXT", "E.TXT"}));
    std::vector<std::string> names = {"D-1.TXT", "a.txt", "b.txt", "c-1.txt", "c.txt", "d.txt", "e.txt",
                                      "fresh.txt", "other.txt", "real.txt", "subdir"};
#ifndef _WIN32
    EXPECT_TRUE(IsSymlink(Path("link")));
    names.insert(names.begin() + 8, "link");
#endif
    EXPECT_EQ(ListNames(dir), names);
}

TEST_F(WriteBackTest, DriveNamesFindTheirHostFiles) {
    WriteHostFile(Path("hello.txt"), "old hello", kEpoch);
    WriteHostFile(Path("LongFileName.html"), "old long", kEpoch);
    AddDriveFile(Name83("HELLO", "TXT"), "new hello");
    AddDriveFile(Name83("LONGFI~1", "HTM"), "new long");
    ui.overwriteAnswers = {{true, 0}, {true, 0}};

    session.WriteBackFiles();

    EXPECT_EQ(ui.overwriteQuestions.size(), 2u);
    EXPECT_EQ(ui.overwriteQuestions.back().rfind(Path("LongFileName.html") + "\n\r", 0), 0u);
    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{kSyncing, Writing("HELLO.TXT"), Writing("LONGFI~1.HTM"),
                                                       kSyncDone}));
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"LongFileName.html", "hello.txt"}));
    EXPECT_EQ(ReadHostFile(Path("hello.txt")), "new hello");
    EXPECT_EQ(ReadHostFile(Path("LongFileName.html")), "new long");
}

TEST_F(WriteBackTest, ImportedFilesComeBackUnderTheirOwnNames) {
    const std::vector<std::string> names{"LongFileName.html", "Mixed.Txt", "a+b.txt", "readme.txt",
                                         "ソフトウェア.txt", "ソフト.txt"};
    for (size_t i = 0; i < names.size(); ++i)
        WriteHostFile(Path(names[i]), Pattern(100 + 128 * i, static_cast<char>(i)), kEpoch);
    Configure("Overwrite Confirm", 0);
    ASSERT_TRUE(session.ImportDirectory(Path("*.*")));
    // The handheld changes every file: new data in its first cluster, the archive attribute.
    for (int i = 0; i < EntryCount(); ++i) {
        Drive().SystemArea()[EntryOffset(i) + 11] = dorix::kExportAttribute;
        WriteCluster(Entry(i).firstCluster, "changed " + std::to_string(i));
    }
    ui.log.clear();

    session.WriteBackFiles();

    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"LongFileName.html", "Mixed.Txt", "a+b.txt",
                                                        "readme.txt", "ソフト.txt", "ソフトウェア.txt"}));
    // Entries come in the import's order, which is the byte order of the host names.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        size_t index = static_cast<size_t>(std::find(names.begin(), names.end(), sorted[i]) - names.begin());
        size_t size = 100 + 128 * index;
        std::string expected = Pattern(size, static_cast<char>(index));
        std::string block = "changed " + std::to_string(i);
        block.resize(128, '\0');
        expected = (block + expected.substr(std::min<size_t>(128, size))).substr(0, size);
        EXPECT_EQ(ReadHostFile(Path(sorted[i])), expected) << sorted[i];
        EXPECT_EQ(MtimeOf(Path(sorted[i])), kEpoch) << sorted[i];
    }
    EXPECT_EQ(ui.LogLines().back(), kSyncDone);
}

TEST_F(WriteBackTest, BrokenChainsWriteNothing) {
    Configure("Overwrite Confirm", 0);
    WriteHostFile(Path("B1.BIN"), "old one");
    // 1: no first cluster although the file has data.
    PutEntry(TakeIndex(), Name83("B1", "BIN"), 0x20, 0, 10);
    // 2: a link below the first cluster.
    {
        int k = TakeCluster();
        WriteCluster(k, Pattern(128));
        Drive().SetFatEntry(k, 1);
        PutEntry(TakeIndex(), Name83("B2", "BIN"), 0x20, k, 300);
    }
    // 3: a cluster that never got a block.
    {
        int k = TakeCluster();
        Drive().SetFatEntry(k, dorix::kEndOfChain);
        PutEntry(TakeIndex(), Name83("B3", "BIN"), 0x20, k, 10);
    }
    // 4: a link past the last cluster.
    {
        int k = TakeCluster();
        WriteCluster(k, Pattern(128));
        Drive().SetFatEntry(k, Drive().ClusterCount() + 2);
        PutEntry(TakeIndex(), Name83("B4", "BIN"), 0x20, k, 200);
    }
    // 5: a link into a free cluster.
    {
        int k = TakeCluster();
        int free = TakeCluster();
        WriteCluster(k, Pattern(128));
        WriteCluster(free, Pattern(128));
        Drive().SetFatEntry(k, free);
        PutEntry(TakeIndex(), Name83("B5", "BIN"), 0x20, k, 200);
    }
    // 6, 7: chains that run in a circle must end.
    {
        int k = TakeCluster();
        WriteCluster(k, Pattern(128));
        Drive().SetFatEntry(k, k);
        PutEntry(TakeIndex(), Name83("B6", "BIN"), 0x20, k, 1000);
        int a = TakeCluster();
        int b = TakeCluster();
        WriteCluster(a, Pattern(128));
        WriteCluster(b, Pattern(128));
        Drive().SetFatEntry(a, b);
        Drive().SetFatEntry(b, a);
        PutEntry(TakeIndex(), Name83("B7", "BIN"), 0x20, a, 0xFFFFFF);
    }
    AddDriveFile(Name83("GOOD", "BIN"), "fine");

    session.WriteBackFiles();

    std::vector<std::string> expected{kSyncing};
    for (int i = 1; i <= 7; ++i)
        expected.push_back(Writing("B" + std::to_string(i) + ".BIN", "illegal FAT number. Skip this file"));
    expected.push_back(Writing("GOOD.BIN"));
    expected.push_back(kSyncDone);
    EXPECT_EQ(ui.LogLines(), expected);
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"B1.BIN", "GOOD.BIN"}));
    EXPECT_EQ(ReadHostFile(Path("B1.BIN")), "old one");
}

#ifndef _WIN32
TEST_F(WriteBackTest, FailedWriteKeepsTheOldFile) {
    Configure("Overwrite Confirm", 0);
    WriteHostFile(Path("DATA.BIN"), "old data", kEpoch);
    AddDriveFile(Name83("DATA", "BIN"), Pattern(4000));
    AddDriveFile(Name83("NEWBIG", "BIN"), Pattern(4000));
    AddDriveFile(Name83("SMALL", "TXT"), "small");

    // A small file size limit makes the host refuse the data, as a full disk would; it is set
    // in a child so that this process keeps its own limits.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The signal's default would end the process in the middle of a write: the program
        // itself must make the limit an ordinary write failure.
        rlimit limit{1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        session.WriteBackFiles();
        const std::vector<std::string> expected{kSyncing, Writing("DATA.BIN", "disk full. Skip this file"),
                                                Writing("NEWBIG.BIN", "disk full. Skip this file"),
                                                Writing("SMALL.TXT"), kSyncDone};
        if (ui.LogLines() != expected) {
            std::fprintf(stderr, "write-back log:\n%s", ui.log.c_str());
            ::_exit(1);
        }
        const WriteBackResult& result = session.LastWriteBack();
        if (result.written != 1 || result.replaced != 0 || result.skipped != 2)
            ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Neither the refused data nor a temporary file stays behind.
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"DATA.BIN", "SMALL.TXT"}));
    EXPECT_EQ(ReadHostFile(Path("DATA.BIN")), "old data");
    EXPECT_EQ(MtimeOf(Path("DATA.BIN")), kEpoch);
    EXPECT_EQ(ReadHostFile(Path("SMALL.TXT")), "small");
}
#endif

TEST_F(WriteBackTest, HostileNamesStayInsideTheSessionDirectory) {
    Configure("Overwrite Confirm", 0);
    const std::string hostile[] = {
        Name83("..", ""),
        Name83(".", ""),
        Name83("A/B", "TXT"),
        Name83("/TMP", "X"),
        Name83("A\\B", "TXT"),
        Name83("C:X", "TXT"),
        Name83("A\x01" "B", "TXT"),
        Name83("A\x7F", "TXT"),
        Name83("A", "\x1B"),
        // A lead byte does not make what follows it a double-byte character unless it is a
        // trail byte: the separator or control byte after it counts on its own.
        Name83("\x81/X", "TXT"),
        Name83("\x81:X", "TXT"),
        Name83("\x81\x01X", "TXT"),
    };
    for (const std::string& name : hostile)
        AddDriveFile(name, "evil");
    // ソ is 0x83 0x5C: a valid name, though its trail byte is the backslash's code.
    AddDriveFile(Name83("\x83\x5C", "TXT"), "so");
    AddDriveFile(Name83("\x83\x5C\x83\x74\x83\x67", "TXT"), "soft");

    session.WriteBackFiles();

    std::vector<std::string> lines = ui.LogLines();
    const std::string head = "Can't open \"";
    const std::string tail = "\". Skip this file";
    size_t refused = 0;
    for (const std::string& line : lines)
        refused += line.size() > head.size() + tail.size() && line.rfind(head, 0) == 0 &&
                   line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    EXPECT_EQ(refused, std::size(hostile)) << ui.log;
    EXPECT_TRUE(HasLine(CantOpen("A/B.TXT")));
    EXPECT_TRUE(HasLine(CantOpen("C:X.TXT")));
    EXPECT_TRUE(HasLine(Writing("ソ.TXT")));
    EXPECT_TRUE(HasLine(Writing("ソフト.TXT")));
    EXPECT_EQ(lines.back(), kSyncDone);
    EXPECT_EQ(ListNames(root.Path()), std::vector<std::string>{"session"});
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"ソ.TXT", "ソフト.TXT"}));
    EXPECT_EQ(ReadHostFile(Path("ソ.TXT")), "so");
}

#ifndef _WIN32
TEST_F(WriteBackTest, LinksAndDirectoriesAreNeverWrittenThrough) {
    WriteHostFile(Path("real.txt"), "keep");
    ASSERT_EQ(::symlink("real.txt", Path("link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere.txt", Path("dang.txt").c_str()), 0);
    std::filesystem::create_directory(Path("sub.txt"));
    AddDriveFile(Name83("LINK", "TXT"), "evil");
    AddDriveFile(Name83("DANG", "TXT"), "evil");
    AddDriveFile(Name83("SUB", "TXT"), "evil");

    session.WriteBackFiles();

    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{kSyncing, CantOpen("LINK.TXT"), CantOpen("DANG.TXT"),
                                                       CantOpen("SUB.TXT"), kSyncDone}));
    EXPECT_TRUE(ui.overwriteQuestions.empty());
    EXPECT_EQ(ReadHostFile(Path("real.txt")), "keep");
    EXPECT_TRUE(IsSymlink(Path("link.txt")));
    EXPECT_TRUE(IsSymlink(Path("dang.txt")));
    EXPECT_TRUE(ListNames(Path("sub.txt")).empty());
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"dang.txt", "link.txt", "real.txt", "sub.txt"}));
}
#endif

TEST_F(WriteBackTest, WithoutASessionDirectoryNothingIsWritten) {
    AddDriveFile(Name83("A", "TXT"), "a");
    AddDriveFile(Name83("B", "TXT"), "b");
    for (const std::string& missing : {root / "gone/", std::string()}) {
        SCOPED_TRACE(missing);
        session.SetSessionDirectory(missing);
        ui.log.clear();
        session.WriteBackFiles();
        EXPECT_EQ(ui.LogLines(),
                  (std::vector<std::string>{kSyncing, CantOpen("A.TXT"), CantOpen("B.TXT"), kSyncDone}));
    }
    EXPECT_TRUE(ui.overwriteQuestions.empty());
    EXPECT_EQ(ListNames(root.Path()), std::vector<std::string>{"session"});
    EXPECT_TRUE(ListNames(dir).empty());
}

TEST_F(WriteBackTest, TheResultCountsEveryFileOfTheHandheld) {
    WriteHostFile(Path("a.txt"), "old a");
    WriteHostFile(Path("c.txt"), "old c");
    std::filesystem::create_directory(SystemPath(Path("D.TXT")));
    AddDriveFile(Name83("A", "TXT"), "new a");     // replaced
    AddDriveFile(Name83("B", "TXT"), "new b");     // written under a free name
    AddDriveFile(Name83("C", "TXT"), "new c");     // the user skips it
    AddDriveFile(Name83("D", "TXT"), "new d");     // a directory holds the name
    AddDriveFile(Name83("E:F", "TXT"), "evil");    // a refused name
    PutEntry(TakeIndex(), Name83("G", "BIN"), 0x20, 0, 10);  // a broken chain
    AddDriveFile(Name83("H", "TXT"), "x", 0x21);  // no file of the handheld's
    ui.overwriteAnswers = {{true, 0}, {true, 3}};

    WriteBackResult result = session.WriteBackFiles();

    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(result.replaced, 1);
    EXPECT_EQ(result.skipped, 4);
    EXPECT_EQ(result.failed, 3);  // all but the one the user skipped
    EXPECT_EQ(result.notWritten, (std::vector<std::string>{"C.TXT", "D.TXT", "E:F.TXT", "G.BIN"}));
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(result.AllWrittenBack());
    EXPECT_EQ(session.LastWriteBack().skipped, 4);
    EXPECT_EQ(ReadHostFile(Path("a.txt")), "new a");
    EXPECT_EQ(ReadHostFile(Path("B.TXT")), "new b");
    EXPECT_EQ(ReadHostFile(Path("c.txt")), "old c");
}

TEST_F(WriteBackTest, ACancelCountsTheFilesLeftUnwritten) {
    for (const char* name : {"a.txt", "b.txt"})
        WriteHostFile(Path(name), "old");
    for (const char* base : {"A", "B", "C", "D"})
        AddDriveFile(Name83(base, "TXT"), "new");
    ui.overwriteAnswers = {{true, 0}, {false, 0}};
    WriteBackResult result = session.WriteBackFiles();
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.replaced, 1);
    EXPECT_EQ(result.written, 0);
    EXPECT_EQ(result.skipped, 3);  // the one asked about and the two after it
    EXPECT_EQ(result.notWritten, (std::vector<std::string>{"B.TXT", "C.TXT", "D.TXT"}));
}

TEST_F(WriteBackTest, NamesAndSizesAsOtherFatWritersLeaveThem) {
    Configure("Overwrite Confirm", 0);
    // A name beginning with the kanji 0xE5 0x8D, stored with the escape 0x05.
    AddDriveFile(Name83("\x05\x8D", "TXT"), "kanji");
    // Chains ended by the marks other writers use.
    const int marks[] = {0xFF8, 0xFFC, 0xFFF};
    for (int mark : marks) {
        int k = TakeCluster();
        WriteCluster(k, "end mark");
        Drive().SetFatEntry(k, mark);
        PutEntry(TakeIndex(), Name83("M" + std::to_string(mark), "BIN"), 0x20, k, 8);
    }
    // 100 bytes in a chain of three clusters.
    {
        int first = TakeCluster();
        for (int k = first; k < first + 3; ++k) {
            WriteCluster(k, Pattern(128, static_cast<char>(k)));
            Drive().SetFatEntry(k, k + 1 < first + 3 ? k + 1 : dorix::kEndOfChain);
            if (k + 1 < first + 3)
                TakeCluster();
        }
        PutEntry(TakeIndex(), Name83("LONGER", "BIN"), 0x20, first, 100);
    }

    session.WriteBackFiles();

    const std::string kanji = "蜊.TXT";
    EXPECT_TRUE(HasLine(Writing(kanji))) << ui.log;
    EXPECT_EQ(ReadHostFile(Path(kanji)), "kanji");
    for (int mark : marks)
        EXPECT_EQ(ReadHostFile(Path("M" + std::to_string(mark) + ".BIN")), "end mark") << mark;
    EXPECT_EQ(ReadHostFile(Path("LONGER.BIN")).size(), 100u);
    EXPECT_TRUE(session.LastWriteBack().AllWrittenBack()) << ui.log;
}

TEST_F(WriteBackTest, StaleTemporaryFilesGoAndARenameCannotTakeTheirNames) {
    const std::string stale = ".tembris-STALE0000000.tmp";
    WriteHostFile(Path(stale), "partial");
    WriteHostFile(Path("a.txt"), "old");
    AddDriveFile(Name83("A", "TXT"), "new");
    ui.overwriteAnswers = {{true, 2}};
    ui.nameAnswers = {{true, ".tembris-AAAAAAAAAAAA.tmp"}};
    session.WriteBackFiles();
    EXPECT_EQ(ListNames(dir), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(ui.namePrompts.back(), std::string(texts::kFileNamePrompt) + "|A-1.TXT|" + texts::kNameTemporary);
    EXPECT_EQ(session.LastWriteBack().skipped, 1);
}

TEST_F(WriteBackTest, NamesWindowsReservesAreWrittenOnlyWhereTheyAreFiles) {
    // On Windows these names open a device (AUX.TXT is the serial port AUX) or cannot be made:
    // the write-back refuses them there. Other systems give them to files like any name.
    Configure("Overwrite Confirm", 0);
    struct Case {
        std::string name11;
        std::string name;  // as the log shows it: a blank extension leaves a dot
        bool reserved;
    };
    const Case cases[] = {
        {Name83("AUX", "TXT"), "AUX.TXT", true},   {Name83("CON", ""), "CON.", true},
        {Name83("nul", "txt"), "nul.txt", true},   {Name83("PRN", "BIN"), "PRN.BIN", true},
        {Name83("COM1", "DAT"), "COM1.DAT", true}, {Name83("LPT9", ""), "LPT9.", true},
        {Name83("A<B", "TXT"), "A<B.TXT", true},   {Name83("A>B", "TXT"), "A>B.TXT", true},
        {Name83("A|B", "TXT"), "A|B.TXT", true},   {Name83("A?B", "TXT"), "A?B.TXT", true},
        {Name83("A*B", "TXT"), "A*B.TXT", true},   {Name83("A\"B", "TXT"), "A\"B.TXT", true},
        {Name83("COM0", "TXT"), "COM0.TXT", false}, {Name83("AUXI", "TXT"), "AUXI.TXT", false},
        {Name83("CONS", ""), "CONS.", false},      {Name83("LPT10", ""), "LPT10.", false},
    };
    for (const Case& c : cases)
        AddDriveFile(c.name11, "data of " + c.name);

    WriteBackResult result = session.WriteBackFiles();

    std::vector<std::string> written;
    int refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        const bool refuse = c.reserved;
#else
        const bool refuse = false;
#endif
        EXPECT_EQ(HasLine(CantOpen(c.name)), refuse);
        EXPECT_EQ(HasLine(Writing(c.name)), !refuse);
        if (refuse) {
            ++refused;
        } else {
            std::string file = c.name.back() == '.' ? c.name.substr(0, c.name.size() - 1) : c.name;
            written.push_back(file);
            EXPECT_EQ(ReadHostFile(Path(file)), "data of " + c.name);
        }
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(ListNames(dir), written);
    EXPECT_EQ(result.skipped, refused);
    EXPECT_EQ(ui.LogLines().back(), kSyncDone);
}

#ifdef _WIN32
// The system's file system with a disk too small for large files: a write of more than
// `room` bytes puts what fits on the disk and then fails, as a full disk or a quota makes it.
class CFullDisk : public host::IFileSystem {
public:
    explicit CFullDisk(size_t room) : m_room(room) {}
    host::FsError ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
        return m_fs.ListDirectory(dir, names);
    }
    host::FsError GetFacts(const std::string& path, bool follow, host::FileFacts* facts) override {
        return m_fs.GetFacts(path, follow, facts);
    }
    host::FsError OpenForReading(const std::string& path, host::FileHandle* file, uint64_t* size) override {
        return m_fs.OpenForReading(path, file, size);
    }
    host::FsError Read(host::FileHandle file, void* data, size_t size, size_t* got) override {
        return m_fs.Read(file, data, size, got);
    }
    host::FsError CreateExclusive(const std::string& path, host::FileHandle* file) override {
        return m_fs.CreateExclusive(path, file);
    }
    host::FsError Write(host::FileHandle file, const void* data, size_t size) override {
        if (size > m_room) {
            m_fs.Write(file, data, m_room);  // what fits goes to the disk
            return {host::FsStatus::NoSpace, 112};
        }
        return m_fs.Write(file, data, size);
    }
    host::FsError SetModificationTime(host::FileHandle file, std::time_t mtime) override {
        return m_fs.SetModificationTime(file, mtime);
    }
    host::FsError CopyModeAndOwner(const host::FileFacts& from, host::FileHandle file) override {
        return m_fs.CopyModeAndOwner(from, file);
    }
    host::FsError Sync(host::FileHandle file) override { return m_fs.Sync(file); }
    host::FsError Close(host::FileHandle file) override { return m_fs.Close(file); }
    host::FsError SyncDirectory(const std::string& dir) override { return m_fs.SyncDirectory(dir); }
    host::FsError Replace(const std::string& from, const std::string& to) override { return m_fs.Replace(from, to); }
    host::FsError LinkWithoutReplace(const std::string& from, const std::string& to) override {
        return m_fs.LinkWithoutReplace(from, to);
    }
    host::FsError Remove(const std::string& path) override { return m_fs.Remove(path); }
    host::FsError RemoveIfAbandoned(const std::string& path) override { return m_fs.RemoveIfAbandoned(path); }
    std::string CurrentDirectory() override { return m_fs.CurrentDirectory(); }
    std::string ErrorText(const host::FsError& error) override { return m_fs.ErrorText(error); }

private:
    host::IFileSystem& m_fs = host::FileSystem();
    size_t m_room;
};

TEST_F(WriteBackTest, AFullDiskKeepsTheOldFile) {
    Configure("Overwrite Confirm", 0);
    WriteHostFile(Path("DATA.BIN"), "old data", kEpoch);
    AddDriveFile(Name83("DATA", "BIN"), Pattern(4000));
    AddDriveFile(Name83("NEWBIG", "BIN"), Pattern(4000));
    AddDriveFile(Name83("SMALL", "TXT"), "small");
    CFullDisk disk(1000);
    {
        host::CScopedFileSystem scoped(&disk);
        session.WriteBackFiles();
    }
    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{kSyncing, Writing("DATA.BIN", "disk full. Skip this file"),
                                                       Writing("NEWBIG.BIN", "disk full. Skip this file"),
                                                       Writing("SMALL.TXT"), kSyncDone}));
    // Neither the refused data nor a temporary file stays behind.
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"DATA.BIN", "SMALL.TXT"}));
    EXPECT_EQ(ReadHostFile(Path("DATA.BIN")), "old data");
    EXPECT_EQ(MtimeOf(Path("DATA.BIN")), kEpoch);
    EXPECT_EQ(ReadHostFile(Path("SMALL.TXT")), "small");
}
#endif

// Whole sessions over a pseudo-terminal (a named pipe on Windows), ended by the handheld: what
// Disconnect does with the write-back's outcome.
class WriteBackDisconnectTest : public WriteBackTest {
protected:
    // Connects, lets the handheld save its files, runs `meanwhile`, then the handheld ends the
    // session and the write-back runs.
    void Serve(const std::vector<std::pair<std::string, std::string>>& files,
               const std::function<void()>& meanwhile = [] {}) {
        CTestLine line(TestLineKind::Pty);
        profile.WriteProfileString(profile::kSettings, profile::kDevice, line.DeviceName());
        session.OnConnect();
        ASSERT_TRUE(session.IsOnline());
        std::unique_ptr<CHandheldSim> handheld = line.Attach(session.Port().Where());
        CHandheldSim& sim = *handheld;
        ASSERT_TRUE(sim.IsOpen());
        ASSERT_TRUE(ui.PumpUntil([&] { return ui.log.find("Dorix server started.") != std::string::npos; }));
        OnHandheld([&] {
            ASSERT_TRUE(sim.LoadSystemArea());
            for (const auto& [name, data] : files)
                ASSERT_TRUE(sim.WriteFile(name, "TXT", Bytes(data), kDosDate, kDosTime));
        });
        meanwhile();
        OnHandheld([&] { ASSERT_TRUE(sim.Disconnect()); });
        ASSERT_TRUE(ui.PumpUntil([&] { return !session.IsOnline(); }));
    }
    template <typename F>
    void OnHandheld(F action) {
        ui.RunWhilePumping(action);
    }
    int FilesOnDrive() {
        int n = 0;
        for (int i = 0; i < dorix::kDirectoryEntries; ++i)
            n += Drive().GetEntryStatus(EntryOffset(i)) == dorix::kExportAttribute;
        return n;
    }
};

TEST_F(WriteBackDisconnectTest, AVanishedDirectoryIsReplacedByAChosenOne) {
    Configure("Auto Exit", 1);
    TempDir other;
    ui.chosenDirectories = {other.Path()};
    Serve({{"A", "from the handheld"}}, [&] { std::filesystem::remove_all(SystemPath(dir)); });
    EXPECT_TRUE(ui.chosenDirectories.empty());
    EXPECT_EQ(ReadHostFile(other / "A.TXT"), "from the handheld");
    EXPECT_EQ(session.LastWriteBack().written, 1);
    EXPECT_EQ(FilesOnDrive(), 0);
    EXPECT_EQ(ui.closeRequests, 1);
}

TEST_F(WriteBackDisconnectTest, CancellingTheChooserKeepsTheDriveAndSaysSo) {
    Configure("Auto Exit", 1);
    Serve({{"A", "a"}, {"B", "b"}}, [&] { std::filesystem::remove_all(SystemPath(dir)); });
    // The files stay on the drive, nothing claims they were written, and the window stays.
    EXPECT_EQ(FilesOnDrive(), 2);
    EXPECT_TRUE(HasLine(texts::kWriteBackKept)) << ui.log;
    EXPECT_EQ(ui.LogLines().back(), "2 file(s) not written back: A.TXT, B.TXT");
    EXPECT_TRUE(session.LastWriteBack().keptOnDrive);
    EXPECT_EQ(session.LastWriteBack().skipped, 2);
    EXPECT_EQ(ui.closeRequests, 0);
    EXPECT_EQ(ListNames(root.Path()), std::vector<std::string>{});
}

TEST_F(WriteBackDisconnectTest, AutoExitStaysWhenAFileWasNotWrittenBack) {
    Configure("Auto Exit", 1);
    std::filesystem::create_directory(SystemPath(Path("SUB.TXT")));
    Serve({{"SUB", "blocked by a directory"}, {"OK", "fine"}});
    EXPECT_EQ(ui.closeRequests, 0);
    EXPECT_TRUE(HasLine(CantOpen("SUB.TXT")));
    EXPECT_EQ(ui.LogLines().back(), "1 file(s) not written back: SUB.TXT");
    EXPECT_EQ(ReadHostFile(Path("OK.TXT")), "fine");
    EXPECT_EQ(session.LastWriteBack().written, 1);
    EXPECT_EQ(session.LastWriteBack().skipped, 1);
}

}  // namespace
