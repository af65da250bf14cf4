#include "link/comm.h"
#include "platform/Channels.h"
#include "support/HandheldSim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

int ConnectTcp(const std::string& where) {
    size_t colon = where.rfind(':');
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(where.substr(colon + 1))));
    inet_pton(AF_INET, where.substr(0, colon).c_str(), &addr.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(LinkPort, FifoOrderAcrossRefills) {
    // Over TCP the driver can hold all 5000 bytes at once: the first refill takes 4096, the
    // next the remaining 904, and the bytes come out in arrival order.
    CComPort port;
    port.SetDeviceName("tcp:127.0.0.1:0");
    ASSERT_TRUE(port.Open(1, 4800, 8, 0, 0, 0)) << port.OpenError();
    std::thread waiter([&] { port.WaitForEvent(); });  // accepts the client, returns on data
    int client = ConnectTcp(port.Where());
    ASSERT_GE(client, 0);
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    ASSERT_EQ(write(client, data.data(), data.size()), 5000);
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
    close(client);
}

TEST(LinkPort, BufferedBytesOutliveCloseThenFail) {
    CComPort port;
    port.SetDeviceName("pty");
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
        port.SetDeviceName("pty");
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

TEST(LinkPort, FailedOpenLeavesNothingAndASecondOpenWorks) {
    CComPort port;
    port.SetDeviceName("/nonexistent/ttyUSB9");
    EXPECT_EQ(port.Open(1, 4800, 8, 0, 0, 0), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_NE(port.OpenError().find("/nonexistent/ttyUSB9"), std::string::npos);
    EXPECT_NE(port.OpenError().find("No such file"), std::string::npos);
    EXPECT_EQ(port.ReadByte(), -1);
    // An unsupported speed: the line refuses it and the port stays closed.
    port.SetDeviceName("pty");
    EXPECT_EQ(port.Open(1, 12345, 8, 0, 0, 0), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Open(1, 4800, 8, 0, 0, 0), 1);
    EXPECT_TRUE(port.IsOpen());
    // Open on an open port fails and keeps the line.
    std::string where = port.Where();
    EXPECT_EQ(port.Open(2, 9600, 8, 0, 0, 0), 0);
    EXPECT_EQ(port.Where(), where);
}

TEST(LinkPort, SerialDeviceRefusesASecondUser) {
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::string error;
    auto first = OpenSerialDevice(name, &error);
    ASSERT_TRUE(first) << error;
    auto second = OpenSerialDevice(name, &error);
    if (geteuid() != 0) {  // the exclusive mode does not bind root
        EXPECT_FALSE(second);
        EXPECT_NE(error.find(name), std::string::npos);
    }
    close(master);
    close(slave);
}

TEST(LinkPort, SetParametersKeepsWhatItIsToldToKeep) {
    CComPort port;
    port.SetDeviceName("pty");
    ASSERT_TRUE(port.Open(1, 4800, 8, 0, 0, 7));
    int peer = open(port.Where().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(peer, &before), 0);
    EXPECT_EQ(cfgetospeed(&before), B4800);
    EXPECT_TRUE(before.c_cflag & CRTSCTS);
    EXPECT_TRUE(before.c_iflag & IXON);
    EXPECT_TRUE(before.c_iflag & IXOFF);
    EXPECT_EQ(before.c_cc[VSTART], 0x11);
    EXPECT_EQ(before.c_cc[VSTOP], 0x13);

    ASSERT_EQ(port.SetParameters(9600, 255, 255, 255, 255), 1);
    termios after{};
    ASSERT_EQ(tcgetattr(peer, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), B9600);
    EXPECT_EQ(cfgetispeed(&after), B9600);
    EXPECT_EQ(after.c_cflag & ~CBAUD, before.c_cflag & ~CBAUD);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(port.m_nByteSize, 8);
    EXPECT_EQ(port.m_nFlowFlags, 7);

    // Flags 0: no handshake, no XON/XOFF; 8 data bits, no parity, one stop bit.
    ASSERT_EQ(port.SetParameters(38400, 8, 0, 0, 0), 1);
    ASSERT_EQ(tcgetattr(peer, &after), 0);
    EXPECT_EQ(cfgetospeed(&after), B38400);
    EXPECT_FALSE(after.c_cflag & CRTSCTS);
    EXPECT_FALSE(after.c_iflag & (IXON | IXOFF));
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(after.c_cflag & (PARENB | CSTOPB));
    close(peer);
}

TEST(LinkPort, LineSettingsTable) {
    struct Case {
        uint8_t parity, stopBits;
        tcflag_t set, clear;
    } cases[] = {
        {0, 0, 0, PARENB | CSTOPB},
        {1, 0, PARENB | PARODD, CMSPAR},
        {2, 2, PARENB | CSTOPB, PARODD | CMSPAR},
        {3, 0, PARENB | PARODD | CMSPAR, 0},
        {4, 0, PARENB | CMSPAR, PARODD},
    };
    for (const Case& c : cases) {
        termios tio{};
        LineSettings s;
        s.speed = 115200;
        s.parity = c.parity;
        s.stopBits = c.stopBits;
        ASSERT_TRUE(ApplyLineSettings(&tio, s));
        EXPECT_EQ(tio.c_cflag & c.set, c.set) << int(c.parity);
        EXPECT_EQ(tio.c_cflag & c.clear, 0u) << int(c.parity);
    }
    termios tio{};
    LineSettings bad;
    bad.parity = 5;
    EXPECT_FALSE(ApplyLineSettings(&tio, bad));
    bad.parity = 0;
    bad.speed = 300;
    EXPECT_FALSE(ApplyLineSettings(&tio, bad));
}

TEST(LinkPort, DeviceThatDisappearsEndsReads) {
    // A device whose other end vanishes (the USB adapter pulled): reads end with -1, no spin.
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    CComPort port;
    port.SetDeviceName(name);
    ASSERT_TRUE(port.Open(1, 4800, 8, 0, 0, 0)) << port.OpenError();
    ASSERT_EQ(write(master, "\x52", 1), 1);
    EXPECT_EQ(port.ReadByte(), 0x52);
    std::atomic<int> result{99};
    std::thread reader([&] { result = port.ReadByte(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(master);
    reader.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(port.WaitForEvent(), 0);
    port.Close();
}

TEST(LinkPort, TcpPeerHangingUpEndsReads) {
    CComPort port;
    port.SetDeviceName("tcp:0");
    ASSERT_TRUE(port.Open(1, 4800, 8, 0, 0, 0));
    EXPECT_EQ(port.Where().rfind("127.0.0.1:", 0), 0u);
    std::atomic<int> result{99};
    std::thread reader([&] { result = port.ReadByte(); });
    int client = ConnectTcp(port.Where());
    ASSERT_GE(client, 0);
    ASSERT_EQ(write(client, "Z", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result.load(), 'Z');
    reader.join();
    std::thread reader2([&] { result = port.ReadByte(); });
    close(client);
    reader2.join();
    EXPECT_EQ(result.load(), -1);
}

TEST(LinkPort, ComNumbersNameSerialDevices) {
    EXPECT_EQ(ComPortDevice(1), "/dev/ttyS0");
    EXPECT_EQ(ComPortDevice(5), "/dev/ttyS4");
}

}  // namespace
