// A pseudo-terminal for emulators: we serve the master side, the emulator opens the slave path.
#include "platform/posix/FdChannel.h"
#include "platform/posix/PosixChannels.h"
#include "platform/posix/Termios.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a pseudo-terminal that nobody holds is looked at, in the rare case that we could
// not hold it ourselves while the emulator is away.
constexpr int kLookIntervalMs = 200;

// The slave side is held open by us until the emulator's first bytes arrive: without a holder
// the master reports a hang-up that no wait can sleep through. Once the emulator has spoken,
// its closing the pseudo-terminal is a hang-up we see, so that a frame it cut off is dropped;
// then we hold the slave again, with whatever it had not read thrown away, and the next
// emulator's first bytes bring the line back.
class CPtyChannel : public CFdChannel {
public:
    CPtyChannel(int master, int slave, std::string path)
        : m_master(master), m_slave(slave), m_path(std::move(path)) {}
    ~CPtyChannel() override { Close(); }

    LineKind Kind() const override { return LineKind::Pty; }

    bool Configure(const LineSettings& settings) override {
        if (!Enter())
            return false;
        // The speed of a pseudo-terminal means nothing, but it is kept on the peer's side
        // (terminal settings made through the master are the slave's) so that an emulator can
        // read it; the line stays raw so no byte is changed or echoed.
        termios tio {};
        bool ok = ::tcgetattr(m_master, &tio) == 0 && ApplyLineSettings(&tio, settings) &&
                  ::tcsetattr(m_master, TCSANOW, &tio) == 0;
        Leave();
        return ok;
    }
    std::string Describe() const override { return m_path; }

protected:
    int DataFd() override { return m_master; }
    bool ZeroReadIsHangup() const override { return false; }
    std::string HangupReason() const override { return "the peer closed the pseudo-terminal"; }
    std::string ReadErrorReason(int error) const override {
        return error == EIO ? HangupReason() : CFdChannel::ReadErrorReason(error);
    }
    void OnBytesRead() override {
        if (m_slave >= 0) {
            ::close(m_slave);
            m_slave = -1;
        }
    }
    void DropData() override {
        if (m_slave >= 0)
            return;
        m_slave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_slave >= 0)
            ::tcflush(m_slave, TCIFLUSH);
    }
    bool TryReconnect() override {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return false;
        // Held by us: back when the next emulator has written. Not held: back when anyone holds it.
        return m_slave < 0 || (p.revents & POLLIN);
    }
    int ReconnectFd() override { return m_slave >= 0 ? m_master : -1; }
    int ReconnectIntervalMs() override { return m_slave >= 0 ? -1 : kLookIntervalMs; }
    void ReleaseFds() override {
        ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        m_master = m_slave = -1;
    }

private:
    int m_master;
    int m_slave;
    std::string m_path;
};

}  // namespace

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
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The line is this user's alone: a terminal is made writable for the group tty, through
    // which other users' messages would reach the server as the handheld's bytes.
    ::fchmod(slave, 0600);
    return std::make_unique<CPtyChannel>(master, slave, name);
}

std::string EmulatorLineAddress() { return {}; }

std::string PrivateEmulatorLine() { return "pty"; }

std::unique_ptr<CByteChannel> OpenPeerChannel(const std::string& where, std::string* error) {
    // The slave side is a terminal, opened the way a serial device is.
    return OpenSerialDevice(where, error);
}
