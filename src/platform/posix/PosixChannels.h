// The byte channels of a POSIX system. The declarations hold no system type, so the code above
// the platform layer never needs a system header for the line.
#pragma once

#include "platform/ByteChannel.h"

// A termios serial device, opened exclusively, raw, with DTR and RTS raised. When the device
// goes away (an adapter is unplugged) the channel reopens the same path once it is back.
std::unique_ptr<CByteChannel> OpenSerialDevice(const std::string& path, std::string* error);
// A new pseudo-terminal: we serve its master side, the peer opens the path Describe() gives.
std::unique_ptr<CByteChannel> OpenPtyChannel(std::string* error);
// A TCP listener that serves one client at a time and accepts the next when one leaves. Unless
// the options let any user connect, it serves only clients whose socket belongs to the user
// that runs the program, and refuses to listen beyond loopback.
std::unique_ptr<CByteChannel> OpenTcpListener(const std::string& host, int port,
                                              const LineOptions& options, std::string* error);
inline std::unique_ptr<CByteChannel> OpenTcpListener(const std::string& host, int port, std::string* error) {
    return OpenTcpListener(host, port, LineOptions(), error);
}
