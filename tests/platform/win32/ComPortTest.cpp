// The COM port channel with a handheld on the other end of a null-modem pair (under Wine two
// pseudo-terminals joined on the Linux side, see support/win32/TestLine.cpp): bytes in order
// whatever pieces they come in, a wait that ends as soon as a byte is there, a reply in one
// write, Close from another thread waking a wait. And the named pipe chosen by its name, with
// its client end.
#include "platform/ByteChannel.h"
#include "platform/win32/Win32Channels.h"
#include "support/HandheldSim.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads from the channel as the server does until `size` bytes have come or the line fails.
std::vector<uint8_t> ReadAll(CByteChannel& channel, size_t size) {
    std::vector<uint8_t> got;
    uint8_t buffer[300];
    while (got.size() < size) {
        int n = channel.ReadQueued(buffer, sizeof buffer);
        if (n < 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
        if (n == 0 && !channel.WaitForInput())
            break;
    }
    return got;
}

class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        m_channel = OpenByteChannel(m_line.DeviceName(), &error);
        ASSERT_TRUE(m_channel) << error << " (are COM1 and COM2 joined? see cmake/wine-run)";
        ASSERT_TRUE(m_channel->Configure(LineSettings{38400, 8, 0, 0, 0}));
        m_sim = m_line.Attach(m_channel->Describe());
        ASSERT_TRUE(m_sim->IsOpen());
    }

    CTestLine m_line{TestLineKind::Device};
    std::unique_ptr<CByteChannel> m_channel;
    std::unique_ptr<CHandheldSim> m_sim;
};

TEST_F(ComPortTest, BytesArriveInOrderInPiecesAndAReplyLeavesWhole) {
    EXPECT_EQ(m_channel->Kind(), LineKind::Device);
    EXPECT_EQ(m_channel->Describe(), "\\\\.\\COM1");
    std::vector<uint8_t> sent(2000);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 7 + i / 256);
    m_sim->SetPacing(115200, 3);  // pieces of 1 to 14 bytes, as a UART hands them on
    std::thread peer([&] { m_sim->Send(sent); });
    EXPECT_EQ(ReadAll(*m_channel, sent.size()), sent);
    peer.join();

    std::vector<uint8_t> reply(129);
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<uint8_t>(0xFF - i);
    ASSERT_TRUE(m_channel->Write(reply.data(), reply.size()));
    EXPECT_EQ(m_sim->Receive(reply.size()), reply);
    EXPECT_FALSE(m_channel->IsLost());
}

TEST_F(ComPortTest, AWaitEndsAsSoonAsAByteIsThere) {
    // The server waits for each command: a byte must end the wait at once, not at the end of
    // some time limit of the port. Measured over several bytes, a late one shows.
    for (int i = 0; i < 5; ++i) {
        std::promise<Clock::time_point> sentAt;
        std::thread peer([&] {
            std::this_thread::sleep_for(150ms);
            sentAt.set_value(Clock::now());
            m_sim->Send({static_cast<uint8_t>(0x52 + i)});
        });
        ASSERT_TRUE(m_channel->WaitForInput());
        const auto woke = Clock::now();
        peer.join();
        EXPECT_LT(woke - sentAt.get_future().get(), 100ms) << i;
        uint8_t byte = 0;
        ASSERT_EQ(m_channel->ReadQueued(&byte, 1), 1);
        EXPECT_EQ(byte, 0x52 + i);
    }
}

TEST_F(ComPortTest, CloseFromAnotherThreadWakesTheWait) {
    auto wait = std::async(std::launch::async, [&] { return m_channel->WaitForInput(); });
    // Nothing comes: the wait goes on through the port's own time limits.
    EXPECT_EQ(wait.wait_for(1500ms), std::future_status::timeout) << m_channel->IsLost() << " " << m_channel->LossReason();
    const auto start = Clock::now();
    m_channel->Close();
    ASSERT_EQ(wait.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(wait.get());
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(m_channel->WriteByte(1));
}

// A pipe of another name than the default is chosen by its name, as a device is; the client end
// of it reads and writes like the emulator's.
TEST(NamedPipeByName, ServesAndIsReachedByItsClientEnd) {
    const std::string name = PrivateEmulatorLine();
    EXPECT_EQ(name.rfind("\\\\.\\pipe\\tembrisw32-", 0), 0u);
    EXPECT_NE(PrivateEmulatorLine(), name);
    EXPECT_EQ(LineKindOf(name), LineKind::Pty);
    EXPECT_EQ(LineKindOf("\\\\.\\PIPE\\other"), LineKind::Pty);
    EXPECT_EQ(LineKindOf("COM3"), LineKind::Device);
    std::string error;
    auto server = OpenByteChannel(name, &error);
    ASSERT_TRUE(server) << error;
    EXPECT_EQ(server->Describe(), name);
    auto client = OpenPeerChannel(name, &error);
    ASSERT_TRUE(client) << error;
    ASSERT_TRUE(client->Write(reinterpret_cast<const uint8_t*>("R12"), 3));
    EXPECT_EQ(ReadAll(*server, 3), (std::vector<uint8_t>{'R', '1', '2'}));
    ASSERT_TRUE(server->WriteByte(0x00));
    EXPECT_EQ(ReadAll(*client, 1), std::vector<uint8_t>{0x00});
    // The server goes: the client's line is lost, and says so.
    server->Close();
    uint8_t byte;
    while (client->ReadQueued(&byte, 1) == 0 && client->WaitForInput()) {
    }
    EXPECT_TRUE(client->IsLost());
    EXPECT_FALSE(OpenPeerChannel("COM1", &error));
}

}  // namespace
