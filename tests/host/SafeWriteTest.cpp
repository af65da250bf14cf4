/*
 * Tests the write-back in CSafeFile against real temporary directories, along with the checks that
 * surround it. Create opens a temporary file in the target's own directory, Write fills it,
 * SetTime gives the time the result will carry, and Commit then puts the finished file under the
 * target name in one step; Abort or destruction removes the temporary file instead. The other
 * tests cover ProbeTarget and StatFile, FindExistingTarget matching drive names to host names, the
 * Windows reserved names, and the recognition and removal of the program's own leftover temporary
 * files. Each test uses its own TempDir, and the POSIX-only cases are kept behind _WIN32 checks.
 */
#include "host/SafeWrite.h"

#include "HostTestDir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

using host::CSafeFile;
using host::TargetState;
using hosttest::ListNames;
using hosttest::MakeDir;
using hosttest::ReadFile;
using hosttest::TempDir;
using hosttest::WriteFile;

namespace {

#ifndef _WIN32
// Sets the umask for one test and restores it.
class ScopedUmask {
public:
    // umask returns the previous mask, which is kept here and restored in the destructor. The mask
    // applies to the whole process, so without the restore it would change the modes created by
    // every later test.
    explicit ScopedUmask(mode_t mask) : m_saved(umask(mask)) {}
    ~ScopedUmask() { umask(m_saved); }

private:
    mode_t m_saved;
};

std::string ReadFd(int fd) {
    std::string data;
    char buf[256];
    ssize_t n;
    // pread at offset data.size() reads from the start of the file whatever the descriptor's own
    // offset is. The loop ends at end of file (0) or on an error (-1) and returns what it has read
    // so far.
    while ((n = pread(fd, buf, sizeof buf, static_cast<off_t>(data.size()))) > 0) {
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}
#endif

TEST(HostSafeWrite, CommitReplacesTargetAtomically) {
    TempDir dir;
    WriteFile(dir / "hello.txt", "old contents");
#ifndef _WIN32
    // Opened before Create, so this descriptor keeps the old file itself. After the commit it
    // still reads "old contents", which shows the name was moved onto a new file and the old one
    // was not rewritten in place.
    const int oldFd = open((dir / "hello.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(oldFd, 0);
#endif

    CSafeFile file;
    std::string error;
    ASSERT_TRUE(file.Create(dir.Path(), "hello.txt", &error)) << error;
    ASSERT_TRUE(file.IsOpen());
    const std::string data = "new contents, longer than before";
    ASSERT_TRUE(file.Write(data.data(), data.size(), &error)) << error;
    file.SetTime(1500000000);
    // Until the commit the target is the old file, untouched.
    EXPECT_EQ(ReadFile(dir / "hello.txt"), "old contents");
    // Two entries: the untouched target and the writer's temporary file beside it in the same
    // directory.
    EXPECT_EQ(ListNames(dir.Path()).size(), 2u);

    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadFile(dir / "hello.txt"), data);
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"hello.txt"});
    EXPECT_EQ(hosttest::Mtime(dir / "hello.txt"), 1500000000);
#ifndef _WIN32
    // The old file was replaced as a whole, not rewritten: a reader that had it
    // open still sees the old data.
    EXPECT_EQ(ReadFd(oldFd), "old contents");
    close(oldFd);
#endif
}

#ifndef _WIN32
TEST(HostSafeWrite, TimeSurvivesLaterWritesAndModeFollowsUmask) {
    struct Case {
        mode_t mask;
        mode_t mode;
    };
    // The expected mode is 0666 with the mask's bits cleared, for example 0666 & ~027 = 0640.
    const Case cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
    for (const Case& c : cases) {
        TempDir dir;
        ScopedUmask mask(c.mask);
        CSafeFile file;
        std::string error;
        ASSERT_TRUE(file.Create(dir.Path(), "NEW.DAT", &error)) << error;
        // The time is set before the data is written, so the check at the end shows that a later
        // Write does not overwrite it.
        file.SetTime(1400000000);
        ASSERT_TRUE(file.Write("abc", 3, &error)) << error;
        ASSERT_TRUE(file.Commit(&error)) << error;
        struct stat st {};
        ASSERT_EQ(stat((dir / "NEW.DAT").c_str(), &st), 0);
        // Masking with 07777 keeps the permission and set-id bits and drops the file type bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mask;
        EXPECT_EQ(st.st_mtime, 1400000000);
        EXPECT_EQ(ReadFile(dir / "NEW.DAT"), "abc");
    }
}
#endif

TEST(HostSafeWrite, AbortOrDestructionLeavesTargetAsItWas) {
    TempDir dir;
    WriteFile(dir / "keep.txt", "old");
    std::string error;
    {
        CSafeFile file;
        ASSERT_TRUE(file.Create(dir.Path(), "keep.txt", &error)) << error;
        ASSERT_TRUE(file.Write("new", 3, &error));
        file.Abort();
        EXPECT_FALSE(file.IsOpen());
        // After Abort there is nothing left to commit, so Commit reports failure.
        EXPECT_FALSE(file.Commit(&error)) << "nothing left to commit";
    }
    {
        // This scope and the next end without Commit or Abort, so destruction alone must remove
        // the temporary file, whether the target existed or not.
        CSafeFile file;
        ASSERT_TRUE(file.Create(dir.Path(), "keep.txt", &error)) << error;
        ASSERT_TRUE(file.Write("new", 3, &error));
    }
    {
        CSafeFile file;
        ASSERT_TRUE(file.Create(dir.Path(), "fresh.txt", &error)) << error;
        ASSERT_TRUE(file.Write("new", 3, &error));
    }
    EXPECT_EQ(ReadFile(dir / "keep.txt"), "old");
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"keep.txt"});
}

#ifndef _WIN32
TEST(HostSafeWrite, FailedWriteKeepsOldTarget) {
    TempDir dir;
    WriteFile(dir / "data.bin", "precious");
    // The file size limit is set in a child process, so the limits of the test process stay as
    // they were.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Child: a file size limit makes the write fail part way, as a full
        // disk would. Only _exit codes report back from here.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits of 4096 bytes, well below the 64 KiB written, so Write must fail
        // part way through. Exit codes 10 to 12 tell the parent which step went wrong.
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(10);
        }
        CSafeFile file;
        std::string error;
        if (!file.Create(dir.Path(), "data.bin", &error)) {
            _exit(11);
        }
        const std::string big(64 * 1024, 'x');
        if (file.Write(big.data(), big.size(), &error)) {
            _exit(12);
        }
        file.Abort();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED is false if the child died from a signal, for instance the SIGXFSZ the child
    // ignores.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(dir / "data.bin"), "precious");
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"data.bin"});
}
#endif

TEST(HostSafeWrite, CommitOntoDirectoryFailsAndCleansUp) {
    TempDir dir;
    MakeDir(dir / "TARGET");
    WriteFile(testfiles::Join(dir / "TARGET", "inside"), "x");
    CSafeFile file;
    std::string error;
    // Create succeeds even though the name belongs to a directory, so the refusal can only come at
    // Commit. The directory and its contents must survive, and the temporary file must be gone.
    ASSERT_TRUE(file.Create(dir.Path(), "TARGET", &error)) << error;
    ASSERT_TRUE(file.Write("data", 4, &error));
    EXPECT_FALSE(file.Commit(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"TARGET"});
    EXPECT_EQ(ReadFile(testfiles::Join(dir / "TARGET", "inside")), "x");
}

#ifndef _WIN32
// (Windows takes no file away that its writer holds; its test holds the target instead.)
TEST(HostSafeWrite, FailedRenameKeepsOldTarget) {
    TempDir dir;
    WriteFile(dir / "old.txt", "old");
    CSafeFile file;
    std::string error;
    ASSERT_TRUE(file.Create(dir.Path(), "old.txt", &error)) << error;
    ASSERT_TRUE(file.Write("new", 3, &error));
    // Take the temporary file away so that the final rename cannot succeed.
    for (const std::string& name : ListNames(dir.Path())) {
        if (name != "old.txt") {
            hosttest::RemoveFile(dir / name);
        }
    }
    EXPECT_FALSE(file.Commit(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(dir / "old.txt"), "old");
}
#endif

TEST(HostSafeWrite, RefusesNamesThatAreNotPlain) {
    TempDir dir;
    MakeDir(dir / "out");
    // The three-argument string keeps the embedded NUL, which a plain literal would cut at. Each
    // name is empty, is a dot name, contains a separator or contains a NUL.
    const std::string names[] = {"", ".", "..", "../escape", "a/b", "/etc/x", std::string("a\0b", 3)};
    for (const std::string& name : names) {
        CSafeFile file;
        std::string error;
        EXPECT_FALSE(file.Create(dir / "out", name, &error)) << name;
        EXPECT_FALSE(error.empty());
        // ProbeTarget refuses the same names, and the listings that follow show that neither it
        // nor Create leaves anything behind.
        EXPECT_EQ(host::ProbeTarget(dir / "out", name), TargetState::CannotProbe) << name;
    }
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"out"});
    EXPECT_TRUE(ListNames(dir / "out").empty());
}

TEST(HostSafeWrite, NamesWindowsReserves) {
    struct Case {
        std::string name;
        bool reserved;
    };
    // The device names match in any case, with any extension and with blanks before the dot, while
    // COM0, COM10, a bare LPT, names extending a device name, and ".AUX" with its empty base do
    // not. The listed punctuation and control characters such as tab make any name reserved.
    const Case cases[] = {
        {"AUX.TXT", true},   {"aux", true},        {"Con.bin", true},  {"NUL", true},
        {"prn.a.b", true},   {"COM1", true},       {"com9.txt", true}, {"LPT1.DAT", true},
        {"lpt9", true},      {"AUX .TXT", true},   {"CONIN$", true},   {"conout$.txt", true},
        {"a<b", true},       {"a>b", true},        {"a:b", true},      {"a\"b", true},
        {"a|b", true},       {"a?b", true},        {"a*b", true},      {"a\\b", true},
        {"tab\there", true}, {"COM0.TXT", false}, {"COM10", false},   {"LPT", false},
        {"AUXI.TXT", false}, {"CONS", false},      {"XAUX.TXT", false}, {"README.TXT", false},
        {"ソフト.TXT", false}, {".AUX", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(host::IsNameWindowsReserves(c.name), c.reserved) << c.name;
#ifdef _WIN32
        // Windows never gives such a name to a file: no look, no temporary file, no target.
        if (c.reserved) {
            EXPECT_EQ(host::ProbeTarget(dir.Path(), c.name), TargetState::CannotProbe) << c.name;
            CSafeFile file;
            std::string error;
            EXPECT_FALSE(file.Create(dir.Path(), c.name, &error)) << c.name;
        }
#endif
    }
    // Only the Windows branch tries to create anything, and even there nothing may appear in the
    // directory.
    EXPECT_TRUE(ListNames(dir.Path()).empty());
}

TEST(HostSafeWrite, CreateFailsInMissingDirectory) {
    TempDir dir;
    CSafeFile file;
    std::string error;
    EXPECT_FALSE(file.Create(dir / "missing", "a.txt", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(file.IsOpen());
}

TEST(HostProbeTarget, ReportsWhatTheNameIsWithoutFollowingLinks) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    MakeDir(dir / "sub");
    struct Case {
        std::string dir;
        std::string name;
        TargetState state;
    };
    // A name missing from an existing directory is Missing. A parent that does not exist, or that
    // is a file, gives CannotProbe instead.
    std::vector<Case> cases = {
        {dir.Path(), "missing", TargetState::Missing},
        {dir.Path(), "file", TargetState::RegularFile},
        {dir.Path(), "sub", TargetState::NotRegular},
        {dir / "sub", "file", TargetState::Missing},
        {dir / "nodir", "file", TargetState::CannotProbe},
        {dir / "file", "x", TargetState::CannotProbe},
    };
#ifndef _WIN32
    // The name itself is examined, so a link to a regular file, a dangling link and a FIFO are all
    // NotRegular.
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    cases.push_back({dir.Path(), "link", TargetState::NotRegular});
    cases.push_back({dir.Path(), "dangling", TargetState::NotRegular});
    cases.push_back({dir.Path(), "fifo", TargetState::NotRegular});
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(host::ProbeTarget(c.dir, c.name), c.state) << c.dir << " " << c.name;
    }
}

TEST(HostFindExistingTarget, MatchesLongOrShortNameIgnoringCase) {
    TempDir dir;
    const std::string files[] = {"hello.txt", "LongFileName.html", "Long File Name 2.html",
                                 "\xc3\xa9.txt", "a+b.c"};
    for (const std::string& f : files) {
        WriteFile(dir / f, "x");
    }
    struct Case {
        std::string driveName;
        std::string hostName;
    };
    // A drive name matches a host name ignoring ASCII case, or matches a short name generated for
    // the directory. "Long File Name 2.html" sorts before "LongFileName.html", so it takes ~1 and
    // the other takes ~2. "_.TXT" finds nothing, because é.txt holds "_~1.TXT". An empty name
    // finds nothing.
    const Case cases[] = {
        {"HELLO.TXT", "hello.txt"},
        {"hello.txt", "hello.txt"},
        {"LONGFI~2.HTM", "LongFileName.html"},
        {"longfi~2.htm", "LongFileName.html"},
        {"LONGFI~1.HTM", "Long File Name 2.html"},
        {"LONGFI~3.HTM", ""},
        {"_~1.TXT", "\xc3\xa9.txt"},
        {"_.TXT", ""}, // é.txt only looks like this after losing its é
        {"A+B.C", "a+b.c"},
        {"NEW.TXT", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::FindExistingTarget(dir.Path(), c.driveName), c.hostName) << c.driveName;
    }
    // A directory that does not exist gives an empty result rather than an error.
    EXPECT_EQ(host::FindExistingTarget(dir / "missing", "HELLO.TXT"), "");
}

#ifndef _WIN32
// Windows' file systems hold no two names that differ only in case.
TEST(HostFindExistingTarget, NamesDifferingOnlyInCase) {
    TempDir dir;
    WriteFile(dir / "hello.txt", "lower");
    WriteFile(dir / "HELLO.TXT", "upper");
    struct Case {
        std::string driveName;
        std::string hostName;
    };
    // An exact name wins. "Hello.Txt" finds HELLO.TXT, since that valid 8.3 name holds itself as
    // its short name, so hello.txt gets HELLO~1.TXT.
    const Case cases[] = {
        {"hello.txt", "hello.txt"},
        {"HELLO.TXT", "HELLO.TXT"},
        {"Hello.Txt", "HELLO.TXT"}, // the one that holds the name as its short name
        {"HELLO~1.TXT", "hello.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::FindExistingTarget(dir.Path(), c.driveName), c.hostName) << c.driveName;
    }
}
#endif

TEST(HostStatFile, SizeAndTimeOfRegularFilesOnly) {
    TempDir dir;
    WriteFile(dir / "file", "12345");
    hosttest::SetMtime(dir / "file", 1300000000);
    MakeDir(dir / "sub");
    std::vector<std::string> names = {"file"};
#ifndef _WIN32
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    names.push_back("link");
#endif
    // StatFile follows links: the link reports the size (5) and time of the file it names, while a
    // directory and a missing name both fail.
    for (const std::string& name : names) {
        uint64_t size = 0;
        std::time_t mtime = 0;
        ASSERT_TRUE(host::StatFile(dir / name, &size, &mtime)) << name;
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(mtime, 1300000000);
    }
    uint64_t size = 0;
    std::time_t mtime = 0;
    EXPECT_FALSE(host::StatFile(dir / "sub", &size, &mtime));
    EXPECT_FALSE(host::StatFile(dir / "missing", &size, &mtime));
}

} // namespace

namespace {

#ifndef _WIN32
struct stat StatOf(const std::string& path) {
    // lstat examines the name itself, so a link is reported as a link and not as its target.
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}
#endif

TEST(HostSafeWrite, ANewNameAppearsOnlyWhenTheFileIsComplete) {
    TempDir dir;
    CSafeFile file;
    std::string error;
    ASSERT_TRUE(file.Create(dir.Path(), "NEW.BIN", &error)) << error;
    // 200 KiB of data, yet until Commit the directory holds only a temporary name. Replacing is
    // false because no target existed when Create ran.
    const std::string data(200 * 1024, 'n');
    ASSERT_TRUE(file.Write(data.data(), data.size(), &error)) << error;
    // Up to the commit only a temporary file of the program's own stands in the directory.
    std::vector<std::string> names = ListNames(dir.Path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(host::IsOwnTemporaryName(names[0])) << names[0];
    EXPECT_FALSE(file.Replacing());
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"NEW.BIN"});
    EXPECT_EQ(ReadFile(dir / "NEW.BIN"), data);
}

TEST(HostSafeWrite, ANameTakenMeanwhileIsNeverReplaced) {
    TempDir dir;
#ifdef _WIN32
    const std::vector<std::string> kinds = {"file", "directory"};
#else
    const std::vector<std::string> kinds = {"file", "link", "directory"};
#endif
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        const std::string target = dir / ("T-" + kind);
        CSafeFile file;
        std::string error;
        // Create runs while the name is free. Another file, a link or a directory then takes it,
        // and Commit must fail with Exists rather than replace it; a file keeps its "theirs"
        // content.
        ASSERT_TRUE(file.Create(dir.Path(), "T-" + kind, &error)) << error;
        ASSERT_TRUE(file.Write("mine", 4, &error));
        // Somebody else takes the name between the look and the commit.
        if (kind == "file")
            WriteFile(target, "theirs");
        else if (kind == "directory")
            MakeDir(target);
#ifndef _WIN32
        else
            ASSERT_EQ(symlink("elsewhere", target.c_str()), 0);
#endif
        EXPECT_FALSE(file.Commit(&error));
        EXPECT_EQ(file.LastStatus(), host::FsStatus::Exists);
        if (kind == "file") {
            EXPECT_EQ(ReadFile(target), "theirs");
        }
    }
    // No temporary file stays behind.
    std::vector<std::string> left;
    for (const std::string& kind : kinds)
        left.push_back("T-" + kind);
    std::sort(left.begin(), left.end());
    // Only the names the test created itself remain, so each failed Commit also removed its
    // temporary file.
    EXPECT_EQ(ListNames(dir.Path()), left);
}

#ifndef _WIN32
TEST(HostSafeWrite, AReplacedFileKeepsItsModeAndOwner) {
    // Root may give the file any owner; anyone else keeps at least the mode.
    const bool root = geteuid() == 0;
    struct Case {
        mode_t mode;
        uid_t owner;
        gid_t group;
    };
    const Case cases[] = {
        {0600, root ? 12345u : geteuid(), root ? 23456u : getegid()},
        {0640, geteuid(), getegid()},
        {0444, geteuid(), getegid()},
        {04755, root ? 12345u : geteuid(), getegid()},  // set-id kept with its owner
    };
    // Under umask 022 a new file would be 0644. Any other result, such as 0600 or 0444, can
    // therefore only come from copying the old file's mode.
    ScopedUmask mask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        TempDir dir;
        const std::string path = dir / "private.txt";
        WriteFile(path, "old");
        ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        CSafeFile file;
        std::string error;
        ASSERT_TRUE(file.Create(dir.Path(), "private.txt", &error)) << error;
        ASSERT_TRUE(file.Replacing());
        // The temporary file is as private as the old one before any data reaches it.
        for (const std::string& name : ListNames(dir.Path())) {
            if (name != "private.txt") {
                EXPECT_EQ(StatOf(dir / name).st_mode & 07777, c.mode);
            }
        }
        ASSERT_TRUE(file.Write("new", 3, &error)) << error;
        ASSERT_TRUE(file.Commit(&error)) << error;
        const struct stat st = StatOf(path);
        EXPECT_EQ(ReadFile(path), "new");
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
    }
}
#endif

TEST(HostTemporaryFiles, OnlyTheProgramsOwnNamesCount) {
    struct Case {
        const char* name;
        bool own;
    };
    // Accepted names are ".tembris-", exactly 12 characters and a lower-case ".tmp". Eleven or
    // thirteen characters, a '-', an upper-case suffix, a missing dot, a trailing '~' or an empty
    // name are all rejected.
    const Case cases[] = {
        {".tembris-AbCdEf012345.tmp", true},
        {".tembris-000000000000.tmp", true},
        {".tembris-AbCdEf01234.tmp", false},    // one letter short
        {".tembris-AbCdEf0123456.tmp", false},  // one too many
        {".tembris-AbCdEf01234-.tmp", false},
        {".tembris-AbCdEf012345.TMP", false},
        {"tembris-AbCdEf012345.tmp", false},
        {".tembris-AbCdEf012345.tmp~", false},
        {"TEMBRI~1.TMP", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::IsOwnTemporaryName(c.name), c.own) << c.name;
    // The length of 25 keeps the NUL, which stands in the twelfth character position and must be
    // rejected.
    EXPECT_FALSE(host::IsOwnTemporaryName(std::string(".tembris-AbCdEf01234\0.tmp", 25)));
}

TEST(HostTemporaryFiles, StaleOnesAreRemovedAndNothingElse) {
    TempDir dir;
    // Both names match the pattern: 12 characters between the prefix and ".tmp".
    const std::string stale = ".tembris-STALE0000000.tmp";
    const std::string held = ".tembris-HELD00000000.tmp";
    const std::string notOurs[] = {".tembris-short.tmp", "tembris-AAAAAAAAAAAA.tmp", "notes.txt"};
    WriteFile(dir / stale, "partial data of a killed run");
    for (const std::string& name : notOurs)
        WriteFile(dir / name, "keep");
    // Our name, but a directory or a link: not a file this program left.
    MakeDir(dir / ".tembris-DIRECTORY000.tmp");
#ifndef _WIN32
    ASSERT_EQ(symlink("notes.txt", (dir / ".tembris-LINK00000000.tmp").c_str()), 0);
#endif
    // One that a running write-back still holds.
    host::FileHandle file = host::kNoFile;
    // The handle stays open, so this file counts as held by a running write-back.
    ASSERT_TRUE(host::FileSystem().CreateExclusive(dir / held, &file).Ok());

    // The result counts removed files. Only the stale file goes: the held file, the directory, the
    // link and the names outside the pattern all stay.
    EXPECT_EQ(host::RemoveStaleTemporaryFiles(dir.Path()), 1);

    // The list is in sorted byte order: '.' comes first, then 'D' < 'H' < 'L' < 's', which is why
    // the link name is inserted at index 2 on POSIX.
    std::vector<std::string> left = {".tembris-DIRECTORY000.tmp", held, ".tembris-short.tmp", "notes.txt",
                                     "tembris-AAAAAAAAAAAA.tmp"};
#ifndef _WIN32
    left.insert(left.begin() + 2, ".tembris-LINK00000000.tmp");
#endif
    EXPECT_EQ(ListNames(dir.Path()), left);
    for (const std::string& name : notOurs)
        EXPECT_EQ(ReadFile(dir / name), "keep");
    // Once its writer is gone, the held one is stale too.
    ASSERT_TRUE(host::FileSystem().Close(file).Ok());
    // After Close the held file is stale as well, so a second pass removes exactly that one.
    EXPECT_EQ(host::RemoveStaleTemporaryFiles(dir.Path()), 1);
    EXPECT_EQ(ListNames(dir.Path()).size(), left.size() - 1);
    // A directory that does not exist removes nothing and gives 0.
    EXPECT_EQ(host::RemoveStaleTemporaryFiles(dir / "missing"), 0);
}

} // namespace
