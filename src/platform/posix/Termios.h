// Line parameters in termios form.
#pragma once

#include "platform/ByteChannel.h"

#include <termios.h>

// Maps a bit rate to its termios speed constant; false for a rate the line does not offer.
bool SpeedConstant(uint32_t speed, speed_t* out);
// Fills termios flags from line settings (raw mode, size, parity, stop bits, flow control).
bool ApplyLineSettings(termios* tio, const LineSettings& settings);
