// A byte channel is what the serial port runs on: a serial device, a pseudo-terminal for
// emulators, a TCP listener, or a buffer in memory. Reading never blocks; waiting does, and
// Close() from another thread wakes every waiter at once.
//
// A line can be lost while the channel stays open: a serial adapter is unplugged, a TCP client
// goes away. Reads and waits then fail until WaitForLine() has brought the line back (the same
// device path re-appears, the next client connects), so that the reader learns that a frame it
// was reading has been cut and can drop it.
//
// The interface holds no system type: each system provides its own implementations.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// The kinds of line a name can give.
enum class LineKind { Device, Pty, Tcp, Memory };

// How a line is opened beyond its name.
struct LineOptions {
    // A TCP listener serves every client that reaches it, not only the user's own. Needed for a
    // listener beyond loopback, where the program cannot tell users apart.
    bool tcpAnyUser = false;
};

// A TCP client that the listener closed without a byte because it is not the user's own.
struct ClientRefusal {
    std::string peer;     // the client's address and port
    std::string owner;    // the user its socket belongs to; "" when that cannot be found
    std::string ownerId;  // how the system numbers that user: "uid 65534", a SID
    std::string reason;   // why the owner cannot be found, when it cannot
};

class CByteChannel {
public:
    virtual ~CByteChannel();
    CByteChannel(const CByteChannel&) = delete;
    CByteChannel& operator=(const CByteChannel&) = delete;

    virtual LineKind Kind() const = 0;
    // Applies line parameters. False when the line refuses them. While a device is away they
    // are kept and applied when it is back.
    virtual bool Configure(const LineSettings& settings) = 0;
    // Number of received bytes waiting in the driver, or -1 when the line is lost or closed.
    virtual int BytesQueued() = 0;
    // Reads up to `max` queued bytes without blocking: the count (0: nothing has arrived yet),
    // or -1 when the line is lost or the channel is closed.
    virtual int ReadQueued(uint8_t* buffer, int max) = 0;
    // Blocks until input is waiting. False when the channel was closed or the line is lost.
    virtual bool WaitForInput() = 0;
    // Sends `size` bytes as one write where the line allows it, waiting at most a second each
    // time the driver has no room. False when not all of them could be sent.
    virtual bool Write(const uint8_t* data, size_t size) = 0;
    bool WriteByte(uint8_t byte) { return Write(&byte, 1); }
    // Closes the channel. Safe from any thread: waiters wake at once, and what the channel holds
    // is released only after every other thread has left it.
    virtual void Close() = 0;
    // Blocks while the line is lost and brings it back when it can. True when the line is there
    // (again); false when the channel was closed or the line cannot come back.
    virtual bool WaitForLine() = 0;

    bool IsClosed() const { return m_closed.load(); }
    bool IsLost() const { return m_lost.load(); }
    // Why the line was lost last ("hang-up", "Input/output error", ...).
    std::string LossReason() const;

    // Where the peer finds us: the device path, the pseudo-terminal's path, or host:port.
    virtual std::string Describe() const = 0;
    // Who is on the other end, when the line knows (a TCP client's address); "" otherwise.
    virtual std::string PeerName() const { return {}; }

    // Told of every client the line refuses, on the thread that waits for the line. The
    // handler must not wait for another thread that may be closing this channel. Empty: the
    // refusals are only counted.
    void SetRefusalHandler(std::function<void(const ClientRefusal&)> handler);
    uint64_t Refusals() const { return m_refusals.load(); }
    // Told of every client the line takes (a TCP client accepted), with its address, on the
    // thread that waits for the line; the same rule as for the refusal handler holds.
    void SetClientHandler(std::function<void(const std::string& peer)> handler);

    // How often a waiting thread has woken up in this channel: a lost line must be waited for
    // without spinning, and tests count these to see that it is.
    uint64_t Wakeups() const { return m_wakeups.load(); }

protected:
    CByteChannel() = default;
    void MarkLost(const std::string& reason);
    void ClearLost() { m_lost.store(false); }
    void SetClosedFlag() { m_closed.store(true); }
    void CountWakeup() { m_wakeups.fetch_add(1, std::memory_order_relaxed); }
    void ReportRefusal(const ClientRefusal& refusal);
    void ReportClient(const std::string& peer);

    // A thread that uses what a system's channel holds (descriptors, handles) enters first and
    // leaves after, so that Close() releases it only once the last user has gone. Enter() is
    // false when the channel is closed. Counted first, tested second: CloseWhenUnused() sets the
    // flag first and waits for the count second, so either this thread sees the flag or the
    // closing thread sees this one. No lock: every byte sent passes here.
    bool Enter() {
        m_users.fetch_add(1);
        if (IsClosed()) {
            Leave();
            return false;
        }
        return true;
    }
    void Leave() {
        if (m_users.fetch_sub(1) == 1 && IsClosed())
            NotifyUsersGone();
    }
    // Closes the channel: sets the flag, calls `wake` so that every waiting user leaves promptly,
    // waits until none is left and only then calls `release`, so no thread ever waits on a
    // number or handle that the system may already have given out again. A second Close()
    // returns once the first has released everything.
    void CloseWhenUnused(const std::function<void()>& wake, const std::function<void()>& release);

private:
    void NotifyUsersGone();

    std::atomic<int> m_users{0};
    std::mutex m_closeMutex;
    std::condition_variable m_closeProgress;
    bool m_released = false;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_lost{false};
    std::atomic<uint64_t> m_wakeups{0};
    std::atomic<uint64_t> m_refusals{0};
    std::mutex m_handlerMutex;
    std::function<void(const ClientRefusal&)> m_refusalHandler;
    std::function<void(const std::string&)> m_clientHandler;
    mutable std::mutex m_reasonMutex;
    std::string m_reason;
};

// Opens a channel by name: "pty", "tcp:PORT" or "tcp:HOST:PORT" (127.0.0.1 unless a host is
// given; PORT 0 picks a free one), or a device path. On failure returns null and fills `error`
// with the line, the system's reason and, for a refused device, the group that grants access.
// A TCP listener serves only the user's own clients unless the options say otherwise, and a
// listener beyond loopback opens only when they do.
std::unique_ptr<CByteChannel> OpenByteChannel(const std::string& name, const LineOptions& options,
                                              std::string* error);
inline std::unique_ptr<CByteChannel> OpenByteChannel(const std::string& name, std::string* error) {
    return OpenByteChannel(name, LineOptions(), error);
}

// What kind of line a name gives.
LineKind LineKindOf(const std::string& name);

// Where an emulator finds the emulators' line ("pty") before it is opened: on Windows the named
// pipe's fixed name; "" elsewhere, where each session makes a pseudo-terminal of its own.
std::string EmulatorLineAddress();
// A line of the emulators' kind that no other program uses: "pty" (each pseudo-terminal is new),
// or on Windows a named pipe whose name is this process's own. For a program that plays the
// handheld itself (a replay).
std::string PrivateEmulatorLine();
// The handheld's end of an emulators' line that this process serves at `where` (the path or
// name its Describe() gives): a pseudo-terminal's slave, opened as a serial device, or a named
// pipe's client end.
std::unique_ptr<CByteChannel> OpenPeerChannel(const std::string& where, std::string* error);

// Splits the part after "tcp:" into host and port; false when the port is not a number from 0
// to 65535. The host is 127.0.0.1 when none is given.
bool ParseTcpAddress(const std::string& text, std::string* host, int* port);

// The device of the Windows-style port number: COMn is \\.\COMn on Windows, /dev/ttyS(n-1)
// elsewhere.
std::string ComPortDevice(int portNumber);
