// Watching the session against the real server: the simulated handheld, paced like a UART on
// each kind of line and with both sizes of drive, reads and writes files, and the watch must
// name the file each sector belongs to and count its bytes as the handheld moves them.
#include "common/Ids.h"
#include "session/DriveWatch.h"
#include "session/TembrisSession.h"
#include "support/HandheldSim.h"
#include "support/ScriptedUi.h"
#include "support/TestEnv.h"
#include "support/TestFiles.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <tuple>

namespace {

using session::Area;
using session::CDriveWatch;
using session::DriveFile;
using session::FileState;
using testfiles::Join;

constexpr uint32_t kPaced = 38400;

std::vector<uint8_t> Bytes(size_t size, char fill) { return std::vector<uint8_t>(size, static_cast<uint8_t>(fill)); }

class DriveWatchTest : public ::testing::TestWithParam<std::tuple<TestLineKind, int>> {
protected:
    void SetUp() override {
        kind = std::get<0>(GetParam());
        mode = std::get<1>(GetParam());
        in = rootDir / "in";
        std::filesystem::create_directory(testfiles::SystemPath(in));
        testenv::Set("XDG_STATE_HOME", Join(rootDir.Path(), "state"));
        testfiles::WriteAll(Join(in, "first.txt"), std::string(300, 'f'));
        testfiles::WriteAll(Join(in, "gap.dat"), std::string(200, 'g'));
        testfiles::WriteAll(Join(in, "third.bin"), std::string(1000, 't'));
        line = std::make_unique<CTestLine>(kind);
        profile.WriteProfileString("Settings", "Device", line->DeviceName());
        profile.WriteProfileInt("Settings", "DORIX Mode", mode);
        profile.WriteProfileString("Settings", "Default Directory", rootDir.Path());
        profile.WriteProfileInt("Settings", "Force Directory", 1);
        session = std::make_unique<CTembrisSession>(&ui, &profile);
        ui.SetSession(session.get());
        session->OnCreate();
        session->SelectDirectory(in);
        watch = std::make_unique<CDriveWatch>(*session);
    }
    void TearDown() override {
        watch.reset();
        session.reset();
        sim.reset();
        line.reset();
        testenv::Unset("XDG_STATE_HOME");
    }
    void Connect() {
        session->OnConnect();
        ASSERT_TRUE(session->IsOnline()) << session->Port().OpenError();
        sim = line->Attach(session->Port().Where(), kPaced);
        ASSERT_TRUE(sim->IsOpen());
        sim->SetMode(mode);
        ASSERT_TRUE(ui.PumpUntil([&] { return ui.log.find("Dorix server started.") != std::string::npos; }));
    }
    const session::DriveView& Look() {
        watch->Update();
        return watch->View();
    }
    const DriveFile* File(const std::string& name) {
        for (const DriveFile& f : watch->View().files)
            if (f.name == name)
                return &f;
        return nullptr;
    }
    CHandheldSim::Entry Entry(const std::string& name) {
        for (const CHandheldSim::Entry& e : sim->Directory())
            if (e.name == name)
                return e;
        ADD_FAILURE() << name << " is not on the drive";
        return {};
    }
    // Reads the file's first `clusters` clusters, as a handheld that stops early does.
    void ReadClusters(const std::string& name, size_t clusters) {
        std::vector<int> chain = sim->Chain(Entry(name));
        for (size_t i = 0; i < clusters && i < chain.size(); ++i)
            ASSERT_TRUE(sim->ReadSector(sim->SectorOf(chain[i])));
    }
    // The watch's data transfer is `name`'s, by `write`, with `done` of `size` bytes.
    void ExpectFileTransfer(const std::string& name, bool write, uint32_t done, uint32_t size) {
        const session::Transfer& t = Look().transfer;
        EXPECT_EQ(t.dataArea, Area::File);
        EXPECT_EQ(t.name, name);
        EXPECT_EQ(t.dataWrite, write);
        EXPECT_EQ(t.done, done);
        EXPECT_EQ(t.size, size);
    }

    testfiles::TempDir rootDir{"tembris-watch"};
    std::string in;
    TestLineKind kind = TestLineKind::Pty;
    int mode = 0;
    CMemoryProfile profile;
    CScriptedUi ui;
    std::unique_ptr<CTembrisSession> session;
    std::unique_ptr<CTestLine> line;
    std::unique_ptr<CHandheldSim> sim;
    std::unique_ptr<CDriveWatch> watch;
};

TEST_P(DriveWatchTest, NamesTheFileOfEverySectorAndCountsItsBytes) {
    // Offline, after the import: the files as imported, with the host files they came from, and
    // the map of their clusters.
    const session::DriveView& offline = Look();
    const int firstData = mode == 1 ? 80 : 44;
    const int fatSectors = mode == 1 ? 48 : 12;
    EXPECT_EQ(offline.large, mode == 1);
    ASSERT_EQ(offline.files.size(), 3u);
    ASSERT_NE(File("FIRST.TXT"), nullptr);
    EXPECT_EQ(File("FIRST.TXT")->hostName, "first.txt");
    EXPECT_EQ(File("FIRST.TXT")->state, FileState::Imported);
    EXPECT_EQ(offline.cells[0], session::kCellFat);
    EXPECT_EQ(offline.cells[static_cast<size_t>(fatSectors)], session::kCellDirectory);
    EXPECT_EQ(offline.cells[static_cast<size_t>(firstData)], 0);  // FIRST.TXT's first cluster
    EXPECT_EQ(offline.cells.back(), session::kCellFree);
    EXPECT_EQ(offline.lit, -1);
    const uint32_t freeAtStart = offline.freeBytes;
    // 3 + 2 + 8 clusters: the import gives a file one cluster past its full 128-byte blocks.
    EXPECT_EQ(freeAtStart, static_cast<uint32_t>((mode == 1 ? 4016 : 980) - 13) * 128);

    Connect();
    if (::testing::Test::HasFatalFailure())
        return;
    EXPECT_EQ(Look().transfer.commands, 0u);
    EXPECT_EQ(session::ProgressLine(Look().transfer), "");

    // The FAT and the directory, read whole: the sector read last is the directory's.
    ASSERT_TRUE(sim->LoadSystemArea());
    EXPECT_EQ(Look().transfer.area, Area::Directory);
    EXPECT_EQ(Look().transfer.dataArea, Area::None);
    ASSERT_TRUE(sim->ReadSector(1));
    EXPECT_EQ(Look().transfer.area, Area::Fat);
    EXPECT_EQ(Look().lit, 1);
    EXPECT_EQ(session::ProgressLine(Look().transfer), "R FAT");

    // A file read, and one read twice: the second reading counts from nothing again.
    auto first = sim->ReadFile(Entry("FIRST.TXT"));
    ASSERT_TRUE(first);
    ExpectFileTransfer("FIRST.TXT", false, 300, 300);
    EXPECT_EQ(session::ProgressLine(Look().transfer).rfind("R FIRST.TXT  0.3/0.3 KB", 0), 0u)
        << session::ProgressLine(Look().transfer);
    ASSERT_TRUE(sim->ReadFile(Entry("THIRD.BIN")));
    ExpectFileTransfer("THIRD.BIN", false, 1000, 1000);
    ReadClusters("THIRD.BIN", 2);
    ExpectFileTransfer("THIRD.BIN", false, 256, 1000);
    // A FAT sector looked up in the middle does not end the transfer.
    ASSERT_TRUE(sim->ReadSector(0));
    EXPECT_EQ(Look().transfer.area, Area::Fat);
    EXPECT_TRUE(Look().transfer.dataIsCurrent);
    EXPECT_EQ(session::ProgressLine(Look().transfer).rfind("R THIRD.BIN  0.2/1.0 KB", 0), 0u);
    ReadClusters("THIRD.BIN", 8);
    ExpectFileTransfer("THIRD.BIN", false, 1000, 1000);

    // A file the handheld deletes: its entry and its FAT entries are written, it is marked
    // deleted, and its clusters are free.
    const std::vector<int> gapChain = sim->Chain(Entry("GAP.DAT"));
    ASSERT_TRUE(sim->DeleteFile("GAP", "DAT"));
    const session::DriveView& afterDelete = Look();
    EXPECT_EQ(afterDelete.transfer.area, Area::Directory);
    EXPECT_TRUE(afterDelete.transfer.write);
    ASSERT_NE(File("GAP.DAT"), nullptr);
    EXPECT_EQ(File("GAP.DAT")->state, FileState::Deleted);
    EXPECT_EQ(File("GAP.DAT")->offset, -1);
    EXPECT_EQ(File("GAP.DAT")->hostName, "gap.dat");
    EXPECT_EQ(afterDelete.freeBytes, freeAtStart + 2 * 128);
    for (int k : gapChain)
        EXPECT_EQ(afterDelete.cells[static_cast<size_t>(sim->SectorOf(k))], session::kCellFree);

    // A file written cluster by cluster before its entry: new data until the entry lands, then
    // the file, whole.
    const std::vector<uint8_t> fresh = Bytes(5 * 128 + 50, 'n');
    ASSERT_TRUE(sim->WriteFileInSteps("NEWFILE", "DAT", fresh, 0x5B91, 0x6000, [&](size_t i) {
        const session::DriveView& v = Look();
        EXPECT_EQ(v.transfer.dataArea, Area::NewData) << i;
        EXPECT_EQ(v.transfer.done, (i + 1) * 128) << i;
        EXPECT_EQ(v.transfer.file, -1);
        EXPECT_EQ(v.cells[static_cast<size_t>(v.lit)], session::kCellNewData);
        EXPECT_EQ(session::ProgressLine(v.transfer).rfind("W new data  ", 0), 0u) << session::ProgressLine(v.transfer);
        EXPECT_EQ(File("NEWFILE.DAT"), nullptr);
    }));
    ExpectFileTransfer("NEWFILE.DAT", true, static_cast<uint32_t>(fresh.size()), static_cast<uint32_t>(fresh.size()));
    ASSERT_NE(File("NEWFILE.DAT"), nullptr);
    EXPECT_EQ(File("NEWFILE.DAT")->state, FileState::New);
    EXPECT_EQ(File("NEWFILE.DAT")->hostName, "");
    // Its first two clusters filled the deleted file's gap: the chain is fragmented.
    const std::vector<int> chain = sim->Chain(Entry("NEWFILE.DAT"));
    ASSERT_EQ(chain.size(), 6u);
    EXPECT_EQ(std::vector<int>(chain.begin(), chain.begin() + 2), gapChain);
    EXPECT_NE(chain[2], chain[1] + 1);
    EXPECT_EQ(File("NEWFILE.DAT")->chain, chain);
    // Read back across the gap, the fragmented file is counted whole.
    ASSERT_TRUE(sim->ReadFile(Entry("NEWFILE.DAT")));
    ExpectFileTransfer("NEWFILE.DAT", false, static_cast<uint32_t>(fresh.size()), static_cast<uint32_t>(fresh.size()));

    // Imported files rewritten: with other bytes changed, with the same bytes the same.
    ASSERT_TRUE(sim->WriteFileInSteps("FIRST", "TXT", Bytes(310, 'F'), 0x5B91, 0x6000, nullptr));
    ASSERT_TRUE(sim->WriteFileInSteps("THIRD", "BIN", Bytes(1000, 't'), 0x5B91, 0x6000, nullptr));
    Look();
    EXPECT_EQ(File("FIRST.TXT")->state, FileState::Changed);
    EXPECT_EQ(File("FIRST.TXT")->hostName, "first.txt");
    EXPECT_EQ(File("THIRD.BIN")->state, FileState::Same);
    ExpectFileTransfer("THIRD.BIN", true, 1000, 1000);

    // The summary counts what the server answered.
    const uint32_t commands = Look().transfer.commands;
    ASSERT_TRUE(sim->Disconnect());
    ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    const std::string log = ui.log;
    const size_t at = log.find("Session: ");
    ASSERT_NE(at, std::string::npos) << log;
    unsigned reads = 0, writes = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "Session: %u reads, %u writes", &reads, &writes), 2);
    EXPECT_EQ(reads + writes, commands);
    EXPECT_LT(at, log.find("Dorix server halted."));
}

TEST_P(DriveWatchTest, TheRateAndTheTimeLeftFollowTheTransfer) {
    Connect();
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(sim->LoadSystemArea());
    const auto t0 = std::chrono::steady_clock::now();
    ReadClusters("THIRD.BIN", 2);
    watch->Update(t0);
    EXPECT_EQ(watch->View().transfer.rate, 0);  // not known from one look
    EXPECT_EQ(watch->View().transfer.secondsLeft, -1);
    ReadClusters("THIRD.BIN", 4);
    watch->Update(t0 + std::chrono::seconds(1));
    const session::Transfer& t = watch->View().transfer;
    EXPECT_EQ(t.done, 512u);
    EXPECT_DOUBLE_EQ(t.rate, 256);
    EXPECT_EQ(t.secondsLeft, 2);  // 488 bytes at 256 a second
    EXPECT_EQ(session::ProgressLine(t), "R THIRD.BIN  0.5/1.0 KB  256 B/s  0:02");
    // Nothing moves: the rate stays as it was measured.
    watch->Update(t0 + std::chrono::seconds(3));
    EXPECT_DOUBLE_EQ(watch->View().transfer.rate, 256);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DriveWatchTest,
    ::testing::Combine(::testing::Values(TestLineKind::Pty, TestLineKind::Device, TestLineKind::Tcp),
                       ::testing::Values(0, 1)),
    [](const ::testing::TestParamInfo<std::tuple<TestLineKind, int>>& param) {
        return TestLineName(std::get<0>(param.param)) + (std::get<1>(param.param) == 1 ? "Large" : "Small");
    });

TEST(SessionTexts, SizesDurationsAndTheSummaryReadAsTheyShould) {
    EXPECT_EQ(session::SizeText(0), "0.0 KB");
    EXPECT_EQ(session::SizeText(30720), "30.0 KB");
    EXPECT_EQ(session::SizeText(1536 * 1024), "1.5 MB");
    EXPECT_EQ(session::DurationText(38), "0:38");
    EXPECT_EQ(session::DurationText(138), "2:18");
    EXPECT_EQ(session::DurationText(3723), "1:02:03");
    CServerActivity::Counts counts;
    counts.reads = 412;
    counts.writes = 57;
    counts.bytesOut = 412 * 129 + 57;
    counts.bytesIn = 412 * 3 + 57 * 133;
    EXPECT_EQ(session::SessionSummary(counts, 138, 4800),
              "Session: 412 reads, 57 writes, 60.6 KB in 2:18 (52.0 KB to the handheld, 8.6 KB from it), "
              "449 B/s (94 % of 4800 bit/s)");
    // A session that never ran a second claims no rate.
    EXPECT_EQ(session::SessionSummary(CServerActivity::Counts(), 0, 9600),
              "Session: 0 reads, 0 writes, 0.0 KB in 0:00 (0.0 KB to the handheld, 0.0 KB from it), "
              "0 B/s (0 % of 9600 bit/s)");
}

}  // namespace
