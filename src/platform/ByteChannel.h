// A byte channel is what the serial port runs on: a termios device, a pseudo-terminal for
// emulators, or a loopback TCP listener. Reading never blocks; waiting does, and Close() from
// another thread wakes every waiter at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Line parameters with the codes of the original device control block.
struct LineSettings {
    uint32_t speed = 4800;
    uint8_t byteSize = 8;
    uint8_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
    uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t flowFlags = 0; // bit 0 DSR/DTR, bit 1 CTS/RTS, bit 2 XON/XOFF
};

enum FlowFlag : uint8_t {
    kFlowDsrDtr = 0x01,
    kFlowCtsRts = 0x02,
    kFlowXonXoff = 0x04,
};

class CByteChannel {
public:
    virtual ~CByteChannel();

    // Applies line parameters. False when the line refuses them.
    virtual bool Configure(const LineSettings& settings) = 0;
    // Number of received bytes waiting in the driver, or -1 when the line has failed.
    int BytesQueued();
    // Reads up to `max` queued bytes without blocking. The count, or -1 when the line failed
    // (the peer hung up, the device disappeared) or the channel is closed.
    int ReadQueued(uint8_t* buffer, int max);
    // Blocks until input is waiting. False when the channel was closed or the line failed.
    bool WaitForInput();
    // Sends one byte, waiting at most a second for room. False when it could not be sent.
    bool WriteByte(uint8_t byte);
    // Closes the line. Safe from any thread: waiters wake at once, and the descriptors are
    // released only after every other thread has left the channel.
    void Close();
    bool IsClosed() const { return m_closed.load(); }

    // Where the peer finds us: the device path, the pseudo-terminal's path, or host:port.
    virtual std::string Describe() const = 0;

protected:
    CByteChannel();
    // The descriptor bytes are read from and written to; -1 while none (a listener waiting).
    virtual int DataFd() = 0;
    // Called while waiting when the data descriptor is not ready yet (a listener accepting).
    virtual int WaitFd() { return DataFd(); }
    virtual void OnWaitReady() {}
    // Called once nobody uses the channel any more: release the descriptors.
    virtual void ReleaseFds() = 0;
    // Called at close before waiters are released (lower DTR, flush).
    virtual void BeforeClose() {}

    // Registers the calling thread as a user of the descriptors; false when closed.
    bool Enter();
    void Leave();

private:
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_failed{false};
    int m_wakeFd = -1;
    // Threads inside the channel. Counted without a lock: every byte sent passes here.
    std::atomic<int> m_users{0};
    std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_released = false;
};

// Opens a channel by name: "pty", "tcp:PORT" (loopback; PORT 0 picks a free one),
// "tcp:HOST:PORT", or a device path. On failure returns null and fills `error` with the
// device, the system's reason and, for a refused device, the group that grants access.
std::unique_ptr<CByteChannel> OpenByteChannel(const std::string& name, std::string* error);

// The device of the Windows-style port number: COMn is /dev/ttyS(n-1).
std::string ComPortDevice(int portNumber);
