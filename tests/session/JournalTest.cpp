// The session journal over real pseudo-terminals (named pipes on Windows): what the handheld was told was saved is in
// the state on the disk at once; a clean end removes the state, anything else keeps it for
// recovery; a disk image served as the drive holds every write.
#include "common/Ids.h"
#include "image/ImageFile.h"
#include "image/ImageIo.h"
#include "image/StateStore.h"
#include "session/TembrisSession.h"
#include "support/HandheldSim.h"
#include "support/ScriptedUi.h"
#include "support/TestFiles.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using testfiles::Join;
using testfiles::ReadAll;
using testfiles::TempDir;
using testfiles::WriteAll;

std::vector<uint8_t> Data(const std::string& s) { return {s.begin(), s.end()}; }

std::string Payload(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 37 + size_t(seed) * 11 + i / 128) & 0xFF);
    return s;
}

// The files that a write-back of an image file would write, name -> data, read the way another
// program reads it while the session runs: no sync, no lock.
std::map<std::string, std::string> FilesIn(const std::string& imagePath) {
    std::map<std::string, std::string> files;
    image::OpenedImage opened;
    std::string error;
    if (!image::OpenImageFile(imagePath, image::ImageAccess::Read, &opened, &error)) {
        ADD_FAILURE() << error;
        return files;
    }
    auto drive = std::make_unique<CVirtualDrive>();
    if (!image::ReadImageFile(opened, *drive, &error)) {
        ADD_FAILURE() << error;
        return files;
    }
    for (int offset = drive->DirectoryStart(); drive->GetEntryStatus(offset) != dorix::kEntryEnd;
         offset += 32) {
        if (drive->GetEntryStatus(offset) != dorix::kExportAttribute)
            continue;
        char name[13];
        drive->GetEntryName(offset, name, 1);
        std::string data;
        int r = drive->ExportFile(offset, [&data](const uint8_t* p, size_t n) {
            data.append(reinterpret_cast<const char*>(p), n);
            return true;
        });
        files[name] = r == dorix::kDriveOk ? data : "<broken>";
    }
    return files;
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        in = root / "in";
        out = root / "out";
        states = Join(root / "state", "tembrisw32");
        std::filesystem::create_directory(testfiles::SystemPath(in));
        std::filesystem::create_directory(testfiles::SystemPath(out));
        profile.WriteProfileString("Settings", "Default Directory", out);
        profile.WriteProfileInt("Settings", "Force Directory", 1);
    }
    void TearDown() override {
        sim.reset();
        session.reset();
        line.reset();
    }
    void Create(const std::string& stateRoot) {
        session = std::make_unique<CTembrisSession>(&ui, &profile);
        ui.SetSession(session.get());
        session->OnCreate();
        session->EnableJournal(stateRoot, "tembris-test");
    }
    void ConnectHandheld(int mode = 0) {
        sim.reset();
        ui.log.clear();
        line = std::make_unique<CTestLine>(TestLineKind::Pty);
        profile.WriteProfileString("Settings", "Device", line->DeviceName());
        session->OnConnect();
        ASSERT_TRUE(session->IsOnline());
        sim = line->Attach(session->Port().Where());
        ASSERT_TRUE(sim->IsOpen());
        sim->SetMode(mode);
        ASSERT_TRUE(ui.PumpUntil([&] { return ui.log.find("Dorix server started.") != std::string::npos; }));
    }
    template <typename F>
    void Handheld(F action) {
        ui.RunWhilePumping(action);
    }
    void HandheldDisconnects() {
        Handheld([&] { ASSERT_TRUE(sim->Disconnect()); });
        ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    }
    // The state directories under the root, held or not.
    std::vector<std::string> StateDirs() {
        std::vector<std::string> names;
        image::io::ListDirectory(states, &names);
        std::vector<std::string> dirs;
        for (const std::string& n : names)
            if (n.rfind("session-", 0) == 0)
                dirs.push_back(Join(states, n));
        return dirs;
    }

    TempDir root{"tembris-journal"};
    std::string in, out, states;
    CMemoryProfile profile;
    CScriptedUi ui;
    std::unique_ptr<CTembrisSession> session;
    std::unique_ptr<CTestLine> line;
    std::unique_ptr<CHandheldSim> sim;
};

TEST_F(JournalTest, WhatTheHandheldSavedIsInTheStateAtOnceAndACleanEndRemovesIt) {
    WriteAll(Join(in, "host.txt"), "from the host");
    Create(states);
    session->SelectDirectory(in);
    ConnectHandheld();
    ASSERT_EQ(StateDirs().size(), 1u);
    std::string state = StateDirs()[0];
    // Held by this program: nothing for a recovery to take.
    EXPECT_TRUE(image::FreeStates(states).empty());
    const std::string saved = Payload(1000, 1);
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("SAVED", "BIN", Data(saved), 0x2A00, 0));
    });
    // Every sector was acknowledged, so every one is in the state's image file.
    auto files = FilesIn(Join(state, "drive.img"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files["SAVED.BIN"], saved);
    image::SessionRecord record;
    ASSERT_TRUE(image::DecodeRecord(ReadAll(Join(state, "session")), &record));
    EXPECT_EQ(record.directory, out + testfiles::kSeparator);
    EXPECT_EQ(record.program, "tembris-test");

    HandheldDisconnects();
    EXPECT_EQ(ReadAll(Join(out, "SAVED.BIN")), saved);
    EXPECT_TRUE(StateDirs().empty());
    // The next session has a state of its own again.
    ConnectHandheld();
    EXPECT_EQ(StateDirs().size(), 1u);
    HandheldDisconnects();
    EXPECT_TRUE(StateDirs().empty());
}

TEST_F(JournalTest, AWriteBackThatLeavesFilesBehindKeepsTheStateAndRecoveryFinishesIt) {
    WriteAll(Join(out, "KEEP.TXT"), "the host's copy");
    Create(states);
    ConnectHandheld();
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("FIRST", "TXT", Data("written"), 0x2A00, 0));
        ASSERT_TRUE(sim->WriteFile("KEEP", "TXT", Data("the handheld's copy"), 0x2A00, 0));
        ASSERT_TRUE(sim->WriteFile("LAST", "TXT", Data("after the question"), 0x2A00, 0));
    });
    // The overwrite question for KEEP.TXT is cancelled: LAST.TXT is never written.
    ui.overwriteAnswers.push_back({false, 0});
    HandheldDisconnects();
    EXPECT_EQ(ReadAll(Join(out, "FIRST.TXT")), "written");
    EXPECT_FALSE(image::io::Exists(Join(out, "LAST.TXT")));
    ASSERT_EQ(StateDirs().size(), 1u);
    EXPECT_NE(ui.log.find("the session is kept in \"" + StateDirs()[0] + "\""), std::string::npos)
        << ui.log;
    // The drive keeps the files, and the program its state, until the user lets it go.
    EXPECT_TRUE(session->UnfinishedSessions().empty());
    ASSERT_EQ(session->UnfinishedSessions(true, true).size(), 1u);
    EXPECT_TRUE(session->UnfinishedSessions(true, true)[0].own);
    ASSERT_TRUE(session->KeepUnwrittenFiles());
    ASSERT_EQ(session->UnfinishedSessions().size(), 1u);
    EXPECT_EQ(session->UnfinishedSessions()[0].files, 3);
    EXPECT_EQ(session->UnfinishedSessions()[0].record.directory, out + testfiles::kSeparator);
    std::string started = session->UnfinishedSessions()[0].record.started;

    // Recovery writes back with the usual rules, under a line of its own that names the
    // session. FIRST.TXT, written by the session itself, is passed over, neither asked about
    // nor counted; KEEP.TXT is asked about again.
    ui.log.clear();
    ui.overwriteQuestions.clear();
    ui.overwriteAnswers.push_back({true, 0});
    EXPECT_EQ(session->RecoverSessions("", false), 0);
    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{
                                 "Recovering the session from " + started + " into \"" + out + testfiles::kSeparator + "\"",
                                 "\"FIRST.TXT\" is already there", "Writing \"KEEP.TXT\" ... done",
                                 "Writing \"LAST.TXT\" ... done", "done."}));
    ASSERT_EQ(ui.overwriteQuestions.size(), 1u);
    EXPECT_EQ(ui.overwriteQuestions[0].rfind(Join(out, "KEEP.TXT"), 0), 0u);
    EXPECT_EQ(session->LastWriteBack().alreadyThere, 1);
    EXPECT_TRUE(session->LastWriteBack().AllWrittenBack());
    EXPECT_EQ(ReadAll(Join(out, "LAST.TXT")), "after the question");
    EXPECT_EQ(ReadAll(Join(out, "KEEP.TXT")), "the handheld's copy");
    EXPECT_TRUE(StateDirs().empty());
    // The drive is the session's again: empty, in its own capacity.
    EXPECT_EQ(session->Drive().AllocatedBlocks(), 0);
    ui.log.clear();
    EXPECT_EQ(session->RecoverSessions("", false), 0);
    EXPECT_NE(ui.log.find("Nothing to recover."), std::string::npos);
}

TEST_F(JournalTest, AFileThatDiffersFromTheHostsIsStillAskedAbout) {
    // Only the very same bytes are passed over: a host file of another size or content is the
    // user's, and the overwrite question decides; a refusal names the file in the closing line.
    WriteAll(Join(out, "SAME.TXT"), "same bytes");
    WriteAll(Join(out, "OTHER.TXT"), "the host's copy");
    WriteAll(Join(out, "SHORT.TXT"), "same byte");
    Create(states);
    ConnectHandheld();
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("SAME", "TXT", Data("same bytes"), 0x2A00, 0));
        ASSERT_TRUE(sim->WriteFile("OTHER", "TXT", Data("the handheld's"), 0x2A00, 0));
        ASSERT_TRUE(sim->WriteFile("SHORT", "TXT", Data("same bytes"), 0x2A00, 0));
    });
    ui.overwriteAnswers.push_back({false, 0});  // Cancel at the first question: all three stay
    HandheldDisconnects();
    EXPECT_EQ(ui.LogLines().back(), "3 file(s) not written back: SAME.TXT, OTHER.TXT, SHORT.TXT");
    ASSERT_TRUE(session->KeepUnwrittenFiles());
    ui.overwriteQuestions.clear();
    ui.overwriteAnswers = {{true, 3}, {true, 3}};
    EXPECT_EQ(session->RecoverSessions("", false), 3);
    EXPECT_EQ(ui.overwriteQuestions.size(), 2u);
    EXPECT_EQ(session->LastWriteBack().alreadyThere, 1);
    EXPECT_EQ(session->LastWriteBack().notWritten, (std::vector<std::string>{"OTHER.TXT", "SHORT.TXT"}));
    // Skipped by the user: the closing line names them, and the state has done its work.
    EXPECT_NE(ui.log.find("2 file(s) not written back: OTHER.TXT, SHORT.TXT\r\n"), std::string::npos) << ui.log;
    EXPECT_TRUE(StateDirs().empty());
}

TEST_F(JournalTest, WhatHoldsNothingIsRemovedAndNeverAnnounced) {
    Create(states);
    std::string error;
    ASSERT_TRUE(image::PrepareStateRoot(states, &error)) << error;
    // A state whose session the handheld wrote nothing in, killed before its write-back.
    {
        CVirtualDrive drive;
        image::SessionRecord record;
        record.directory = out;
        image::CState state;
        ASSERT_TRUE(state.Create(states, drive, record, &error)) << error;
        state.Release();
    }
    // Only a lock, left by a program that ended while it made the state; and one being made
    // now by a program that runs (this one), whose lock is not taken yet.
    const std::string dead = Join(states, "session-20240101-000000-2147483633");
    const std::string making = Join(states, "session-20240101-000001-" + std::to_string(image::io::ProcessId()));
    for (const std::string& dir : {dead, making}) {
        ASSERT_TRUE(image::io::MakeDirectory(dir).Ok());
        WriteAll(Join(dir, "lock"), "");
    }
    // A state with a file of the handheld's.
    {
        CVirtualDrive drive;
        std::memset(drive.m_transfer, 'x', 128);
        drive.WriteSector(drive.FirstDataSector());
        drive.SetFatEntry(2, dorix::kEndOfChain);
        uint8_t* e = drive.SystemArea() + drive.DirectoryStart();
        std::memcpy(e, "KEPT    TXT", 11);
        e[11] = dorix::kExportAttribute;
        e[26] = 2;
        e[28] = 128;
        image::SessionRecord record;
        record.directory = out;
        record.started = "2024-02-03 04:05:06";
        image::CState state;
        ASSERT_TRUE(state.Create(states, drive, record, &error)) << error;
        state.Release();
    }
    ASSERT_EQ(StateDirs().size(), 4u);

    ui.log.clear();
    session->ReportUnfinishedSessions();
    EXPECT_EQ(ui.LogLines(), std::vector<std::string>{"An unfinished session from 2024-02-03 04:05:06 holds 1 "
                                                      "file(s) for \"" + out + "\"; 'tembris recover' writes them back"});
    auto left = StateDirs();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(std::find(left.begin(), left.end(), making) != left.end());
    EXPECT_TRUE(std::find(left.begin(), left.end(), dead) == left.end());
    // Discarding counts only what held something.
    EXPECT_EQ(session->DiscardUnfinishedSessions(), 1);
    EXPECT_EQ(StateDirs(), std::vector<std::string>{making});
}

TEST_F(JournalTest, AFileTheUserChoseToSkipIsNoReasonToKeepTheState) {
    WriteAll(Join(out, "KEEP.TXT"), "the host's copy");
    Create(states);
    ConnectHandheld();
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("KEEP", "TXT", Data("the handheld's copy"), 0x2A00, 0));
    });
    ui.overwriteAnswers.push_back({true, 3});  // skip
    HandheldDisconnects();
    EXPECT_EQ(ReadAll(Join(out, "KEEP.TXT")), "the host's copy");
    EXPECT_TRUE(StateDirs().empty());
}

TEST_F(JournalTest, AMemoryFailureKeepsTheStateUntilTheUserDecides) {
    Create(states);
    ConnectHandheld();
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("BEFORE", "TXT", Data("saved before"), 0x2A00, 0));
    });
    {
        std::unique_lock<std::shared_mutex> lock(session->DriveLock());
        session->Drive().SetBlockAllocator([] { return nullptr; });
    }
    Handheld([&] { EXPECT_FALSE(sim->WriteSector(900, std::vector<uint8_t>(128, 1), 0, 0xFF, 500)); });
    ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    session->Drive().SetBlockAllocator(nullptr);
    // Nothing was written back: the state stays, still this program's.
    ASSERT_EQ(StateDirs().size(), 1u);
    EXPECT_TRUE(image::FreeStates(states).empty());
    EXPECT_EQ(FilesIn(Join(StateDirs()[0], "drive.img"))["BEFORE.TXT"], "saved before");
    // Format empties the drive only after the user chose what becomes of the file: kept for
    // later, the state is let go with it.
    ui.unwrittenAnswers.push_back(UnwrittenChoice::Keep);
    ui.messageAnswers.push_back(ids::kIdOk);
    session->OnFormat();
    EXPECT_EQ(image::FreeStates(states), StateDirs());
    EXPECT_EQ(StateDirs().size(), 1u);
}

TEST_F(JournalTest, TheSizeCommandGivesTheStateTheNewCapacity) {
    Create(states);
    ConnectHandheld();
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("SMALL", "TXT", Data("gone with the size command"), 0x2A00, 0));
        ASSERT_TRUE(sim->Size(0x35));
        sim->SetMode(1);
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("LARGE", "TXT", Data(Payload(5000, 2)), 0x2A00, 0));
    });
    std::string image = Join(StateDirs()[0], "drive.img");
    EXPECT_EQ(ReadAll(image).size(), 524416u);
    auto files = FilesIn(image);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(files["LARGE.TXT"], Payload(5000, 2));
    HandheldDisconnects();
    EXPECT_EQ(ReadAll(Join(out, "LARGE.TXT")), Payload(5000, 2));
}

TEST_F(JournalTest, AStateRootThatCannotBeWrittenIsAWarningAndTheSessionRuns) {
    WriteAll(root / "file", "not a directory");
    Create(root / "file/tembrisw32");
    EXPECT_NE(ui.log.find("Warning: the state directory \"" + root / "file/tembrisw32" +
                          "\" can't be written"),
              std::string::npos)
        << ui.log;
    ConnectHandheld();
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("STILL", "TXT", Data("served"), 0x2A00, 0));
    });
    HandheldDisconnects();
    EXPECT_EQ(ReadAll(Join(out, "STILL.TXT")), "served");
}

class ImageSessionTest : public JournalTest {
protected:
    void MakeImage(const std::string& path, int mode = 0) {
        CVirtualDrive drive;
        drive.SetCapacity(mode);
        std::vector<uint8_t> bytes = image::EncodeImage(drive);
        WriteAll(path, std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(ImageSessionTest, TheImageIsTheDriveAndHoldsEveryWrite) {
    std::string path = root / "disk.img";
    MakeImage(path);
    Create(states);
    std::string error;
    ASSERT_TRUE(session->OpenImage(path, &error)) << error;
    EXPECT_EQ(session->ImagePath(), path);
    ConnectHandheld();
    EXPECT_TRUE(StateDirs().empty());  // the image is the journal
    const std::string saved = Payload(700, 3);
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("IMAGE", "DAT", Data(saved), 0x2A00, 0));
    });
    EXPECT_EQ(FilesIn(path)["IMAGE.DAT"], saved);
    // Another program cannot serve it meanwhile.
    CScriptedUi otherUi;
    CMemoryProfile otherProfile;
    CTembrisSession other(&otherUi, &otherProfile);
    other.OnCreate();
    EXPECT_FALSE(other.OpenImage(path, &error));
    EXPECT_NE(error.find("in use by another program"), std::string::npos) << error;

    // Without a write-back directory the files stay in the image, and on the drive.
    HandheldDisconnects();
    EXPECT_FALSE(image::io::Exists(Join(out, "IMAGE.DAT")));
    EXPECT_NE(ui.log.find("The drive stays in the disk image \"" + path + "\""), std::string::npos)
        << ui.log;
    EXPECT_GT(session->Drive().AllocatedBlocks(), 0);
    // The next session sees them, and with a write-back directory they are written back too.
    session->SetImageWriteBack(true);
    ConnectHandheld();
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_EQ(sim->Directory().size(), 1u);
    });
    HandheldDisconnects();
    EXPECT_EQ(ReadAll(Join(out, "IMAGE.DAT")), saved);
    EXPECT_EQ(FilesIn(path)["IMAGE.DAT"], saved);
}

TEST_F(ImageSessionTest, TheSizeCommandResizesTheImageAsItEmptiesTheDrive) {
    std::string path = root / "disk.img";
    MakeImage(path, 1);
    Create(states);
    std::string error;
    ASSERT_TRUE(session->OpenImage(path, &error)) << error;
    EXPECT_EQ(session->DriveMode(), 1);
    ConnectHandheld(1);
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("BIG", "DAT", Data(Payload(9000, 4)), 0x2A00, 0));
        ASSERT_TRUE(sim->Size(0x31));
        sim->SetMode(0);
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("SMALL", "DAT", Data("after"), 0x2A00, 0));
    });
    EXPECT_EQ(ReadAll(path).size(), 131200u);
    EXPECT_NE(ui.log.find("Disk image \"" + path + "\" emptied: the handheld asked for the 128 KB drive"),
              std::string::npos)
        << ui.log;
    auto files = FilesIn(path);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(files["SMALL.DAT"], "after");
    HandheldDisconnects();
}

TEST_F(ImageSessionTest, FormatAsksAboutTheImageAndAnImportPutsItAway) {
    // A 512 KB image while the setting says 128 KB.
    std::string path = root / "disk.img";
    MakeImage(path, dorix::kLargeMode);
    Create(states);
    std::string error;
    ASSERT_TRUE(session->OpenImage(path, &error)) << error;
    ConnectHandheld(dorix::kLargeMode);
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("KEPT", "DAT", Data("in the image"), 0x2A00, 0));
    });
    HandheldDisconnects();
    const int smallFree = dorix::kSmallGeometry.clusterCount * dorix::kSectorSize;

    // After message 107 the image is named; Cancel there leaves it and the drive as they were.
    ui.messageAnswers = {ids::kIdOk};
    session->OnFormat();
    EXPECT_EQ(ui.formatImageQuestions, std::vector<std::string>{path});
    EXPECT_EQ(FilesIn(path).size(), 1u);
    EXPECT_GT(session->Drive().AllocatedBlocks(), 0);
    EXPECT_EQ(ui.messages.back(), ids::kMsgConfirmFormat);  // no 108

    // Putting it away keeps its files and formats an empty drive of the setting's capacity.
    ui.log.clear();
    ui.messageAnswers = {ids::kIdOk};
    ui.formatImageAnswers = {FormatImageChoice::PutAway};
    session->OnFormat();
    EXPECT_EQ(session->ImagePath(), "");
    EXPECT_EQ(FilesIn(path)["KEPT.DAT"], "in the image");
    EXPECT_EQ(session->Drive().ClusterCount(), dorix::kSmallGeometry.clusterCount);
    EXPECT_EQ(ui.messages.back(), ids::kMsgFormatted);
    EXPECT_NE(ui.log.find("Disk image \"" + path + "\" closed"), std::string::npos) << ui.log;

    // Emptying it says so in the log.
    ASSERT_TRUE(session->OpenImage(path, &error)) << error;
    EXPECT_EQ(session->Drive().ClusterCount(), dorix::kLargeGeometry.clusterCount);
    ui.messageAnswers = {ids::kIdOk};
    ui.formatImageAnswers = {FormatImageChoice::EmptyImage};
    session->OnFormat();
    EXPECT_TRUE(FilesIn(path).empty());
    EXPECT_EQ(ReadAll(path).size(), 524416u);
    EXPECT_NE(ui.log.find("Disk image \"" + path + "\" emptied"), std::string::npos) << ui.log;

    // Files dropped go onto a drive of their own, of the setting's capacity, and pane 102 shows
    // its free space; the image keeps what it had.
    WriteAll(Join(in, "new.txt"), "dropped");
    session->OnDropFiles({Join(in, "new.txt")});
    EXPECT_EQ(session->ImagePath(), "");
    EXPECT_EQ(session->Drive().ClusterCount(), dorix::kSmallGeometry.clusterCount);
    std::string free;
    CTembrisSession::FormatThousands(smallFree - dorix::kSectorSize, free);
    EXPECT_EQ(ui.panes[ids::kPaneDirectory], free + " bytes free");
    CTembrisSession other(&ui, &profile);
    other.OnCreate();
    EXPECT_TRUE(other.OpenImage(path, &error)) << error;  // no longer locked
}

}  // namespace
