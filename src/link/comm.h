// The program's serial port: opens a line with a set of parameters, changes its speed while it
// is open, and moves bytes. Reading is served from a 4096-byte receive buffer that is refilled
// with everything the driver holds; a reply is written whole, and single bytes one at a time.
#pragma once

#include "platform/ByteChannel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

constexpr int kReceiveBufferSize = 4096;
constexpr uint8_t kKeepSetting = 255;  // SetParameters: keep the stored value

class CComPort {
public:
    CComPort();
    ~CComPort();
    CComPort(const CComPort&) = delete;
    CComPort& operator=(const CComPort&) = delete;

    // Nonzero on success. The line is "COM<port>" unless a device name was set.
    int Open(uint8_t port, uint32_t speed, uint8_t byteSize, uint8_t stopBits, uint8_t parity,
             uint8_t flowFlags);
    int SetParameters(uint32_t speed, uint8_t byteSize, uint8_t stopBits, uint8_t parity,
                      uint8_t flowFlags);
    // Opens on a channel made elsewhere (an in-memory line for tests and the fuzzer).
    int OpenOn(std::unique_ptr<CByteChannel> channel, uint32_t speed, uint8_t byteSize,
               uint8_t stopBits, uint8_t parity, uint8_t flowFlags);
    int Close();
    int ReadByte();
    int WriteByte(uint8_t byte);
    // Sends `size` bytes in one write where the line allows it. Like WriteByte: 0 when the port
    // is not open, otherwise 1, also when the write failed.
    int Write(const uint8_t* data, int size);
    int WaitForEvent();
    int FillReceiveBuffer();

    // The line behind an open port can be lost (a device unplugged, a TCP client gone) while the
    // port stays open: ReadByte and WaitForEvent fail then. LineLost tells that case from a
    // closed port; WaitForLine blocks until the line is back (nonzero) or the port is closed (0).
    bool LineLost() const;
    std::string LossReason() const;
    int WaitForLine();
    // Bytes received and not read yet. Server thread only.
    uint32_t Buffered() const { return m_nReceived; }
    // The speed the line runs at now; safe from any thread.
    uint32_t SpeedInUse() const { return m_speedInUse.load(); }
    // The channel of the open port (or of the last one), for diagnostics and tests.
    CByteChannel* Channel() const { return m_channel.get(); }

    // A device path, "pty" or "tcp:PORT" to open instead of the numbered port ("" for none).
    void SetDeviceName(const std::string& name) { m_deviceName = name; }
    // How the next Open opens the line beyond its name (who may connect over TCP).
    void SetLineOptions(const LineOptions& options) { m_lineOptions = options; }
    const std::string& DeviceName() const { return m_deviceName; }
    // The reason the last Open failed, for the user.
    const std::string& OpenError() const { return m_openError; }
    // Where the peer finds the open line (device path, pseudo-terminal path, host:port).
    std::string Where() const;
    bool IsOpen() const { return m_bOpen.load() != 0; }

    // The line parameters last given, and the open flag the server thread tests.
    uint8_t m_nPort = 0;
    uint8_t m_nByteSize = 8;
    uint8_t m_nFlowFlags = 0;
    uint8_t m_nParity = 0;
    uint8_t m_nStopBits = 0;
    uint32_t m_nSpeed = 0;
    std::atomic<int> m_bOpen{0};
    int m_nLastError = 0;

private:
    // The port handle. A closed channel is kept until the next Open, so a thread that still
    // uses it after Close finds it closed rather than destroyed. It is replaced only by Open,
    // which runs while no server thread exists.
    std::unique_ptr<CByteChannel> m_channel;
    // The receive buffer, used as a FIFO: bytes are taken from the head without moving the rest.
    std::unique_ptr<uint8_t[]> m_receive;
    uint32_t m_nReceived = 0;
    uint32_t m_nHead = 0;
    std::atomic<uint32_t> m_speedInUse{0};
    std::string m_deviceName;
    LineOptions m_lineOptions;
    std::string m_openError;
};
