// What the Windows channels share: every wait also waits on an event that Close() sets, so a
// thread blocked in the channel wakes at once, and Close() releases the handles only after every
// other thread has left. A lost line is waited for here too, through the hooks below.
//
// One thread reads (BytesQueued, ReadQueued, WaitForInput, WaitForLine) and one writes, as the
// server thread does; Configure and Close may come from any thread.
#pragma once

#include "platform/ByteChannel.h"
#include "platform/win32/WinApi.h"

#include <atomic>
#include <mutex>
#include <string>

class CWin32Channel : public CByteChannel {
public:
    ~CWin32Channel() override;

    void Close() override;
    bool WaitForLine() override;

protected:
    CWin32Channel();

    enum class WaitResult { Ready, Closed, TimedOut, Failed };
    // Waits until `event` is set (nullptr: only for Close) or `ms` have passed.
    WaitResult WaitFor(HANDLE event, DWORD ms);

    // Marks the line lost, once, and lets the channel drop what it can get back another way.
    void Lose(const std::string& reason);
    // The line is lost: release the data handle if the line can come back through another.
    virtual void DropData() {}
    // One attempt to get a lost line back; true when it is back.
    virtual bool TryReconnect() { return false; }
    // While the line is lost: an event that is set when it may be back (nullptr for none), and
    // how long to wait between attempts (INFINITE: only when that event is set).
    virtual HANDLE ReconnectEvent() { return nullptr; }
    virtual DWORD ReconnectIntervalMs() { return INFINITE; }
    // Called at close before the handles are released (lower DTR, purge).
    virtual void BeforeClose() {}
    // Called once nobody uses the channel any more: release the handles.
    virtual void ReleaseHandles() = 0;

private:
    HANDLE m_wake = nullptr;  // manual-reset, set by Close
    std::mutex m_loseMutex;
};

// A channel over a handle opened for overlapped use: a COM port or a named pipe. Waiting for
// input is a one-byte read (a COM port's WaitCommEvent is not available everywhere); the byte it
// brings is delivered before anything read after it.
class CHandleChannel : public CWin32Channel {
public:
    ~CHandleChannel() override;

    int BytesQueued() override;
    int ReadQueued(uint8_t* buffer, int max) override;
    bool WaitForInput() override;
    bool Write(const uint8_t* data, size_t size) override;

protected:
    CHandleChannel();

    // The handle bytes move through; INVALID_HANDLE_VALUE while there is none (no peer yet, a
    // device that is away).
    virtual HANDLE DataHandle() = 0;
    // The number of received bytes the driver holds; false with the system's error when the
    // line is gone.
    virtual bool DriverQueued(HANDLE handle, DWORD* queued, DWORD* error) = 0;
    // While there is no data handle: an event that is set when there may be one (a peer has
    // come), and taking it.
    virtual HANDLE PeerEvent() { return nullptr; }
    virtual void OnPeerEvent() {}
    // How long a write of `size` bytes may take before it is given up.
    virtual DWORD WriteTimeoutMs(size_t size) = 0;
    // Why the line is lost, from the system's error.
    virtual std::string LossText(DWORD error) const;
    // Releases the events; the subclasses release their own handles first.
    void ReleaseHandles() override;

private:
    // Reads what is queued, at most `want` bytes; false with the system's error.
    bool ReadNow(HANDLE handle, uint8_t* buffer, DWORD want, DWORD* got, DWORD* error);

    OVERLAPPED m_readOv{};
    OVERLAPPED m_writeOv{};
    // A byte that a wait's one-byte read brought, not yet delivered. Reader thread only.
    bool m_haveByte = false;
    uint8_t m_byte = 0;
};
