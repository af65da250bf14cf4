// The port's receive buffer and its wake-up, the same on every system's lines: bytes in
// arrival order across refills, buffered bytes delivered after Close, Close waking a wait.
#include "link/comm.h"
#include "platform/ByteChannel.h"
#include "support/HandheldSim.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(LinkPort, FifoOrderAcrossRefills) {
    // Over TCP the driver can hold all 5000 bytes at once: the first refill takes 4096, the
    // next the remaining 904, and the bytes come out in arrival order.
    CComPort port;
    port.SetDeviceName("tcp:127.0.0.1:0");
    ASSERT_TRUE(port.Open(1, 4800, 8, 0, 0, 0)) << port.OpenError();
    std::thread waiter([&] { port.WaitForEvent(); });  // accepts the client, returns on data
    auto client = ConnectTcpLine(port.Where());
    ASSERT_TRUE(client->IsOpen());
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    ASSERT_TRUE(client->Write(data.data(), data.size()));
    waiter.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ASSERT_EQ(port.FillReceiveBuffer(), 1);
    size_t i = 0;
    for (; i < 4096; ++i)
        ASSERT_EQ(port.ReadByte(), data[i]) << i;
    // The buffer is empty now: the next refill brings exactly the remaining 904 bytes.
    ASSERT_EQ(port.FillReceiveBuffer(), 1);
    for (; i < 5000; ++i)
        ASSERT_EQ(port.ReadByte(), data[i]) << i;
    // Nothing more is buffered: a wait would block, so the buffer held exactly 904.
    std::atomic<int> more{99};
    std::thread extra([&] { more = port.ReadByte(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(more.load(), 99);
    port.Close();
    extra.join();
    EXPECT_EQ(more.load(), -1);
}

TEST(LinkPort, BufferedBytesOutliveCloseThenFail) {
    CComPort port;
    port.SetDeviceName(PrivateEmulatorLine());
    ASSERT_TRUE(port.Open(1, 9600, 8, 0, 0, 0));
    CHandheldSim peer(port.Where());
    ASSERT_TRUE(peer.Send({1, 2, 3}));
    ASSERT_EQ(port.ReadByte(), 1);
    port.Close();
    EXPECT_EQ(port.ReadByte(), 2);
    EXPECT_EQ(port.ReadByte(), 3);
    EXPECT_EQ(port.ReadByte(), -1);
    EXPECT_EQ(port.WriteByte(0x41), 0);  // a closed port is not touched
}

TEST(LinkPort, CloseFromAnotherThreadWakesAWait) {
    for (bool inRead : {false, true}) {
        CComPort port;
        port.SetDeviceName(PrivateEmulatorLine());
        ASSERT_TRUE(port.Open(1, 4800, 8, 0, 0, 0));
        std::atomic<int> result{99};
        std::thread server([&] { result = inRead ? port.ReadByte() : port.WaitForEvent(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(result.load(), 99);  // still blocked
        auto t0 = std::chrono::steady_clock::now();
        port.Close();
        server.join();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_EQ(result.load(), inRead ? -1 : 0);
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST(LinkPort, TwoClosesAtOnceReleaseTheLineOnce) {
    // The user's Disconnect and the end of the program may close the port together, while the
    // server still waits in it: each Close returns, the line is released once, the wait ends.
    for (int round = 0; round < 20; ++round) {
        CComPort port;
        port.SetDeviceName(PrivateEmulatorLine());
        ASSERT_TRUE(port.Open(1, 4800, 8, 0, 0, 0));
        std::atomic<int> waited{99};
        std::thread server([&] { waited = port.ReadByte(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::atomic<bool> go{false};
        auto closer = [&] {
            while (!go.load()) {
            }
            port.Close();
        };
        std::thread first(closer), second(closer);
        go = true;
        first.join();
        second.join();
        server.join();
        EXPECT_EQ(waited.load(), -1);
        EXPECT_FALSE(port.IsOpen());
    }
}

}  // namespace
