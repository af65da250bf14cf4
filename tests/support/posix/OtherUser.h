// A TCP client of another local user, for the tests of who may reach the drive: a child
// process that takes the user and group 65534 (the system's "nobody"), drops every other group,
// and only then connects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kOtherUid = 65534;
constexpr uint32_t kOtherGid = 65534;

// Whether this process may run a child as another user; `why` says why not (it needs root).
bool CanRunAsOtherUser(std::string* why);

struct OtherUserClient {
    bool connected = false;
    // The server ended the connection (end of file or reset) before the wait was over.
    bool closedByServer = false;
    std::vector<uint8_t> received;
    std::string error;  // what went wrong in the child, if anything
};

// Connects to "host:port" or "[v6]:port" as the other user, sends `frame`, and keeps what
// arrives until `wanted` bytes are there, the server closes the connection, or `waitMs` passes.
OtherUserClient RunClientAsOtherUser(const std::string& where, const std::vector<uint8_t>& frame,
                                     size_t wanted, int waitMs);

// The name the system gives a user, or the number when it has none.
std::string SystemUserName(uint32_t uid);
