#include "platform/posix/ClientOwner.h"

#include "platform/SocketEnds.h"
#include "platform/SocketOwner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

using socketowner::EndOf;
using socketowner::EndText;
using socketowner::Found;
using socketowner::SocketEnd;

namespace {

// How long the kernel may take to answer a question about a socket.
constexpr int kAnswerTimeoutMs = 1000;

struct Answer {
    Found found = Found::Missing;
    uint32_t uid = 0;
    std::string problem;  // why the source could not be asked; "" when it answered
};

// Asks the kernel's socket diagnostics for the socket whose local end is the client's and whose
// remote end is ours: the client's own socket.
Answer AskSockDiag(const SocketEnd& client, const SocketEnd& server) {
    Answer answer;
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        answer.problem = std::string("socket diagnostics: ") + std::strerror(errno);
        return answer;
    }
    timeval timeout{kAnswerTimeoutMs / 1000, (kAnswerTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = client.v6 ? AF_INET6 : AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(client.port);
    message.request.id.idiag_dport = htons(server.port);
    std::memcpy(message.request.id.idiag_src, client.address, client.v6 ? 16 : 4);
    std::memcpy(message.request.id.idiag_dst, server.address, server.v6 ? 16 : 4);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        answer.problem = std::string("socket diagnostics: ") + std::strerror(errno);
        ::close(fd);
        return answer;
    }
    alignas(nlmsghdr) char buffer[8192];
    ssize_t n;
    do {
        n = ::recv(fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    int error = errno;
    ::close(fd);
    if (n < 0) {
        answer.problem = std::string("socket diagnostics: ") + std::strerror(error);
        return answer;
    }
    unsigned left = static_cast<unsigned>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_ERROR) {
            const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
            // No such socket, or no diagnostics for TCP in this kernel: either way the other
            // source is asked.
            if (failure->error != -ENOENT)
                answer.problem = std::string("socket diagnostics: ") + std::strerror(-failure->error);
            return answer;
        }
        if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // A socket its program has closed has no file any more (inode 0), and once it only
            // waits out the last packets the kernel reports user 0 for it, which is no one's.
            answer.found = found->idiag_inode == 0 || found->idiag_state == TCP_TIME_WAIT ? Found::Closed
                                                                                          : Found::Yes;
            answer.uid = found->idiag_uid;
            return answer;
        }
    }
    return answer;
}

// The same question to the text the kernel keeps in /proc/net.
Answer AskProcNet(const SocketEnd& client, const SocketEnd& server) {
    Answer answer;
    const char* path = client.v6 ? "/proc/net/tcp6" : "/proc/net/tcp";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        answer.problem = std::string(path) + ": " + std::strerror(errno);
        return answer;
    }
    std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    answer.found = socketowner::FindInProcNetTcp(table, client, server, &answer.uid);
    return answer;
}

std::string UserName(uint32_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

}  // namespace

bool ClientIsOurs(int fd, ClientRefusal* refusal) {
    sockaddr_storage peer{}, local{};
    socklen_t peerLength = sizeof peer, localLength = sizeof local;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        refusal->peer = "a client";
        refusal->reason = std::string("the connection is gone (") + std::strerror(errno) + ")";
        return false;
    }
    SocketEnd client = EndOf(peer);
    refusal->peer = EndText(client);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
        refusal->reason = std::strerror(errno);
        return false;
    }
    // A client that reached an IPv6 socket over IPv4 has an IPv4 socket of its own.
    client = socketowner::Unmapped(client);
    SocketEnd server = socketowner::Unmapped(EndOf(local));

    Answer answer = AskSockDiag(client, server);
    std::string diagProblem = answer.problem;
    if (answer.found != Found::Yes && answer.found != Found::Closed)
        answer = AskProcNet(client, server);
    switch (answer.found) {
    case Found::Yes:
        if (answer.uid == ::geteuid())
            return true;
        refusal->owner = UserName(answer.uid);
        refusal->ownerId = "uid " + std::to_string(answer.uid);
        return false;
    case Found::Closed:
        refusal->reason = "the client has already closed its socket";
        return false;
    case Found::Missing:
        // Gone from the table that answered; when neither could be asked, both reasons.
        if (!answer.problem.empty())
            refusal->reason = "the system does not tell (" + diagProblem + (diagProblem.empty() ? "" : "; ") +
                              answer.problem + ")";
        else
            refusal->reason = "the system knows no such connection";
        return false;
    }
    return false;
}

bool IsLoopbackAddress(const sockaddr* address) {
    sockaddr_storage copy{};
    std::memcpy(&copy, address, address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
    return socketowner::IsLoopback(EndOf(copy));
}
