// A TCP listener for emulators through Winsock: one client at a time; when it leaves, the next
// one is accepted.
#include "platform/SocketOwner.h"
#include "platform/win32/ClientOwner.h"
#include "platform/win32/Win32Channel.h"
#include "platform/win32/Win32Channels.h"
#include "platform/win32/WideText.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

namespace {

// How long a send waits for room before it gives up, as the line's write time-out does, and
// the slices it waits in, so that Close is never kept waiting longer.
constexpr int kWriteTimeoutMs = 1000;
// With these values, a send that makes no progress gives up after 1000 / 50 = 20 slices.
constexpr int kWriteSliceMs = 50;

// The static initializer runs WSAStartup on the first call only and keeps its result, so a failure
// is reported again on every later call without another try.
bool StartWinsock(std::string* error) {
    static int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (result != 0)
        *error = "Winsock: " + win32::ErrorText(static_cast<DWORD>(result));
    return result == 0;
}

std::string AddressText(const sockaddr* sa) {
    char host[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        return std::string("[") + host + "]:" + std::to_string(ntohs(in6->sin6_port));
    }
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(sa);
    ::inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in4->sin_port));
}

std::string SocketErrorText(int code) { return win32::ErrorText(static_cast<DWORD>(code)); }

// A channel over one listening socket that serves one accepted client at a time. m_client holds
// the current client or INVALID_SOCKET. WaitForInput accepts a client when none is held, and reads
// and writes act on the held client. Losing the line closes the client, and the base class
// reconnects through ReconnectEvent and TryReconnect by accepting the next client.
class CTcpListener : public CWin32Channel {
public:
    CTcpListener(SOCKET listener, std::string where, bool anyUser)
        : m_listen(listener), m_where(std::move(where)), m_anyUser(anyUser) {
        // One event signals pending connections on the listener, the other reads and closes on the
        // client. WSAEventSelect also makes the listener non-blocking, so accept returns at once
        // when no one is waiting.
        m_listenEvent = ::WSACreateEvent();
        m_clientEvent = ::WSACreateEvent();
        ::WSAEventSelect(m_listen, m_listenEvent, FD_ACCEPT);
    }
    ~CTcpListener() override { Close(); }

    LineKind Kind() const override { return LineKind::Tcp; }
    // A socket has no line settings to apply; this succeeds while the channel is open.
    bool Configure(const LineSettings&) override { return !IsClosed(); }
    std::string Describe() const override { return m_where; }
    std::string PeerName() const override {
        std::lock_guard<std::mutex> lock(m_peerMutex);
        return m_peer;
    }

    // Gives the bytes Winsock holds for the client, 0 with no client, and -1 once the line is
    // lost; a failed query also loses the line.
    int BytesQueued() override {
        if (!Enter())
            return -1;
        int queued = 0;
        SOCKET client = m_client.load();
        u_long n = 0;
        if (IsLost()) {
            queued = -1;
        } else if (client != INVALID_SOCKET) {
            if (::ioctlsocket(client, FIONREAD, &n) == 0) {
                queued = static_cast<int>(n);
            } else {
                Lose(SocketErrorText(::WSAGetLastError()));
                queued = -1;
            }
        }
        Leave();
        return queued;
    }

    // recv on the non-blocking client: WSAEWOULDBLOCK means nothing is queued and leaves the
    // result at 0, while zero bytes from recv mean the peer closed.
    int ReadQueued(uint8_t* buffer, int max) override {
        if (!Enter())
            return -1;
        int result = 0;
        SOCKET client = m_client.load();
        if (IsLost()) {
            result = -1;
        } else if (client != INVALID_SOCKET && max > 0) {
            int n = ::recv(client, reinterpret_cast<char*>(buffer), max, 0);
            if (n > 0) {
                result = n;
            } else if (n == 0) {
                Lose("the peer closed the connection");
                result = -1;
            } else if (::WSAGetLastError() != WSAEWOULDBLOCK) {
                Lose(SocketErrorText(::WSAGetLastError()));
                result = -1;
            }
        }
        Leave();
        return result;
    }

    // Blocks until the client has a byte, first accepting a client if none is held. Returns false
    // when the channel closes, a wait is woken or fails, or the line is lost.
    bool WaitForInput() override {
        if (!Enter())
            return false;
        bool ok = false;
        for (;;) {
            if (IsClosed() || IsLost())
                break;
            SOCKET client = m_client.load();
            if (client == INVALID_SOCKET) {
                // No client yet: the listener's event says when one may be accepted.
                WSANETWORKEVENTS events{};
                ::WSAEnumNetworkEvents(m_listen, m_listenEvent, &events);
                // The listener's event is cleared before the accept is tried, so a connection
                // arriving after the try sets it again and the wait below cannot miss it.
                if (Accept())
                    continue;
                if (WaitFor(m_listenEvent, INFINITE) != WaitResult::Ready)
                    break;
                continue;
            }
            // The event is cleared before the look, so that anything arriving after the look
            // sets it again.
            WSANETWORKEVENTS events{};
            ::WSAEnumNetworkEvents(client, m_clientEvent, &events);
            char byte;
            // MSG_PEEK leaves the byte queued for ReadQueued; this only tells whether a byte is
            // there.
            int n = ::recv(client, &byte, 1, MSG_PEEK);
            if (n > 0) {
                ok = true;
                break;
            }
            if (n == 0) {
                Lose("the peer closed the connection");
                break;
            }
            if (::WSAGetLastError() != WSAEWOULDBLOCK) {
                Lose(SocketErrorText(::WSAGetLastError()));
                break;
            }
            // Sleeps until FD_READ or FD_CLOSE sets the client event, or until the wake event set
            // by Close interrupts the wait.
            if (WaitFor(m_clientEvent, INFINITE) != WaitResult::Ready)
                break;
        }
        Leave();
        return ok;
    }

    // Returns true only when all bytes went out. A full send buffer gives WSAEWOULDBLOCK, and the
    // loop then waits in select slices. The count of waited time resets after each successful
    // send, so the limit applies to time without progress, not to the whole write.
    bool Write(const uint8_t* data, size_t size) override {
        if (!Enter())
            return false;
        size_t sent = 0;
        SOCKET client = m_client.load();
        int waited = 0;
        if (client != INVALID_SOCKET && !IsLost()) {
            while (sent < size && !IsClosed()) {
                // Chunks of at most 1 MiB keep the length within send's int; 3 MiB takes at least
                // three sends.
                int chunk = static_cast<int>(std::min<size_t>(size - sent, 1u << 20));
                int n = ::send(client, reinterpret_cast<const char*>(data + sent), chunk, 0);
                if (n > 0) {
                    sent += static_cast<size_t>(n);
                    waited = 0;
                    continue;
                }
                if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK && waited < kWriteTimeoutMs) {
                    fd_set writable;
                    FD_ZERO(&writable);
                    FD_SET(client, &writable);
                    timeval slice{0, kWriteSliceMs * 1000};
                    ::select(0, nullptr, &writable, nullptr, &slice);
                    waited += kWriteSliceMs;
                    continue;
                }
                // A write that ran out of time does not lose the line; only another socket error
                // does. Either way the loop stops with sent short of size.
                if (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK)
                    Lose(SocketErrorText(::WSAGetLastError()));
                break;
            }
        }
        Leave();
        return sent == size;
    }

protected:
    void DropData() override {
        // exchange takes the socket out atomically, so two concurrent drops close it only once.
        SOCKET client = m_client.exchange(INVALID_SOCKET);
        if (client != INVALID_SOCKET)
            ::closesocket(client);
        // A reader waiting for the client's bytes looks again and finds the line lost.
        ::WSASetEvent(m_clientEvent);
    }
    // Called by WaitForLine while it holds the loss lock: clears the listener's event, then
    // accepts a waiting client if one is there.
    bool TryReconnect() override {
        WSANETWORKEVENTS events{};
        ::WSAEnumNetworkEvents(m_listen, m_listenEvent, &events);
        return Accept();
    }
    HANDLE ReconnectEvent() override { return m_listenEvent; }
    // DropData closes the client and sets the client event for any waiting reader before the
    // events themselves are closed.
    void ReleaseHandles() override {
        DropData();
        ::closesocket(m_listen);
        m_listen = INVALID_SOCKET;
        ::WSACloseEvent(m_listenEvent);
        ::WSACloseEvent(m_clientEvent);
        m_listenEvent = m_clientEvent = WSA_INVALID_EVENT;
    }

private:
    // Takes one pending connection. It returns false when none is waiting or when the client
    // belongs to another user and is refused.
    bool Accept() {
        sockaddr_storage peer{};
        int length = sizeof peer;
        SOCKET client = ::accept(m_listen, reinterpret_cast<sockaddr*>(&peer), &length);
        if (client == INVALID_SOCKET)
            return false;
        // A client of another user is closed before it sees a byte.
        ClientRefusal refusal;
        if (!m_anyUser && !ClientIsOurs(static_cast<uintptr_t>(client), &refusal)) {
            ::closesocket(client);
            ReportRefusal(refusal);
            return false;
        }
        // An accepted socket inherits the listener's events: it gets its own. The event select
        // also leaves it non-blocking.
        ::WSAEventSelect(client, m_clientEvent, FD_READ | FD_CLOSE);
        // Every reply goes out in one write; without this the system holds a short reply back
        // until the peer acknowledges the last one, which costs an emulator tens of milliseconds.
        BOOL one = TRUE;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        // The peer name is written under m_peerMutex before the socket is published in m_client,
        // so PeerName on another thread reads either the old name or the whole new one.
        const std::string name = AddressText(reinterpret_cast<sockaddr*>(&peer));
        {
            std::lock_guard<std::mutex> lock(m_peerMutex);
            m_peer = name;
        }
        m_client.store(client);
        ReportClient(name);
        return true;
    }

    SOCKET m_listen;
    // Atomic because DropData may take the client away on one thread while a reader or writer
    // loads it on another.
    std::atomic<SOCKET> m_client{INVALID_SOCKET};
    WSAEVENT m_listenEvent = WSA_INVALID_EVENT;
    WSAEVENT m_clientEvent = WSA_INVALID_EVENT;
    std::string m_where;
    const bool m_anyUser;
    mutable std::mutex m_peerMutex;
    std::string m_peer;
};

}  // namespace

// Resolves the host and port, refuses a non-loopback address unless the options allow any user,
// then binds and listens on the first address returned. Each failure fills *error, prefixed with
// host:port, and returns nullptr after freeing the address list and closing any socket it made.
std::unique_ptr<CByteChannel> OpenTcpListener(const std::string& host, int port,
                                              const LineOptions& options, std::string* error) {
    // IPv6 literals get brackets: host "::1" with port 5000 gives "[::1]:5000".
    const std::string wanted = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                               ":" + std::to_string(port);
    if (!StartWinsock(error))
        return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV: the service is taken as a port number, with no service-name lookup.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0 || !found) {
        *error = wanted + ": unknown host (" + SocketErrorText(rc) + ")";
        return nullptr;
    }
    // Refused before it listens, so that not even a connection is taken there.
    if (!options.tcpAnyUser && !IsLoopbackAddress(found->ai_addr)) {
        *error = socketowner::BeyondLoopbackText(wanted);
        ::freeaddrinfo(found);
        return nullptr;
    }
    // Only the first address that getaddrinfo returns is used.
    SOCKET listener = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        *error = wanted + ": " + SocketErrorText(::WSAGetLastError());
        ::freeaddrinfo(found);
        return nullptr;
    }
    // No other program may take the port while we listen on it.
    BOOL one = TRUE;
    ::setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                 sizeof one);
    // A backlog of 4: one client is served at a time, and others wait in the queue until it
    // leaves.
    if (::bind(listener, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 ||
        ::listen(listener, 4) != 0) {
        int code = ::WSAGetLastError();
        *error = wanted + ": " + SocketErrorText(code);
        // Both codes are reported as the port being taken; with SO_EXCLUSIVEADDRUSE set, a bind to
        // a port held elsewhere fails this way.
        if (code == WSAEADDRINUSE || code == WSAEACCES)
            *error = wanted + ": the port is in use by another program (" + SocketErrorText(code) + ")";
        ::closesocket(listener);
        ::freeaddrinfo(found);
        return nullptr;
    }
    ::freeaddrinfo(found);
    // The bound address is read back so the description shows the real address, including the port
    // the system picked when port is 0.
    sockaddr_storage bound{};
    int length = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    return std::make_unique<CTcpListener>(listener, AddressText(reinterpret_cast<sockaddr*>(&bound)),
                                          options.tcpAnyUser);
}
