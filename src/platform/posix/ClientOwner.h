// The owner of a loopback TCP client, as the kernel knows it.
#pragma once

#include "platform/ByteChannel.h"

// True when the client on the accepted socket `fd` belongs to the user the program runs as
// (its effective user: root serves root's clients only). Otherwise false, with `refusal` naming
// the client and its owner, or why the owner cannot be found.
bool ClientIsOurs(int fd, ClientRefusal* refusal);

// True for an address that only this machine reaches.
struct sockaddr;
bool IsLoopbackAddress(const sockaddr* address);
