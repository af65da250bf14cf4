// A TCP listener for emulators: one client at a time; when it leaves, the next one is accepted.
// A client of another user is closed before it sees a byte.
#include "platform/posix/ClientOwner.h"
#include "platform/posix/FdChannel.h"
#include "platform/SocketOwner.h"
#include "platform/posix/PosixChannels.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Formats IPv6 as [host]:port and anything else as IPv4 host:port; ::1 on port 5000 gives
// "[::1]:5000".
std::string AddressText(const sockaddr* sa) {
    char host[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
        return std::string("[") + host + "]:" + std::to_string(port);
    }
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(sa);
    ::inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
    port = ntohs(in4->sin_port);
    return std::string(host) + ":" + std::to_string(port);
}

// While no client is connected, the channel waits on the listening socket, and Accept() turns a
// waiting connection into the data descriptor. Dropping that client returns the channel to waiting
// on m_listen.
class CTcpListener : public CFdChannel {
public:
    CTcpListener(int listenFd, std::string where, bool anyUser)
        : m_listen(listenFd), m_where(std::move(where)), m_anyUser(anyUser) {}
    ~CTcpListener() override { Close(); }

    LineKind Kind() const override { return LineKind::Tcp; }
    // A socket has no line settings, so configuring only reports whether the channel is still
    // open.
    bool Configure(const LineSettings&) override { return !IsClosed(); }
    std::string Describe() const override { return m_where; }
    std::string PeerName() const override {
        std::lock_guard<std::mutex> lock(m_peerMutex);
        return m_peer;
    }

protected:
    int DataFd() override { return m_client.load(); }
    int WaitFd() override { return m_listen; }
    void OnWaitReady() override { Accept(); }
    // A read of 0 bytes from the client is its end of file: the line is lost and the next client
    // may be accepted.
    bool ZeroReadIsHangup() const override { return true; }
    // The descriptor is swapped for -1 in one step, so a second drop finds -1 and closes nothing.
    void DropData() override {
        int client = m_client.exchange(-1);
        if (client >= 0)
            ::close(client);
    }
    // While the line is lost, a ready listening socket means a connection is waiting, and one
    // accept is the reconnect attempt.
    bool TryReconnect() override { return Accept(); }
    int ReconnectFd() override { return m_listen; }
    ssize_t WriteSome(int fd, const uint8_t* data, size_t size) override {
        // A client that has gone must not end the program with SIGPIPE.
        return ::send(fd, data, size, MSG_NOSIGNAL);
    }
    // The client is closed first, then the listener, and both are left at -1.
    void ReleaseFds() override {
        DropData();
        ::close(m_listen);
        m_listen = -1;
    }

private:
    // Takes one waiting connection without blocking. It returns false when none is waiting or the
    // client is refused, and a refused client is closed before any byte moves.
    bool Accept() {
        sockaddr_storage peer {};
        socklen_t length = sizeof peer;
        int fd = ::accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return false;
        ClientRefusal refusal;
        if (!m_anyUser && !ClientIsOurs(fd, &refusal)) {
            ::close(fd);
            ReportRefusal(refusal);
            return false;
        }
        // Every reply goes out in one write; without this the system holds a short reply back
        // until the peer acknowledges the last one, which costs an emulator tens of milliseconds.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The name is kept under m_peerMutex, which PeerName() takes too.
        const std::string name = AddressText(reinterpret_cast<sockaddr*>(&peer));
        {
            std::lock_guard<std::mutex> lock(m_peerMutex);
            m_peer = name;
        }
        m_client.store(fd);
        ReportClient(name);
        return true;
    }

    int m_listen;
    // -1 while no client is connected; atomic because DataFd() reads it while Accept() and
    // DropData() replace it.
    std::atomic<int> m_client{-1};
    std::string m_where;
    // When true, the ownership check on clients is skipped.
    const bool m_anyUser;
    mutable std::mutex m_peerMutex;
    std::string m_peer;
};

}  // namespace

std::unique_ptr<CByteChannel> OpenTcpListener(const std::string& host, int port,
                                              const LineOptions& options, std::string* error) {
    // The host:port text for messages; an IPv6 literal gets brackets, so ::1 and 5000 give
    // [::1]:5000.
    std::string wanted = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                         std::to_string(port);
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    // Only the first address returned is checked, bound and listened on.
    if (rc != 0 || !found) {
        *error = wanted + ": unknown host (" + ::gai_strerror(rc) + ")";
        return nullptr;
    }
    // Refused before it listens, so that not even a connection is taken there.
    if (!options.tcpAnyUser && !IsLoopbackAddress(found->ai_addr)) {
        *error = socketowner::BeyondLoopbackText(wanted);
        ::freeaddrinfo(found);
        return nullptr;
    }
    // Non-blocking, so accept4 returns at once when nobody is waiting.
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = wanted + ": " + std::strerror(errno);
        ::freeaddrinfo(found);
        return nullptr;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
        int e = errno;
        *error = wanted + ": " + std::strerror(e);
        // A port in use gets a message naming another program; other failures keep only the
        // system's text.
        if (e == EADDRINUSE)
            *error = wanted + ": the port is in use by another program (" + std::strerror(e) + ")";
        ::close(fd);
        ::freeaddrinfo(found);
        return nullptr;
    }
    ::freeaddrinfo(found);
    // The bound address is read back, so a port of 0 is described by the port the system chose.
    sockaddr_storage bound {};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return std::make_unique<CTcpListener>(fd, AddressText(reinterpret_cast<sockaddr*>(&bound)),
                                          options.tcpAnyUser);
}
