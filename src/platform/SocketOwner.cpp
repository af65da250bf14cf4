#include "platform/SocketOwner.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace socketowner {

namespace {

// The kernel's number for a socket that only waits out the connection's last packets.
constexpr unsigned kStateTimeWait = 0x06;
// Columns of a line of /proc/net/tcp: "sl", local end, remote end, state, queues, timer,
// retransmits, uid, timeout, inode.
constexpr size_t kColumnLocal = 1;
constexpr size_t kColumnRemote = 2;
constexpr size_t kColumnState = 3;
constexpr size_t kColumnUid = 7;
constexpr size_t kColumnInode = 9;

bool ParseHex(const std::string& text, uint32_t* value) {
    if (text.empty() || text.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0)
            return false;
        v = v << 4 | static_cast<uint32_t>(digit);
    }
    *value = v;
    return true;
}

bool ParseDecimal(const std::string& text, uint32_t* value) {
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > UINT32_MAX)
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// "0100007F:1F90": the address as the kernel prints it, each 32-bit word of it in the machine's
// own byte order, then the port.
bool ParseEnd(const std::string& text, bool v6, SocketEnd* end) {
    size_t colon = text.find(':');
    size_t words = v6 ? 4 : 1;
    if (colon != words * 8)
        return false;
    end->v6 = v6;
    for (size_t i = 0; i < words; ++i) {
        uint32_t word = 0;
        if (!ParseHex(text.substr(i * 8, 8), &word))
            return false;
        std::memcpy(end->address + i * 4, &word, 4);
    }
    uint32_t port = 0;
    if (!ParseHex(text.substr(colon + 1), &port) || port > 0xFFFF)
        return false;
    end->port = static_cast<uint16_t>(port);
    return true;
}

bool SameEnd(const SocketEnd& a, const SocketEnd& b) {
    return a.v6 == b.v6 && a.port == b.port && std::memcmp(a.address, b.address, a.v6 ? 16 : 4) == 0;
}

std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> columns;
    std::istringstream in(line);
    std::string column;
    while (in >> column)
        columns.push_back(column);
    return columns;
}

bool IsMappedV4(const SocketEnd& end) {
    static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return end.v6 && std::memcmp(end.address, kPrefix, sizeof kPrefix) == 0;
}

}  // namespace

Found FindInProcNetTcp(const std::string& table, const SocketEnd& local, const SocketEnd& remote,
                       uint32_t* uid) {
    std::istringstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> columns = Columns(line);
        if (columns.size() <= kColumnInode)
            continue;
        SocketEnd l, r;
        if (!ParseEnd(columns[kColumnLocal], local.v6, &l) || !ParseEnd(columns[kColumnRemote], local.v6, &r))
            continue;  // the heading, or a line of the other family
        if (!SameEnd(l, local) || !SameEnd(r, remote))
            continue;
        uint32_t state = 0;
        uint32_t owner = 0;
        if (!ParseHex(columns[kColumnState], &state) || !ParseDecimal(columns[kColumnUid], &owner))
            continue;
        // A socket its program has closed has no file any more (inode 0); once it only waits
        // out the last packets, its user reads 0, which is no one's.
        if (columns[kColumnInode] == "0" || state == kStateTimeWait)
            return Found::Closed;
        *uid = owner;
        return Found::Yes;
    }
    return Found::Missing;
}

std::string UserNameInPasswd(const std::string& passwd, uint32_t uid) {
    std::istringstream in(passwd);
    std::string line;
    while (std::getline(in, line)) {
        // name:password:uid:gid:...
        size_t first = line.find(':');
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        size_t third = second == std::string::npos ? second : line.find(':', second + 1);
        if (third == std::string::npos || first == 0)
            continue;
        uint32_t id = 0;
        if (ParseDecimal(line.substr(second + 1, third - second - 1), &id) && id == uid)
            return line.substr(0, first);
    }
    return {};
}

bool EffectiveUidInStatus(const std::string& status, uint32_t* uid) {
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        // "Uid:" followed by the real, effective, saved and file system user ids.
        if (line.rfind("Uid:", 0) != 0)
            continue;
        std::vector<std::string> columns = Columns(line.substr(4));
        return columns.size() >= 2 && ParseDecimal(columns[1], uid);
    }
    return false;
}

bool IsLoopback(const SocketEnd& end) {
    SocketEnd plain = Unmapped(end);
    if (!plain.v6)
        return plain.address[0] == 127;
    static const uint8_t kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(plain.address, kLoopback6, 16) == 0;
}

SocketEnd Unmapped(const SocketEnd& end) {
    if (!IsMappedV4(end))
        return end;
    SocketEnd v4;
    v4.port = end.port;
    std::memcpy(v4.address, end.address + 12, 4);
    return v4;
}

std::string BeyondLoopbackText(const std::string& where) {
    return where +
           ": not a loopback address; there the program cannot tell users apart, and anyone who "
           "can reach it could read and change the drive. To serve it all the same, let any user "
           "connect (--tcp-any-user, or the check box on the port page)";
}

}  // namespace socketowner
