// The handheld's end of a line on Windows: a named pipe's client end or a COM port (a handle
// opened for overlapped use), or a TCP socket.
#include "support/HandheldSim.h"
#include "support/TestLine.h"

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// How long a write may wait for the other end to take the bytes.
constexpr DWORD kWriteTimeoutMs = 5000;
// A COM port's read ends after this long with what has come, and is made again: a read that
// only a byte may end is never woken under Wine on a pseudo-terminal.
constexpr DWORD kComReadSliceMs = 50;

bool IsPipe(const std::string& path) { return path.rfind("\\\\.\\pipe\\", 0) == 0; }

class CHandleSimLine : public ISimLine {
public:
    CHandleSimLine(HANDLE handle, bool comPort) : m_handle(handle), m_comPort(comPort) {
        m_readOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_writeOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~CHandleSimLine() override {
        Close();
        ::CloseHandle(m_readOv.hEvent);
        ::CloseHandle(m_writeOv.hEvent);
    }

    bool IsOpen() const override { return m_handle != INVALID_HANDLE_VALUE; }
    bool Write(const uint8_t* data, size_t size) override {
        if (!IsOpen())
            return false;
        size_t done = 0;
        while (done < size) {
            Rearm(&m_writeOv);
            DWORD n = 0;
            if (!::WriteFile(m_handle, data + done, static_cast<DWORD>(size - done), nullptr, &m_writeOv) &&
                ::GetLastError() != ERROR_IO_PENDING)
                return false;
            if (!Finish(&m_writeOv, kWriteTimeoutMs, &n) || n == 0)
                return false;
            done += n;
        }
        return true;
    }
    int Read(uint8_t* data, size_t max, int timeoutMs) override {
        if (!IsOpen())
            return -1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // A COM port reads what is queued, or waits for one byte: a read of more would wait
            // for all of them. A pipe's read ends with whatever has come.
            DWORD want = static_cast<DWORD>(max);
            if (m_comPort) {
                COMSTAT stat{};
                DWORD errors = 0;
                if (!::ClearCommError(m_handle, &errors, &stat))
                    return -1;
                want = std::min<DWORD>(want, std::max<DWORD>(stat.cbInQue, 1));
            }
            Rearm(&m_readOv);
            DWORD n = 0;
            if (!::ReadFile(m_handle, data, want, nullptr, &m_readOv) &&
                ::GetLastError() != ERROR_IO_PENDING)
                return -1;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            // A COM port's read ends by its own time limit; the wait leaves room for it.
            DWORD wait = static_cast<DWORD>(std::max<long long>(left, 0)) +
                         (m_comPort ? 2 * kComReadSliceMs : 0);
            if (!Finish(&m_readOv, wait, &n)) {
                // Ended by the port's own time limit: Wine says so with ERROR_TIMEOUT.
                if (m_comPort && ::GetLastError() == ERROR_TIMEOUT && n == 0 &&
                    std::chrono::steady_clock::now() < deadline)
                    continue;
                return m_timedOut || (m_comPort && ::GetLastError() == ERROR_TIMEOUT) ? 0 : -1;
            }
            if (n > 0)
                return static_cast<int>(n);
            if (!m_comPort)
                return -1;  // a pipe's read that ends with nothing: the server has gone
            if (std::chrono::steady_clock::now() >= deadline)
                return 0;
        }
    }
    void Close() override {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    static void Rearm(OVERLAPPED* ov) {
        HANDLE event = ov->hEvent;
        *ov = OVERLAPPED{};
        ov->hEvent = event;
        ::ResetEvent(event);
    }
    // Waits for a transfer at most `ms`; a transfer still running then is cancelled (what it
    // moved meanwhile still counts).
    bool Finish(OVERLAPPED* ov, DWORD ms, DWORD* n) {
        m_timedOut = false;
        if (::WaitForSingleObject(ov->hEvent, ms) != WAIT_OBJECT_0) {
            ::CancelIoEx(m_handle, ov);
            m_timedOut = true;
        }
        return ::GetOverlappedResult(m_handle, ov, n, TRUE) != 0;
    }

    HANDLE m_handle;
    bool m_comPort;
    bool m_timedOut = false;
    OVERLAPPED m_readOv{};
    OVERLAPPED m_writeOv{};
};

class CSocketSimLine : public ISimLine {
public:
    explicit CSocketSimLine(SOCKET s) : m_socket(s) {}
    ~CSocketSimLine() override { Close(); }

    bool IsOpen() const override { return m_socket != INVALID_SOCKET; }
    bool Write(const uint8_t* data, size_t size) override {
        size_t done = 0;
        while (IsOpen() && done < size) {
            int n = ::send(m_socket, reinterpret_cast<const char*>(data + done),
                           static_cast<int>(size - done), 0);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return done == size;
    }
    int Read(uint8_t* data, size_t max, int timeoutMs) override {
        if (!IsOpen())
            return -1;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_socket, &readable);
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        int r = ::select(0, &readable, nullptr, nullptr, &limit);
        if (r < 0)
            return -1;
        if (r == 0)
            return 0;
        int n = ::recv(m_socket, reinterpret_cast<char*>(data), static_cast<int>(max), 0);
        return n <= 0 ? -1 : n;
    }
    void Close() override {
        if (m_socket != INVALID_SOCKET)
            ::closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }

private:
    SOCKET m_socket;
};

HANDLE OpenPipeClient(const std::string& name) {
    const std::wstring wide = win32::Widen(name);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // The server may not have made its pipe ready for the next client yet.
    for (int attempt = 0; attempt < 100 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        pipe = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe == INVALID_HANDLE_VALUE && !::WaitNamedPipeW(wide.c_str(), 50))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pipe;
}

// A COM port as a handheld's adapter has it: raw, 8N1, no handshake, at a speed that does not
// matter to a pseudo-terminal behind it.
HANDLE OpenComPort(const std::string& name) {
    std::string path = name.rfind("\\\\.\\", 0) == 0 ? name : "\\\\.\\" + name;
    HANDLE port = ::CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return port;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(port, &dcb);
    dcb.BaudRate = 38400;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    ::SetCommState(port, &dcb);
    COMMTIMEOUTS t{};
    t.ReadTotalTimeoutConstant = kComReadSliceMs;
    t.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    ::SetCommTimeouts(port, &t);
    ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    return port;
}

}  // namespace

std::unique_ptr<ISimLine> OpenSimLine(const std::string& path) {
    if (IsPipe(path))
        return std::make_unique<CHandleSimLine>(OpenPipeClient(path), false);
    return std::make_unique<CHandleSimLine>(OpenComPort(path), true);
}

std::unique_ptr<ISimLine> ConnectTcpLine(const std::string& where) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);  // counted: the process may have started it already
    SOCKET s = INVALID_SOCKET;
    const size_t colon = where.rfind(':');
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (colon != std::string::npos &&
        ::getaddrinfo(where.substr(0, colon).c_str(), where.substr(colon + 1).c_str(), &hints, &found) == 0) {
        s = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
        if (s != INVALID_SOCKET && ::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
            ::closesocket(s);
            s = INVALID_SOCKET;
        }
        ::freeaddrinfo(found);
    }
    if (s != INVALID_SOCKET) {
        // The handheld's pieces leave when they are written, as from an emulator.
        BOOL one = TRUE;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    }
    return std::make_unique<CSocketSimLine>(s);
}
