// A COM port through the Win32 communications functions: a serial port or a USB adapter.
#include "platform/InstanceLock.h"
#include "platform/win32/Win32Channel.h"
#include "platform/win32/Win32Channels.h"
#include "platform/win32/WideText.h"

#include <cctype>

namespace {

constexpr DWORD kQueueSize = 4096;
// How often a port that has gone away is looked for, as on the other systems.
constexpr DWORD kReopenIntervalMs = 500;
// How long one wait for input lasts before it is made again.
constexpr DWORD kReadWaitMs = 1000;
// A write may take what the line needs for its bytes, and a second more.
constexpr DWORD kWriteGraceMs = 1000;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr WORD kXonXoffLimit = 100;

// "COM3" and "com3" name \\.\COM3; a name that already is a device path stays as it is.
std::string DevicePath(const std::string& name) {
    if (name.rfind("\\\\.\\", 0) == 0)
        return name;
    return "\\\\.\\" + name;
}

// Milliseconds a byte takes on the line at `speed` (ten bits with start and stop), rounded up.
DWORD ByteTimeMs(uint32_t speed) { return speed == 0 ? 10 : (10000 + speed - 1) / speed; }

// Reads take only what is queued, so they end at once; the one-byte read that waits for input
// ends with its byte, or after kReadWaitMs with none and is made again. (A read without a time
// limit, MAXDWORD in the multiplier, is never ended by a byte under Wine on a pseudo-terminal.)
// Writes give up when the line has not taken the bytes in their time and a second more.
bool SetTimeouts(HANDLE port, uint32_t speed) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 0;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = kReadWaitMs;
    t.WriteTotalTimeoutMultiplier = ByteTimeMs(speed);
    t.WriteTotalTimeoutConstant = kWriteGraceMs;
    return ::SetCommTimeouts(port, &t) != 0;
}

// The line parameters: speed, size, parity and stop bits as given, binary, and the handshakes
// that the flow-control flags ask for (none by default: DTR and RTS simply held on).
bool ApplySettings(HANDLE port, const LineSettings& s) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(port, &dcb);
    dcb.BaudRate = s.speed;
    dcb.ByteSize = s.byteSize;
    dcb.Parity = s.parity;
    dcb.StopBits = s.stopBits;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    const bool dsrDtr = (s.flowFlags & kFlowDsrDtr) != 0;
    const bool ctsRts = (s.flowFlags & kFlowCtsRts) != 0;
    const bool xonXoff = (s.flowFlags & kFlowXonXoff) != 0;
    dcb.fOutxDsrFlow = dsrDtr;
    dcb.fDtrControl = dsrDtr ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = ctsRts;
    dcb.fRtsControl = ctsRts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutX = xonXoff;
    dcb.fInX = xonXoff;
    dcb.XonChar = static_cast<char>(kXon);
    dcb.XoffChar = static_cast<char>(kXoff);
    dcb.XonLim = kXonXoffLimit;
    dcb.XoffLim = kXonXoffLimit;
    dcb.fDsrSensitivity = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    return ::SetCommState(port, &dcb) != 0 && SetTimeouts(port, s.speed);
}

// Opens the port unshared (a second program is refused), empties its queues and raises DTR.
HANDLE OpenPort(const std::string& path, std::string* error) {
    HANDLE port = ::CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED,
                                nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        *error = path + ": " + win32::ErrorText(code);
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
            *error = path + ": the port is in use by another program (" + win32::ErrorText(code) + ")";
        return INVALID_HANDLE_VALUE;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb)) {
        *error = path + ": not a serial port (" + win32::ErrorText(::GetLastError()) + ")";
        ::CloseHandle(port);
        return INVALID_HANDLE_VALUE;
    }
    ::SetupComm(port, kQueueSize, kQueueSize);
    SetTimeouts(port, LineSettings{}.speed);
    ::PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    ::EscapeCommFunction(port, SETDTR);
    return port;
}

class CSerialPort : public CHandleChannel {
public:
    CSerialPort(HANDLE port, std::string path, CInstanceLock lock)
        : m_port(port), m_path(std::move(path)), m_lock(std::move(lock)) {}
    ~CSerialPort() override { Close(); }

    LineKind Kind() const override { return LineKind::Device; }

    bool Configure(const LineSettings& settings) override {
        if (!Enter())
            return false;
        // The settings are kept for a port that comes back; one that is away takes them then.
        bool ok = true;
        {
            std::lock_guard<std::mutex> lock(m_portMutex);
            HANDLE port = m_port.load();
            if (port != INVALID_HANDLE_VALUE)
                ok = ApplySettings(port, settings);
            if (ok) {
                m_settings = settings;
                m_speed.store(settings.speed);
            }
            else if (port != INVALID_HANDLE_VALUE)
                ApplySettings(port, m_settings);
        }
        Leave();
        return ok;
    }
    std::string Describe() const override { return m_path; }

protected:
    HANDLE DataHandle() override { return m_port.load(); }
    bool DriverQueued(HANDLE handle, DWORD* queued, DWORD* error) override {
        // Also clears a line error (framing, overrun), which would otherwise stop the port.
        DWORD errors = 0;
        COMSTAT status{};
        if (::ClearCommError(handle, &errors, &status)) {
            *queued = status.cbInQue;
            return true;
        }
        *error = ::GetLastError();
        return false;
    }
    DWORD WriteTimeoutMs(size_t size) override {
        // The port's own write time-out ends a write first; this is the limit behind it.
        return static_cast<DWORD>(size) * ByteTimeMs(m_speed.load()) + 2 * kWriteGraceMs;
    }
    void DropData() override {
        // The handle of a port that is gone is closed, so the system can let the device go and
        // give the port to it again when it is plugged back in.
        std::lock_guard<std::mutex> lock(m_portMutex);
        HANDLE port = m_port.exchange(INVALID_HANDLE_VALUE);
        if (port != INVALID_HANDLE_VALUE) {
            ::CancelIoEx(port, nullptr);
            ::CloseHandle(port);
        }
    }
    bool TryReconnect() override {
        std::string error;
        HANDLE port = OpenPort(m_path, &error);
        if (port == INVALID_HANDLE_VALUE)
            return false;
        std::lock_guard<std::mutex> lock(m_portMutex);
        if (!ApplySettings(port, m_settings)) {
            ::CloseHandle(port);
            return false;
        }
        m_port.store(port);
        return true;
    }
    DWORD ReconnectIntervalMs() override { return kReopenIntervalMs; }
    void BeforeClose() override {
        HANDLE port = m_port.load();
        if (port == INVALID_HANDLE_VALUE)
            return;
        ::EscapeCommFunction(port, CLRDTR);
        ::PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    }
    void ReleaseHandles() override {
        HANDLE port = m_port.exchange(INVALID_HANDLE_VALUE);
        if (port != INVALID_HANDLE_VALUE)
            ::CloseHandle(port);
        m_lock.Release();
        CHandleChannel::ReleaseHandles();
    }

private:
    // Replaced while the port is away and when it is back; Configure uses it from another
    // thread under the mutex.
    std::atomic<HANDLE> m_port;
    std::mutex m_portMutex;
    LineSettings m_settings;
    std::atomic<uint32_t> m_speed{LineSettings{}.speed};
    std::string m_path;
    // Held from the first open to the end, also while the device is away, so that no other
    // program of ours takes the port meanwhile.
    CInstanceLock m_lock;
};

}  // namespace

std::string ComPortDevice(int portNumber) { return "\\\\.\\COM" + std::to_string(portNumber); }

std::unique_ptr<CByteChannel> OpenSerialDevice(const std::string& name, std::string* error) {
    const std::string path = DevicePath(name);
    // A port is opened unshared, but not every system keeps a second program out (Wine lets two
    // open the same port, and the handheld then gets no answer): a lock of our own says first
    // whether another window or program of ours serves it.
    CInstanceLock lock;
    if (!TakeLineLock(&lock, path, "port", error))
        return nullptr;
    HANDLE port = OpenPort(path, error);
    if (port == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_unique<CSerialPort>(port, path, std::move(lock));
}
