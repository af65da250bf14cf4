// The three kinds of byte channel.
#pragma once

#include "platform/ByteChannel.h"

#include <termios.h>

// A termios serial device, opened exclusively, raw, with DTR and RTS raised.
std::unique_ptr<CByteChannel> OpenSerialDevice(const std::string& path, std::string* error);
// A new pseudo-terminal: we serve its master side, the peer opens the path Describe() gives.
std::unique_ptr<CByteChannel> OpenPtyChannel(std::string* error);
// A TCP listener that serves one client at a time.
std::unique_ptr<CByteChannel> OpenTcpListener(const std::string& host, int port, std::string* error);

// Maps a bit rate to its termios speed constant; false for a rate the line does not offer.
bool SpeedConstant(uint32_t speed, speed_t* out);
// Fills termios flags from line settings (raw mode, size, parity, stop bits, flow control).
bool ApplyLineSettings(termios* tio, const LineSettings& settings);
