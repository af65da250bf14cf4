// The handheld's end of a line on a POSIX system: a descriptor (a pseudo-terminal's side, a
// TCP socket).
#include "support/HandheldSim.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The line owns the descriptor and closes it when destroyed; -1 means it is not open.
class CFdSimLine : public ISimLine {
public:
    explicit CFdSimLine(int fd) : m_fd(fd) {}
    ~CFdSimLine() override { Close(); }

    int Fd() const { return m_fd; }
    bool IsOpen() const override { return m_fd >= 0; }
    // A partial send loops until every byte is out; zero or an error returns false.
    bool Write(const uint8_t* data, size_t size) override {
        size_t done = 0;
        while (done < size) {
            // A line that has gone must fail the send, not end the test with SIGPIPE.
            ssize_t n = ::send(m_fd, data + done, size - done, MSG_NOSIGNAL);
            // send works only on sockets; on a pseudo-terminal it fails with ENOTSOCK, and the
            // same bytes go out through write instead.
            if (n < 0 && errno == ENOTSOCK)
                n = ::write(m_fd, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Returns 0 on a timeout, -1 on an error or end of file, and otherwise the bytes read; EINTR
    // is retried on both poll and read.
    int Read(uint8_t* data, size_t max, int timeoutMs) override {
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            int r = ::poll(&p, 1, timeoutMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return -1;
            if (r == 0)
                return 0;
            ssize_t k = ::read(m_fd, data, max);
            if (k < 0 && errno == EINTR)
                continue;
            // A hung-up side polls ready and then reads 0 or an error, so it comes back as -1, not
            // as a timeout.
            return k <= 0 ? -1 : static_cast<int>(k);
        }
    }
    void Close() override {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

}  // namespace

std::unique_ptr<ISimLine> OpenSimLine(const std::string& path) {
    // Raw mode passes bytes unchanged, with no echo or line editing. tcgetattr fails on a
    // descriptor that is not a terminal, and that one is left as it is; a failed open still yields
    // a line, but one whose IsOpen is false.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        termios tio {};
        if (::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
    }
    return std::make_unique<CFdSimLine>(fd);
}

std::unique_ptr<ISimLine> FdSimLine(int fd) { return std::make_unique<CFdSimLine>(fd); }

CHandheldSim::CHandheldSim(int fd) : m_line(FdSimLine(fd)) {}

int CHandheldSim::Fd() const {
    // Only lines built on a descriptor have one; any other line gives -1.
    auto* line = dynamic_cast<CFdSimLine*>(m_line.get());
    return line ? line->Fd() : -1;
}
