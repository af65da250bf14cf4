/*
 * POSIX channels: a serial device, a pseudo-terminal and a TCP listener, each made by an opener
 * that returns null and a message on failure, plus ApplyLineSettings, which turns LineSettings
 * codes into termios flags. Each class names the descriptor that carries data (DataFd) and closes
 * its descriptors in ReleaseFds. Configure brackets its use of a descriptor with Enter and Leave,
 * so a Close from another thread does not release it in between. The openers write through `error`
 * without testing it for null.
 */
#include "platform/Channels.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A refused device says which group would grant access to it (on Debian, "dialout").
std::string PermissionHint(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    // A group with no entry is named by its number.
    group* g = ::getgrgid(st.st_gid);
    std::string name = g ? g->gr_name : std::to_string(st.st_gid);
    return "; members of the group '" + name + "' may use it (for example: sudo usermod -aG " +
           name + " $USER, then log in again)";
}

class CSerialDevice : public CByteChannel {
public:
    CSerialDevice(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~CSerialDevice() override { Close(); }

    // False without touching the descriptor once the channel is closed; otherwise the current
    // attributes are read, rewritten and applied at once.
    bool Configure(const LineSettings& settings) override {
        if (!Enter())
            return false;
        termios tio {};
        bool ok = ::tcgetattr(m_fd, &tio) == 0 && ApplyLineSettings(&tio, settings) &&
                  ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
        Leave();
        return ok;
    }
    std::string Describe() const override { return m_path; }

protected:
    int DataFd() override { return m_fd; }
    // Drops DTR and throws away data not yet sent or read.
    void BeforeClose() override {
        int lines = TIOCM_DTR;
        ::ioctl(m_fd, TIOCMBIC, &lines);
        ::tcflush(m_fd, TCIOFLUSH);
    }
    void ReleaseFds() override {
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
    std::string m_path;
};

class CPtyChannel : public CByteChannel {
public:
    CPtyChannel(int master, int slave, std::string path)
        : m_master(master), m_slave(slave), m_path(std::move(path)) {}
    ~CPtyChannel() override { Close(); }

    bool Configure(const LineSettings& settings) override {
        if (!Enter())
            return false;
        // The speed of a pseudo-terminal means nothing, but it is kept on the peer's side so
        // that an emulator can read it; the line stays raw so no byte is changed or echoed.
        termios tio {};
        bool ok = ::tcgetattr(m_slave, &tio) == 0 && ApplyLineSettings(&tio, settings) &&
                  ::tcsetattr(m_slave, TCSANOW, &tio) == 0;
        Leave();
        return ok;
    }
    std::string Describe() const override { return m_path; }

protected:
    int DataFd() override { return m_master; }
    void ReleaseFds() override {
        ::close(m_master);
        ::close(m_slave);
        m_master = m_slave = -1;
    }

private:
    int m_master;
    // Held open so that an emulator may attach and detach without ending the session.
    int m_slave;
    std::string m_path;
};

class CTcpListener : public CByteChannel {
public:
    CTcpListener(int listenFd, std::string where) : m_listen(listenFd), m_where(std::move(where)) {}
    ~CTcpListener() override { Close(); }

    // A socket has no line parameters: any settings are accepted while the channel is open.
    bool Configure(const LineSettings&) override { return !IsClosed(); }
    std::string Describe() const override { return m_where; }

protected:
    int DataFd() override { return m_client.load(); }
    int WaitFd() override { return m_listen; }
    // Accepts a waiting client as non-blocking and close-on-exec; a failed accept leaves m_client
    // as it was.
    void OnWaitReady() override {
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0)
            m_client.store(fd);
    }
    void ReleaseFds() override {
        // After the exchange, every later DataFd sees -1 rather than a number that is being
        // closed.
        int client = m_client.exchange(-1);
        if (client >= 0)
            ::close(client);
        ::close(m_listen);
        m_listen = -1;
    }

private:
    int m_listen;
    std::atomic<int> m_client{-1};
    std::string m_where;
};

}  // namespace

// Only these eight rates: 4800 gives B4800, while 300 or 230400 returns false, so
// ApplyLineSettings fails, Configure is false and OpenOn reports that the line refuses the
// parameters.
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

// Starts from cfmakeraw so no byte is translated or echoed, then clears the size, parity, stop and
// hardware flow bits so nothing of earlier settings stays. Example: byteSize 7, parity 2, stopBits
// 0 gives CS7 | PARENB, INPCK and one stop bit. On false, tio may be partly changed; the callers
// then skip tcsetattr.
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
    // CMSPAR fixes the parity bit: with PARODD it is always 1 (mark), without it always 0 (space).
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
    // Software flow is cleared before it may be set again, like the hardware bits above.
    tio->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (s.flowFlags & kFlowXonXoff) {
        tio->c_iflag |= IXON | IXOFF;
        tio->c_cc[VSTART] = 0x11;
        tio->c_cc[VSTOP] = 0x13;
    }
    // VMIN and VTIME of 0: a read returns at once with what has arrived, possibly nothing.
    tio->c_cc[VMIN] = 0;
    tio->c_cc[VTIME] = 0;
    return true;
}

std::unique_ptr<CByteChannel> OpenSerialDevice(const std::string& path, std::string* error) {
    // O_NONBLOCK keeps the open from waiting for carrier; O_NOCTTY keeps the device from becoming
    // the controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        *error = path + ": " + std::strerror(e);
        if (e == EACCES || e == EPERM)
            *error += PermissionHint(path);
        return nullptr;
    }
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0) {
        *error = path + ": not a serial line (" + std::strerror(errno) + ")";
        ::close(fd);
        return nullptr;
    }
    // The port is used unshared, as a serial port must be: a second program is refused.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        *error = path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // ENOTTY from TIOCEXCL was let pass above; now DTR and RTS are raised and stale bytes in both
    // directions are flushed.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    ::tcflush(fd, TCIOFLUSH);
    return std::make_unique<CSerialDevice>(fd, path);
}

// openpty starts the slave raw and writes its path into name, which Describe then reports; only
// the master, our end, is made non-blocking.
std::unique_ptr<CByteChannel> OpenPtyChannel(std::string* error) {
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw {};
    ::cfmakeraw(&raw);
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
        *error = std::string("pseudo-terminal: ") + std::strerror(errno);
        return nullptr;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    SetNonBlocking(master);
    return std::make_unique<CPtyChannel>(master, slave, name);
}

// IPv4 only: inet_pton with AF_INET refuses "::1" or a host name. SO_REUSEADDR lets a port left in
// TIME_WAIT be bound again, and the backlog of 1 queues a single pending client.
std::unique_ptr<CByteChannel> OpenTcpListener(const std::string& host, int port, std::string* error) {
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        *error = "tcp: invalid address '" + host + "'";
        return nullptr;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = std::string("tcp: ") + std::strerror(errno);
        return nullptr;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
        *error = "tcp " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return std::make_unique<CTcpListener>(fd, host + ":" + std::to_string(ntohs(addr.sin_port)));
}
