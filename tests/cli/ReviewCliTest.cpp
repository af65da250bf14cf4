// The write-back's plan through the real tembris: image export --dry-run and recover --dry-run
// print it and write nothing, serve --review prints it at the handheld's disconnect and, on a
// terminal, asks once.
#include "CliRun.h"
#include "host/HostNames.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>

namespace {

using testfiles::ReadAll;
using testfiles::TempDir;
using testfiles::WriteAll;

// The host's note and the handheld's differ in a single line, so the plan counts NOTE.TXT as
// changed and its diff shows one removed and one added line; both are CP932 bytes, as the handheld
// stores text.
const std::string kHostNote = host::Utf8ToCp932("予定\r\n会議は十時から\r\n");
const std::string kDriveNote = host::Utf8ToCp932("予定\r\n会議は十一時から\r\n");
// A fixed modification time given to host files, so a test can prove a file was never rewritten by
// finding this time still on it.
constexpr std::time_t kOld = 1700000000;

// What a directory holds: each name with its bytes and time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    // Keyed by file name; each value joins the bytes (or "<dir>" for a directory) with the mtime,
    // so comparing two snapshots catches a rewrite even when it left the bytes unchanged.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string path = e.path().string();
        files[e.path().filename().string()] =
            (e.is_directory() ? std::string("<dir>") : ReadAll(path)) + "@" + std::to_string(testfiles::Mtime(path));
    }
    return files;
}

class ReviewCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        out = root / "out";
        config = root / "config";
        // The command keeps its session states beside the config directory, under
        // "-state/tembrisw32"; States() counts the entries there.
        states = config + "-state/tembrisw32";
        ::mkdir(out.c_str(), 0755);
    }
    void HostFile(const std::string& name, const std::string& data) {
        // Each host file is backdated to kOld right after it is written, so the later Mtime checks
        // against kOld tell an untouched file from a rewritten one.
        WriteAll(out + "/" + name, data);
        ASSERT_TRUE(testfiles::SetMtime(out + "/" + name, kOld));
    }
    // An image whose files the handheld wrote: mtools puts them in, as any FAT tool may.
    void MakeImage(const std::string& image, const std::map<std::string, std::string>& files) {
        CCliRun create({"image", "create", image}, config);
        ASSERT_EQ(create.Wait(), 0) << create.Err();
        for (const auto& [name, data] : files) {
            // Every file goes through the same scratch path root/src, overwritten for each entry;
            // mcopy then puts it into the image under the name after "::".
            WriteAll(root / "src", data);
            // MTOOLS_SKIP_CHECK=1 makes mtools skip its sanity checks on the image's disk
            // parameters, so it accepts the image that "image create" made.
            std::string command = "MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' '" + (root / "src") + "' ::" + name;
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
    // Breaks the cluster chain of the file `name11` (its 11 bytes in the directory): its first
    // cluster becomes 0.
    void BreakChain(const std::string& image, const std::string& name11) {
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The first match of the 11-byte padded name, e.g. "BROKEN  TXT", is taken to be the
        // file's directory entry.
        size_t at = bytes.find(name11);
        ASSERT_NE(at, std::string::npos);
        // In a FAT directory entry, offset 26 holds the low 16 bits of the first cluster; two zero
        // bytes there make the file start at cluster 0.
        f.seekp(static_cast<std::streamoff>(at + 26));
        f.write("\0\0", 2);
    }
    size_t States() {
        std::error_code ec;
        size_t n = 0;
        // A missing states directory sets ec and leaves the loop without throwing, so the count is
        // then 0; only entries named "session-..." are counted.
        for (const auto& e : std::filesystem::directory_iterator(states, ec))
            n += e.path().filename().string().rfind("session-", 0) == 0;
        return n;
    }
    // A session killed after the handheld saved `files` into `out`.
    void KilledSession(const std::map<std::string, std::string>& files) {
        // The command is SIGKILLed without a disconnect, so it never writes back and the files
        // survive only in the kept session state that recover later finds.
        CCliRun run({"serve", "--pty", "--out", out}, config);
        std::string first = run.WaitLine("Line: ");
        ASSERT_FALSE(first.empty()) << run.Err();
        CHandheldSim sim(LinePath(first));
        ASSERT_TRUE(sim.LoadSystemArea());
        for (const auto& [name, data] : files)
            ASSERT_TRUE(sim.WriteFile(name.substr(0, name.find('.')), name.substr(name.find('.') + 1), Bytes(data),
                                      0x2A00, 0));
        run.Signal(SIGKILL);
        run.Wait();
    }

    TempDir root{"tembris-reviewcli"};
    std::string out, config, states;
};

// Each of the five files falls into one plan category: NEW.TXT is new, NOTE.TXT matches the host's
// lowercase note.txt and differs, SAME.TXT has equal bytes, DIR.TXT is refused by the host
// directory of that name, and BROKEN.TXT is broken by BreakChain.
TEST_F(ReviewCliTest, ImageExportDryRunPrintsThePlanAndWritesNothing) {
    HostFile("note.txt", kHostNote);
    HostFile("SAME.TXT", "same bytes");
    std::filesystem::create_directory(out + "/DIR.TXT");
    const std::string image = root / "drive.img";
    MakeImage(image, {{"NEW.TXT", "brand new"}, {"NOTE.TXT", kDriveNote}, {"SAME.TXT", "same bytes"},
                      {"DIR.TXT", "blocked"}, {"BROKEN.TXT", "cannot be read"}});
    BreakChain(image, "BROKEN  TXT");
    const auto before = Snapshot(out);

    CCliRun dry({"image", "export", image, "--out", out, "--dry-run"}, config);
    // Status 3 when some file is refused or broken; the clean image below, with neither, gets 0.
    EXPECT_EQ(dry.Wait(), 3) << dry.Out() << dry.Err();
    const std::string& o = dry.Out();
    EXPECT_NE(o.find("Write-back into " + out + "/: 1 new, 1 changed, 1 same, 1 refused, 1 broken\n"),
              std::string::npos) << o;
    // The 9 in the new line is the size of "brand new"; the changed line's size is the handheld
    // note's byte count.
    for (const std::string& line :
         {std::string("  new              9  "), std::string("  NEW.TXT\n"),
          "  changed         " + std::to_string(kDriveNote.size()) + "  ",
          "  NOTE.TXT as \"note.txt\" (host file: " + std::to_string(kHostNote.size()) + " bytes 2023/11/15 07:13:20)\n",
          std::string("  SAME.TXT (host file: 10 bytes 2023/11/15 07:13:20)\n"),
          std::string("  DIR.TXT: a directory or a link has this name\n"),
          std::string("  BROKEN.TXT: its cluster chain is broken\n"), std::string("Dry run: nothing was written.\n")})
        EXPECT_NE(o.find(line), std::string::npos) << line << "\n" << o;
    // Equal snapshots mean neither the bytes nor the mtimes in out were touched by the dry run.
    EXPECT_EQ(Snapshot(out), before);

    // Nothing that cannot be written: 0, and still nothing written.
    const std::string clean = root / "clean.img";
    MakeImage(clean, {{"NEW.TXT", "brand new"}, {"SAME.TXT", "same bytes"}});
    CCliRun cleanRun({"image", "export", clean, "--out", out, "--dry-run"}, config);
    EXPECT_EQ(cleanRun.Wait(), 0) << cleanRun.Out() << cleanRun.Err();
    EXPECT_EQ(Snapshot(out), before);
}

TEST_F(ReviewCliTest, RecoverDryRunPrintsEachSessionsPlanAndKeepsIt) {
    KilledSession({{"A.TXT", "a"}, {"B.TXT", "b"}});
    // The directory B.TXT is made after the kill, so the state's B.TXT is refused while A.TXT
    // stays new, giving status 3 as with image export.
    std::filesystem::create_directory(out + "/B.TXT");
    ASSERT_EQ(States(), 1u);
    const auto before = Snapshot(out);

    CCliRun dry({"recover", "--dry-run"}, config);
    EXPECT_EQ(dry.Wait(), 3) << dry.Out() << dry.Err();
    EXPECT_NE(dry.Out().find("The session from "), std::string::npos) << dry.Out();
    EXPECT_NE(dry.Out().find("Write-back into " + out + "/: 1 new, 0 changed, 0 same, 1 refused, 0 broken"),
              std::string::npos) << dry.Out();
    EXPECT_NE(dry.Out().find("Dry run: nothing was written."), std::string::npos) << dry.Out();
    // A dry run prints no "Writing" lines, and the states count afterwards shows it keeps the
    // session.
    EXPECT_EQ(dry.Out().find("Writing"), std::string::npos) << dry.Out();
    EXPECT_EQ(Snapshot(out), before);
    EXPECT_EQ(States(), 1u);

    const std::string elsewhere = root / "elsewhere";
    ::mkdir(elsewhere.c_str(), 0755);
    // Into the empty directory both files are new and none is refused, so the status is 0 while
    // the directory stays empty.
    CCliRun cleanRun({"recover", "--dry-run", "--out", elsewhere}, config);
    EXPECT_EQ(cleanRun.Wait(), 0) << cleanRun.Out();
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    EXPECT_EQ(States(), 1u);

    CCliRun both({"recover", "--dry-run", "--discard"}, config);
    // --dry-run and --discard together end with 2, the status ServeOptionsTest expects for a wrong
    // command line.
    EXPECT_EQ(both.Wait(), 2);

    // The state a dry run looked at is recovered as ever.
    CCliRun recover({"recover", "--out", elsewhere}, config);
    // The session state a dry run left is written out whole and then removed.
    EXPECT_EQ(recover.Wait(), 0) << recover.Out();
    EXPECT_EQ(ReadAll(elsewhere + "/A.TXT"), "a");
    EXPECT_EQ(ReadAll(elsewhere + "/B.TXT"), "b");
    EXPECT_EQ(States(), 0u);
}

// Without a terminal, --review only prints the plan and then writes as serve always does: the
// host's KEEP.TXT stays, and the handheld's differing copy goes to KEEP-1.TXT.
TEST_F(ReviewCliTest, ReviewWithoutATerminalPrintsThePlanAndWritesAsWithoutIt) {
    HostFile("KEEP.TXT", "the host's own");
    CCliRun run({"serve", "--pty", "--review", "--out", out}, config);
    std::string first = run.WaitLine("Line: ");
    ASSERT_FALSE(first.empty()) << run.Err();
    CHandheldSim sim(LinePath(first));
    ASSERT_TRUE(sim.LoadSystemArea());
    ASSERT_TRUE(sim.WriteFile("NEW", "TXT", Bytes("new"), 0x2A00, 0));
    ASSERT_TRUE(sim.WriteFile("KEEP", "TXT", Bytes("the handheld's"), 0x2A00, 0));
    ASSERT_TRUE(sim.Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_NE(run.Out().find("Write-back into " + out + "/: 1 new, 1 changed, 0 same, 0 refused, 0 broken\n"),
              std::string::npos) << run.Out();
    EXPECT_EQ(ReadAll(out + "/NEW.TXT"), "new");
    EXPECT_EQ(ReadAll(out + "/KEEP.TXT"), "the host's own");
    EXPECT_EQ(ReadAll(out + "/KEEP-1.TXT"), "the handheld's");
}

class ReviewTerminalTest : public ReviewCliTest {
protected:
    // serve --review on a terminal; the handheld saves its files and disconnects.
    std::unique_ptr<CTerminalRun> Serve(const std::vector<std::pair<std::string, std::string>>& files) {
        auto run = std::make_unique<CTerminalRun>(std::vector<std::string>{"serve", "--pty", "--review", "--out", out},
                                                  config);
        EXPECT_TRUE(run->WaitFor("Dorix server started.")) << run->Screen();
        size_t at = run->Screen().find("Line: ");
        EXPECT_NE(at, std::string::npos);
        // The line's path is cut from the screen, from "Line: " up to the first CR or LF, since a
        // terminal ends its lines with "\r\n".
        CHandheldSim sim(LinePath(run->Screen().substr(at, run->Screen().find_first_of("\r\n", at) - at)));
        EXPECT_TRUE(sim.LoadSystemArea());
        for (const auto& [name, data] : files)
            EXPECT_TRUE(sim.WriteFile(name, "TXT", Bytes(data), 0x2A00, 0));
        EXPECT_TRUE(sim.Disconnect());
        return run;
    }
    void Answer(CTerminalRun& run, const std::string& prompt, const std::string& line) {
        ASSERT_TRUE(run.WaitFor(prompt, m_seen)) << run.Screen();
        // m_seen moves past the prompt just answered, so the next Answer waits for a later prompt,
        // even when the same text comes again, as the NOTE.TXT question does after "d".
        m_seen = run.Screen().find(prompt, m_seen) + prompt.size();
        // "\r" is the Enter key on a terminal; an empty line takes the default shown in brackets.
        run.Type(line + "\r");
    }
    size_t m_seen = 0;
};

TEST_F(ReviewTerminalTest, ChoosingPerFileWritesWhatWasChosen) {
    HostFile("note.txt", kHostNote);
    HostFile("KEEP.TXT", "the host's keep");
    HostFile("SAME.TXT", "same bytes");
    auto run = Serve({{"NOTE", kDriveNote}, {"NEW", "brand new"}, {"KEEP", "the handheld's keep"}, {"SAME", "same bytes"}});
    // "d" shows NOTE.TXT's diff and asks again; an empty answer takes NEW.TXT's default Y and
    // SAME.TXT's default N, and "n" leaves KEEP.TXT unwritten.
    Answer(*run, "Write back: a all, p choose per file, c cancel [a]: ", "p");
    Answer(*run, "  NOTE.TXT (changed): write it? [Y/n/d]: ", "d");
    // The changes, CP932 shown as Japanese.
    ASSERT_TRUE(run->WaitFor("-会議は十時から\r\n+会議は十一時から\r\n", m_seen)) << run->Screen();
    Answer(*run, "  NOTE.TXT (changed): write it? [Y/n/d]: ", "y");
    Answer(*run, "  NEW.TXT (new): write it? [Y/n]: ", "");
    Answer(*run, "  KEEP.TXT (changed): write it? [Y/n/d]: ", "n");
    Answer(*run, "  SAME.TXT (same): write it? [y/N]: ", "");
    // The note replaces the host's after the usual question.
    Answer(*run, "ｷｬﾝｾﾙ [0]: ", "0");
    // Status 3, since KEEP.TXT was not written back; its unchanged mtime, like SAME.TXT's, shows
    // neither was rewritten.
    EXPECT_EQ(run->Wait(), 3) << run->Screen();
    EXPECT_EQ(ReadAll(out + "/note.txt"), kDriveNote);
    EXPECT_EQ(ReadAll(out + "/NEW.TXT"), "brand new");
    EXPECT_EQ(ReadAll(out + "/KEEP.TXT"), "the host's keep");
    EXPECT_EQ(testfiles::Mtime(out + "/KEEP.TXT"), kOld);
    EXPECT_EQ(testfiles::Mtime(out + "/SAME.TXT"), kOld);
    EXPECT_TRUE(run->WaitFor("1 file(s) not written back: KEEP.TXT")) << run->Screen();
}

TEST_F(ReviewTerminalTest, CancelWritesNothingAndKeepsTheSession) {
    auto run = Serve({{"A", "a"}, {"B", "b"}});
    Answer(*run, "Write back: a all, p choose per file, c cancel [a]: ", "c");
    EXPECT_EQ(run->Wait(), 3) << run->Screen();
    // Cancel writes no file, and the session state stays so recover can still write it back later.
    EXPECT_TRUE(std::filesystem::is_empty(out));
    EXPECT_EQ(States(), 1u);
}

}  // namespace
