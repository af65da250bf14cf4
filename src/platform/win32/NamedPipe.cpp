// A named pipe for emulators, in place of a pseudo-terminal: we create its server end, the
// emulator opens \\.\pipe\tembrisw32 as a client.
#include "platform/InstanceLock.h"
#include "platform/win32/Win32Channel.h"
#include "platform/win32/Win32Channels.h"
#include "platform/win32/WideText.h"

#include <sddl.h>

#include <atomic>

namespace {

constexpr DWORD kPipeBufferSize = 4096;
// A client that reads nothing for this long while the pipe is full has stopped listening.
constexpr DWORD kWriteTimeoutMs = 1000;

// A security descriptor that lets only this user (and the system) use the pipe; null when it
// cannot be made, and the system's default (which lets other users read) applies.
PSECURITY_DESCRIPTOR OwnerOnlyDescriptor() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    wchar_t* sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, &buffer[0], size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(&buffer[0])->User.Sid, &sid)) {
        const std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;" + std::wstring(sid) + L")";
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                  &descriptor, nullptr))
            descriptor = nullptr;
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
    return descriptor;
}

class CNamedPipe : public CHandleChannel {
public:
    CNamedPipe(HANDLE pipe, std::string name, CInstanceLock lock)
        : m_pipe(pipe), m_name(std::move(name)), m_lock(std::move(lock)) {
        m_connectOv.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Listen();
    }
    ~CNamedPipe() override { Close(); }

    LineKind Kind() const override { return LineKind::Pty; }
    // A pipe has no line parameters.
    bool Configure(const LineSettings&) override { return !IsClosed(); }
    std::string Describe() const override { return m_name; }

protected:
    HANDLE DataHandle() override { return m_connected.load() ? m_pipe : INVALID_HANDLE_VALUE; }
    bool DriverQueued(HANDLE handle, DWORD* queued, DWORD* error) override {
        if (::PeekNamedPipe(handle, nullptr, 0, nullptr, queued, nullptr))
            return true;
        *error = ::GetLastError();
        return false;
    }
    HANDLE PeerEvent() override { return m_connectOv.hEvent; }
    void OnPeerEvent() override { TakeClient(); }
    DWORD WriteTimeoutMs(size_t) override { return kWriteTimeoutMs; }
    std::string LossText(DWORD error) const override {
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA)
            return "the peer closed the pipe";
        return CHandleChannel::LossText(error);
    }
    void DropData() override {
        // The pipe is made ready for the next client: what the last one left unread goes.
        m_connected.store(false);
        ::DisconnectNamedPipe(m_pipe);
        Listen();
    }
    bool TryReconnect() override { return TakeClient(); }
    HANDLE ReconnectEvent() override { return m_connectOv.hEvent; }
    void ReleaseHandles() override {
        ::CancelIoEx(m_pipe, nullptr);
        DWORD n = 0;
        if (m_listening)
            ::GetOverlappedResult(m_pipe, &m_connectOv, &n, TRUE);
        ::CloseHandle(m_pipe);
        ::CloseHandle(m_connectOv.hEvent);
        m_pipe = INVALID_HANDLE_VALUE;
        m_connectOv.hEvent = nullptr;
        m_lock.Release();
        CHandleChannel::ReleaseHandles();
    }

private:
    // Waits for the next client without blocking: the connect event is set when one comes.
    void Listen() {
        HANDLE event = m_connectOv.hEvent;
        m_connectOv = OVERLAPPED{};
        m_connectOv.hEvent = event;
        ::ResetEvent(event);
        m_listening = false;
        if (::ConnectNamedPipe(m_pipe, &m_connectOv)) {
            ::SetEvent(event);
            return;
        }
        DWORD error = ::GetLastError();
        if (error == ERROR_IO_PENDING)
            m_listening = true;
        else
            ::SetEvent(event);  // connected already (ERROR_PIPE_CONNECTED), or TakeClient says why
        m_connectError = error;
    }
    // True when a client is connected now.
    bool TakeClient() {
        if (m_connected.load())
            return true;
        DWORD n = 0;
        bool connected = false;
        if (m_listening) {
            if (::GetOverlappedResult(m_pipe, &m_connectOv, &n, FALSE)) {
                m_listening = false;
                connected = true;
            } else if (::GetLastError() != ERROR_IO_INCOMPLETE) {
                m_listening = false;
                ::DisconnectNamedPipe(m_pipe);
                Listen();
            }
        } else if (m_connectError == ERROR_PIPE_CONNECTED) {
            connected = true;
        } else {
            // A client that came and went before we saw it: listen for the next.
            ::DisconnectNamedPipe(m_pipe);
            Listen();
        }
        if (connected) {
            m_connectError = ERROR_SUCCESS;
            ::ResetEvent(m_connectOv.hEvent);
            m_connected.store(true);
        }
        return connected;
    }

    HANDLE m_pipe;
    std::string m_name;
    OVERLAPPED m_connectOv{};
    bool m_listening = false;
    DWORD m_connectError = ERROR_SUCCESS;
    std::atomic<bool> m_connected{false};
    CInstanceLock m_lock;
};

// The client's end of a pipe: what an emulator opens, and what a program that plays the
// handheld itself uses. It does not come back once the server has gone.
class CPipeClient : public CHandleChannel {
public:
    CPipeClient(HANDLE pipe, std::string name) : m_pipe(pipe), m_name(std::move(name)) {}
    ~CPipeClient() override { Close(); }

    LineKind Kind() const override { return LineKind::Pty; }
    bool Configure(const LineSettings&) override { return !IsClosed(); }
    std::string Describe() const override { return m_name; }

protected:
    HANDLE DataHandle() override { return m_pipe; }
    bool DriverQueued(HANDLE handle, DWORD* queued, DWORD* error) override {
        if (::PeekNamedPipe(handle, nullptr, 0, nullptr, queued, nullptr))
            return true;
        *error = ::GetLastError();
        return false;
    }
    DWORD WriteTimeoutMs(size_t) override { return kWriteTimeoutMs; }
    std::string LossText(DWORD error) const override {
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA)
            return "the server closed the pipe";
        return CHandleChannel::LossText(error);
    }
    void ReleaseHandles() override {
        ::CancelIoEx(m_pipe, nullptr);
        ::CloseHandle(m_pipe);
        m_pipe = INVALID_HANDLE_VALUE;
        CHandleChannel::ReleaseHandles();
    }

private:
    HANDLE m_pipe;
    std::string m_name;
};

// How long a client waits for a pipe whose only instance another client holds.
constexpr DWORD kPipeBusyWaitMs = 2000;

}  // namespace

bool IsPipeName(const std::string& name) {
    static const char kPrefix[] = "\\\\.\\pipe\\";
    const size_t n = sizeof kPrefix - 1;
    if (name.size() <= n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kPrefix[i])
            return false;
    }
    return true;
}

std::string EmulatorLineAddress() { return kDefaultPipeName; }

std::string PrivateEmulatorLine() {
    static std::atomic<unsigned> count{0};
    return std::string(kDefaultPipeName) + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(++count);
}

std::unique_ptr<CByteChannel> OpenPeerChannel(const std::string& where, std::string* error) {
    if (!IsPipeName(where)) {
        *error = where + ": not a named pipe";
        return nullptr;
    }
    const std::wstring wide = win32::Widen(where);
    HANDLE pipe = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_PIPE_BUSY &&
        ::WaitNamedPipeW(wide.c_str(), kPipeBusyWaitMs))
        pipe = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        *error = where + ": " + win32::ErrorText(::GetLastError());
        return nullptr;
    }
    return std::make_unique<CPipeClient>(pipe, where);
}

std::unique_ptr<CByteChannel> OpenNamedPipe(const std::string& name, std::string* error) {
    // The pipe's first instance is ours alone where the system keeps that promise (Wine does
    // not): a lock of our own says first whether another window or program of ours serves it.
    CInstanceLock lock;
    if (!TakeLineLock(&lock, name, "pipe", error))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = OwnerOnlyDescriptor();
    // Only local clients, and only our own pipe: a name another program holds already is refused
    // rather than shared with it.
    HANDLE pipe = ::CreateNamedPipeW(
        win32::Widen(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
        kPipeBufferSize, kPipeBufferSize, 0, attributes.lpSecurityDescriptor ? &attributes : nullptr);
    DWORD code = pipe == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    if (attributes.lpSecurityDescriptor)
        ::LocalFree(attributes.lpSecurityDescriptor);
    if (pipe == INVALID_HANDLE_VALUE) {
        *error = name + ": " + win32::ErrorText(code);
        if (code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY)
            *error = name + ": the pipe is in use by another program (" + win32::ErrorText(code) + ")";
        return nullptr;
    }
    return std::make_unique<CNamedPipe>(pipe, name, std::move(lock));
}

std::unique_ptr<CByteChannel> OpenPtyChannel(std::string* error) {
    return OpenNamedPipe(kDefaultPipeName, error);
}
