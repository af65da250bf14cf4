/*
 * The POSIX side of the test lines: kind names, TCP client connections, and the pseudo-terminal
 * pair of the Device kind. Attach gives the handheld its end of the line: the Pty kind opens the
 * name the server reports, Tcp connects to it as a client, and Device hands over the master of a
 * pair whose slave path the port opened. CUnpluggableDevice stands in for an adapter: a fixed link
 * in a private directory that PlugIn points at the slave of a new pair and Unplug removes before
 * the hang-up.
 */
#include "support/TestLine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

std::string TestLineName(TestLineKind kind) {
    switch (kind) {
    case TestLineKind::Pty: return "Pty";
    case TestLineKind::Device: return "Device";
    case TestLineKind::Tcp: return "Tcp";
    }
    // Reached only for a value outside the enum.
    return "?";
}

int ConnectTcp(const std::string& where) {
    size_t colon = where.rfind(':');
    if (colon == std::string::npos)
        return -1;
    std::string host = where.substr(0, colon);
    uint16_t port = static_cast<uint16_t>(std::stoi(where.substr(colon + 1)));
    sockaddr_storage addr {};
    socklen_t length = 0;
    if (host.size() >= 2 && host.front() == '[') {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        length = sizeof *in6;
        if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &in6->sin6_addr) != 1)
            return -1;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&addr);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        length = sizeof *in4;
        if (::inet_pton(AF_INET, host.c_str(), &in4->sin_addr) != 1)
            return -1;
    }
    // SOCK_CLOEXEC keeps the connection out of programs started during the test, so closing it
    // here ends it.
    int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        ::close(fd);
        return -1;
    }
    // The handheld's pieces leave when they are written, as they would from an emulator that
    // writes whole frames: the test measures the server, not the client's own batching.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Only the Device kind needs a pair of its own; the other kinds open nothing here.
CTestLine::CTestLine(TestLineKind kind) : m_kind(kind) {
    if (kind != TestLineKind::Device)
        return;
    char name[256] = {};
    termios raw {};
    ::cfmakeraw(&raw);
    // The pair is made raw at creation so neither side translates bytes; if openpty fails,
    // m_slavePath stays empty and DeviceName returns "".
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) == 0) {
        m_slavePath = name;
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    }
}

// After a Device Attach, the master belongs to the handheld and m_master is -1, so only
// descriptors still held here are closed.
CTestLine::~CTestLine() {
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

std::string CTestLine::DeviceName() const {
    switch (m_kind) {
    case TestLineKind::Pty: return "pty";
    case TestLineKind::Device: return m_slavePath;
    // With port 0 the system picks a free port, so Attach must be given the address the server
    // reports.
    case TestLineKind::Tcp: return "tcp:127.0.0.1:0";
    }
    return {};
}

std::unique_ptr<CHandheldSim> CTestLine::Attach(const std::string& where, uint32_t bitsPerSecond,
                                                uint32_t seed) {
    std::unique_ptr<CHandheldSim> sim;
    switch (m_kind) {
    case TestLineKind::Pty:
        sim = std::make_unique<CHandheldSim>(where);
        break;
    case TestLineKind::Device:
        // The device is open on the slave side now; the handheld takes over the master, so
        // that its hang-up reaches the device as an unplugged adapter's would.
        if (m_slave >= 0) {
            ::close(m_slave);
            m_slave = -1;
        }
        // m_master becomes -1 so the destructor does not close the handheld's end; a second Attach
        // would hand over -1.
        sim = std::make_unique<CHandheldSim>(m_master);
        m_master = -1;
        break;
    case TestLineKind::Tcp:
        sim = std::make_unique<CHandheldSim>(ConnectTcp(where));
        break;
    }
    // Pacing applies to every kind, including TCP.
    sim->SetPacing(bitsPerSecond, seed);
    return sim;
}

CUnpluggableDevice::CUnpluggableDevice() {
    char pattern[] = "/tmp/tembris-device-XXXXXX";
    if (::mkdtemp(pattern))
        m_dir = pattern;
    // The link's name never changes inside the directory, so every PlugIn serves the same Path.
    m_link = m_dir + "/usb-handheld-if00";
}

CUnpluggableDevice::~CUnpluggableDevice() {
    if (m_slave >= 0)
        ::close(m_slave);
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::unique_ptr<CHandheldSim> CUnpluggableDevice::PlugIn(uint32_t bitsPerSecond, uint32_t seed) {
    int master = -1;
    char name[256] = {};
    termios raw {};
    ::cfmakeraw(&raw);
    // The earlier pair's slave is closed first, so only the current device's slave is held here.
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
    if (::openpty(&master, &m_slave, name, &raw, nullptr) != 0)
        return std::make_unique<CHandheldSim>(-1);
    // A program started meanwhile must not hold the device open: it would never hang up.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    ::unlink(m_link.c_str());
    // The old link is removed first because symlink fails on a name that exists; a failure here
    // yields a handheld that is not open.
    if (::symlink(name, m_link.c_str()) != 0)
        return std::make_unique<CHandheldSim>(-1);
    auto sim = std::make_unique<CHandheldSim>(master);
    sim->SetPacing(bitsPerSecond, seed);
    return sim;
}

// The link goes before the slave closes, so anything opening Path afterwards finds no device; then
// the handheld hangs up the master.
void CUnpluggableDevice::Unplug(CHandheldSim* sim) {
    ::unlink(m_link.c_str());
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
    sim->Hangup();
}

std::unique_ptr<CHandheldSim> ReattachHandheld(TestLineKind kind, const std::string& where) {
    // TCP comes back as a new client connection; every other kind reopens its name.
    if (kind == TestLineKind::Tcp)
        return std::make_unique<CHandheldSim>(ConnectTcp(where));
    return std::make_unique<CHandheldSim>(where);
}

// A failed connect gives -1, and so a line that is not open.
std::unique_ptr<ISimLine> ConnectTcpLine(const std::string& where) { return FdSimLine(ConnectTcp(where)); }
