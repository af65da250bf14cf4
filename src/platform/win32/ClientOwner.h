// The owner of a loopback TCP client, as Windows knows it: the process that holds the client's
// socket and the user of that process's token.
#pragma once

#include "platform/ByteChannel.h"

#include <cstdint>

struct sockaddr;

// True when the client on the accepted socket belongs to the user the program runs as;
// otherwise false, with `refusal` naming the client and its owner, or why the owner cannot be
// found. Under Wine, which tells no process for a socket, the owner is the Unix user of the
// client's socket, as the kernel tells it to every program.
bool ClientIsOurs(uintptr_t socket, ClientRefusal* refusal);

// True for an address that only this machine reaches.
bool IsLoopbackAddress(const sockaddr* address);
