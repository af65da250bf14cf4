// The three kinds of line a user has, for tests that must hold on every one of them: the
// pseudo-terminal channel, the termios device channel (opened on a pseudo-terminal's slave path,
// a real terminal with termios, the way a USB adapter is opened), and TCP. On Windows: the named
// pipe that stands in for the pseudo-terminal, a COM port (under Wine one that Wine maps to a
// pseudo-terminal, the handheld sitting on a second one joined to it), and TCP.
#pragma once

#include "support/HandheldSim.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

enum class TestLineKind { Pty, Device, Tcp };

// "Pty", "Device", "Tcp" ("Pipe", "ComPort", "Tcp" on Windows): names for parameterised tests.
std::string TestLineName(TestLineKind kind);
struct TestLineParamName {
    std::string operator()(const ::testing::TestParamInfo<TestLineKind>& param) const {
        return TestLineName(param.param);
    }
};
// Every kind, for INSTANTIATE_TEST_SUITE_P.
#define TEMBRIS_ALL_TEST_LINES \
    ::testing::Values(TestLineKind::Pty, TestLineKind::Device, TestLineKind::Tcp), TestLineParamName()

#ifdef _WIN32
// A line that every test process of a run shares is used by one test at a time: the one pair
// of COM ports, the one default pipe \\.\pipe\tembrisw32. A lock of the system held for the
// object's life.
constexpr char kComPairLock[] = "tembris-test-com-pair";
constexpr char kDefaultPipeLock[] = "tembris-test-default-pipe";
class CLineLock {
public:
    explicit CLineLock(const char* name);
    ~CLineLock();
    CLineLock(const CLineLock&) = delete;
    CLineLock& operator=(const CLineLock&) = delete;

private:
    void* m_mutex = nullptr;
};
#endif

class CTestLine {
public:
    explicit CTestLine(TestLineKind kind);
    ~CTestLine();
    CTestLine(const CTestLine&) = delete;
    CTestLine& operator=(const CTestLine&) = delete;

    TestLineKind Kind() const { return m_kind; }
    // What to open the port with: "pty", the slave path of a pseudo-terminal made here, or
    // "tcp:127.0.0.1:0" (on Windows a pipe's name of the test's own, "COM1", or the same).
    std::string DeviceName() const;
    // The handheld's end of the line, once the port is open at `where`, paced like a UART at
    // `bitsPerSecond` (0: unpaced). For the device, the handheld sits on the master side;
    // hanging it up is what unplugging an adapter looks like to the device.
    std::unique_ptr<CHandheldSim> Attach(const std::string& where, uint32_t bitsPerSecond = 0,
                                         uint32_t seed = 1);

private:
    TestLineKind m_kind;
#ifdef _WIN32
    std::string m_pipeName;
    std::unique_ptr<CLineLock> m_comLock;  // the COM ports are one pair for every test process
#else
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
#endif
};

// What the log says when the handheld's end of a line of `kind` served at `where` goes, and
// when it is back. A TCP client that leaves is no loss: "Client 127.0.0.1:PORT left", and the
// next one (as the first) "Client 127.0.0.1:PORT connected".
inline std::string LineGoneText(TestLineKind kind, const std::string& where) {
    return kind == TestLineKind::Tcp ? std::string(" left") : "Line lost: " + where + " (";
}
inline std::string LineBackText(TestLineKind kind, const std::string& where) {
    return kind == TestLineKind::Tcp ? std::string(" connected") : "Line back: " + where;
}

// The handheld's end of a line of `kind` that a server serves at `where`, opened anew, as a
// handheld that comes back opens it: the pseudo-terminal or pipe by its name, the COM port, the
// next TCP client. (A serial device on POSIX comes back through CUnpluggableDevice.)
std::unique_ptr<CHandheldSim> ReattachHandheld(TestLineKind kind, const std::string& where);

// The handheld's end of a TCP connection to "host:port"; not open on failure.
std::unique_ptr<ISimLine> ConnectTcpLine(const std::string& where);

#ifdef _WIN32
// Under Wine the COM port pair is joined outside the test (cmake/wine-run): no test can unplug
// it. A test of an unplugged device skips that kind there; this says so if one tries.
constexpr bool kDevicesCanBeUnplugged = false;
class CUnpluggableDevice {
public:
    std::string Path() const { return {}; }
    std::unique_ptr<CHandheldSim> PlugIn(uint32_t = 9600, uint32_t = 1) {
        ADD_FAILURE() << "no serial device can be unplugged here";
        return std::make_unique<CHandheldSim>(std::unique_ptr<ISimLine>());
    }
    void Unplug(CHandheldSim*) { ADD_FAILURE() << "no serial device can be unplugged here"; }
};
#else
constexpr bool kDevicesCanBeUnplugged = true;

// A serial device that can be unplugged and plugged in again under the same path: a
// pseudo-terminal pair whose slave is reached through a link of our own, as an adapter is
// through /dev/serial/by-id. Unplugging removes the link and hangs the line up; plugging in
// makes a new pair and points the link at it.
class CUnpluggableDevice {
public:
    CUnpluggableDevice();
    ~CUnpluggableDevice();
    CUnpluggableDevice(const CUnpluggableDevice&) = delete;
    CUnpluggableDevice& operator=(const CUnpluggableDevice&) = delete;

    const std::string& Path() const { return m_link; }
    // A new device under Path(); the handheld's end of it, paced like a UART.
    std::unique_ptr<CHandheldSim> PlugIn(uint32_t bitsPerSecond = 9600, uint32_t seed = 1);
    // The device goes: its link first, as the system removes it, then the line hangs up.
    void Unplug(CHandheldSim* sim);

private:
    std::string m_dir;
    std::string m_link;
    int m_slave = -1;
};

// A blocking TCP connection to "host:port"; -1 on failure.
int ConnectTcp(const std::string& where);
#endif
