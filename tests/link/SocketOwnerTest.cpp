// The system's account of its sockets, as the TCP line reads it to find who owns a client: the
// tables of /proc/net/tcp and tcp6 (Linux's own fallback, and what Wine shows a Windows
// program), /etc/passwd and /proc/self/status.
#include "platform/SocketOwner.h"

#include <gtest/gtest.h>

#include <cstring>

#ifndef _WIN32
#include "support/TestLine.h"

#include <arpa/inet.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using socketowner::Found;
using socketowner::SocketEnd;

// Builds an IPv4 end: only the first four address bytes and the port are set, and the family flag
// keeps SocketEnd's default.
SocketEnd V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    SocketEnd end;
    end.address[0] = a;
    end.address[1] = b;
    end.address[2] = c;
    end.address[3] = d;
    end.port = port;
    return end;
}

// Copies only as many bytes as the list holds, so V6({}, 1) keeps SocketEnd's default address and
// only sets the family and port.
SocketEnd V6(std::initializer_list<uint8_t> bytes, uint16_t port) {
    SocketEnd end;
    end.v6 = true;
    std::copy(bytes.begin(), bytes.end(), end.address);
    end.port = port;
    return end;
}

// An address as the kernel prints it: each 32-bit word in the machine's own byte order.
std::string KernelHex(const SocketEnd& end) {
    std::string text;
    char word[16];
    for (int i = 0; i < (end.v6 ? 4 : 1); ++i) {
        uint32_t value;
        std::memcpy(&value, end.address + i * 4, 4);
        std::snprintf(word, sizeof word, "%08X", value);
        text += word;
    }
    // The port is printed as a plain number in hex with no byte swap: 5555 becomes ":15B3".
    std::snprintf(word, sizeof word, ":%04X", end.port);
    return text + word;
}

std::string Line(const SocketEnd& local, const SocketEnd& remote, const char* state, uint32_t uid,
                 const char* inode) {
    // The fields follow kHeading's columns: slot, local, remote, state, queues, timer,
    // retransmits, uid, timeout, inode. The parser has to find the uid and state by their position
    // among these fields.
    return "   3: " + KernelHex(local) + " " + KernelHex(remote) + " " + state +
           " 00000000:00000000 00:00000000 00000000  " + std::to_string(uid) + "        0 " + inode +
           " 1 0000000000000000 20 4 30 10 -1\n";
}

// The kernel's first line, which the search must skip as it would skip a row that does not match.
const char kHeading[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(SocketOwner, FindsTheClientsSocketInTheKernelsTable) {
    const SocketEnd server = V4(127, 0, 0, 1, 5555);
    const SocketEnd client = V4(127, 0, 0, 1, 40000);
    const SocketEnd closed = V4(127, 0, 0, 1, 40001);
    const SocketEnd orphan = V4(127, 0, 0, 1, 40002);
    // State 0A is a listener, 01 is established, and 06 and 05 are TIME_WAIT and FIN_WAIT2. The
    // server's own row for the connection has the same two ends swapped and another uid, so only a
    // row whose local end is the client's may answer.
    const std::string table = kHeading + Line(server, V4(0, 0, 0, 0, 0), "0A", 1000, "111") +
                              // our own end of the connection, then the client's
                              Line(server, client, "01", 1000, "222") + Line(client, server, "01", 65534, "333") +
                              Line(closed, server, "06", 0, "0") + Line(orphan, server, "05", 0, "0") +
                              "garbage line\n" + "   9: 0100007F:XYZ 0100007F:15B3 01 x x x 7 0 5\n";
    struct Case {
        const char* what;
        SocketEnd local;
        Found found;
        uint32_t uid;
    } cases[] = {
        {"a live client, with its owner", client, Found::Yes, 65534},
        {"a client waiting out its last packets", closed, Found::Closed, 0},
        {"a client whose program has closed it", orphan, Found::Closed, 0},
        {"no such client", V4(127, 0, 0, 1, 40003), Found::Missing, 0},
        {"the same port on another address", V4(127, 0, 0, 2, 40000), Found::Missing, 0},
    };
    for (const Case& c : cases) {
        uint32_t uid = 0;
        // The uid is checked only for Found::Yes; what a Closed or Missing search leaves in it is
        // not checked.
        EXPECT_EQ(socketowner::FindInProcNetTcp(table, c.local, server, &uid), c.found) << c.what;
        if (c.found == Found::Yes) {
            EXPECT_EQ(uid, c.uid) << c.what;
        }
    }
    // The table's own end is found by its own ends only: the remote end counts.
    uint32_t uid = 0;
    // The client's row matches on its local end, but its remote is 5555, not 5556, so the search
    // gives Missing.
    EXPECT_EQ(socketowner::FindInProcNetTcp(table, client, V4(127, 0, 0, 1, 5556), &uid), Found::Missing);
}

TEST(SocketOwner, FindsIpv6ClientsAndSkipsTheOtherFamilysLines) {
    const SocketEnd server = V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 5555);
    const SocketEnd client = V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 41000);
    // An IPv4 row with the same ports and uid 7 comes first; getting 1234 shows that rows of the
    // other family are not taken.
    const std::string table = kHeading + Line(V4(127, 0, 0, 1, 41000), V4(127, 0, 0, 1, 5555), "01", 7, "9") +
                              Line(client, server, "01", 1234, "10");
    uint32_t uid = 0;
    EXPECT_EQ(socketowner::FindInProcNetTcp(table, client, server, &uid), Found::Yes);
    EXPECT_EQ(uid, 1234u);
}

TEST(SocketOwner, ReadsUsersAndLoopbackAddresses) {
    // The name-less entry "::5:5::/:" gives "" for uid 5, the same answer as the unknown uid 1000,
    // so an empty name stands for "no user".
    const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n"
                               "broken line\n"
                               "::5:5::/:\n"
                               "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
    EXPECT_EQ(socketowner::UserNameInPasswd(passwd, 65534), "nobody");
    EXPECT_EQ(socketowner::UserNameInPasswd(passwd, 0), "root");
    EXPECT_EQ(socketowner::UserNameInPasswd(passwd, 5), "");
    EXPECT_EQ(socketowner::UserNameInPasswd(passwd, 1000), "");

    uint32_t uid = 1;
    // The Uid line holds real, effective, saved and filesystem ids; the second one, 0, is taken.
    EXPECT_TRUE(socketowner::EffectiveUidInStatus("Name:\ttembris\nUid:\t1000\t0\t0\t0\nGid:\t5\n", &uid));
    EXPECT_EQ(uid, 0u);  // the effective user, which the sockets it makes belong to
    EXPECT_FALSE(socketowner::EffectiveUidInStatus("Name:\ttembris\n", &uid));

    struct Case {
        SocketEnd end;
        bool loopback;
    } cases[] = {
        {V4(127, 0, 0, 1, 1), true},
        {V4(127, 200, 3, 4, 1), true},
        {V4(0, 0, 0, 0, 1), false},
        {V4(192, 168, 1, 2, 1), false},
        {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1), true},
        {V6({}, 1), false},
        {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1}, 1), true},
        {V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1}, 1), false},
        {V6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1), false},
    };
    // A failing case prints its address in kernel hex.
    for (const Case& c : cases)
        EXPECT_EQ(socketowner::IsLoopback(c.end), c.loopback) << KernelHex(c.end);
}

#ifndef _WIN32
// The same reading against the kernel's own table: a live connection of this process is found
// with this user; once the client has closed its end, its owner is gone.
TEST(SocketOwner, TheKernelsTableNamesTheOwnerOfALiveClient) {
    // The address is zeroed, so sin_port is 0 and the kernel picks a free port; getsockname then
    // reads that port back.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const SocketEnd server = V4(127, 0, 0, 1, ntohs(address.sin_port));
    int client = ConnectTcp("127.0.0.1:" + std::to_string(server.port));
    ASSERT_GE(client, 0);
    sockaddr_in own{};
    length = sizeof own;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&own), &length);
    const SocketEnd clientEnd = V4(127, 0, 0, 1, ntohs(own.sin_port));

    // The file is read again on each call, so the second search sees the table as it is after the
    // close.
    auto table = [] {
        std::ifstream in("/proc/net/tcp");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // The uid starts at a value that geteuid is not expected to return, so a search that never
    // writes it fails the check.
    uint32_t uid = 12345;
    EXPECT_EQ(socketowner::FindInProcNetTcp(table(), clientEnd, server, &uid), Found::Yes);
    EXPECT_EQ(uid, ::geteuid());
    ::close(client);
    // The listener is still open here, so the connection's row can still be in the table in a
    // closing state, which the search reports as Closed.
    EXPECT_EQ(socketowner::FindInProcNetTcp(table(), clientEnd, server, &uid), Found::Closed);
    ::close(listener);
}
#endif

}  // namespace
