// The lines of a Windows user for the tests: a named pipe of the test's own, the COM port pair
// COM1 (the server's) and COM2 (the handheld's), and TCP.
//
// Under Wine the two COM ports are two pseudo-terminals that socat joins on the Linux side;
// cmake/wine-run makes them when it starts Wine for the tests and maps them in the Wine prefix
// (dosdevices/com1 and com2, and HKLM\Software\Wine\Ports). On Windows a null-modem pair
// (two adapters joined by a cable, or a virtual pair) named COM1 and COM2 does the same.
#include "support/TestLine.h"

#include "platform/win32/WinApi.h"

#include <atomic>
#include <cstring>

namespace {

constexpr char kServerPort[] = "COM1";
constexpr char kHandheldPort[] = "\\\\.\\COM2";
// How long a test waits for a shared line that another test uses.
constexpr DWORD kLineLockWaitMs = 120000;

}  // namespace

std::string TestLineName(TestLineKind kind) {
    switch (kind) {
    case TestLineKind::Pty: return "Pipe";
    case TestLineKind::Device: return "ComPort";
    case TestLineKind::Tcp: return "Tcp";
    }
    return "?";
}

CTestLine::CTestLine(TestLineKind kind) : m_kind(kind) {
    static std::atomic<unsigned> count{0};
    if (kind == TestLineKind::Pty) {
        m_pipeName = "\\\\.\\pipe\\tembrisw32-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                     std::to_string(++count);
    } else if (kind == TestLineKind::Device) {
        m_comLock = std::make_unique<CLineLock>(kComPairLock);
    }
}

CTestLine::~CTestLine() = default;

CLineLock::CLineLock(const char* name) {
    const std::wstring full = L"Local\\" + std::wstring(name, name + std::strlen(name));
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, full.c_str());
    // A holder that ended without letting go (WAIT_ABANDONED) leaves the line free.
    if (mutex && ::WaitForSingleObject(mutex, kLineLockWaitMs) == WAIT_TIMEOUT)
        ADD_FAILURE() << name << " stayed taken by another test";
    m_mutex = mutex;
}

CLineLock::~CLineLock() {
    if (m_mutex) {
        ::ReleaseMutex(static_cast<HANDLE>(m_mutex));
        ::CloseHandle(static_cast<HANDLE>(m_mutex));
    }
}

std::string CTestLine::DeviceName() const {
    switch (m_kind) {
    case TestLineKind::Pty: return m_pipeName;
    case TestLineKind::Device: return kServerPort;
    case TestLineKind::Tcp: return "tcp:127.0.0.1:0";
    }
    return {};
}

std::unique_ptr<CHandheldSim> CTestLine::Attach(const std::string& where, uint32_t bitsPerSecond,
                                                uint32_t seed) {
    auto sim = ReattachHandheld(m_kind, where);
    sim->SetPacing(bitsPerSecond, seed);
    return sim;
}

std::unique_ptr<CHandheldSim> ReattachHandheld(TestLineKind kind, const std::string& where) {
    switch (kind) {
    case TestLineKind::Pty: return std::make_unique<CHandheldSim>(where);
    case TestLineKind::Device: return std::make_unique<CHandheldSim>(kHandheldPort);
    case TestLineKind::Tcp: return std::make_unique<CHandheldSim>(ConnectTcpLine(where));
    }
    return nullptr;
}
