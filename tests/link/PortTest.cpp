// The port on the POSIX lines: termios settings, devices that go away, what cannot be opened.
// (What the port does on any line is in PortLineTest.cpp.)
#include "link/comm.h"
#include "platform/posix/PosixChannels.h"
#include "platform/posix/Termios.h"
#include "platform/posix/FdChannel.h"
#include "support/HandheldSim.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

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

TEST(LinkPort, ATerminalWithNothingQueuedIsNotHungUp) {
    // A terminal set to return at once gives 0 bytes when nothing has arrived: that is "nothing
    // yet", and the line stays; a frame arriving in pieces is read piece by piece.
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    CComPort port;
    port.SetDeviceName(name);
    ASSERT_TRUE(port.Open(1, 4800, 8, 0, 0, 0)) << port.OpenError();
    EXPECT_EQ(port.FillReceiveBuffer(), 1);
    EXPECT_FALSE(port.LineLost());
    for (uint8_t piece : {0x52, 0x05, 0x00}) {
        ASSERT_EQ(write(master, &piece, 1), 1);
        EXPECT_EQ(port.WaitForEvent(), 1);
        EXPECT_EQ(port.ReadByte(), piece);
        EXPECT_EQ(port.FillReceiveBuffer(), 1);  // empty again: nothing yet, not a hang-up
    }
    EXPECT_FALSE(port.LineLost());
    port.Close();
    close(master);
    close(slave);
}

TEST(LinkPort, DeviceThatDisappearsIsLostNotClosed) {
    // A device whose other end vanishes (the adapter pulled): what arrived before is still read,
    // then reads fail with the line lost and the port still open, and waiting costs nothing.
    // The device is opened through a link that goes with it, as /dev/serial/by-id names do.
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    char pattern[] = "/tmp/tembris-port-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string link = dir + "/usb-adapter";
    ASSERT_EQ(symlink(name, link.c_str()), 0);
    CComPort port;
    port.SetDeviceName(link);
    ASSERT_TRUE(port.Open(1, 4800, 8, 0, 0, 0)) << port.OpenError();
    ASSERT_EQ(write(master, "\x52\x53", 2), 2);
    EXPECT_EQ(port.ReadByte(), 0x52);
    std::atomic<int> result{99};
    std::thread reader([&] {
        port.ReadByte();  // the second byte, already there
        result = port.ReadByte();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    close(master);
    unlink(link.c_str());
    reader.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.LineLost());
    EXPECT_FALSE(port.LossReason().empty());
    EXPECT_EQ(port.WaitForEvent(), 0);
    uint64_t wakeups = port.Channel()->Wakeups();
    // Waiting for it to come back: a look every half second, not a spin.
    std::thread waiter([&] { result = port.WaitForLine(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_LE(port.Channel()->Wakeups() - wakeups, 4u);
    port.Close();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(port.LineLost());
    std::filesystem::remove_all(dir);
}

TEST(LinkPort, TcpClientsComeAndGo) {
    // A client that leaves loses the line, not the port: the listener takes the next one.
    CComPort port;
    port.SetDeviceName("tcp:0");
    ASSERT_TRUE(port.Open(1, 4800, 8, 0, 0, 0));
    EXPECT_EQ(port.Where().rfind("127.0.0.1:", 0), 0u);
    std::atomic<int> result{99};
    for (char letter : {'X', 'Y', 'Z'}) {
        int client = -1;
        if (letter == 'X') {
            client = ConnectTcp(port.Where());  // the first is accepted by the wait for input
        } else {
            std::thread waiter([&] { result = port.WaitForLine(); });
            client = ConnectTcp(port.Where());
            waiter.join();
            EXPECT_EQ(result.load(), 1);
            EXPECT_FALSE(port.LineLost());
        }
        ASSERT_GE(client, 0);
        ASSERT_EQ(write(client, &letter, 1), 1);
        EXPECT_EQ(port.ReadByte(), letter);
        EXPECT_EQ(port.Channel()->PeerName().rfind("127.0.0.1:", 0), 0u);
        close(client);
        EXPECT_EQ(port.ReadByte(), -1);
        EXPECT_TRUE(port.LineLost());
        EXPECT_TRUE(port.IsOpen());
    }
    // Closing ends a wait for the next client.
    std::thread waiter([&] { result = port.WaitForLine(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.Close();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(LinkPort, AcceptedTcpClientsSendWithoutDelay) {
    // Every reply leaves in one write; the socket must not hold it back waiting for the peer's
    // acknowledgement of the last one.
    std::string error;
    auto channel = OpenTcpListener("127.0.0.1", 0, &error);
    ASSERT_TRUE(channel) << error;
    std::thread waiter([&] { channel->WaitForInput(); });
    int client = ConnectTcp(channel->Describe());
    ASSERT_GE(client, 0);
    ASSERT_EQ(write(client, "x", 1), 1);
    waiter.join();
    auto* fdChannel = dynamic_cast<CFdChannel*>(channel.get());
    ASSERT_TRUE(fdChannel);
    int accepted = fdChannel->DescriptorForTest();
    ASSERT_GE(accepted, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
    close(client);
}

TEST(LinkPort, ThePseudoTerminalIsTheUsersAlone) {
    // No other user, not even the group tty that may write to terminals, reaches the line.
    std::string error;
    auto channel = OpenPtyChannel(&error);
    ASSERT_TRUE(channel) << error;
    struct stat st {};
    ASSERT_EQ(::stat(channel->Describe().c_str(), &st), 0) << channel->Describe();
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST(LinkPort, LinesThatCannotBeOpenedSayWhy) {
    char pattern[] = "/tmp/tembris-port-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string plain = dir + "/plain";
    { std::ofstream(plain) << "x"; }
    CComPort busy;
    busy.SetDeviceName("tcp:127.0.0.1:0");
    ASSERT_TRUE(busy.Open(1, 4800, 8, 0, 0, 0));
    std::string taken = busy.Where();
    struct Case {
        std::string name;
        std::vector<std::string> said;
    } cases[] = {
        {"/dev/null", {"/dev/null", "not a serial line"}},
        {plain, {plain, "not a serial line"}},
        {dir + "/missing", {"missing", "No such file or directory"}},
        {"tcp:" + taken, {taken, "in use"}},
        {"tcp:127.0.0.1:70000", {"70000", "[HOST:]PORT"}},
        {"tcp:no-such-host.invalid:5", {"no-such-host.invalid", "unknown host"}},
    };
    for (const Case& c : cases) {
        CComPort port;
        port.SetDeviceName(c.name);
        EXPECT_EQ(port.Open(1, 4800, 8, 0, 0, 0), 0) << c.name;
        EXPECT_FALSE(port.IsOpen());
        for (const std::string& part : c.said)
            EXPECT_NE(port.OpenError().find(part), std::string::npos) << port.OpenError();
    }
    // A device the user may not open names the group that grants it. Root may open anything,
    // so the refusal is tried by a child that has given up root.
    bool root = geteuid() == 0;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    if (root) {
        struct group* dialout = getgrnam("dialout");
        ASSERT_EQ(chown(plain.c_str(), 0, dialout ? dialout->gr_gid : 0), 0);
        ASSERT_EQ(chmod(plain.c_str(), 0660), 0);
    } else {
        ASSERT_EQ(chmod(plain.c_str(), 0), 0);
    }
    struct stat st {};
    ASSERT_EQ(stat(plain.c_str(), &st), 0);
    struct group* owner = getgrgid(st.st_gid);
    std::string groupName = owner ? owner->gr_name : std::to_string(st.st_gid);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    if (child == 0) {
        if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        std::string why;
        auto refused = OpenSerialDevice(plain, &why);
        (void)!write(pipeFds[1], why.data(), why.size());
        _exit(refused ? 1 : 0);
    }
    close(pipeFds[1]);
    std::string why;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        why.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << why;
    EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
    EXPECT_NE(why.find("members of the group '" + groupName + "'"), std::string::npos) << why;
    std::filesystem::remove_all(dir);
}

TEST(LinkPort, ComNumbersNameSerialDevices) {
    EXPECT_EQ(ComPortDevice(1), "/dev/ttyS0");
    EXPECT_EQ(ComPortDevice(5), "/dev/ttyS4");
}

}  // namespace
