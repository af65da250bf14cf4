/*
 * Decides whether the client on an accepted loopback TCP socket runs as the same user as this
 * program. It reads both ends of the socket, finds the matching row in the system's TCP table to
 * learn which process holds the client's socket, and compares the user of that process's token
 * with this process's user. When the table names no process and Wine's path conversion is present,
 * it reads the Unix TCP table and this process's status instead and compares uids. Each refusal
 * fills `ClientRefusal` with the peer and either the reason or the owner's name and id.
 */
#include "platform/win32/ClientOwner.h"

#include "platform/SocketEnds.h"
#include "platform/SocketOwner.h"
#include "platform/win32/WideText.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <memory>
#include <vector>

using socketowner::EndOf;
using socketowner::EndText;
using socketowner::Found;
using socketowner::SocketEnd;

namespace {

// The table's port fields hold the port in network byte order in their low 16 bits.
uint16_t TablePort(DWORD field) { return ntohs(static_cast<u_short>(field)); }

// `found` tells whether a matching row exists and whether it is in TIME_WAIT; `pid` stays 0 when
// no row matched or the row names no process; `problem` is set only when the table itself could
// not be read.
struct Row {
    Found found = Found::Missing;
    DWORD pid = 0;
    std::string problem;
};

// The row of the system's TCP table for the socket whose local end is the client's and whose
// remote end is ours: the client's own socket, with the process that holds it.
Row FindRow(const SocketEnd& client, const SocketEnd& server) {
    Row row;
    const ULONG family = client.v6 ? AF_INET6 : AF_INET;
    std::vector<uint8_t> table;
    DWORD size = 0;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between the two calls: ask again with the size it gives.
    for (int attempt = 0; attempt < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        // Each attempt sizes the buffer to the last reported need plus 4096: the first call gets
        // 4096 bytes, and if it reports 10000 needed the next gets 14096. After four short
        // attempts `rc` still holds ERROR_INSUFFICIENT_BUFFER and is reported as a problem.
        table.resize(size + 4096);
        size = static_cast<DWORD>(table.size());
        rc = ::GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    }
    if (rc != NO_ERROR) {
        row.problem = "the TCP table: " + win32::ErrorText(rc);
        return row;
    }
    auto consider = [&](const uint8_t* local, DWORD localPort, const uint8_t* remote, DWORD remotePort,
                        DWORD state, DWORD pid) {
        // Addresses are compared byte for byte with the ends' address fields, 16 bytes for IPv6
        // and 4 for IPv4, and both ports must match too; the first matching row ends the scan.
        const size_t n = client.v6 ? 16 : 4;
        if (TablePort(localPort) != client.port || TablePort(remotePort) != server.port ||
            std::memcmp(local, client.address, n) != 0 || std::memcmp(remote, server.address, n) != 0)
            return false;
        // A TIME_WAIT row counts as Closed; its pid is still kept, but ClientIsOurs refuses a
        // Closed row before it looks at the pid.
        row.found = state == MIB_TCP_STATE_TIME_WAIT ? Found::Closed : Found::Yes;
        row.pid = pid;
        return true;
    };
    if (client.v6) {
        const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& r = t->table[i];
            if (consider(r.ucLocalAddr, r.dwLocalPort, r.ucRemoteAddr, r.dwRemotePort, r.dwState, r.dwOwningPid))
                break;
        }
    } else {
        const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
        for (DWORD i = 0; i < t->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& r = t->table[i];
            // An IPv4 row holds each address in a DWORD, whose bytes are passed in memory order to
            // the same comparison.
            if (consider(reinterpret_cast<const uint8_t*>(&r.dwLocalAddr), r.dwLocalPort,
                         reinterpret_cast<const uint8_t*>(&r.dwRemoteAddr), r.dwRemotePort, r.dwState,
                         r.dwOwningPid))
                break;
        }
    }
    return row;
}

struct HandleCloser {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The user of a process's token; empty when it cannot be read.
std::vector<uint8_t> UserOfProcess(HANDLE process, DWORD* error) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) {
        *error = ::GetLastError();
        return {};
    }
    // Closes the token on every return below.
    UniqueHandle closer(token);
    DWORD size = 0;
    ::GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> user(size);
    if (size == 0 || !::GetTokenInformation(token, ::TokenUser, user.data(), size, &size)) {
        *error = ::GetLastError();
        return {};
    }
    return user;
}

// The returned SID points into `user`'s storage, so the vector must outlive every use of it.
PSID SidOf(std::vector<uint8_t>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

std::string SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text))
        return "an unknown SID";
    std::string result = win32::Narrow(text);
    ::LocalFree(text);
    return result;
}

std::string AccountName(PSID sid) {
    WCHAR name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (!::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return SidText(sid);
    // With a domain the result reads "DOMAIN\name"; when the lookup fails, the SID's text form is
    // returned instead.
    return domainSize > 0 ? win32::Narrow(domain) + "\\" + win32::Narrow(name) : win32::Narrow(name);
}

// --- Wine: the Unix side's account of its sockets -------------------------------------------

using DosFileNameFunction = WCHAR*(CDECL*)(const char*);

// Wine's conversion of a Unix path into one that the file functions open; null elsewhere.
DosFileNameFunction WineDosFileName() {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<DosFileNameFunction>(
                        reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_dos_file_name")))
                  : nullptr;
}

bool ReadUnixFile(DosFileNameFunction dosName, const char* unixPath, std::string* text) {
    WCHAR* path = dosName(unixPath);
    if (!path)
        return false;
    HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ::HeapFree(::GetProcessHeap(), 0, path);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[16384];
    DWORD got = 0;
    text->clear();
    // Reads until end of file or a failed read; a read that fails midway still returns true with
    // what was read so far.
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text->append(buffer, got);
    ::CloseHandle(file);
    return true;
}

bool WineClientIsOurs(DosFileNameFunction dosName, const SocketEnd& client, const SocketEnd& server,
                      ClientRefusal* refusal) {
    std::string table, status;
    const char* tablePath = client.v6 ? "/proc/net/tcp6" : "/proc/net/tcp";
    if (!ReadUnixFile(dosName, tablePath, &table) || !ReadUnixFile(dosName, "/proc/self/status", &status)) {
        refusal->reason = std::string("Wine tells no owner of a socket, and ") + tablePath + " cannot be read";
        return false;
    }
    // This program's effective uid from the status text, compared below with the uid that owns the
    // client's socket.
    uint32_t ours = 0;
    uint32_t uid = 0;
    if (!socketowner::EffectiveUidInStatus(status, &ours)) {
        refusal->reason = "Wine tells no owner of a socket, and this program's user cannot be told";
        return false;
    }
    switch (socketowner::FindInProcNetTcp(table, client, server, &uid)) {
    case Found::Yes:
        break;
    case Found::Closed:
        refusal->reason = "the client has already closed its socket";
        return false;
    case Found::Missing:
        refusal->reason = "the system knows no such connection";
        return false;
    }
    if (uid == ours)
        return true;
    std::string passwd;
    // When /etc/passwd cannot be read or names no user for the uid, the owner is shown as the bare
    // number.
    std::string name = ReadUnixFile(dosName, "/etc/passwd", &passwd) ? socketowner::UserNameInPasswd(passwd, uid)
                                                                     : std::string();
    refusal->owner = name.empty() ? std::to_string(uid) : name;
    refusal->ownerId = "uid " + std::to_string(uid);
    return false;
}

}  // namespace

bool ClientIsOurs(uintptr_t socket, ClientRefusal* refusal) {
    const SOCKET s = static_cast<SOCKET>(socket);
    sockaddr_storage peer{}, local{};
    int peerLength = sizeof peer, localLength = sizeof local;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        refusal->peer = "a client";
        refusal->reason = "the connection is gone (" + win32::ErrorText(static_cast<DWORD>(::WSAGetLastError())) + ")";
        return false;
    }
    SocketEnd client = EndOf(peer);
    refusal->peer = EndText(client);
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
        refusal->reason = win32::ErrorText(static_cast<DWORD>(::WSAGetLastError()));
        return false;
    }
    client = socketowner::Unmapped(client);
    SocketEnd server = socketowner::Unmapped(EndOf(local));

    Row row = FindRow(client, server);
    // The Wine path is tried only when the row is not Closed and carries no pid, that is, no row
    // matched or a row came without a process. Without wine_get_dos_file_name the switch below
    // reports the case itself.
    if (row.found != Found::Closed && row.pid == 0) {
        // Wine lists sockets without their processes; the Unix side knows their users.
        if (DosFileNameFunction dosName = WineDosFileName())
            return WineClientIsOurs(dosName, client, server, refusal);
    }
    switch (row.found) {
    case Found::Yes:
        if (row.pid == 0) {
            refusal->reason = "the system tells no process for it";
            return false;
        }
        break;
    case Found::Closed:
        refusal->reason = "the client has already closed its socket";
        return false;
    case Found::Missing:
        refusal->reason = row.problem.empty() ? "the system knows no such connection" : row.problem;
        return false;
    }
    // A client in this same process is ours without any token lookup.
    if (row.pid == ::GetCurrentProcessId())
        return true;

    DWORD error = 0;
    std::vector<uint8_t> ours = UserOfProcess(::GetCurrentProcess(), &error);
    if (ours.empty()) {
        refusal->reason = "this program's user cannot be told: " + win32::ErrorText(error);
        return false;
    }
    // Asks only for limited query access, which is enough to open the process's token for the user
    // lookup.
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, row.pid);
    if (!process) {
        // Another user's process, as a rule: this user may not look into it.
        refusal->reason = "process " + std::to_string(row.pid) + " holds it and cannot be examined: " +
                          win32::ErrorText(::GetLastError());
        return false;
    }
    UniqueHandle closer(process);
    std::vector<uint8_t> theirs = UserOfProcess(process, &error);
    if (theirs.empty()) {
        refusal->reason = "process " + std::to_string(row.pid) + " holds it, and its user cannot be told: " +
                          win32::ErrorText(error);
        return false;
    }
    // The users are compared by SID, not by account name.
    if (::EqualSid(SidOf(ours), SidOf(theirs)))
        return true;
    refusal->owner = AccountName(SidOf(theirs));
    refusal->ownerId = SidText(SidOf(theirs));
    return false;
}

bool IsLoopbackAddress(const sockaddr* address) {
    sockaddr_storage copy{};
    // Copies only the size that matches the family into zeroed storage, so EndOf gets a whole
    // sockaddr_storage without anything being read past the caller's shorter address.
    std::memcpy(&copy, address, address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    return socketowner::IsLoopback(EndOf(copy));
}
