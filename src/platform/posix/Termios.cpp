#include "platform/posix/Termios.h"

bool SpeedConstant(uint32_t speed, speed_t* out) {
    static const struct {
        uint32_t rate;
        speed_t constant;
    } kSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const auto& s : kSpeeds) {
        if (s.rate == speed) {
            *out = s.constant;
            return true;
        }
    }
    return false;
}

bool ApplyLineSettings(termios* tio, const LineSettings& s) {
    speed_t speed;
    if (!SpeedConstant(s.speed, &speed))
        return false;
    ::cfmakeraw(tio);
    ::cfsetispeed(tio, speed);
    ::cfsetospeed(tio, speed);
    tio->c_cflag |= CLOCAL | CREAD;
    tio->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (s.byteSize) {
    case 5: tio->c_cflag |= CS5; break;
    case 6: tio->c_cflag |= CS6; break;
    case 7: tio->c_cflag |= CS7; break;
    case 8: tio->c_cflag |= CS8; break;
    default: return false;
    }
    switch (s.parity) {
    case 0: break;
    case 1: tio->c_cflag |= PARENB | PARODD; break;
    case 2: tio->c_cflag |= PARENB; break;
    case 3: tio->c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: tio->c_cflag |= PARENB | CMSPAR; break;
    default: return false;
    }
    if (tio->c_cflag & PARENB)
        tio->c_iflag |= INPCK;
    // One and a half stop bits do not exist here; two is the nearest.
    if (s.stopBits == 1 || s.stopBits == 2)
        tio->c_cflag |= CSTOPB;
    else if (s.stopBits != 0)
        return false;
    // DSR/DTR output handshake has no termios form; CTS/RTS and XON/XOFF do.
    if (s.flowFlags & kFlowCtsRts)
        tio->c_cflag |= CRTSCTS;
    tio->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (s.flowFlags & kFlowXonXoff) {
        tio->c_iflag |= IXON | IXOFF;
        tio->c_cc[VSTART] = 0x11;
        tio->c_cc[VSTOP] = 0x13;
    }
    // A read returns at once with what is queued: with nothing queued it returns 0 bytes, which
    // on a terminal means "nothing yet", never a hang-up. Waiting is done with poll().
    tio->c_cc[VMIN] = 0;
    tio->c_cc[VTIME] = 0;
    return true;
}
