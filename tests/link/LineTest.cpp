// What the server does with the line itself: replies in one write, a line lost and back, bytes
// that are no commands, the protocol trace. On a line in memory where the exact calls matter,
// and on every real kind of line where the system's behaviour does.
#include "common/Ids.h"
#include "link/Trace.h"
#include "platform/MemoryChannel.h"
#include "support/HandheldSim.h"
#include "support/ServerHarness.h"
#include "support/TestFiles.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> Pattern(int seed) {
    std::vector<uint8_t> v(128);
    for (int i = 0; i < 128; ++i)
        v[i] = static_cast<uint8_t>(seed * 13 + i);
    return v;
}

std::vector<uint8_t> WriteFrame(int sector, const std::vector<uint8_t>& data, uint8_t extra = 0,
                                uint8_t marker = 0xFF) {
    std::vector<uint8_t> frame(3 + data.size());
    frame[0] = 0x57;
    frame[1] = static_cast<uint8_t>(sector & 0xFF);
    frame[2] = static_cast<uint8_t>(sector >> 8);
    std::copy(data.begin(), data.end(), frame.begin() + 3);
    frame.push_back(extra);
    frame.push_back(marker);
    return frame;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Waits until `done` holds; false after five seconds.
template <typename F>
bool Eventually(F done) {
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

class MemoryLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto channel = std::make_unique<CMemoryChannel>();
        line = channel.get();
        harness.SetTrace(&trace);
        ASSERT_TRUE(harness.Start(std::move(channel)));
    }
    // Sends bytes and waits for `replyBytes` bytes of answer.
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& bytes, size_t replyBytes) {
        line->PeerSend(bytes);
        EXPECT_TRUE(line->PeerWaitOutput(replyBytes, 5s));
        return line->PeerTake();
    }
    // Waits until the server has taken every byte sent and is back waiting for a command.
    void Settle() {
        auto reply = Exchange(WriteFrame(0xFFFF, Pattern(0)), 1);  // no slot: acknowledged only
        EXPECT_EQ(reply, std::vector<uint8_t>{0x00});
    }
    std::vector<uint8_t> Stored(int sector) {
        std::shared_lock<std::shared_mutex> lock(harness.DriveLock());
        const uint8_t* b = harness.Drive().Block(sector - harness.Drive().FirstDataSector() + 2);
        return b ? std::vector<uint8_t>(b, b + 128) : std::vector<uint8_t>();
    }

    CTraceWriter trace;
    CServerHarness harness{"memory"};
    CMemoryChannel* line = nullptr;
};

TEST_F(MemoryLineTest, EveryReplyIsOneWrite) {
    auto ack = Exchange(WriteFrame(50, Pattern(1), 0x42), 1);
    EXPECT_EQ(ack, std::vector<uint8_t>{0x00});
    EXPECT_EQ(line->Writes(), 1u);
    auto reply = Exchange({0x52, 50, 0}, 129);
    ASSERT_EQ(reply.size(), 129u);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 128), Pattern(1));
    EXPECT_EQ(reply[128], 0x42);
    EXPECT_EQ(line->Writes(), 2u);
    // A read without a slot is answered whole as well.
    EXPECT_EQ(Exchange({0x52, 0xFF, 0xFF}, 129).size(), 129u);
    EXPECT_EQ(line->Writes(), 3u);
}

TEST_F(MemoryLineTest, BytesThatAreNoCommandsAreReportedOnce) {
    // A handheld at another speed: its bytes arrive garbled, again and again.
    for (int round = 0; round < 5; ++round) {
        line->PeerSend({0x7F, 0x00, 0xE3, 0x13});
        Settle();
    }
    std::string log = harness.Log();
    EXPECT_EQ(Count(log, "Bytes that are not commands are arriving"), 1u) << log;
    EXPECT_NE(log.find("the speed in use, 4800 bit/s, is probably not the handheld's"), std::string::npos);
    // Within a minute, not even a new speed brings a second line.
    ASSERT_EQ(harness.Port().SetParameters(9600, 255, 255, 255, 255), 1);
    line->PeerSend({0x7F, 0x00, 0xE3, 0x13});
    Settle();
    EXPECT_EQ(Count(harness.Log(), "Bytes that are not commands"), 1u);
    // One stray byte between commands is noise, not a wrong speed.
    CServerHarness quiet("memory");
    auto channel = std::make_unique<CMemoryChannel>();
    CMemoryChannel* other = channel.get();
    ASSERT_TRUE(quiet.Start(std::move(channel)));
    for (int round = 0; round < 3; ++round) {
        other->PeerSend({0x00});
        other->PeerSend({0x52, 1, 0});
        ASSERT_TRUE(other->PeerWaitOutput(129, 5s));
        other->PeerTake();
    }
    EXPECT_EQ(Count(quiet.Log(), "not commands"), 0u);
}

TEST_F(MemoryLineTest, AFrameCutByAHangUpIsDroppedAndServingResumes) {
    ASSERT_EQ(Exchange(WriteFrame(60, Pattern(2)), 1), std::vector<uint8_t>{0x00});
    auto partial = WriteFrame(61, Pattern(3));
    partial.resize(70);
    line->PeerSend(partial);
    line->PeerHangup(false, "hang-up");
    ASSERT_TRUE(Eventually([&] { return harness.Log().find("dropped") != std::string::npos; }));
    std::string log = harness.Log();
    EXPECT_NE(log.find("Line lost: memory (hang-up); serving resumes when it is back."), std::string::npos) << log;
    EXPECT_NE(log.find("(W 003D, 70 of 133 bytes) was dropped; nothing of it was stored."), std::string::npos) << log;
    EXPECT_TRUE(Stored(61).empty());
    EXPECT_TRUE(harness.Port().IsOpen());
    // While it is away the server sleeps: nothing wakes it.
    uint64_t wakeups = line->Wakeups();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(line->Wakeups(), wakeups);
    // The handheld is back and sends the frame again, whole.
    line->PeerReturn();
    ASSERT_TRUE(Eventually([&] { return harness.Log().find("Line back: memory") != std::string::npos; }));
    ASSERT_EQ(Exchange(WriteFrame(61, Pattern(3)), 1), std::vector<uint8_t>{0x00});
    EXPECT_EQ(Stored(61), Pattern(3));
    EXPECT_EQ(Stored(60), Pattern(2));
    EXPECT_EQ(Count(harness.Log(), "Line lost"), 1u);
    EXPECT_EQ(Count(harness.Log(), "Line back: " + harness.Where()), 1u) << harness.Log();
    // The user's Disconnect still ends it.
    harness.UserDisconnect();
    EXPECT_TRUE(harness.ServerEnded());
}

TEST_F(MemoryLineTest, BytesAfterTheDisconnectCommandAreLeftAndSaidSo) {
    std::vector<uint8_t> stream{0x44};
    auto after = WriteFrame(70, Pattern(4));
    stream.insert(stream.end(), after.begin(), after.end());
    line->PeerSend(stream);
    ASSERT_TRUE(harness.WaitServerEnd());
    EXPECT_NE(harness.Log().find("133 bytes after the disconnect command were ignored."), std::string::npos);
    EXPECT_TRUE(Stored(70).empty());
    EXPECT_TRUE(line->PeerTake().empty());
}

TEST_F(MemoryLineTest, TheTraceShowsEveryFrameDecoded) {
    testfiles::TempDir dir("tembris-trace");
    std::string path = dir / "trace.txt";
    std::string error;
    // The harness's server has started already; a trace opened now is used from the next frame.
    ASSERT_EQ(trace.Open(path, "line memory, 4800 bit/s, 128 KB drive", &error), TraceOpen::Opened) << error;
    Exchange({0x52, 0x12, 0x00}, 129);
    Exchange(WriteFrame(0x2C, Pattern(5), 0x01), 1);
    line->PeerSend(WriteFrame(0x2D, Pattern(6), 0x01, 0xFE));  // refused: no answer
    line->PeerSend({0x7F});
    line->PeerSend({0x53, 0x31});
    Settle();
    line->PeerSend({0x57, 0x2E, 0x00, 1, 2});
    line->PeerHangup(false, "hang-up");
    ASSERT_TRUE(Eventually([&] { return harness.Log().find("dropped") != std::string::npos; }));
    line->PeerReturn();
    line->PeerSend({0x44});
    ASSERT_TRUE(harness.WaitServerEnd());
    trace.Close();

    std::string text = testfiles::ReadAll(path);
    std::vector<TraceRecord> records;
    std::string heading;
    ASSERT_TRUE(ReadTrace(path, &records, &heading, &error)) << error;
    EXPECT_EQ(heading, "line memory, 4800 bit/s, 128 KB drive");
    std::vector<std::string> meanings;
    for (const TraceRecord& r : records)
        meanings.push_back(std::string(1, r.direction) + " " + r.meaning);
    std::vector<std::string> expected{
        "> R 0012",           "< 129 bytes", "> W 002C marker FF", "< ack",
        "> W 002D marker FE", "> ?? 7F",     "> S 31",             "> W FFFF marker FF",
        "< ack",              "> W 002E cut after 5 of 133 bytes", "> D"};
    EXPECT_EQ(meanings, expected) << text;
    EXPECT_EQ(records[0].bytes, (std::vector<uint8_t>{0x52, 0x12, 0x00}));
    EXPECT_EQ(records[2].bytes.size(), 133u);
    EXPECT_TRUE(records[9].cut);
    EXPECT_NE(text.find(" > R 0012 | 52 12 00\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" < ack | 00\n"), std::string::npos);
    EXPECT_NE(text.find(" ! line lost: hang-up\n"), std::string::npos);
    EXPECT_NE(text.find(" ! line back\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Real lines: the handheld goes away and comes back.

class LineComesBackTest : public ::testing::TestWithParam<TestLineKind> {};

// How often the log says that the line is there after it came back once: a TCP client's
// connection is told each time, the first one's too.
size_t Backs(TestLineKind kind) { return kind == TestLineKind::Tcp ? 2u : 1u; }

// Skips the serial device where no test can unplug one.
#define TEMBRIS_SKIP_UNLESS_UNPLUGGABLE(kind)                                                     \
    if ((kind) == TestLineKind::Device && !kDevicesCanBeUnplugged)                                \
    GTEST_SKIP() << "the COM port pair is joined outside the test: it cannot be unplugged"

TEST_P(LineComesBackTest, TheDriveIsServedAgainUnchanged) {
    TestLineKind kind = GetParam();
    TEMBRIS_SKIP_UNLESS_UNPLUGGABLE(kind);
    CUnpluggableDevice device;
    std::unique_ptr<CTestLine> line;
    std::unique_ptr<CHandheldSim> sim;
    std::string name;
    if (kind == TestLineKind::Device) {
        sim = device.PlugIn(9600, 1);
        name = device.Path();
    } else {
        line = std::make_unique<CTestLine>(kind);
        name = line->DeviceName();
    }
    CServerHarness harness(name);
    ASSERT_TRUE(harness.Start()) << harness.Port().OpenError();
    if (kind != TestLineKind::Device)
        sim = line->Attach(harness.Where(), 9600, 1);
    ASSERT_EQ(sim->WriteSector(100, Pattern(7)), std::optional<uint8_t>(0));
    // The handheld goes away in the middle of a frame.
    auto partial = WriteFrame(101, Pattern(8));
    partial.resize(40);
    ASSERT_TRUE(sim->Send(partial));
    std::this_thread::sleep_for(50ms);
    if (kind == TestLineKind::Device)
        device.Unplug(sim.get());
    else
        sim->Hangup();
    {
        ASSERT_TRUE(Eventually([&] { return harness.Log().find("dropped") != std::string::npos; }))
            << harness.Log();
        std::string log = harness.Log();
        EXPECT_NE(log.find(LineGoneText(kind, harness.Where())), std::string::npos) << log;
        EXPECT_NE(log.find("(W 0065, 40 of 133 bytes) was dropped"), std::string::npos) << log;
        // Away for a while: the server looks for the device now and then, it does not spin.
        uint64_t wakeups = harness.Port().Channel()->Wakeups();
        std::this_thread::sleep_for(700ms);
        EXPECT_LE(harness.Port().Channel()->Wakeups() - wakeups, 4u);
    }
    EXPECT_TRUE(harness.Port().IsOpen());
    EXPECT_FALSE(harness.ServerEnded());
    // Back: the same device path, the same pseudo-terminal, the next TCP client.
    if (kind == TestLineKind::Device)
        sim = device.PlugIn(9600, 2);
    else
        sim = ReattachHandheld(kind, harness.Where());
    sim->SetPacing(9600, 2);
    // A device is back once it has been opened again, a TCP client once accepted; a
    // pseudo-terminal once the new peer has spoken.
    if (kind != TestLineKind::Pty) {
        ASSERT_TRUE(Eventually([&] { return Count(harness.Log(), LineBackText(kind, harness.Where())) == Backs(kind); }))
            << harness.Log();
    }
    auto reply = sim->ReadSector(100);
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::vector<uint8_t>(reply->begin(), reply->begin() + 128), Pattern(7));
    ASSERT_EQ(sim->WriteSector(101, Pattern(9)), std::optional<uint8_t>(0));
    reply = sim->ReadSector(101);
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::vector<uint8_t>(reply->begin(), reply->begin() + 128), Pattern(9));
    EXPECT_EQ(Count(harness.Log(), LineGoneText(kind, harness.Where())), 1u) << harness.Log();
    EXPECT_EQ(Count(harness.Log(), LineBackText(kind, harness.Where())), Backs(kind)) << harness.Log();
    // A TCP client is no line: it is not said to be lost.
    EXPECT_EQ(Count(harness.Log(), "Line lost"), kind == TestLineKind::Tcp ? 0u : 1u);
    EXPECT_EQ(harness.Blocks(), 2);
    harness.UserDisconnect();
    EXPECT_TRUE(harness.ServerEnded());
}

TEST_P(LineComesBackTest, TheUsersDisconnectEndsAWaitForTheLine) {
    TestLineKind kind = GetParam();
    TEMBRIS_SKIP_UNLESS_UNPLUGGABLE(kind);
    CUnpluggableDevice device;
    CTestLine line(kind);
    std::unique_ptr<CHandheldSim> sim;
    std::string name = line.DeviceName();
    if (kind == TestLineKind::Device) {
        sim = device.PlugIn(9600, 3);
        name = device.Path();
    }
    CServerHarness harness(name);
    ASSERT_TRUE(harness.Start()) << harness.Port().OpenError();
    if (kind != TestLineKind::Device)
        sim = line.Attach(harness.Where(), 0);
    ASSERT_EQ(sim->WriteSector(100, Pattern(7)), std::optional<uint8_t>(0));
    if (kind == TestLineKind::Device)
        device.Unplug(sim.get());
    else
        sim->Hangup();
    ASSERT_TRUE(Eventually([&] { return Count(harness.Log(), LineGoneText(kind, harness.Where())) == 1; }));
    auto t0 = std::chrono::steady_clock::now();
    harness.UserDisconnect();
    EXPECT_TRUE(harness.ServerEnded());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_EQ(harness.Blocks(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineComesBackTest, TEMBRIS_ALL_TEST_LINES);

}  // namespace
