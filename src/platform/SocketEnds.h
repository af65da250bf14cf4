// A socket address as the end of a connection it names, and an end as the log writes it
// ("127.0.0.1:5555", "[::1]:5555"): the same on every system, through each system's own socket
// headers.
#pragma once

#include "platform/SocketOwner.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>

namespace socketowner {

inline SocketEnd EndOf(const sockaddr_storage& address) {
    SocketEnd end;
    if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        end.v6 = true;
        std::memcpy(end.address, &in6->sin6_addr, 16);
        end.port = ntohs(in6->sin6_port);
    } else {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address);
        std::memcpy(end.address, &in4->sin_addr, 4);
        end.port = ntohs(in4->sin_port);
    }
    return end;
}

inline std::string EndText(const SocketEnd& end) {
    char host[INET6_ADDRSTRLEN] = {};
    // Some Windows headers take the address as a pointer to non-const; nothing is written to it.
    ::inet_ntop(end.v6 ? AF_INET6 : AF_INET, const_cast<uint8_t*>(end.address), host, sizeof host);
    return end.v6 ? "[" + std::string(host) + "]:" + std::to_string(end.port)
                  : std::string(host) + ":" + std::to_string(end.port);
}

}  // namespace socketowner
