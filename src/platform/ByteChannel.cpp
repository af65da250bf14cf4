/*
 * Bookkeeping shared by the system channels, and the choice of channel by name. The loss reason,
 * the handlers and the close protocol each have a mutex of their own; CloseWhenUnused pairs with
 * the Enter/Leave user count of the header, whose last leaving user wakes it through
 * NotifyUsersGone. OpenByteChannel classifies a name with LineKindOf and hands it to the system's
 * opener.
 */
#include "platform/ByteChannel.h"

// The system's own channels, named alike on every system.
#ifdef _WIN32
#include "platform/win32/Win32Channels.h"
#else
#include "platform/posix/PosixChannels.h"
#endif

#include <cstdlib>

CByteChannel::~CByteChannel() = default;

std::string CByteChannel::LossReason() const {
    std::lock_guard<std::mutex> lock(m_reasonMutex);
    return m_reason;
}

// The reason is stored before the flag, so a thread that sees IsLost() and then asks LossReason()
// gets this reason.
void CByteChannel::MarkLost(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(m_reasonMutex);
        m_reason = reason;
    }
    m_lost.store(true);
}

void CByteChannel::SetRefusalHandler(std::function<void(const ClientRefusal&)> handler) {
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    m_refusalHandler = std::move(handler);
}

// Every refusal is counted, with or without a handler; the handler runs under m_handlerMutex, so
// SetRefusalHandler waits for a call in progress.
void CByteChannel::ReportRefusal(const ClientRefusal& refusal) {
    m_refusals.fetch_add(1);
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    if (m_refusalHandler)
        m_refusalHandler(refusal);
}

void CByteChannel::SetClientHandler(std::function<void(const std::string& peer)> handler) {
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    m_clientHandler = std::move(handler);
}

void CByteChannel::ReportClient(const std::string& peer) {
    std::lock_guard<std::mutex> lock(m_handlerMutex);
    if (m_clientHandler)
        m_clientHandler(peer);
}

// Notifying under m_closeMutex keeps the wake-up from falling between the closer's test of the
// count and its wait.
void CByteChannel::NotifyUsersGone() {
    std::lock_guard<std::mutex> lock(m_closeMutex);
    m_closeProgress.notify_all();
}

// A second closer finds the flag under the same mutex and only waits for m_released; the first
// calls release with the mutex unlocked, then sets m_released and wakes every second closer.
void CByteChannel::CloseWhenUnused(const std::function<void()>& wake, const std::function<void()>& release) {
    std::unique_lock<std::mutex> lock(m_closeMutex);
    if (IsClosed()) {
        m_closeProgress.wait(lock, [this] { return m_released; });
        return;
    }
    SetClosedFlag();
    wake();
    m_closeProgress.wait(lock, [this] { return m_users.load() == 0; });
    lock.unlock();
    release();
    lock.lock();
    m_released = true;
    m_closeProgress.notify_all();
}

LineKind LineKindOf(const std::string& name) {
    if (name == "pty")
        return LineKind::Pty;
#ifdef _WIN32
    // A pipe of another name than ours: an emulator's own, or a second session at once.
    if (IsPipeName(name))
        return LineKind::Pty;
#endif
    // A prefix test: "tcp:8080" and "tcp:host:8080" are TCP; a name not matched above is a device
    // path.
    if (name.rfind("tcp:", 0) == 0)
        return LineKind::Tcp;
    return LineKind::Device;
}

bool ParseTcpAddress(const std::string& text, std::string* host, int* port) {
    std::string rest = text;
    *host = "127.0.0.1";
    size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
        *host = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
        // An IPv6 address is written in brackets so that its colons are not taken for the port's.
        if (host->size() >= 2 && host->front() == '[' && host->back() == ']')
            *host = host->substr(1, host->size() - 2);
        if (host->empty())
            return false;
    }
    if (rest.empty() || rest.size() > 5)
        return false;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return false;
    }
    long value = std::strtol(rest.c_str(), nullptr, 10);
    if (value > 65535)
        return false;
    *port = static_cast<int>(value);
    return true;
}

std::unique_ptr<CByteChannel> OpenByteChannel(const std::string& name, const LineOptions& options,
                                              std::string* error) {
    // A null error pointer sends the messages into a local string.
    std::string ignored;
    std::string& err = error ? *error : ignored;
    switch (LineKindOf(name)) {
    case LineKind::Pty:
#ifdef _WIN32
        if (name != "pty")
            return OpenNamedPipe(name, &err);
#endif
        return OpenPtyChannel(&err);
    case LineKind::Tcp: {
        std::string host;
        int port = 0;
        if (!ParseTcpAddress(name.substr(4), &host, &port)) {
            err = name + ": not an address of the form [HOST:]PORT with PORT from 0 to 65535";
            return nullptr;
        }
        return OpenTcpListener(host, port, options, &err);
    }
    default:
        return OpenSerialDevice(name, &err);
    }
}
