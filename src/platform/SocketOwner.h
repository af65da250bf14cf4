// Who owns the other end of a TCP connection on this machine. A loopback listener serves only
// clients of the user that runs the program: any local account can connect to a loopback port,
// and a client that reaches the drive can read and change every file the session writes back.
//
// What is read here is the system's own account of its sockets, in the form every system
// shares: the text of /proc/net/tcp and /proc/net/tcp6 (Linux; also what Wine shows a
// Windows program) and of /etc/passwd.
#pragma once

#include <cstdint>
#include <string>

namespace socketowner {

// One end of a TCP connection: an IPv4 address in the first 4 bytes, or an IPv6 address.
struct SocketEnd {
    bool v6 = false;
    uint8_t address[16] = {};
    uint16_t port = 0;  // in host byte order
};

enum class Found {
    Yes,      // the socket is there and has an owner
    Closed,   // the socket is there, closed by its program: the system keeps no owner for it
    Missing,  // no such socket
};

// Looks up, in the text of /proc/net/tcp (IPv4) or /proc/net/tcp6 (IPv6), the socket whose
// local end is `local` and whose remote end is `remote`; fills `uid` when Found::Yes.
Found FindInProcNetTcp(const std::string& table, const SocketEnd& local, const SocketEnd& remote,
                       uint32_t* uid);

// The name of the user `uid` in the text of /etc/passwd; "" when it has none.
std::string UserNameInPasswd(const std::string& passwd, uint32_t uid);

// The effective user id in the text of /proc/PID/status; false when the text has none.
bool EffectiveUidInStatus(const std::string& status, uint32_t* uid);

// True for an address only this machine reaches: 127.0.0.0/8, ::1, and 127.x.x.x written as an
// IPv4-mapped IPv6 address.
bool IsLoopback(const SocketEnd& end);
// An IPv4-mapped IPv6 address as the IPv4 address it is; any other end as it is.
SocketEnd Unmapped(const SocketEnd& end);

// Why a listener at `where`, beyond loopback, does not open without leave to serve any user.
std::string BeyondLoopbackText(const std::string& where);

}  // namespace socketowner
