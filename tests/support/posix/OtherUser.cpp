/*
 * Runs a TCP client under another user's ids in a forked child and reports back what it saw. The
 * parent parses the address before forking, so the child makes only system calls. The child drops
 * its groups, takes the other gid and uid, connects, sends the frame and reads until it has
 * `wanted` bytes, the buffer is full, the deadline passes or the server closes. It then writes a
 * single report and exits: a stage byte, a closed flag, then the bytes it received. The parent
 * reads the pipe to end of file, reaps the child and decodes the report.
 */
#include "support/posix/OtherUser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the child reports through its pipe: a stage, whether the server closed, the bytes.
enum Stage : uint8_t { kDone = 0, kNoUser, kNoSocket, kNoConnection, kNoSend };
// This caps the received bytes and sizes the child's buffer; a `wanted` above 1024 stops at 1024.
constexpr size_t kMaxReceived = 1024;

bool ParseWhere(const std::string& where, sockaddr_storage* address, socklen_t* length) {
    size_t colon = where.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string host = where.substr(0, colon);
    uint16_t port = static_cast<uint16_t>(std::stoi(where.substr(colon + 1)));
    std::memset(address, 0, sizeof *address);
    if (host.size() >= 2 && host.front() == '[') {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        *length = sizeof *in6;
        return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &in6->sin6_addr) == 1;
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(address);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    *length = sizeof *in4;
    return ::inet_pton(AF_INET, host.c_str(), &in4->sin_addr) == 1;
}

long NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds on the monotonic clock, which wall-clock changes do not move.
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// The child's whole life: system calls only, as after a fork in a process with threads.
[[noreturn]] void RunChild(int report, const sockaddr_storage& address, socklen_t length,
                           const std::vector<uint8_t>& frame, size_t wanted, int waitMs) {
    uint8_t out[2 + kMaxReceived];
    size_t have = 0;
    out[0] = kDone;
    out[1] = 0;
    int fd = -1;
    // Groups are dropped first and the gid is set before the uid: once the uid is no longer root,
    // neither could be changed.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherGid, kOtherGid, kOtherGid) != 0 ||
        ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0) {
        out[0] = kNoUser;
    } else if ((fd = ::socket(address.ss_family, SOCK_STREAM, 0)) < 0) {
        out[0] = kNoSocket;
    } else if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        out[0] = kNoConnection;
    } else if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
        out[0] = kNoSend;
    } else {
        // The deadline is fixed once, and each poll gets only what is left of it, so several reads
        // together still stay within waitMs.
        long deadline = NowMs() + waitMs;
        while (have < wanted && have < kMaxReceived) {
            long left = deadline - NowMs();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            // Bytes land after the two header bytes and never beyond kMaxReceived.
            ssize_t n = ::read(fd, out + 2 + have, kMaxReceived - have);
            if (n > 0) {
                have += static_cast<size_t>(n);
                continue;
            }
            // End of file or a reset means the server closed; any other read error goes back to
            // poll until the deadline.
            if (n == 0 || errno == ECONNRESET) {
                out[1] = 1;
                break;
            }
        }
    }
    (void)!::write(report, out, 2 + have);
    ::_exit(0);
}

}  // namespace

bool CanRunAsOtherUser(std::string* why) {
    if (::geteuid() == 0)
        return true;
    *why = "a client of another user needs root to take that user's id";
    return false;
}

OtherUserClient RunClientAsOtherUser(const std::string& where, const std::vector<uint8_t>& frame,
                                     size_t wanted, int waitMs) {
    OtherUserClient result;
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!ParseWhere(where, &address, &length)) {
        result.error = "not an address: " + where;
        return result;
    }
    int pipeFds[2];
    // With O_CLOEXEC, programs started by other threads do not inherit the pipe.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        RunChild(pipeFds[1], address, length, frame, wanted, waitMs);
    }
    ::close(pipeFds[1]);
    // The parent closes its write end before anything else, so its read sees end of file as soon
    // as the child exits.
    if (child < 0) {
        ::close(pipeFds[0]);
        result.error = std::strerror(errno);
        return result;
    }
    std::vector<uint8_t> report;
    uint8_t buffer[512];
    // The report arrives in one write but may take several reads; EINTR is retried.
    for (;;) {
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            report.insert(report.end(), buffer, buffer + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    // The child is reaped in every case, retrying on EINTR.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Fewer than two bytes means the child ended before it could report.
    if (report.size() < 2) {
        result.error = "the child reported nothing";
        return result;
    }
    static const char* const kStages[] = {"", "cannot take the other user's id", "no socket",
                                          "cannot connect", "cannot send"};
    // kNoSend comes after a successful connect, so it still counts as connected; a report of
    // {kNoConnection, 0} gives "cannot connect" and connected false.
    if (report[0] != kDone) {
        // A code of 5 or more has no entry in kStages.
        result.error = report[0] < 5 ? kStages[report[0]] : "unknown failure";
        result.connected = report[0] == kNoSend;
        return result;
    }
    result.connected = true;
    result.closedByServer = report[1] != 0;
    result.received.assign(report.begin() + 2, report.end());
    return result;
}

std::string SystemUserName(uint32_t uid) {
    // getpwuid gives null for a uid without an entry; then the decimal number is returned, for
    // example "65534".
    passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}
