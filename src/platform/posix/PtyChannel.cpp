// A pseudo-terminal for emulators: we serve the master side, the emulator opens the slave path.
#include "platform/posix/FdChannel.h"
#include "platform/posix/PosixChannels.h"
#include "platform/posix/Termios.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

class CPtyChannel : public CFdChannel {
public:
    CPtyChannel(int master, int slave, std::string path)
        : m_master(master), m_slave(slave), m_path(std::move(path)) {}
    ~CPtyChannel() override { Close(); }

    LineKind Kind() const override { return LineKind::Pty; }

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
    // The slave side is held open, so the master never sees the emulator leave: a read of 0
    // bytes is nothing yet.
    bool ZeroReadIsHangup() const override { return false; }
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
    return std::make_unique<CPtyChannel>(master, slave, name);
}
