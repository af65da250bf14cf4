#include "platform/ByteChannel.h"

#include "platform/Channels.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

CByteChannel::CByteChannel() { m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

CByteChannel::~CByteChannel() {
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool CByteChannel::Enter() {
    // Counted first, tested second: Close sets the flag first and counts second, so either this
    // thread sees the flag or Close sees this thread.
    m_users.fetch_add(1);
    if (m_closed.load()) {
        Leave();
        return false;
    }
    return true;
}

void CByteChannel::Leave() {
    if (m_users.fetch_sub(1) == 1 && m_closed.load()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.notify_all();
    }
}

void CByteChannel::Close() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_released)
            return;
        m_closed.store(true);
        uint64_t one = 1;
        if (m_wakeFd >= 0)
            (void)!::write(m_wakeFd, &one, sizeof one);
        // Every user is woken by the event and leaves promptly; only then are descriptors closed,
        // so no thread ever waits on a number that the system may already have handed out again.
        m_idle.wait(lock, [this] { return m_users.load() == 0; });
        m_released = true;
    }
    BeforeClose();
    ReleaseFds();
}

int CByteChannel::BytesQueued() {
    if (!Enter())
        return -1;
    int fd = DataFd();
    int queued = 0;
    if (m_failed.load() || fd < 0) {
        queued = m_failed.load() ? -1 : 0;
    } else if (::ioctl(fd, FIONREAD, &queued) != 0) {
        m_failed.store(true);
        queued = -1;
    }
    Leave();
    return queued;
}

int CByteChannel::ReadQueued(uint8_t* buffer, int max) {
    if (!Enter())
        return -1;
    int fd = DataFd();
    int result = 0;
    if (m_failed.load()) {
        result = -1;
    } else if (fd >= 0) {
        for (;;) {
            ssize_t n = ::read(fd, buffer, static_cast<size_t>(max));
            if (n > 0) {
                result = static_cast<int>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                result = 0;
            } else {
                // End of file or EIO: the peer hung up or the device is gone.
                m_failed.store(true);
                result = -1;
            }
            break;
        }
    }
    Leave();
    return result;
}

bool CByteChannel::WaitForInput() {
    if (!Enter())
        return false;
    bool ok = false;
    for (;;) {
        if (m_closed.load() || m_failed.load())
            break;
        int fd = DataFd();
        int waitFd = fd >= 0 ? fd : WaitFd();
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {waitFd, POLLIN, 0}};
        int n = ::poll(fds, waitFd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[0].revents & POLLIN))
            break;
        if (fd < 0) {
            if (fds[1].revents)
                OnWaitReady();
            continue;
        }
        if (fds[1].revents & POLLIN) {
            ok = true;
            break;
        }
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // A hang-up with nothing left to read: the line is gone, never spin on it.
            m_failed.store(true);
            break;
        }
    }
    Leave();
    return ok;
}

bool CByteChannel::WriteByte(uint8_t byte) {
    if (!Enter())
        return false;
    bool ok = false;
    int fd = DataFd();
    if (fd >= 0 && !m_failed.load()) {
        for (;;) {
            ssize_t n = ::write(fd, &byte, 1);
            if (n == 1) {
                ok = true;
                break;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Give up after a second without room, as the line's write time-out does.
                pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, POLLOUT, 0}};
                int r = ::poll(fds, 2, 1000);
                if (r > 0 && (fds[1].revents & POLLOUT) && !(fds[0].revents & POLLIN))
                    continue;
            }
            break;
        }
    }
    Leave();
    return ok;
}

std::string ComPortDevice(int portNumber) {
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

std::unique_ptr<CByteChannel> OpenByteChannel(const std::string& name, std::string* error) {
    std::string ignored;
    std::string& err = error ? *error : ignored;
    if (name == "pty")
        return OpenPtyChannel(&err);
    if (name.rfind("tcp:", 0) == 0) {
        std::string rest = name.substr(4);
        std::string host = "127.0.0.1";
        size_t colon = rest.rfind(':');
        if (colon != std::string::npos) {
            host = rest.substr(0, colon);
            rest = rest.substr(colon + 1);
        }
        char* end = nullptr;
        long port = std::strtol(rest.c_str(), &end, 10);
        if (rest.empty() || *end != '\0' || port < 0 || port > 65535) {
            err = "tcp: invalid port '" + rest + "'";
            return nullptr;
        }
        return OpenTcpListener(host, static_cast<int>(port), &err);
    }
    return OpenSerialDevice(name, &err);
}
