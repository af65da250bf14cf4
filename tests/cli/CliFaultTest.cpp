// The headless command under faults, as users meet them: a missing directory, a read-only or
// full disk, a file size limit, a directory that vanishes during the session, kill -9 in the
// middle of the write-back. The real binary runs; the directory is checked afterwards. No
// file of the handheld may be lost without a non-zero exit and a log line naming it, and
// nothing incomplete may ever stand under a final name.
#include "CliRun.h"
#include "host/SafeWrite.h"
#include "link/Trace.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

namespace {

using testfiles::ReadAll;
using testfiles::WriteAll;

constexpr char kSyncingLine[] = "Dorix server halted. Syncing...";
constexpr int kExitNotWrittenBack = 3;

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Data that differs from file to file and block to block.
std::string Pattern(size_t size, char seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 128 + static_cast<size_t>(seed) * 31) & 0xFF);
    return data;
}

std::vector<uint8_t> AsBytes(const std::string& s) { return {s.begin(), s.end()}; }

// A small file system of the test's own (tmpfs), unmounted at the end. Mounting needs root,
// as CI has; without it the tests that need one take their fallback or are skipped.
class CScratchMount {
public:
    bool Mount(const std::string& path, const std::string& options) {
        ::mkdir(path.c_str(), 0755);
        if (::mount("tembris-test", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        m_path = path;
        return true;
    }
    bool MakeReadOnly() {
        return ::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~CScratchMount() {
        if (!m_path.empty())
            ::umount2(m_path.c_str(), MNT_DETACH);
    }

private:
    std::string m_path;
};

class CliFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tembris-clifault-XXXXXX";
        root = ::mkdtemp(pattern);
        in = root + "/in";
        out = root + "/out";
        config = root + "/config";
        ::mkdir(in.c_str(), 0755);
        ::mkdir(out.c_str(), 0755);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Starts the command on a pseudo-terminal and attaches the handheld.
    std::unique_ptr<CHandheldSim> Attach(CCliRun& run, int mode = 0) {
        std::string first = run.WaitLine("Line: ");
        EXPECT_FALSE(first.empty()) << run.Err();
        if (first.empty())
            return nullptr;
        auto sim = std::make_unique<CHandheldSim>(LinePath(first));
        EXPECT_TRUE(sim->IsOpen());
        sim->SetMode(mode);
        EXPECT_TRUE(sim->LoadSystemArea());
        return sim;
    }

    // The last line the command logged.
    static std::string LastLine(const std::string& text) {
        std::string trimmed = text;
        while (!trimmed.empty() && trimmed.back() == '\n')
            trimmed.pop_back();
        size_t at = trimmed.rfind('\n');
        return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
    }

    static bool Has(const std::string& text, const std::string& piece) {
        return text.find(piece) != std::string::npos;
    }

    std::string root, in, out, config;
};

TEST_F(CliFaultTest, MissingDirectoriesAreRefusedBeforeServing) {
    WriteAll(in + "/file.txt", "not a directory");
    const std::string missing = root + "/no/such/dir";
    struct Case {
        std::vector<std::string> args;
        std::string named;  // what the message names
    };
    const Case cases[] = {
        {{"serve", "--pty", missing}, missing},
        {{"serve", "--pty", "--out", missing, in}, missing},
        {{"serve", "--pty", "--out", in + "/file.txt", in}, in + "/file.txt"},
        {{"serve", "--pty", "--out", out, in, missing}, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        CCliRun run(c.args, config);
        EXPECT_EQ(run.Wait(5000), 2) << run.Out();
        EXPECT_TRUE(Has(run.Err(), c.named)) << run.Err();
        EXPECT_FALSE(Has(run.Out(), "Line: ")) << "served although the directory is missing";
    }
    // A directory stored as the default for write-back must be there as well.
    {
        CCliRun save({"serve", "--device", "/dev/does-not-exist-tty", "--out", out, "--save"}, config);
        save.Wait();
    }
    ASSERT_EQ(::rmdir(out.c_str()), 0);
    CCliRun run({"serve", "--pty", in}, config);
    EXPECT_EQ(run.Wait(5000), 2) << run.Out();
    EXPECT_TRUE(Has(run.Err(), out)) << run.Err();
    EXPECT_FALSE(Has(run.Out(), "Line: "));
}

TEST_F(CliFaultTest, HelpNamesTheExitStatuses) {
    CCliRun help({"--help"}, config);
    EXPECT_EQ(help.Wait(), 0);
    for (const char* line : {"exit status:", "  0  every file of the handheld was written back",
                             "  1  the drive ran out of memory", "  2  usage or set-up error",
                             "  3  some of the handheld's files were not written back"})
        EXPECT_TRUE(Has(help.Out(), line)) << line;
}

TEST_F(CliFaultTest, AReadOnlyDirectoryNamesEveryFileAndExitsThree) {
    CScratchMount mount;
    std::string target = out;
    // The system's reason comes with each file.
    std::string reason = "Permission denied";
    if (::geteuid() == 0) {
        // Permissions do not stop root: only a read-only file system does.
        target = root + "/ro";
        if (!mount.Mount(target, "size=1m") || !mount.MakeReadOnly())
            GTEST_SKIP() << "cannot mount a read-only file system here";
        reason = "Read-only file system";
    } else {
        ASSERT_EQ(::chmod(out.c_str(), 0555), 0);
    }
    CCliRun run({"serve", "--pty", "--out", target}, config);
    auto sim = Attach(run);
    ASSERT_TRUE(sim);
    ASSERT_TRUE(sim->WriteFile("A", "TXT", AsBytes("a"), 0x2A00, 0));
    ASSERT_TRUE(sim->WriteFile("B", "TXT", AsBytes("b"), 0x2A00, 0));
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(run.Wait(), kExitNotWrittenBack) << run.Out() << run.Err();
    EXPECT_TRUE(Has(run.Out(), "Can't open \"A.TXT\": " + reason + ". Skip this file\n")) << run.Out();
    EXPECT_TRUE(Has(run.Out(), "Can't open \"B.TXT\": " + reason + ". Skip this file\n")) << run.Out();
    EXPECT_EQ(LastLine(run.Out()), "2 file(s) not written back: A.TXT, B.TXT");
    EXPECT_TRUE(Has(run.Err(), "0 written, 0 replaced, 2 skipped")) << run.Err();
    ::chmod(out.c_str(), 0755);
}

// A disk that fills up, or a file size limit (ulimit -f) that stops a file part way: the files
// that do not fit are named and counted, the old host file stays whole, nothing is left over.
// The limit runs with SIGXFSZ at its default, as a shell leaves it.
class CliDiskFullTest : public CliFaultTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CliDiskFullTest, FilesThatDoNotFitAreNamedAndTheOldFileStays) {
    const bool smallDisk = GetParam();
    CScratchMount mount;
    std::string target = out;
    std::function<void()> inChild;
    if (smallDisk) {
        target = root + "/small";
        if (!mount.Mount(target, "size=64k"))
            GTEST_SKIP() << "cannot mount a small file system here (the file size limit covers it)";
    } else {
        inChild = [] {
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{30000, 30000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        };
    }
    const std::string old = Pattern(40 * 1024, 'o');
    WriteAll(target + "/OLD.BIN", old);
    CCliRun run({"serve", "--pty", "--size", "512", "--no-overwrite-confirm", "--out", target}, config,
                inChild);
    auto sim = Attach(run, 1);
    ASSERT_TRUE(sim);
    ASSERT_TRUE(sim->WriteFile("SMALL", "TXT", AsBytes(Pattern(1000, 's')), 0x2A00, 0));
    ASSERT_TRUE(sim->WriteFile("OLD", "BIN", AsBytes(Pattern(40 * 1024, 'n')), 0x2A00, 0));
    ASSERT_TRUE(sim->WriteFile("BIG", "BIN", AsBytes(Pattern(100 * 1024, 'b')), 0x2A00, 0));
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(run.Wait(), kExitNotWrittenBack) << run.Out() << run.Err();
    EXPECT_TRUE(Has(run.Out(), "Writing \"SMALL.TXT\" ... done\n")) << run.Out();
    EXPECT_TRUE(Has(run.Out(), "Writing \"OLD.BIN\" ... disk full. Skip this file\n")) << run.Out();
    EXPECT_TRUE(Has(run.Out(), "Writing \"BIG.BIN\" ... disk full. Skip this file\n")) << run.Out();
    EXPECT_EQ(LastLine(run.Out()), "2 file(s) not written back: OLD.BIN, BIG.BIN");
    EXPECT_TRUE(Has(run.Err(), "1 written, 0 replaced, 2 skipped")) << run.Err();
    EXPECT_EQ(Names(target), (std::vector<std::string>{"OLD.BIN", "SMALL.TXT"}));
    EXPECT_EQ(ReadAll(target + "/OLD.BIN"), old);
    EXPECT_EQ(ReadAll(target + "/SMALL.TXT"), Pattern(1000, 's'));
}

INSTANTIATE_TEST_SUITE_P(SmallDiskOrSizeLimit, CliDiskFullTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "SmallDisk" : "SizeLimit");
                         });

TEST_F(CliFaultTest, AVanishedDirectoryLeavesNoDoubtAboutTheFiles) {
    CCliRun run({"serve", "--pty", "--out", out}, config);
    auto sim = Attach(run);
    ASSERT_TRUE(sim);
    ASSERT_TRUE(sim->WriteFile("LOST", "TXT", AsBytes("nowhere to go"), 0x2A00, 0));
    std::filesystem::remove_all(out);
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(run.Wait(), kExitNotWrittenBack) << run.Out() << run.Err();
    EXPECT_TRUE(Has(run.Out(), "No directory to write back into: the handheld's files stay on the drive\n"))
        << run.Out();
    EXPECT_TRUE(Has(run.Out(), "the session is kept in \"")) << run.Out();
    EXPECT_EQ(LastLine(run.Out()), "1 file(s) not written back: LOST.TXT");
    EXPECT_TRUE(Has(run.Err(), "0 written, 0 replaced, 1 skipped (no directory to write back into)"))
        << run.Err();
    EXPECT_FALSE(std::filesystem::exists(out));
    // The session's state kept the file: recovery into another directory brings it back.
    const std::string elsewhere = root + "/elsewhere";
    ASSERT_TRUE(std::filesystem::create_directory(elsewhere));
    CCliRun recover({"recover", "--out", elsewhere}, config);
    EXPECT_EQ(recover.Wait(), 0) << recover.Out() << recover.Err();
    EXPECT_EQ(ReadAll(elsewhere + "/LOST.TXT"), "nowhere to go");
}

TEST_F(CliFaultTest, AReplacedFileKeepsItsModeAndOwner) {
    const bool asRoot = ::geteuid() == 0;
    const uid_t owner = asRoot ? 12345 : ::geteuid();
    const gid_t group = asRoot ? 23456 : ::getegid();
    WriteAll(out + "/PRIVATE.TXT", "old secret");
    ASSERT_EQ(::chown((out + "/PRIVATE.TXT").c_str(), owner, group), 0);
    ASSERT_EQ(::chmod((out + "/PRIVATE.TXT").c_str(), 0600), 0);
    CCliRun run({"serve", "--pty", "--no-overwrite-confirm", "--out", out}, config);
    auto sim = Attach(run);
    ASSERT_TRUE(sim);
    ASSERT_TRUE(sim->WriteFile("PRIVATE", "TXT", AsBytes("new secret"), 0x2A00, 0));
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    struct stat st {};
    ASSERT_EQ(::stat((out + "/PRIVATE.TXT").c_str(), &st), 0);
    EXPECT_EQ(ReadAll(out + "/PRIVATE.TXT"), "new secret");
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
}

// kill -9 at varied points of the write-back: before, during and between files. Afterwards
// every final name holds a whole file (the new one, or for a replaced file the old one), and
// the next session neither serves nor keeps what the killed one left.
TEST_F(CliFaultTest, KillDuringWriteBackNeverLeavesAPartialFileUnderItsName) {
    const std::map<std::string, std::string> files = {
        {"A.BIN", Pattern(150 * 1024, 'a')},
        {"B.BIN", Pattern(150 * 1024, 'b')},
        {"OLD.BIN", Pattern(150 * 1024, 'n')},
    };
    const std::string old = Pattern(20 * 1024, 'o');
    const int delaysUs[] = {0, 200, 500, 1000, 2000, 4000, 8000, 15000, 30000, 60000};
    int leftovers = 0;
    for (int delay : delaysUs) {
        SCOPED_TRACE("killed " + std::to_string(delay) + " us after the write-back began");
        std::filesystem::remove_all(out);
        ::mkdir(out.c_str(), 0755);
        WriteAll(out + "/OLD.BIN", old);
        CCliRun run({"serve", "--pty", "--size", "512", "--no-overwrite-confirm", "--out", out}, config);
        auto sim = Attach(run, 1);
        ASSERT_TRUE(sim);
        for (const auto& [name, data] : files)
            ASSERT_TRUE(sim->WriteFile(name.substr(0, name.find('.')), "BIN", AsBytes(data), 0x2A00, 0));
        ASSERT_TRUE(sim->Disconnect());
        ASSERT_FALSE(run.WaitLine(kSyncingLine).empty()) << run.Out();
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        run.Signal(SIGKILL);
        run.Wait();
        for (const std::string& name : Names(out)) {
            if (host::IsOwnTemporaryName(name)) {
                ++leftovers;
                continue;
            }
            auto it = files.find(name);
            ASSERT_NE(it, files.end()) << "unexpected " << name;
            std::string data = ReadAll(out + "/" + name);
            if (name == "OLD.BIN")
                EXPECT_TRUE(data == it->second || data == old) << name << " is neither old nor new: "
                                                               << data.size() << " bytes";
            else
                EXPECT_EQ(data.size(), it->second.size()) << name << " is incomplete";
            EXPECT_TRUE(data == it->second || (name == "OLD.BIN" && data == old)) << name;
        }
    }
    std::printf("[ figures  ] temporary files left by %d kills: %d\n",
                static_cast<int>(std::size(delaysUs)), leftovers);

    // A killed run's temporary file in the directory of the next session: never served, and
    // removed.
    const std::string stale = out + "/.tembris-KILLED000000.tmp";
    WriteAll(stale, "partial");
    CCliRun next({"serve", "--pty", out}, config);
    auto sim = Attach(next);
    ASSERT_TRUE(sim);
    for (const auto& entry : sim->Directory())
        EXPECT_EQ(entry.name.find("TEMBRI"), std::string::npos) << entry.name;
    for (const std::string& name : Names(out))
        EXPECT_FALSE(host::IsOwnTemporaryName(name)) << name;
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(next.Wait(), 0) << next.Err();
}

// A trace never stops a session: a disk that is full from the start leaves the session without
// a trace and says so; one that fills during the session stops the trace with a log line, the
// trace reads back to its last whole line, and the handheld's files are written back.
TEST_F(CliFaultTest, AFullDiskStopsTheTraceNeverTheSession) {
    {
        CCliRun run({"serve", "--pty", "--trace", "/dev/full", "--out", out}, config);
        auto sim = Attach(run);
        ASSERT_TRUE(sim);
        EXPECT_EQ(run.WaitLine("Line: no protocol trace"), "Line: no protocol trace: /dev/full: No space left on device")
            << run.Out();
        ASSERT_TRUE(sim->WriteFile("FIRST", "TXT", AsBytes("served without a trace"), 0x2A00, 0));
        ASSERT_TRUE(sim->Disconnect());
        EXPECT_EQ(run.Wait(), 0) << run.Err();
        EXPECT_EQ(ReadAll(out + "/FIRST.TXT"), "served without a trace");
    }
    CScratchMount mount;
    const std::string small = root + "/small";
    if (!mount.Mount(small, "size=64k"))
        GTEST_SKIP() << "cannot mount a small file system here (the trace on /dev/full covers a disk full from the start)";
    const std::string trace = small + "/session.trace";
    CCliRun run({"serve", "--pty", "--trace", trace, "--out", out}, config);
    auto sim = Attach(run);
    ASSERT_TRUE(sim);
    // Some 500 bytes of trace a read: 64 KB are full after about 130 of them.
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(sim->ReadSector(i)) << i;
    EXPECT_EQ(run.WaitLine("Trace stopped: "),
              "Trace stopped: " + trace + ": No space left on device; serving goes on without it.")
        << run.Out();
    ASSERT_TRUE(sim->WriteFile("SECOND", "TXT", AsBytes("written after the disk was full"), 0x2A00, 0));
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_EQ(ReadAll(out + "/SECOND.TXT"), "written after the disk was full");
    std::vector<TraceRecord> records;
    std::string error;
    EXPECT_TRUE(ReadTrace(trace, &records, nullptr, &error)) << error;
    EXPECT_GT(records.size(), 100u);
}

}  // namespace
