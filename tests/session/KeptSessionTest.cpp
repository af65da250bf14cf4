// What happens between sessions, over real pseudo-terminals (named pipes on Windows): files a
// session could not write back stay on its drive and in its state, which only this program
// holds; another kept session is written back from a drive of its own; nothing replaces the
// unwritten files before the user chose what becomes of them; paths are kept absolute; the end
// of the desktop session writes back only what needs no question. No case ends with a file of
// the handheld's missing from both the host and a kept state.
#include "image/ImageFile.h"
#include "image/ImageIo.h"
#include "image/StateStore.h"
#include "session/TembrisSession.h"
#include "support/HandheldSim.h"
#include "support/ScriptedUi.h"
#include "support/TestDrive.h"
#include "support/TestFiles.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using testfiles::Join;
using testfiles::ReadAll;
using testfiles::TempDir;
using testfiles::WriteAll;

std::vector<uint8_t> Data(const std::string& s) { return {s.begin(), s.end()}; }

// The handheld's files on a drive, name -> data.
std::map<std::string, std::string> HandheldFiles(const CVirtualDrive& source) {
    std::map<std::string, std::string> files;
    for (int offset = source.DirectoryStart(); source.GetEntryStatus(offset) != dorix::kEntryEnd; offset += 32) {
        if (source.GetEntryStatus(offset) != dorix::kExportAttribute)
            continue;
        char name[13];
        source.GetEntryName(offset, name, 1);
        std::string data;
        const_cast<CVirtualDrive&>(source).ExportFile(offset, [&data](const uint8_t* p, size_t n) {
            data.append(reinterpret_cast<const char*>(p), n);
            return true;
        });
        files[name] = data;
    }
    return files;
}

// The same for a state's image file, read as another program reads it: no lock.
std::map<std::string, std::string> FilesInState(const std::string& state) {
    auto drive = std::make_unique<CVirtualDrive>();
    image::SessionRecord record;
    std::string error;
    if (!image::ReadState(state, *drive, &record, &error)) {
        ADD_FAILURE() << error;
        return {};
    }
    return HandheldFiles(*drive);
}

class KeptSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        in = root / "in";
        out = root / "out";
        states = Join(root / "state", "tembrisw32");
        for (const std::string& dir : {in, out})
            std::filesystem::create_directory(testfiles::SystemPath(dir));
        std::string error;
        ASSERT_TRUE(image::PrepareStateRoot(states, &error)) << error;
    }
    void TearDown() override {
        sim.reset();
        session.reset();
        line.reset();
    }
    void Create() {
        session = std::make_unique<CTembrisSession>(&ui, &profile);
        ui.SetSession(session.get());
        session->OnCreate();
        session->EnableJournal(states, "tembris-test");
    }
    void ConnectHandheld() {
        sim.reset();
        line = std::make_unique<CTestLine>(TestLineKind::Pty);
        profile.WriteProfileString("Settings", "Device", line->DeviceName());
        session->OnConnect();
        ASSERT_TRUE(session->IsOnline());
        sim = line->Attach(session->Port().Where());
        ASSERT_TRUE(sim->IsOpen());
        ASSERT_TRUE(ui.PumpUntil([&] { return ui.log.find("Dorix server started.") != std::string::npos; }));
        ui.RunWhilePumping([&] { ASSERT_TRUE(sim->LoadSystemArea()); });
    }
    void HandheldSaves(const std::string& base, const std::string& data) {
        ui.RunWhilePumping([&] { ASSERT_TRUE(sim->WriteFile(base, "TXT", Data(data), 0x2A00, 0)); });
    }
    void HandheldDisconnects() {
        ui.RunWhilePumping([&] { ASSERT_TRUE(sim->Disconnect()); });
        ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    }
    // A session that another program left unfinished: one file for `directory`.
    std::string LeaveState(const std::string& directory, const char* name11, const std::string& data,
                           std::vector<std::pair<const char*, std::string>> more = {}) {
        CVirtualDrive drive;
        PutHandheldFile(drive, name11, data);
        int slot = 1;
        for (auto& [name, content] : more)
            PutHandheldFile(drive, name, content, slot++);
        image::SessionRecord record;
        record.directory = directory;
        record.started = "2024-02-03 04:05:06";
        record.program = "tembris-test";
        image::CState state;
        std::string error;
        EXPECT_TRUE(state.Create(states, drive, record, &error)) << error;
        std::string dir = state.Directory();
        state.Release();
        return dir;
    }
    std::vector<std::string> StateDirs() {
        std::vector<std::string> names, dirs;
        image::io::ListDirectory(states, &names);
        for (const std::string& n : names)
            if (n.rfind("session-", 0) == 0)
                dirs.push_back(Join(states, n));
        return dirs;
    }
    bool LogHas(const std::string& wanted) {
        auto lines = ui.LogLines();
        return std::find(lines.begin(), lines.end(), wanted) != lines.end();
    }
    size_t LogLineAt(const std::string& prefix) {
        auto lines = ui.LogLines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0)
                return i;
        return std::string::npos;
    }

    TempDir root{"tembris-kept"};
    std::string in, out, states;
    CMemoryProfile profile;
    CScriptedUi ui;
    std::unique_ptr<CTembrisSession> session;
    std::unique_ptr<CTestLine> line;
    std::unique_ptr<CHandheldSim> sim;
};

// The session directory is deleted while the handheld works. At the end the log says so, with
// the system's reason, and the chooser opens where the way to it ends; Cancel keeps the file on
// the drive and in the state, which stays this program's. Writing back another kept session
// leaves both alone; a new import asks first, and "keep for later" lets the state go with the
// file in it: the next session has a state of its own.
TEST_F(KeptSessionTest, AnotherSessionsWriteBackLeavesTheLiveDriveAndItsStateAlone) {
    const std::string gone = root / "gone";
    std::filesystem::create_directory(testfiles::SystemPath(gone));
    Create();
    session->SelectDirectory(gone);
    ConnectHandheld();
    HandheldSaves("SAVED", "the handheld's only copy");
    std::filesystem::remove_all(testfiles::SystemPath(gone));
    HandheldDisconnects();

    const size_t goneLine = LogLineAt("\"" + gone + testfiles::kSeparator + "\" is not there any more: ");
    ASSERT_NE(goneLine, std::string::npos) << ui.log;
    EXPECT_LT(goneLine, LogLineAt("No directory to write back into"));
    EXPECT_EQ(ui.chooserStarts, std::vector<std::string>{root.Path()});
    EXPECT_TRUE(session->HoldsUnwrittenFiles());
    ASSERT_EQ(StateDirs().size(), 1u);
    const std::string kept = StateDirs()[0];
    EXPECT_TRUE(image::FreeStates(states).empty());  // still this program's
    EXPECT_TRUE(LogHas("Not every file was written back: the session is kept in \"" + kept +
                       "\" for 'tembris recover'"))
        << ui.log;
    // The program's own kept session is listed with the others, as its own.
    auto listed = session->UnfinishedSessions(true, true);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].own);
    EXPECT_EQ(listed[0].files, 1);
    EXPECT_EQ(listed[0].state, kept);

    // Another kept session, written back from a drive of its own.
    LeaveState(out + testfiles::kSeparator, "OTHER   TXT", "another session's");
    EXPECT_EQ(session->RecoverSessions("", false), 0);
    EXPECT_EQ(ReadAll(Join(out, "OTHER.TXT")), "another session's");
    EXPECT_EQ(HandheldFiles(session->Drive()), (std::map<std::string, std::string>{{"SAVED.TXT", "the handheld's only copy"}}));
    EXPECT_EQ(FilesInState(kept)["SAVED.TXT"], "the handheld's only copy");
    EXPECT_TRUE(session->HoldsUnwrittenFiles());

    // A new import asks first; Cancel imports nothing.
    WriteAll(Join(in, "host.txt"), "from the host");
    session->SelectDirectory(in);
    ASSERT_EQ(ui.unwrittenQuestions.size(), 1u);
    EXPECT_EQ(ui.unwrittenQuestions[0].names, std::vector<std::string>{"SAVED.TXT"});
    EXPECT_EQ(ui.unwrittenQuestions[0].state, kept);
    EXPECT_EQ(session->Drive().AllocatedBlocks(), 1);
    // Kept for later: the state is let go with the file in it, the drive takes the import.
    ui.unwrittenAnswers.push_back(UnwrittenChoice::Keep);
    session->SelectDirectory(in);
    EXPECT_FALSE(session->HoldsUnwrittenFiles());
    EXPECT_EQ(image::FreeStates(states), std::vector<std::string>{kept});
    EXPECT_TRUE(HandheldFiles(session->Drive()).empty());
    ConnectHandheld();
    ASSERT_EQ(StateDirs().size(), 2u);
    EXPECT_EQ(FilesInState(kept)["SAVED.TXT"], "the handheld's only copy");
    HandheldDisconnects();
    EXPECT_EQ(StateDirs(), std::vector<std::string>{kept});
    // And it is there to be written back.
    std::filesystem::create_directory(testfiles::SystemPath(gone));
    EXPECT_EQ(session->RecoverSessions("", false), 0);
    EXPECT_EQ(ReadAll(Join(gone, "SAVED.TXT")), "the handheld's only copy");
    EXPECT_TRUE(StateDirs().empty());
}

// A write-back cancelled in the overwrite question leaves the drive holding the files. Another
// capacity in the settings, and Format, ask first: Cancel keeps them, and the capacity with
// them; "write back" takes them into a directory the user picks (what the first try wrote is
// passed over), the state goes, and only then does Format ask its own question.
TEST_F(KeptSessionTest, FormatOrAnotherCapacityAfterACancelledWriteBackAskFirst) {
    WriteAll(Join(out, "KEEP.TXT"), "the host's");
    profile.WriteProfileString("Settings", "Default Directory", out);
    Create();
    ConnectHandheld();
    HandheldSaves("FIRST", "written at once");
    HandheldSaves("KEEP", "the handheld's");
    ui.overwriteAnswers.push_back({false, 0});
    HandheldDisconnects();
    EXPECT_EQ(ReadAll(Join(out, "FIRST.TXT")), "written at once");
    EXPECT_TRUE(session->HoldsUnwrittenFiles());
    EXPECT_EQ(HandheldFiles(session->Drive()).size(), 2u);

    // Cancel in the question: the capacity stays, nothing is formatted.
    SettingsSheetValues values = session->SheetValues();
    values.driveMode = 1;
    ASSERT_TRUE(session->ApplySettings(values, values.baudIndex));
    EXPECT_EQ(ui.unwrittenQuestions.size(), 1u);
    EXPECT_EQ(session->Drive().ClusterCount(), dorix::kSmallGeometry.clusterCount);
    EXPECT_EQ(HandheldFiles(session->Drive()).size(), 2u);
    ui.messages.clear();
    session->OnFormat();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(HandheldFiles(session->Drive()).size(), 2u);

    const std::string picked = root / "picked";
    std::filesystem::create_directory(testfiles::SystemPath(picked));
    WriteAll(Join(picked, "FIRST.TXT"), "written at once");
    ui.unwrittenAnswers.push_back(UnwrittenChoice::WriteBack);
    ui.chosenDirectories.push_back(picked);
    ui.log.clear();
    session->OnFormat();
    EXPECT_EQ(ui.chooserStarts.back(), out + testfiles::kSeparator);
    EXPECT_EQ(ui.LogLines()[0], "Writing back the files left on the drive into \"" + picked + testfiles::kSeparator + "\"");
    EXPECT_TRUE(LogHas("\"FIRST.TXT\" is already there")) << ui.log;
    EXPECT_EQ(ReadAll(Join(picked, "KEEP.TXT")), "the handheld's");
    EXPECT_TRUE(StateDirs().empty());
    EXPECT_FALSE(session->HoldsUnwrittenFiles());
    EXPECT_EQ(ui.messages, (std::vector<int>{107, 108}));
}

// The drive ran out of memory: nothing was written back, and Format no longer lets the state go
// unasked. Kept for later, it waits with the handheld's file for a recovery.
TEST_F(KeptSessionTest, AMemoryFailureKeepsTheFilesUntilTheUserDecides) {
    profile.WriteProfileString("Settings", "Default Directory", out);
    Create();
    ConnectHandheld();
    HandheldSaves("BEFORE", "saved before");
    {
        std::unique_lock<std::shared_mutex> lock(session->DriveLock());
        session->Drive().SetBlockAllocator([] { return nullptr; });
    }
    ui.RunWhilePumping([&] { EXPECT_FALSE(sim->WriteSector(900, std::vector<uint8_t>(128, 1), 0, 0xFF, 500)); });
    ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    session->Drive().SetBlockAllocator(nullptr);
    EXPECT_TRUE(session->HoldsUnwrittenFiles());
    ui.unwrittenAnswers.push_back(UnwrittenChoice::Keep);
    session->OnFormat();
    ASSERT_EQ(image::FreeStates(states).size(), 1u);
    EXPECT_EQ(FilesInState(image::FreeStates(states)[0])["BEFORE.TXT"], "saved before");
    EXPECT_EQ(session->RecoverSessions("", false), 0);
    EXPECT_EQ(ReadAll(Join(out, "BEFORE.TXT")), "saved before");
}

// Recovery into a directory chosen because the recorded one is gone names the one it writes
// into. A directory an older program recorded relative counts as none: it would now mean
// wherever the recovery runs.
TEST_F(KeptSessionTest, RecoveryNamesTheDirectoryItReallyWritesInto) {
    const std::string vanished = Join(root / "old", "d8");
    LeaveState(vanished + testfiles::kSeparator, "LOST    TXT", "recovered");
    Create();
    ui.chosenDirectories.push_back(out);
    EXPECT_EQ(session->RecoverSessions("", false), 0);
    EXPECT_EQ(ui.chooserStarts, std::vector<std::string>{root.Path()});
    EXPECT_EQ(ReadAll(Join(out, "LOST.TXT")), "recovered");
    auto lines = ui.LogLines();
    ASSERT_GE(lines.size(), 2u) << ui.log;
    EXPECT_EQ(lines[0].rfind("\"" + vanished + testfiles::kSeparator + "\" is not there any more: ", 0), 0u) << ui.log;
    EXPECT_EQ(lines[1], "Recovering the session from 2024-02-03 04:05:06 into \"" + out + testfiles::kSeparator + "\"");

    std::string dot = std::string(".") + testfiles::kSeparator;
    LeaveState(dot, "DOT     TXT", "not into the working directory");
    ui.log.clear();
    ui.chooserStarts.clear();
    ui.chosenDirectories.push_back(in);
    EXPECT_EQ(session->RecoverSessions("", false), 0);
    EXPECT_EQ(ui.LogLines()[0], "The session from 2024-02-03 04:05:06 has no directory to write back into");
    EXPECT_EQ(ui.chooserStarts, std::vector<std::string>{""});
    EXPECT_EQ(ReadAll(Join(in, "DOT.TXT")), "not into the working directory");
}

// A session directory given as a relative path is kept, and recorded, as the absolute one.
TEST_F(KeptSessionTest, TheSessionDirectoryIsKeptAbsolute) {
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(testfiles::SystemPath(root.Path()));
    Create();
    session->SelectDirectory(".");
    EXPECT_EQ(session->SessionDirectory(), root.Path());
    session->SelectDirectory(std::string("in") + testfiles::kSeparator + ".." + testfiles::kSeparator + "in" +
                             testfiles::kSeparator + "." + testfiles::kSeparator);
    EXPECT_EQ(session->SessionDirectory(), in);
    ConnectHandheld();
    std::filesystem::current_path(was);
    ASSERT_EQ(StateDirs().size(), 1u);
    image::SessionRecord record;
    ASSERT_TRUE(image::DecodeRecord(ReadAll(Join(StateDirs()[0], "session")), &record));
    EXPECT_EQ(record.directory, in + testfiles::kSeparator);
    HandheldSaves("WHERE", "in the directory chosen");
    HandheldDisconnects();
    EXPECT_EQ(ReadAll(Join(in, "WHERE.TXT")), "in the directory chosen");
}

// The end of the desktop session: a write-back that asks nothing runs; one that would ask
// writes nothing and keeps the state, for the next start.
TEST_F(KeptSessionTest, TheEndOfTheDesktopSessionWritesBackOnlyWhatNeedsNoQuestion) {
    struct Case {
        const char* label;
        bool hostHasTheName;
        int review;
        bool writtenBack;
    };
    const Case cases[] = {{"nothing to ask", false, 0, true},
                          {"a file to replace", true, 0, false},
                          {"the review", false, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(testfiles::SystemPath(out));
        std::filesystem::create_directory(testfiles::SystemPath(out));
        if (c.hostHasTheName)
            WriteAll(Join(out, "END.TXT"), "the host's");
        profile.WriteProfileString("Settings", "Default Directory", out);
        profile.WriteProfileInt("Settings", "Review Write Back", c.review);
        Create();
        ConnectHandheld();
        HandheldSaves("END", "at the end");
        ui.log.clear();
        session->EndWithoutQuestions();
        EXPECT_FALSE(session->IsOnline());
        EXPECT_TRUE(ui.overwriteQuestions.empty());
        EXPECT_TRUE(ui.reviews.empty());
        if (c.writtenBack) {
            EXPECT_EQ(ReadAll(Join(out, "END.TXT")), "at the end");
            EXPECT_TRUE(StateDirs().empty());
        } else {
            EXPECT_EQ(ReadAll(Join(out, "END.TXT")), c.hostHasTheName ? "the host's" : "");
            EXPECT_TRUE(LogHas("The program is ending and the write-back would ask first: the handheld's files "
                               "are kept for the next start"))
                << ui.log;
            session.reset();
            ASSERT_EQ(image::FreeStates(states).size(), 1u);
            EXPECT_EQ(FilesInState(image::FreeStates(states)[0])["END.TXT"], "at the end");
            image::CState state;
            bool busy = false;
            std::string error;
            ASSERT_TRUE(state.Acquire(image::FreeStates(states)[0], &busy, &error)) << error;
            state.Remove();
        }
    }
}

// The small ones: a rename says both names; a cancelled review of a recovery does not count what
// the host holds with the same bytes as not written back; a state another running program holds
// is named and left alone, not "Nothing to recover.".
TEST_F(KeptSessionTest, RenameCancelledReviewAndAStateInUse) {
    WriteAll(Join(out, "HELLO.TXT"), "the host's");
    profile.WriteProfileString("Settings", "Default Directory", out);
    Create();
    ConnectHandheld();
    HandheldSaves("HELLO", "the handheld's");
    ui.overwriteAnswers.push_back({true, 2});
    ui.nameAnswers.push_back({true, "AAA.TXT"});
    HandheldDisconnects();
    EXPECT_TRUE(LogHas("Writing \"HELLO.TXT\" as \"AAA.TXT\" ... done")) << ui.log;
    EXPECT_EQ(ReadAll(Join(out, "AAA.TXT")), "the handheld's");

    WriteAll(Join(out, "SAME.TXT"), "on the host already");
    LeaveState(out + testfiles::kSeparator, "SAME    TXT", "on the host already", {{"NEW     TXT", "not yet"}});
    profile.WriteProfileInt("Settings", "Review Write Back", 1);
    Create();
    ui.reviewAnswers.push_back(std::nullopt);
    EXPECT_EQ(session->RecoverSessions("", false), 3);
    EXPECT_EQ(session->LastWriteBack().notWritten, std::vector<std::string>{"NEW.TXT"});
    EXPECT_TRUE(LogHas("1 file(s) not written back: NEW.TXT")) << ui.log;
    ASSERT_EQ(image::FreeStates(states).size(), 1u);

    // Held by another program (here a state taken as a running program takes it).
    image::CState held;
    bool busy = false;
    std::string error;
    ASSERT_TRUE(held.Acquire(image::FreeStates(states)[0], &busy, &error)) << error;
    ui.log.clear();
    EXPECT_EQ(session->RecoverSessions("", false), 0);
    EXPECT_EQ(ui.LogLines(), std::vector<std::string>{"The session from 2024-02-03 04:05:06 (2 file(s) for \"" + out +
                                                      testfiles::kSeparator + "\") is in use by tembris-test (pid 0); "
                                                      "it is left alone"});
    EXPECT_EQ(StateDirs().size(), 1u);
}

// A directory that refuses the write: the review marks the file as refused, with the system's
// words, and the write-back names them; the drive keeps the file.
TEST_F(KeptSessionTest, AFileTheDirectoryRefusesIsRefusedInThePlanAndNamedWithTheReason) {
    const std::string ro = root / "ro";
    std::filesystem::create_directory(testfiles::SystemPath(ro));
    std::string reason;
#ifdef _WIN32
    // Windows keeps a read-only file from being replaced.
    WriteAll(Join(ro, "RO.TXT"), "read-only");
    // (Taking the write permissions away gives a file the read-only attribute there.)
    std::filesystem::permissions(testfiles::SystemPath(Join(ro, "RO.TXT")),
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    struct Writable {
        std::string path;
        ~Writable() {
            std::error_code ec;
            std::filesystem::permissions(testfiles::SystemPath(path), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ec);
        }
    } writable{Join(ro, "RO.TXT")};
    // (Windows' own words, whichever the system has: checked to be the same everywhere.)
#else
    bool mounted = false;
    if (::geteuid() == 0) {
        // Permissions do not stop root: only a read-only file system does.
        mounted = ::mount("tembris-test", ro.c_str(), "tmpfs", 0, "size=1m") == 0 &&
                  ::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        if (!mounted)
            GTEST_SKIP() << "cannot mount a read-only file system here";
        reason = "Read-only file system";
    } else {
        ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
        reason = "Permission denied";
    }
    struct Unmount {
        std::string path;
        bool mounted;
        ~Unmount() {
            if (mounted)
                ::umount2(path.c_str(), MNT_DETACH);
            ::chmod(path.c_str(), 0755);
        }
    } unmount{ro, mounted};
#endif
    profile.WriteProfileString("Settings", "Default Directory", ro);
    profile.WriteProfileInt("Settings", "Overwrite Confirm", 0);
    profile.WriteProfileInt("Settings", "Review Write Back", 1);
    Create();
    ConnectHandheld();
    HandheldSaves("RO", "the handheld's");
    HandheldDisconnects();
    ASSERT_EQ(ui.reviews.size(), 1u);
    ASSERT_EQ(ui.reviews[0].files.size(), 1u);
    EXPECT_EQ(ui.reviews[0].files[0].state, PlanState::Refused);
    EXPECT_EQ(ui.reviews[0].files[0].reason, PlanReason::CannotWrite);
    const std::string why = ui.reviews[0].files[0].why;
    EXPECT_FALSE(why.empty());
    if (!reason.empty()) {
        EXPECT_EQ(why, reason);
    }
    EXPECT_TRUE(LogHas("Can't open \"RO.TXT\": " + why + ". Skip this file")) << ui.log;
    EXPECT_TRUE(session->HoldsUnwrittenFiles());
    EXPECT_EQ(HandheldFiles(session->Drive())["RO.TXT"], "the handheld's");
}

}  // namespace
