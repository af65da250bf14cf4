// The byte channels of Windows. The declarations hold no system type, so the code above the
// platform layer never needs a system header for the line. They are named as their POSIX
// counterparts, so a name opens the same kind of line on either system.
#pragma once

#include "platform/ByteChannel.h"

// The pipe emulators attach to in place of a pseudo-terminal.
constexpr char kDefaultPipeName[] = "\\\\.\\pipe\\tembrisw32";

// A COM port ("COM3" or "\\.\COM3"), opened unshared for overlapped use, with DTR and RTS
// raised. When the device goes away (an adapter is unplugged) the channel opens the same port
// again once it is back.
std::unique_ptr<CByteChannel> OpenSerialDevice(const std::string& path, std::string* error);
// The emulators' line: the named pipe kDefaultPipeName, for local clients of this user only,
// one at a time; when one leaves, the next may connect.
std::unique_ptr<CByteChannel> OpenPtyChannel(std::string* error);
// The same on a pipe of another name (tests run several at once).
std::unique_ptr<CByteChannel> OpenNamedPipe(const std::string& name, std::string* error);
// True for the name of a local named pipe, \\.\pipe\NAME.
bool IsPipeName(const std::string& name);
// A TCP listener that serves one client at a time and accepts the next when one leaves. Unless
// the options let any user connect, it serves only clients whose socket belongs to the user
// that runs the program, and refuses to listen beyond loopback.
std::unique_ptr<CByteChannel> OpenTcpListener(const std::string& host, int port,
                                              const LineOptions& options, std::string* error);
inline std::unique_ptr<CByteChannel> OpenTcpListener(const std::string& host, int port, std::string* error) {
    return OpenTcpListener(host, port, LineOptions(), error);
}
