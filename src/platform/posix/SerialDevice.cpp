// A serial device through termios: a COM port or a USB adapter.
#include "platform/posix/FdChannel.h"
#include "platform/posix/FileLocks.h"
#include "platform/posix/PosixChannels.h"
#include "platform/posix/Termios.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a device that has gone away is looked for: an adapter plugged in again is found
// within this time, and the wait costs a few system calls a second.
constexpr int kReopenIntervalMs = 500;

// A refused device says which group would grant access to it (on Debian, "dialout").
std::string PermissionHint(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    group* g = ::getgrgid(st.st_gid);
    std::string name = g ? g->gr_name : std::to_string(st.st_gid);
    return "; members of the group '" + name + "' may use it (for example: sudo usermod -aG " +
           name + " $USER, then log in again)";
}

// Opens the device raw, exclusively, with DTR and RTS raised; -1 and a reason on failure.
int OpenTty(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        *error = path + ": " + std::strerror(e);
        if (e == EACCES || e == EPERM)
            *error += PermissionHint(path);
        if (e == EBUSY)
            *error = InUseText(path, "port", FlockHolderOfPath(path));
        return -1;
    }
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0) {
        *error = path + ": not a serial line (" + std::strerror(errno) + ")";
        ::close(fd);
        return -1;
    }
    // The port is used unshared, as a serial port must be: a second program is refused. The
    // kernel's exclusive mode does not hold for root, so the port is also locked the way serial
    // programs lock a device, with flock(), before anything of the line is touched.
    if (!TryFlock(fd)) {
        int e = errno;
        *error = e == EWOULDBLOCK ? InUseText(path, "port", FlockHolder(fd)) : path + ": " + std::strerror(e);
        ::close(fd);
        return -1;
    }
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        *error = path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

bool ConfigureTty(int fd, const LineSettings& settings) {
    termios tio {};
    return ::tcgetattr(fd, &tio) == 0 && ApplyLineSettings(&tio, settings) &&
           ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

class CSerialDevice : public CFdChannel {
public:
    CSerialDevice(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    ~CSerialDevice() override { Close(); }

    LineKind Kind() const override { return LineKind::Device; }

    bool Configure(const LineSettings& settings) override {
        if (!Enter())
            return false;
        // The settings are kept for a device that comes back; one that is away takes them then.
        LineSettings before;
        bool ok = true;
        {
            std::lock_guard<std::mutex> lock(m_fdMutex);
            before = m_settings;
            int fd = m_fd.load();
            if (fd >= 0) {
                ok = ConfigureTty(fd, settings);
            } else {
                termios check {};
                ok = ApplyLineSettings(&check, settings);
            }
            if (ok)
                m_settings = settings;
            else
                m_settings = before;
        }
        Leave();
        return ok;
    }
    std::string Describe() const override { return m_path; }

protected:
    int DataFd() override { return m_fd.load(); }
    bool ZeroReadIsHangup() const override { return false; }
    void DropData() override {
        // The descriptor of a device that is gone is closed, so the system can let the device
        // go and give the same path to it again when it is plugged back in.
        std::lock_guard<std::mutex> lock(m_fdMutex);
        int fd = m_fd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }
    bool TryReconnect() override {
        std::string error;
        int fd = OpenTty(m_path, &error);
        if (fd < 0)
            return false;
        std::lock_guard<std::mutex> lock(m_fdMutex);
        if (!ConfigureTty(fd, m_settings)) {
            ::close(fd);
            return false;
        }
        m_fd.store(fd);
        return true;
    }
    int ReconnectIntervalMs() override { return kReopenIntervalMs; }
    void BeforeClose() override {
        int fd = m_fd.load();
        if (fd < 0)
            return;
        int lines = TIOCM_DTR;
        ::ioctl(fd, TIOCMBIC, &lines);
        ::tcflush(fd, TCIOFLUSH);
    }
    void ReleaseFds() override {
        int fd = m_fd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

private:
    // Replaced while the device is away and when it is back; Configure reads it from another
    // thread under the mutex.
    std::atomic<int> m_fd;
    std::mutex m_fdMutex;
    LineSettings m_settings;
    std::string m_path;
};

}  // namespace

std::string ComPortDevice(int portNumber) {
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

std::unique_ptr<CByteChannel> OpenSerialDevice(const std::string& path, std::string* error) {
    int fd = OpenTty(path, error);
    if (fd < 0)
        return nullptr;
    return std::make_unique<CSerialDevice>(fd, path);
}
