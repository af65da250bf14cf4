/*
 * A byte channel over a file descriptor. Each operation is bracketed by Enter and Leave and gives
 * up at once when Enter refuses. An eventfd counter is polled beside the data descriptor in every
 * wait, so Close can end a blocked read wait, a write wait or a reconnect wait from another
 * thread. A failure marks the line lost and drops its data; WaitForLine then retries the
 * connection at the reconnect interval until it is back or the channel closes.
 */
#include "platform/posix/FdChannel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// How long a write waits for room in the driver before it gives up, as the line's write
// time-out does.
constexpr int kWriteTimeoutMs = 1000;
// The least time between two looks at a line that is away.
constexpr int kMinimumLookMs = 100;

}  // namespace

std::string CFdChannel::ReadErrorReason(int error) const { return std::strerror(error); }

// If eventfd fails, m_wakeFd stays negative; the destructor then has nothing to close.
CFdChannel::CFdChannel() { m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

CFdChannel::~CFdChannel() {
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void CFdChannel::Lose(const std::string& reason) {
    MarkLost(reason);
    DropData();
}

void CFdChannel::Close() {
    // The first callback writes 1 to the counter. Nothing here reads it back, so it stays
    // readable, and every later poll below returns at once on it.
    CloseWhenUnused(
        [this] {
            uint64_t one = 1;
            if (m_wakeFd >= 0)
                (void)!::write(m_wakeFd, &one, sizeof one);
        },
        [this] {
            BeforeClose();
            ReleaseFds();
        });
}

int CFdChannel::BytesQueued() {
    if (!Enter())
        return -1;
    int fd = DataFd();
    // With no data descriptor the answer is 0 (nothing queued); a lost line gives -1, and so does
    // a failing FIONREAD, which also loses the line.
    int queued = 0;
    if (IsLost()) {
        queued = -1;
    } else if (fd >= 0 && ::ioctl(fd, FIONREAD, &queued) != 0) {
        Lose(std::strerror(errno));
        queued = -1;
    }
    Leave();
    return queued;
}

int CFdChannel::ReadQueued(uint8_t* buffer, int max) {
    if (!Enter())
        return -1;
    int fd = DataFd();
    int result = 0;
    if (IsLost()) {
        result = -1;
    } else if (fd >= 0) {
        // The loop repeats only after EINTR. A read that would block, or a zero read the subclass
        // does not count as a hang-up, returns 0.
        for (;;) {
            ssize_t n = ::read(fd, buffer, static_cast<size_t>(max));
            if (n > 0) {
                result = static_cast<int>(n);
                OnBytesRead();
            } else if (n == 0) {
                if (ZeroReadIsHangup()) {
                    Lose("the peer closed the connection");
                    result = -1;
                }
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // EIO or ENXIO from a device that is gone, ECONNRESET from a peer: the line is
                // lost. Trying again would only spin.
                Lose(ReadErrorReason(errno));
                result = -1;
            }
            break;
        }
    }
    Leave();
    return result;
}

bool CFdChannel::WaitForInput() {
    if (!Enter())
        return false;
    bool ok = false;
    for (;;) {
        if (IsClosed() || IsLost())
            break;
        int fd = DataFd();
        // Without a data descriptor the wait is on WaitFd; when it fires, OnWaitReady runs and the
        // loop polls again.
        int waitFd = fd >= 0 ? fd : WaitFd();
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {waitFd, POLLIN, 0}};
        // No time-out: only the wake counter, the descriptor or a poll failure ends the wait.
        int n = ::poll(fds, waitFd >= 0 ? 2 : 1, -1);
        CountWakeup();
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[0].revents & POLLIN))
            break;
        if (fd < 0) {
            if (fds[1].revents)
                OnWaitReady();
            continue;
        }
        short revents = fds[1].revents;
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // What arrived before the hang-up is still delivered; with nothing left the line is
            // gone. Reporting input here instead would wake the reader again and again.
            int queued = 0;
            // For example, 5 bytes still queued with POLLHUP set return true, and ReadQueued reads
            // them; the next wait finds 0 queued and loses the line.
            if (!(revents & POLLNVAL) && ::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) {
                ok = true;
                break;
            }
            Lose(revents & POLLHUP ? HangupReason()
                 : revents & POLLNVAL ? std::string("the descriptor is no longer valid")
                                      : std::string("line error"));
            break;
        }
        if (revents & POLLIN) {
            ok = true;
            break;
        }
    }
    Leave();
    return ok;
}

ssize_t CFdChannel::WriteSome(int fd, const uint8_t* data, size_t size) {
    return ::write(fd, data, size);
}

bool CFdChannel::Write(const uint8_t* data, size_t size) {
    if (!Enter())
        return false;
    int fd = DataFd();
    size_t done = 0;
    if (fd >= 0 && !IsLost()) {
        while (done < size) {
            ssize_t n = WriteSome(fd, data + done, size - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, POLLOUT, 0}};
                // Waits at most kWriteTimeoutMs for room. A time-out or a wake ends the write with
                // only part sent; the line is not marked lost.
                int r = ::poll(fds, 2, kWriteTimeoutMs);
                if (r > 0 && (fds[1].revents & POLLOUT) && !(fds[0].revents & POLLIN))
                    continue;
                break;
            }
            // A zero-byte write also stops here without losing the line; Write then returns false
            // because done < size.
            if (n < 0 && errno != EAGAIN)
                Lose(std::strerror(errno));
            break;
        }
    }
    Leave();
    return done == size;
}

bool CFdChannel::WaitForLine() {
    if (!Enter())
        return false;
    bool back = false;
    for (;;) {
        if (IsClosed())
            break;
        // A line that is not lost returns true at once; a lost one tries TryReconnect before
        // waiting.
        if (!IsLost() || TryReconnect()) {
            ClearLost();
            back = true;
            break;
        }
        int fd = ReconnectFd();
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
        // When ReconnectFd is negative, only the wake counter is polled, so this simply sleeps for
        // one interval.
        int n = ::poll(fds, fd >= 0 ? 2 : 1, ReconnectIntervalMs());
        CountWakeup();
        if (n > 0 && fd >= 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) &&
            !(fds[1].revents & POLLIN)) {
            // A descriptor that only reports a hang-up would wake this wait at once, again and
            // again: look again after the interval instead.
            pollfd wake{m_wakeFd, POLLIN, 0};
            // The max keeps the pause at 100 ms or more even when the reconnect interval is 0.
            if (::poll(&wake, 1, std::max(ReconnectIntervalMs(), kMinimumLookMs)) > 0)
                break;
        }
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0 && (fds[0].revents & POLLIN))
            break;
    }
    Leave();
    return back;
}
