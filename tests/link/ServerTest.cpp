// The sector server over every kind of line a user has, with the handheld paced like a UART.
#include "common/Ids.h"
#include "support/HandheldSim.h"
#include "support/ServerHarness.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

std::vector<uint8_t> Pattern(int seed) {
    std::vector<uint8_t> v(128);
    for (int i = 0; i < 128; ++i)
        v[i] = static_cast<uint8_t>(seed * 31 + i);
    return v;
}

// The fastest the handheld's line runs: frames arrive in pieces all the same.
constexpr uint32_t kPaced = 38400;

class ServerTest : public ::testing::TestWithParam<TestLineKind> {
protected:
    void StartServer(int mode = 0) {
        line = std::make_unique<CTestLine>(GetParam());
        harness = std::make_unique<CServerHarness>(line->DeviceName(), mode);
        ASSERT_TRUE(harness->Start()) << harness->Port().OpenError();
        sim = line->Attach(harness->Where(), kPaced, ++seed);
        ASSERT_TRUE(sim->IsOpen());
    }
    std::vector<uint8_t> Stored(int sector) {
        std::shared_lock<std::shared_mutex> lock(harness->DriveLock());
        CVirtualDrive& d = harness->Drive();
        if (sector < d.FirstDataSector())
            return {d.SystemArea() + sector * 128, d.SystemArea() + sector * 128 + 128};
        const uint8_t* b = d.Block(sector - d.FirstDataSector() + 2);
        return b ? std::vector<uint8_t>(b, b + 128) : std::vector<uint8_t>();
    }
    bool Has(int id) {
        auto c = harness->Commands();
        return std::find(c.begin(), c.end(), id) != c.end();
    }
    std::unique_ptr<CTestLine> line;
    std::unique_ptr<CServerHarness> harness;
    std::unique_ptr<CHandheldSim> sim;
    uint32_t seed = 0;
};

TEST_P(ServerTest, WriteThenReadBackWithTheTrailingByte) {
    StartServer();
    // Before any write frame the trailing byte is the buffer's initial zero.
    auto first = sim->ReadSector(0);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0], 0xF0);
    EXPECT_EQ((*first)[128], 0);

    for (int sector : {0, 12, 44, 1023, 4059}) {
        auto ack = sim->WriteSector(sector, Pattern(sector), static_cast<uint8_t>(sector & 0x7F));
        ASSERT_TRUE(ack) << sector;
        EXPECT_EQ(*ack, 0x00);
        EXPECT_EQ(Stored(sector), Pattern(sector));
    }
    for (int sector : {0, 12, 44, 1023, 4059}) {
        auto reply = sim->ReadSector(sector);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->size(), 129u);
        EXPECT_TRUE(std::equal(reply->begin(), reply->begin() + 128, Pattern(sector).begin()));
        EXPECT_EQ((*reply)[128], 4059 & 0x7F);  // the extra byte of the last write frame
    }
    // A write to sector 0 leaves sector 1 alone.
    EXPECT_EQ(Stored(1), std::vector<uint8_t>(128, 0));
    EXPECT_TRUE(Has(ids::kActivityRead) || Has(ids::kActivityIdle));
    EXPECT_NE(harness->Log().find("Dorix server started.\r\n"), std::string::npos);
}

TEST_P(ServerTest, SectorsWithoutASlot) {
    StartServer(1);
    sim->SetMode(1);
    // 4095 is the last sector of the large drive; 4096 has no slot: acknowledged, not stored.
    ASSERT_EQ(sim->WriteSector(4095, Pattern(1)), std::optional<uint8_t>(0));
    EXPECT_EQ(Stored(4095), Pattern(1));
    int blocks = harness->Blocks();
    ASSERT_EQ(sim->WriteSector(4096, Pattern(2), 0x33), std::optional<uint8_t>(0));
    ASSERT_EQ(sim->WriteSector(65535, Pattern(3), 0x44), std::optional<uint8_t>(0));
    EXPECT_EQ(harness->Blocks(), blocks);
    // A read without a slot answers zeros and the trailing byte, and allocates nothing.
    auto reply = sim->ReadSector(40000);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(std::all_of(reply->begin(), reply->begin() + 128, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ((*reply)[128], 0x44);
    EXPECT_EQ(harness->Blocks(), blocks);
}

TEST_P(ServerTest, BadMarkerIsIgnoredAndUnknownBytesSkipped) {
    StartServer();
    ASSERT_EQ(sim->WriteSector(50, Pattern(5)), std::optional<uint8_t>(0));
    // Marker 0xFE: no answer, nothing stored.
    EXPECT_FALSE(sim->WriteSector(50, Pattern(6), 0x12, 0xFE, 300));
    EXPECT_EQ(Stored(50), Pattern(5));
    // Bytes that are no command get no answer; the next byte is a command again.
    ASSERT_TRUE(sim->Send({'r', 0x00, 'x', 0x7F}));
    EXPECT_TRUE(sim->Silent(200));
    auto reply = sim->ReadSector(50);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(std::equal(reply->begin(), reply->begin() + 128, Pattern(5).begin()));
    // The rejected frame's extra byte still became the trailing byte.
    EXPECT_EQ((*reply)[128], 0x12);
}

TEST_P(ServerTest, SizeCommandSwitchesAndEmpties) {
    struct Case { uint8_t sizeByte; int mode; int command; } cases[] = {
        {0x35, 1, ids::kLargeDrive}, {0x31, 0, ids::kSmallDrive},
        {0x31, 0, ids::kSmallDrive}, {0x00, 1, ids::kLargeDrive}};
    StartServer();
    for (const Case& c : cases) {
        ASSERT_EQ(sim->WriteSector(100, Pattern(7)), std::optional<uint8_t>(0));
        ASSERT_TRUE(sim->Size(c.sizeByte));
        // The size command has no answer; a read afterwards finds the emptied drive.
        auto reply = sim->ReadSector(100);
        ASSERT_TRUE(reply);
        EXPECT_EQ(std::count(reply->begin(), reply->begin() + 128, 0), 128);
        EXPECT_EQ(harness->LastMode(), c.mode);
        EXPECT_EQ(harness->Commands().back() == c.command || Has(c.command), true);
        EXPECT_EQ(harness->FirstDataSector(), c.mode ? 80 : 44);
    }
}

TEST_P(ServerTest, DisconnectCommandEndsTheSessionWithoutConfirmation) {
    StartServer();
    ASSERT_TRUE(sim->Disconnect());
    ASSERT_TRUE(harness->WaitServerEnd());
    EXPECT_EQ(harness->Disconnects(), 1);
    EXPECT_EQ(harness->Flags() & kSessionRunning, 0u);
    EXPECT_EQ(harness->Flags() & kSessionNoMemory, 0u);
    EXPECT_FALSE(harness->Port().IsOpen());
}

TEST_P(ServerTest, MemoryFailureLogsAndPostsDisconnect) {
    for (bool onWrite : {true, false}) {
        StartServer();
        harness->SetAllocator([] { return nullptr; });
        if (onWrite) {
            EXPECT_FALSE(sim->WriteSector(60, Pattern(1), 0, 0xFF, 300));  // no acknowledgement
        } else {
            ASSERT_TRUE(sim->Send({0x52, 60, 0}));
            EXPECT_FALSE(sim->Receive(1, 300));  // no reply at all
        }
        ASSERT_TRUE(harness->WaitServerEnd());
        EXPECT_NE(harness->Log().find("\r\nCan't get enough memory\r\n"), std::string::npos);
        EXPECT_EQ(harness->Flags(), kSessionNoMemory);
        // Posted, then carried out by the owner: the port closes.
        for (int i = 0; i < 200 && harness->Port().IsOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(Has(ids::kDisconnect));
        EXPECT_EQ(harness->Blocks(), 0);
        harness.reset();
        sim.reset();
        line.reset();
    }
}

TEST_P(ServerTest, UserCloseBetweenCommandsTouchesNothing) {
    StartServer();
    ASSERT_EQ(sim->WriteSector(70, Pattern(9)), std::optional<uint8_t>(0));
    harness->UserDisconnect();
    EXPECT_TRUE(harness->ServerEnded());
    EXPECT_EQ(harness->Blocks(), 1);
}

TEST_P(ServerTest, UserCloseInsideAWriteFrameStoresNothing) {
    StartServer();
    std::vector<uint8_t> partial{0x57, 80, 0};
    partial.insert(partial.end(), 60, 0xAB);  // the sector number and part of the data only
    ASSERT_TRUE(sim->Send(partial));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    harness->UserDisconnect();
    EXPECT_TRUE(harness->ServerEnded());
    EXPECT_EQ(harness->Blocks(), 0);
    EXPECT_FALSE(sim->Receive(1, 100));  // nothing was acknowledged
}

TEST_P(ServerTest, FrameAlreadyBufferedAfterTheFenceIsNotStored) {
    // The user's Disconnect fences the drive before it closes: a frame whose bytes are all in
    // the receive buffer is still read, but it no longer reaches the drive.
    StartServer();
    std::vector<uint8_t> frame{0x57, 90, 0};
    frame.insert(frame.end(), 128, 0xCD);
    frame.push_back(0);
    frame.push_back(0xFF);
    {
        std::unique_lock<std::shared_mutex> lock(harness->DriveLock());
        ASSERT_TRUE(sim->Send(frame));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The server has read the frame and waits for the lock; the session ends now.
        harness->FenceHeld();
        harness->Port().Close();
    }
    harness->UserDisconnect();
    EXPECT_EQ(Stored(90).size(), 0u);
}

TEST_P(ServerTest, ActivityLettersAreCoalescedUnderAFlood) {
    StartServer();
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(sim->ReadSector(i % 44));
    // However many commands came, no more than one letter ever waited.
    EXPECT_LE(harness->Bridge().Waiting(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Lines, ServerTest, TEMBRIS_ALL_TEST_LINES);

}  // namespace
