// Disk images, session states and recovery through the real binary: killed sessions come back,
// images go both ways with mtools, and bad input is refused or read as far as it can be.
#include "CliRun.h"
#include "drive/Dorix.h"
#include "host/HostNames.h"
#include "image/ImageFormat.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <pty.h>
#include <unistd.h>

#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <wchar.h>

namespace {

using testfiles::ReadAll;
using testfiles::TempDir;
using testfiles::WriteAll;

// Builds test content whose bytes depend on position, seed and 128-byte block, so a sector written
// to the wrong place or out of order shows up. The i/128 term moves each 128-byte block: byte i
// and byte i+256 differ by 2, because 29×256 vanishes under & 0xFF. With size 1000 and seed 1,
// byte 0 is 13 and byte 128 is (3712+13+1) & 0xFF = 142. Seeds 13 apart keep different files
// apart.
std::string Payload(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 29 + size_t(seed) * 13 + i / 128) & 0xFF);
    return s;
}

// Turns a string into the byte vector that CHandheldSim::WriteFile takes.
std::vector<uint8_t> Data(const std::string& s) { return {s.begin(), s.end()}; }

// Runs a shell command; its standard output and error together, and its exit status.
std::pair<int, std::string> Shell(const std::string& command) {
    std::string output;
    // The appended 2>&1 merges standard error into the one pipe, so a failing mtools call shows
    // its complaint in the returned text.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    // If popen itself fails, the status is -1 with no output, which no caller takes for success.
    if (!p)
        return {-1, ""};
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        output.append(buffer, n);
    int status = ::pclose(p);
    // A command ended by a signal has no exit status, so it is reported as -1 and stays apart from
    // every real status from 0 to 255.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Single quotes let the shell take spaces in the temporary paths literally.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// mtools as a user runs it on our images.
std::pair<int, std::string> Mtools(const std::string& tool, const std::string& image,
                                   const std::string& args) {
    // MTOOLS_SKIP_CHECK=1 makes mtools skip its sanity checks on the image's geometry, and -i
    // names the image file, so no drive letter has to be configured.
    return Shell("MTOOLS_SKIP_CHECK=1 " + tool + " -i " + Quote(image) + " " + args);
}

class ImageCliTest : public ::testing::Test {
protected:
    // Runs before each test body, and root already exists by then; a fatal failure here keeps the
    // body from running.
    void SetUp() override {
        in = root / "in";
        out = root / "out";
        config = root / "config";
        ::mkdir(in.c_str(), 0755);
        ::mkdir(out.c_str(), 0755);
        // The session states live under the same config + "-state" directory that CliTest's
        // pseudo-terminal test sets as XDG_STATE_HOME.
        states = config + "-state/tembrisw32";
        // Every test here reads or writes images with mtools, so a missing mcopy stops the test at
        // setup rather than midway through.
        ASSERT_EQ(Shell("command -v mcopy").first, 0) << "mtools is needed (scripts/bootstrap installs it)";
    }
    // Lists only the entries whose names begin with "session-". The error_code overload turns a
    // states directory that does not exist yet into an empty list instead of an exception.
    std::vector<std::string> States() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(states, ec))
            if (e.path().filename().string().rfind("session-", 0) == 0)
                names.push_back(e.path().string());
        return names;
    }
    // Starts `serve` on a pseudo-terminal and attaches the handheld.
    std::unique_ptr<CHandheldSim> Attach(CCliRun& run) {
        // The first "Line: " line names the pseudo-terminal; an empty result means serve ended or
        // never got that far.
        std::string first = run.WaitLine("Line: ");
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void; the nullptr below lets callers ASSERT instead.
        EXPECT_FALSE(first.empty()) << run.Out() << run.Err();
        if (first.empty())
            return nullptr;
        auto sim = std::make_unique<CHandheldSim>(LinePath(first));
        // The handheld loads the system area before any file operation, as in every test here.
        EXPECT_TRUE(sim->LoadSystemArea());
        return sim;
    }

    TempDir root{"tembris-imagecli"};
    std::string in, out, config, states;
};

TEST_F(ImageCliTest, AKilledSessionComesBackByRecover) {
    WriteAll(in + "/host.txt", "imported");
    const std::string saved = Payload(1000, 1), second = Payload(128, 2);
    {
        CCliRun run({"serve", "--pty", "--out", out, in}, config);
        auto sim = Attach(run);
        ASSERT_TRUE(sim);
        ASSERT_TRUE(sim->WriteFile("SAVED", "BIN", Data(saved), (44 << 9) | (3 << 5) | 5, 9 << 11));
        ASSERT_TRUE(sim->WriteFile("SECOND", "BIN", Data(second), 0x2A00, 0));
        // SIGKILL gives serve no chance to write back or clean up, which is the case that recover
        // exists for.
        run.Signal(SIGKILL);
        // Wait reports a killed child the way a shell does, as 128 plus the signal number, 137 for
        // SIGKILL on Linux.
        EXPECT_EQ(run.Wait(), 128 + SIGKILL);
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/SAVED.BIN"));
    // Exactly one session state is left behind, and it holds the two written files.
    ASSERT_EQ(States().size(), 1u);

    // The next run of serve says so at start.
    CCliRun serve({"serve", "--device", "/dev/does-not-exist-tty"}, config);
    // The device does not exist, so serve fails; the check is only that it first announces the
    // leftover session.
    serve.Wait();
    EXPECT_NE(serve.Out().find("An unfinished session from "), std::string::npos) << serve.Out();
    // The count is 2 because only the handheld's writes are held; the imported host.txt is not one
    // of them.
    EXPECT_NE(serve.Out().find("holds 2 file(s) for \"" + out + "/\""), std::string::npos) << serve.Out();

    CCliRun recover({"recover"}, config);
    EXPECT_EQ(recover.Wait(), 0) << recover.Out() << recover.Err();
    EXPECT_EQ(ReadAll(out + "/SAVED.BIN"), saved);
    EXPECT_EQ(ReadAll(out + "/SECOND.BIN"), second);
    EXPECT_FALSE(std::filesystem::exists(out + "/HOST.TXT"));  // imports are not written back
    EXPECT_NE(recover.Out().find("Writing \"SAVED.BIN\" ... done\n"), std::string::npos) << recover.Out();
    // The file carries the time the handheld gave it (2024-03-05 09:00, the zone of the run).
    struct stat st {};
    ASSERT_EQ(::stat((out + "/SAVED.BIN").c_str(), &st), 0);
    std::tm local {};
    // mtime is a UTC instant, so adding nine hours before gmtime_r gives the wall clock of the
    // zone the runs use, without touching TZ in this process.
    time_t when = st.st_mtime + 9 * 3600;  // the runs use JST
    ::gmtime_r(&when, &local);
    EXPECT_EQ(local.tm_year + 1900, 2024);
    EXPECT_EQ(local.tm_hour, 9);
    // A recovery in which every file was written removes its state.
    EXPECT_TRUE(States().empty());

    CCliRun again({"recover"}, config);
    EXPECT_EQ(again.Wait(), 0);
    EXPECT_NE(again.Out().find("Nothing to recover."), std::string::npos) << again.Out();
}

TEST_F(ImageCliTest, RecoverIntoAnotherDirectoryAndWhatCannotBeWrittenStays) {
    {
        CCliRun run({"serve", "--pty", "--out", out}, config);
        auto sim = Attach(run);
        ASSERT_TRUE(sim);
        ASSERT_TRUE(sim->WriteFile("A", "TXT", Data("a"), 0x2A00, 0));
        ASSERT_TRUE(sim->WriteFile("B", "TXT", Data("b"), 0x2A00, 0));
        run.Signal(SIGKILL);
        run.Wait();
    }
    // B.TXT cannot be written where it is recovered to: a directory has its name.
    std::string elsewhere = root / "elsewhere";
    ::mkdir(elsewhere.c_str(), 0755);
    ::mkdir((elsewhere + "/B.TXT").c_str(), 0755);
    CCliRun recover({"recover", "--out", elsewhere}, config);
    // Exit status 3 means the run went through but a file was skipped; 2 is kept for refusals
    // before anything is done.
    EXPECT_EQ(recover.Wait(), 3) << recover.Out();
    EXPECT_EQ(ReadAll(elsewhere + "/A.TXT"), "a");
    EXPECT_NE(recover.Out().find("Can't open \"B.TXT\". Skip this file"), std::string::npos) << recover.Out();
    // A state that still holds an unwritten file is kept, so recover can be run again once the
    // obstacle is gone.
    ASSERT_EQ(States().size(), 1u);  // kept for another try
    ::rmdir((elsewhere + "/B.TXT").c_str());
    // --no-overwrite-confirm lets the retry replace host files without a question; the checks
    // below only need B.TXT written and the state gone.
    CCliRun retry({"recover", "--out", elsewhere, "--no-overwrite-confirm"}, config);
    EXPECT_EQ(retry.Wait(), 0) << retry.Out();
    EXPECT_EQ(ReadAll(elsewhere + "/B.TXT"), "b");
    EXPECT_TRUE(States().empty());
    // --out sends the recovery elsewhere, and the session's own output directory is left
    // untouched.
    EXPECT_FALSE(std::filesystem::exists(out + "/A.TXT"));
}

TEST_F(ImageCliTest, RecoveryPassesOverWhatTheSessionWroteItself) {
    // A refused file keeps the session's state; what the session did write is there already
    // when the state is recovered, and is neither asked about nor written a second time.
    ::mkdir((out + "/BLOCK.TXT").c_str(), 0755);
    {
        CCliRun run({"serve", "--pty", "--out", out}, config);
        auto sim = Attach(run);
        ASSERT_TRUE(sim);
        ASSERT_TRUE(sim->WriteFile("NEWFILE", "TXT", Data("written by the session"), 0x2A00, 0));
        ASSERT_TRUE(sim->WriteFile("BLOCK", "TXT", Data("refused at first"), 0x2A00, 0));
        ASSERT_TRUE(sim->Disconnect());
        // A directory named BLOCK.TXT makes the write-back of that one file fail, so the session
        // ends with 3 and keeps its state.
        EXPECT_EQ(run.Wait(), 3) << run.Out();
        EXPECT_NE(run.Out().find("1 file(s) not written back: BLOCK.TXT\n"), std::string::npos) << run.Out();
    }
    ASSERT_EQ(States().size(), 1u);
    ::rmdir((out + "/BLOCK.TXT").c_str());
    CCliRun recover({"recover"}, config);
    EXPECT_EQ(recover.Wait(), 0) << recover.Out() << recover.Err();
    const std::string& log = recover.Out();
    EXPECT_EQ(log.rfind("Recovering the session from ", 0), 0u) << log;
    // NEWFILE.TXT was written by the session itself; recovery reports it as present instead of
    // asking about it or writing it again.
    EXPECT_NE(log.find(" into \"" + out + "/\"\n\"NEWFILE.TXT\" is already there\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Writing \"BLOCK.TXT\" ... done\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Dorix server halted"), std::string::npos) << log;
    EXPECT_EQ(ReadAll(out + "/NEWFILE.TXT"), "written by the session");
    EXPECT_EQ(ReadAll(out + "/BLOCK.TXT"), "refused at first");
    // Had recovery treated NEWFILE.TXT as a clash, the handheld's copy would have been kept under
    // this free name.
    EXPECT_FALSE(std::filesystem::exists(out + "/NEWFILE-1.TXT"));
    EXPECT_TRUE(States().empty());
}

TEST_F(ImageCliTest, WhatAKilledSessionLeftWithNothingInItGoesAtTheNextStart) {
    // Killed before the handheld saved anything: a state that holds no file, and a link to a
    // pseudo-terminal that is gone.
    const std::string link = config + "-state/tembrisw32/pty";
    {
        CCliRun run({"serve", "--pty", "--out", out}, config);
        auto sim = Attach(run);
        ASSERT_TRUE(sim);
        run.Signal(SIGKILL);
        run.Wait();
    }
    // Killed before any file was saved: the state exists but is empty, and the pseudo-terminal
    // link points at a device that is gone.
    ASSERT_EQ(States().size(), 1u);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    // And a state that a program killed while it made it left with its lock alone.
    std::string lockOnly = states + "/session-20240101-000000-2147483633";
    ::mkdir(lockOnly.c_str(), 0700);
    // A state directory holding nothing but its lock, as a program killed while creating it would
    // leave.
    WriteAll(lockOnly + "/lock", "");
    ASSERT_EQ(States().size(), 2u);

    CCliRun next({"serve", "--device", "/dev/does-not-exist-tty", "--out", out}, config);
    // serve still fails on the missing device with 2, but before that it removes both empty
    // leftovers and the stale link without calling them unfinished sessions.
    EXPECT_EQ(next.Wait(), 2);
    EXPECT_EQ(next.Out().find("unfinished session"), std::string::npos) << next.Out();
    EXPECT_TRUE(States().empty());
    EXPECT_NE(::lstat(link.c_str(), &st), 0);

    // recover --discard takes such leftovers as nothing.
    ::mkdir(lockOnly.c_str(), 0700);
    WriteAll(lockOnly + "/lock", "");
    // --discard counts such leftovers as nothing to recover and removes them as well.
    CCliRun discard({"recover", "--discard"}, config);
    EXPECT_EQ(discard.Wait(), 0);
    EXPECT_NE(discard.Out().find("Nothing to recover."), std::string::npos) << discard.Out();
    EXPECT_TRUE(States().empty());
}

TEST_F(ImageCliTest, ASessionWhoseDirectoryIsGoneWaitsForAnotherOne) {
    std::string gone = root / "gone";
    ::mkdir(gone.c_str(), 0755);
    {
        CCliRun run({"serve", "--pty", "--out", gone}, config);
        auto sim = Attach(run);
        ASSERT_TRUE(sim);
        ASSERT_TRUE(sim->WriteFile("HOMELESS", "TXT", Data("still here"), 0x2A00, 0));
        run.Signal(SIGKILL);
        run.Wait();
    }
    ::rmdir(gone.c_str());
    CCliRun recover({"recover"}, config);
    // The recorded output directory was removed, so recover refuses with 3, names the directory
    // and asks for --out.
    EXPECT_EQ(recover.Wait(), 3) << recover.Out();
    EXPECT_NE(recover.Out().find("\"" + gone + "/\" is not a directory; give --out DIR"), std::string::npos)
        << recover.Out();
    // The state stays until a usable directory is given.
    ASSERT_EQ(States().size(), 1u);
    CCliRun elsewhere({"recover", "--out", out}, config);
    EXPECT_EQ(elsewhere.Wait(), 0) << elsewhere.Out();
    EXPECT_EQ(ReadAll(out + "/HOMELESS.TXT"), "still here");
    EXPECT_TRUE(States().empty());
}

TEST_F(ImageCliTest, TwoProgramsAtOnceKeepTheirOwnStates) {
    std::string out2 = root / "out2";
    ::mkdir(out2.c_str(), 0755);
    CCliRun first({"serve", "--pty", "--out", out}, config);
    // Two servers on the same config run side by side, each on its own pseudo-terminal and each
    // with its own state.
    CCliRun second({"serve", "--pty", "--out", out2}, config);
    auto sim1 = Attach(first);
    auto sim2 = Attach(second);
    ASSERT_TRUE(sim1 && sim2);
    ASSERT_TRUE(sim1->WriteFile("ONE", "TXT", Data("first program"), 0x2A00, 0));
    ASSERT_TRUE(sim2->WriteFile("TWO", "TXT", Data("second program"), 0x2A00, 0));
    // One state per running program, each holding its file.
    EXPECT_EQ(States().size(), 2u);
    // Both are running: nothing is theirs to take. Each is named with its holder, and left alone.
    CCliRun none({"recover"}, config);
    EXPECT_EQ(none.Wait(), 0);
    // With both states held by live programs there is nothing free to recover, yet the message
    // differs from "Nothing to recover.": each state is named with its directory and the pid
    // holding it.
    EXPECT_EQ(none.Out().find("Nothing to recover."), std::string::npos) << none.Out();
    for (const std::string& dir : {out, out2})
        EXPECT_NE(none.Out().find("(1 file(s) for \"" + dir + "/\") is in use by tembris (pid "), std::string::npos)
            << none.Out();
    EXPECT_EQ(States().size(), 2u);
    first.Signal(SIGKILL);
    first.Wait();
    // Only the killed program's state is free now; the running one's is left alone, so TWO.TXT is
    // not yet written.
    CCliRun recover({"recover"}, config);
    EXPECT_EQ(recover.Wait(), 0) << recover.Out();
    EXPECT_EQ(ReadAll(out + "/ONE.TXT"), "first program");
    EXPECT_FALSE(std::filesystem::exists(out2 + "/TWO.TXT"));
    // The second goes on, and ends cleanly.
    ASSERT_TRUE(sim2->ReadSector(0));
    // Reading a sector proves the second server still answers after the first was killed and
    // recovered.
    ASSERT_TRUE(sim2->Disconnect());
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(ReadAll(out2 + "/TWO.TXT"), "second program");
    // The second session's clean end writes back and removes its state, so none is left.
    EXPECT_TRUE(States().empty());
}

TEST_F(ImageCliTest, AKilledImageSessionLeavesItsDataInTheImage) {
    std::string image = root / "disk.img";
    CCliRun create({"image", "create", image}, config);
    ASSERT_EQ(create.Wait(), 0) << create.Err();
    const std::string saved = Payload(3000, 3);
    {
        CCliRun run({"serve", "--image", image, "--pty"}, config);
        auto sim = Attach(run);
        ASSERT_TRUE(sim);
        ASSERT_TRUE(sim->WriteFile("SAVED", "BIN", Data(saved), 0x2A00, 0));
        // Another program may not serve it meanwhile.
        CCliRun other({"serve", "--image", image, "--pty"}, config);
        // The image is held exclusively while served; a second serve of it is refused with 2 and a
        // clear reason.
        EXPECT_EQ(other.Wait(), 2);
        EXPECT_NE(other.Err().find("in use by another program"), std::string::npos) << other.Err();
        run.Signal(SIGKILL);
        run.Wait();
    }
    // An image session keeps no separate state: the written data is already in the image file, so
    // a kill loses nothing.
    EXPECT_TRUE(States().empty());  // the image is the journal
    auto copied = Mtools("mcopy -n", image, "::SAVED.BIN " + Quote(root / "m.bin"));
    EXPECT_EQ(copied.first, 0) << copied.second;
    EXPECT_EQ(ReadAll(root / "m.bin"), saved);
    auto dir = Mtools("mdir", image, "::");
    // mdir pads the name to eight columns and the extension to three before the size.
    EXPECT_NE(dir.second.find("SAVED    BIN      3000"), std::string::npos) << dir.second;
    CCliRun exported({"image", "export", image, "--out", out}, config);
    EXPECT_EQ(exported.Wait(), 0) << exported.Out() << exported.Err();
    EXPECT_EQ(ReadAll(out + "/SAVED.BIN"), saved);
}

TEST_F(ImageCliTest, ImagesMadeByCreateReadByteExactInMtools) {
    std::map<std::string, std::string> files = {
        {"empty.txt", ""},          {"one.bin", "1"},           {"a127.bin", Payload(127, 4)},
        {"a128.bin", Payload(128, 5)}, {"a129.bin", Payload(129, 6)}, {"a256.bin", Payload(256, 7)},
        {"big.bin", Payload(20000, 8)}, {"LongFileName.html", Payload(300, 9)},
    };
    // The sizes straddle the 128-byte sector (127, 128, 129 and 256 bytes), and big.bin spans many
    // clusters, so off-by-one chain ends would show.
    for (const auto& [name, data] : files)
        WriteAll(in + "/" + name, data);
    for (const char* size : {"128", "512"}) {
        std::string image = root / (std::string("disk") + size + ".img");
        CCliRun create({"image", "create", "--size", size, image, in}, config);
        ASSERT_EQ(create.Wait(), 0) << create.Out() << create.Err();
        EXPECT_NE(create.Out().find("Starting File Listing."), std::string::npos);
        // The expected file sizes are each 128 bytes more than 128×1024 and 512×1024.
        EXPECT_EQ(std::filesystem::file_size(image), std::string(size) == "128" ? 131200u : 524416u);
        auto dir = Mtools("mdir", image, "::");
        EXPECT_EQ(dir.first, 0) << dir.second;
        EXPECT_EQ(dir.second.find("Bad FAT"), std::string::npos) << dir.second;
        for (const auto& [name, data] : files) {
            // mtools reaches a long name through its 8.3 alias; every other name is already 8.3
            // and is only upper-cased.
            std::string shortName = name == "LongFileName.html" ? "LONGFI~1.HTM" : name;
            for (char& c : shortName)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            std::string copy = root / "copy";
            std::remove(copy.c_str());
            auto r = Mtools("mcopy -n", image, "::" + shortName + " " + Quote(copy));
            EXPECT_EQ(r.first, 0) << shortName << ": " << r.second;
            EXPECT_EQ(ReadAll(copy), data) << size << " " << shortName;
        }
        // mtools writes into it without a complaint.
        WriteAll(root / "extra", "extra");
        auto put = Mtools("mcopy", image, Quote(root / "extra") + " ::EXTRA.TXT");
        EXPECT_EQ(put.first, 0) << put.second;
        // Empty output means mtools accepted the image without even a warning.
        EXPECT_EQ(put.second, "");
    }
    // An existing file is never replaced.
    WriteAll(root / "taken.img", "mine");
    CCliRun taken({"image", "create", root / "taken.img", in}, config);
    // create refuses an existing path with 2 and leaves its contents alone.
    EXPECT_EQ(taken.Wait(), 2);
    EXPECT_EQ(ReadAll(root / "taken.img"), "mine");
    // A file that does not fit is left out, and the exit status says so.
    std::string bigIn = root / "bigin";
    ::mkdir(bigIn.c_str(), 0755);
    // 200,000 bytes is more than a 128 KB drive holds in total, so create without --size must skip
    // this file and end with 3 while the small one still goes in.
    WriteAll(bigIn + "/huge.bin", Payload(200000, 10));
    WriteAll(bigIn + "/small.txt", "fits");
    CCliRun full({"image", "create", root / "full.img", bigIn}, config);
    EXPECT_EQ(full.Wait(), 3) << full.Out();
    EXPECT_NE(full.Out().find("not enough disk. Skip this file"), std::string::npos);
    auto fits = Mtools("mtype", root / "full.img", "::SMALL.TXT");
    EXPECT_EQ(fits.second, "fits");
}

// How many columns a terminal set to UTF-8 gives the text, by the C library's own reckoning.
int TerminalColumns(const std::string& utf8) {
    // Only LC_CTYPE is set and uselocale works per thread, so the process locale the other code
    // uses stays as it was.
    locale_t utf8Locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!utf8Locale)
        return -1;
    locale_t previous = ::uselocale(utf8Locale);
    // A UTF-8 string never decodes to more wide characters than it has bytes, so size + 1 leaves
    // room for the terminator.
    std::wstring wide(utf8.size() + 1, L'\0');
    size_t n = std::mbstowcs(&wide[0], utf8.c_str(), wide.size());
    // An invalid sequence makes mbstowcs return -1, and wcswidth returns -1 for a non-printable
    // character; either gives -1, which no expected width equals.
    int columns = n == static_cast<size_t>(-1) ? -1 : ::wcswidth(wide.c_str(), n);
    ::uselocale(previous);
    ::freelocale(utf8Locale);
    return columns;
}

// The listing's name column: written to a file or a pipe it keeps the bytes it has always had
// (12 bytes of CP932), on a UTF-8 terminal names are padded by how wide the terminal shows them,
// so that the columns line up there for kanji, half-width kana and Greek letters alike.
TEST_F(ImageCliTest, TheListingLinesUpOnATerminalAndKeepsItsBytesElsewhere) {
    // Plain ASCII, kanji, half-width kana and Greek differ in how many CP932 bytes and how many
    // terminal columns a character takes.
    for (const char* name : {"plain.txt", "日本語.txt", "ｶﾅ.txt", "αβ.txt"})
        WriteAll(in + "/" + name, "x");
    const std::string image = root / "names.img";
    CCliRun create({"image", "create", image, in}, config);
    ASSERT_EQ(create.Wait(), 0) << create.Out() << create.Err();
    // Each listing line up to its attribute column.
    auto upToAttributes = [](const std::string& output) {
        std::vector<std::string> found;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            size_t at = line.find("  P___");
            if (at != std::string::npos)
                found.push_back(line.substr(0, at + 2));
        }
        return found;
    };

    CCliRun piped({"image", "list", image}, config);
    ASSERT_EQ(piped.Wait(), 0) << piped.Err();
    std::vector<std::string> lines = upToAttributes(piped.Out());
    ASSERT_EQ(lines.size(), 4u) << piped.Out();
    for (const std::string& line : lines)
        EXPECT_EQ(host::Utf8ToCp932(line).size(), 15u) << line;

    int master = -1, slave = -1;
    // A real pseudo-terminal is needed, because the listing pads by display width only when
    // standard output is a terminal.
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The hook points standard output at the slave and clears LC_ALL and LC_CTYPE, so LANG alone
    // picks the UTF-8 locale.
    CCliRun shown({"image", "list", image}, config, [slave] {
        ::dup2(slave, 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_CTYPE");
        ::setenv("LANG", "C.UTF-8", 1);
    });
    ::close(slave);
    // The parent's copy of the slave is closed before reading; with it open, read on the master
    // would never see the end of the output.
    EXPECT_EQ(shown.Wait(), 0) << shown.Err();
    std::string text;
    char buffer[4096];
    // Once the child has closed the slave, read on the master returns 0 or -1 with EIO, which ends
    // the loop.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(master);
    lines = upToAttributes(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    for (const std::string& line : lines)
        EXPECT_EQ(TerminalColumns(line), 15) << line;
}

TEST_F(ImageCliTest, FilesMtoolsPutsIntoAnImageComeBackThroughExport) {
    std::string image = root / "disk.img";
    CCliRun create({"image", "create", "--size", "512", image}, config);
    ASSERT_EQ(create.Wait(), 0) << create.Err();
    std::map<std::string, std::string> files = {
        {"ZERO.TXT", ""}, {"SMALL.TXT", "small"}, {"EXACT.BIN", Payload(256, 11)},
        {"LARGE.BIN", Payload(70000, 12)}, {"KEEP.TXT", "from mtools"},
    };
    for (const auto& [name, data] : files) {
        WriteAll(root / "src", data);
        auto r = Mtools("mcopy", image, Quote(root / "src") + " ::" + name);
        ASSERT_EQ(r.first, 0) << r.second;
    }
    // A subdirectory is not a file that can be exported, so export leaves it out.
    ASSERT_EQ(Mtools("mmd", image, "::SUBDIR").first, 0);
    WriteAll(out + "/KEEP.TXT", "the host's own");
    CCliRun list({"image", "list", image}, config);
    EXPECT_EQ(list.Wait(), 0);
    // Files written by mtools carry no attribute flags, hence ____, and the size is printed with
    // thousands separators.
    EXPECT_NE(list.Out().find(" LARGE   .BIN  ____    70,000"), std::string::npos) << list.Out();
    CCliRun exported({"image", "export", image, "--out", out}, config);
    EXPECT_EQ(exported.Wait(), 0) << exported.Out() << exported.Err();
    // Nothing was served: no line says a server halted.
    EXPECT_EQ(exported.Out().find("server halted"), std::string::npos) << exported.Out();
    for (const auto& [name, data] : files) {
        if (name != "KEEP.TXT") {
            EXPECT_EQ(ReadAll(out + "/" + name), data) << name;
        }
    }
    // Without a terminal nobody is asked: both files are kept.
    EXPECT_EQ(ReadAll(out + "/KEEP.TXT"), "the host's own");
    // With no terminal to ask, export keeps the host's KEEP.TXT and puts the image's copy under
    // the first free name.
    EXPECT_EQ(ReadAll(out + "/KEEP-1.TXT"), "from mtools");
    EXPECT_FALSE(std::filesystem::exists(out + "/SUBDIR"));
    // With --no-overwrite-confirm the host's file is replaced.
    CCliRun replaced({"image", "export", image, "--out", out, "--no-overwrite-confirm"}, config);
    EXPECT_EQ(replaced.Wait(), 0);
    // The second export meets every earlier file again; the check is only that KEEP.TXT is now the
    // image's copy.
    EXPECT_EQ(ReadAll(out + "/KEEP.TXT"), "from mtools");
}

TEST_F(ImageCliTest, WhatIsNoImageIsRefusedAndLeftAsItWas) {
    WriteAll(root / "notes.txt", "just notes");
    std::string floppy(1474560, '\0');
    floppy[0] = static_cast<char>(0xEB);
    WriteAll(root / "floppy.img", floppy);
    // Plain text and a floppy-sized file are each offered to list, serve and export; each command
    // refuses with 2, and the file's bytes are unchanged afterwards.
    for (const std::string& file : {root / "notes.txt", root / "floppy.img"}) {
        std::string before = ReadAll(file);
        CCliRun list({"image", "list", file}, config);
        EXPECT_EQ(list.Wait(), 2);
        EXPECT_NE(list.Err().find("is not a disk image"), std::string::npos) << list.Err();
        CCliRun serve({"serve", "--image", file, "--pty"}, config);
        EXPECT_EQ(serve.Wait(), 2);
        EXPECT_NE(serve.Err().find("is not a disk image"), std::string::npos) << serve.Err();
        CCliRun exported({"image", "export", file, "--out", out}, config);
        EXPECT_EQ(exported.Wait(), 2);
        EXPECT_EQ(ReadAll(file), before);
    }
    // Files to import do not go with an image to serve.
    CCliRun both({"serve", "--image", root / "x.img", in}, config);
    // --image and import paths together are refused with 2, before the image is even looked at.
    EXPECT_EQ(both.Wait(), 2);
}

TEST_F(ImageCliTest, ACorruptImageListsAndExportsWhatItCan) {
    CVirtualDrive drive;
    // Writes a 32-byte directory entry in the FAT layout: the 11-byte name, the attribute at 11,
    // the first cluster little-endian at 26 and 27, and the size little-endian from 28. For
    // 100000, that is 0x0186A0, stored as A0 86 01.
    auto put = [&drive](int slot, const char* name11, int first, uint32_t size) {
        uint8_t* e = drive.SystemArea() + drive.DirectoryStart() + slot * 32;
        std::memcpy(e, name11, 11);
        e[11] = dorix::kExportAttribute;
        e[26] = static_cast<uint8_t>(first);
        e[27] = static_cast<uint8_t>(first >> 8);
        e[28] = static_cast<uint8_t>(size);
        e[29] = static_cast<uint8_t>(size >> 8);
        e[30] = static_cast<uint8_t>(size >> 16);
    };
    // One cluster is one 128-byte sector here, and cluster numbers begin at 2, so cluster c lies
    // at FirstDataSector() + c − 2.
    auto block = [&drive](int cluster, char fill) {
        std::memset(drive.m_transfer, fill, 128);
        drive.WriteSector(drive.FirstDataSector() + cluster - 2);
    };
    put(0, "GOOD    TXT", 2, 5);
    block(2, 'g');
    drive.SetFatEntry(2, dorix::kEndOfChain);
    // Cluster 4 points back to 3, so following the chain would never end; export has to notice and
    // stop.
    put(1, "LOOP    BIN", 3, 100000);  // 3 -> 4 -> 3 ...
    block(3, 'l');
    block(4, 'm');
    drive.SetFatEntry(3, 4);
    drive.SetFatEntry(4, 3);
    put(2, "FAR     BIN", 4000, 10);  // a cluster past the volume
    // The size claims far more than the volume holds, but the chain ends after one cluster, so
    // export writes only those 128 bytes.
    put(3, "HUGE    BIN", 5, 0xFFFFFF);  // a size beyond the volume, a chain of one cluster
    block(5, 'h');
    drive.SetFatEntry(5, dorix::kEndOfChain);
    put(4, "SELF    BIN", 6, 300);  // a cluster that links to itself
    block(6, 's');
    drive.SetFatEntry(6, 6);
    std::vector<uint8_t> bytes = image::EncodeImage(drive);
    std::string imagePath = root / "corrupt.img";
    WriteAll(imagePath, std::string(bytes.begin(), bytes.end()));

    CCliRun list({"image", "list", imagePath}, config);
    EXPECT_EQ(list.Wait(), 0) << list.Err();
    // list does not follow the chains, so all five entries appear and it exits 0 despite the
    // damage.
    EXPECT_NE(list.Out().find("5 file(s)"), std::string::npos) << list.Out();
    CCliRun exported({"image", "export", imagePath, "--out", out}, config);
    // Three broken chains are skipped, so export ends with 3 while GOOD.TXT and HUGE.BIN are still
    // written.
    EXPECT_EQ(exported.Wait(), 3) << exported.Out() << exported.Err();
    EXPECT_EQ(ReadAll(out + "/GOOD.TXT"), "ggggg");
    EXPECT_EQ(ReadAll(out + "/HUGE.BIN"), std::string(128, 'h'));  // the chain ends the file
    for (const char* broken : {"LOOP.BIN", "FAR.BIN", "SELF.BIN"}) {
        EXPECT_NE(exported.Out().find(std::string("Writing \"") + broken +
                                      "\" ... illegal FAT number. Skip this file"),
                  std::string::npos)
            << broken << "\n" << exported.Out();
        // A skipped file is not left behind half-written.
        EXPECT_FALSE(std::filesystem::exists(out + "/" + broken));
    }
    EXPECT_NE(exported.Out().find("done.\n"), std::string::npos);
}

TEST_F(ImageCliTest, AStateDirectoryThatCannotBeWrittenIsAWarningAndTheSessionRuns) {
    // XDG_STATE_HOME names a regular file, so the tembrisw32 directory under it can never be made.
    WriteAll(root / "not-a-dir", "x");
    const std::string stateHome = root / "not-a-dir";
    CCliRun run({"serve", "--pty", "--out", out}, config,
                [&stateHome] { ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1); });
    auto sim = Attach(run);
    ASSERT_TRUE(sim);
    // The warning comes after the line is up, so the session serves without a state rather than
    // refusing to start.
    std::string warning = run.WaitLine("Warning: the state directory");
    EXPECT_NE(warning.find("\"" + root / "not-a-dir/tembrisw32" + "\" can't be written"), std::string::npos)
        << run.Out();
    ASSERT_TRUE(sim->WriteFile("RUNS", "TXT", Data("anyway"), 0x2A00, 0));
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_EQ(ReadAll(out + "/RUNS.TXT"), "anyway");
}

TEST_F(ImageCliTest, AFullDiskWhileServingAnImageIsToldOnceAndTheSessionGoesOn) {
    // A file system of its own that is full: a small tmpfs in a private mount namespace, with
    // the image on it as a sparse file, so every data sector the handheld writes needs space
    // the file system does not have.
    if (Shell("unshare -rm true").first != 0)
        GTEST_SKIP() << "no private mount namespace here (unshare -rm)";
    // The tmpfs is mounted on this directory inside the private namespace only, so the host's file
    // system never sees it.
    std::string disk = root / "disk";
    ::mkdir(disk.c_str(), 0755);
    CVirtualDrive drive;
    std::vector<uint8_t> bytes = image::EncodeImage(drive);
    // Only the first 4096 bytes of a fresh drive's image are written; the rest of the sparse file
    // has no blocks, so each data sector write needs new space.
    WriteAll(root / "boot", std::string(bytes.begin(), bytes.begin() + 4096));
    // The script gets the disk directory as $0 and runs the remaining arguments with exec. Filling
    // with zeros until dd fails, with the failure ignored by "; true", leaves the tmpfs with no
    // free space.
    const std::string script =
        "mount -t tmpfs -o size=64k tmpfs \"$0\" && truncate -s 131200 \"$0/disk.img\" && "
        "dd if=\"$0/../boot\" of=\"$0/disk.img\" conv=notrunc status=none && "
        "(dd if=/dev/zero of=\"$0/fill\" bs=4096 status=none 2>/dev/null; true) && exec \"$@\"";
    // The tembris command runs inside that namespace, after the prefix command and its script.
    CCliRun run({"serve", "--image", disk + "/disk.img", "--pty", "--out", out}, config, {},
                {"unshare", "-rm", "sh", "-c", script, disk});
    auto sim = Attach(run);
    ASSERT_TRUE(sim) << run.Err();
    // 600 bytes take five clusters, each a write the full tmpfs cannot store.
    ASSERT_TRUE(sim->WriteFile("FIRST", "TXT", Data(Payload(600, 13)), 0x2A00, 0));
    ASSERT_TRUE(sim->WriteFile("SECOND", "TXT", Data("still served"), 0x2A00, 0));
    ASSERT_TRUE(sim->Disconnect());
    // Failing to update the image is not fatal: the session goes on, and ends with 3 because the
    // image is out of date.
    EXPECT_EQ(run.Wait(), 3) << run.Out() << run.Err();
    const std::string told = "Can't keep the disk image up to date (" + disk +
                             "/disk.img: No space left on device)";
    size_t at = run.Out().find(told);
    EXPECT_NE(at, std::string::npos) << run.Out();
    // A full disk is reported once, however many writes fail after it.
    EXPECT_EQ(run.Out().find(told, at + 1), std::string::npos) << "told more than once\n" << run.Out();
    EXPECT_NE(run.Out().find("Can't write the disk image"), std::string::npos) << run.Out();
    // The session went on: everything was acknowledged and written back.
    EXPECT_EQ(ReadAll(out + "/FIRST.TXT"), Payload(600, 13));
    EXPECT_EQ(ReadAll(out + "/SECOND.TXT"), "still served");
}

TEST_F(ImageCliTest, HelpTellsTheImageCommandsAndTheStateDirectory) {
    CCliRun help({"--help"}, config);
    EXPECT_EQ(help.Wait(), 0);
    // The two byte counts are the image sizes checked after image create, and both forms of the
    // state directory are listed, from $XDG_STATE_HOME and from its fallback under the home
    // directory.
    for (const char* text : {"tembris image create", "tembris image list", "tembris image export",
                             "tembris recover", "--image IMAGE", "131,200", "524,416",
                             "$XDG_STATE_HOME/tembrisw32", "~/.local/state/tembrisw32"})
        EXPECT_NE(help.Out().find(text), std::string::npos) << text;
}

}  // namespace
