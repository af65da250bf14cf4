/*
 * Serial port on top of a CByteChannel. Open turns the set device name, or else the port number,
 * into a channel and passes it to OpenOn, which configures it and only then raises the open flag.
 * ReadByte serves bytes from the receive buffer, refilling it with FillReceiveBuffer and blocking
 * in WaitForEvent while nothing has arrived; writes go straight to the channel. m_bOpen is shared
 * with the server thread: Close clears it before closing the channel, and reads, writes and line
 * waits test it.
 */
#include "link/comm.h"

#include <cerrno>

CComPort::CComPort() : m_receive(new uint8_t[kReceiveBufferSize]) {}

CComPort::~CComPort() {
    if (m_bOpen.load())
        Close();
}

std::string CComPort::Where() const {
    CByteChannel* channel = Channel();
    return channel ? channel->Describe() : std::string();
}

// The parameters are stored first, so they are kept even when the port is already open (0, the
// line untouched) or when the open fails.
int CComPort::Open(uint8_t port, uint32_t speed, uint8_t byteSize, uint8_t stopBits,
                   uint8_t parity, uint8_t flowFlags) {
    m_nPort = port;
    m_nSpeed = speed;
    m_nByteSize = byteSize;
    m_nStopBits = stopBits;
    m_nParity = parity;
    m_nFlowFlags = flowFlags;
    if (m_bOpen.load() == 1)
        return 0;

    m_openError.clear();
    std::string name = m_deviceName.empty() ? ComPortDevice(port) : m_deviceName;
    std::unique_ptr<CByteChannel> channel = OpenByteChannel(name, m_lineOptions, &m_openError);
    if (!channel)
        return 0;
    return OpenOn(std::move(channel), speed, byteSize, stopBits, parity, flowFlags);
}

int CComPort::OpenOn(std::unique_ptr<CByteChannel> channel, uint32_t speed, uint8_t byteSize,
                     uint8_t stopBits, uint8_t parity, uint8_t flowFlags) {
    m_nSpeed = speed;
    m_nByteSize = byteSize;
    m_nStopBits = stopBits;
    m_nParity = parity;
    m_nFlowFlags = flowFlags;
    // When the port is already open, the channel passed in is destroyed on return, unused.
    if (m_bOpen.load() == 1 || !channel)
        return 0;
    m_channel = std::move(channel);
    m_nReceived = 0;
    m_nHead = 0;
    if (SetParameters(m_nSpeed, m_nByteSize, m_nStopBits, m_nParity, m_nFlowFlags)) {
        m_bOpen.store(1);
        return 1;
    }
    // The refused channel is closed and dropped, so Channel() is null after this failure.
    m_openError = m_channel->Describe() + ": the line refuses these parameters";
    m_channel->Close();
    m_channel.reset();
    return 0;
}

// Speed is always replaced; each other value is replaced unless it is kKeepSetting, so
// SetParameters(9600, 255, 255, 255, 255) changes the speed alone. Stored values change even
// without a channel or when Configure fails; m_speedInUse changes only on success.
int CComPort::SetParameters(uint32_t speed, uint8_t byteSize, uint8_t stopBits, uint8_t parity,
                            uint8_t flowFlags) {
    m_nSpeed = speed;
    if (byteSize != kKeepSetting)
        m_nByteSize = byteSize;
    if (stopBits != kKeepSetting)
        m_nStopBits = stopBits;
    if (parity != kKeepSetting)
        m_nParity = parity;
    if (flowFlags != kKeepSetting)
        m_nFlowFlags = flowFlags;
    CByteChannel* channel = Channel();
    if (!channel)
        return 0;
    LineSettings settings;
    settings.speed = m_nSpeed;
    settings.byteSize = m_nByteSize;
    settings.stopBits = m_nStopBits;
    settings.parity = m_nParity;
    settings.flowFlags = m_nFlowFlags;
    if (!channel->Configure(settings))
        return 0;
    m_speedInUse.store(m_nSpeed);
    return 1;
}

int CComPort::Close() {
    // The open flag goes first, so that the server thread's next refill fails.
    m_bOpen.store(0);
    CByteChannel* channel = Channel();
    if (channel)
        channel->Close();
    return 1;
}

// Head and count are reset first, so unread bytes are discarded and any failure leaves the buffer
// empty.
int CComPort::FillReceiveBuffer() {
    m_nReceived = 0;
    m_nHead = 0;
    if (m_bOpen.load() == 0)
        return 0;
    CByteChannel* channel = Channel();
    if (!channel)
        return 0;
    int queued = channel->BytesQueued();
    if (queued < 0) {
        m_nLastError = EIO;
        return 0;
    }
    // Nothing queued may also mean the peer has hung up: a read tells the two apart, so a line
    // that is gone fails here instead of waking the wait again and again.
    if (queued == 0)
        queued = kReceiveBufferSize;
    // Example: 5000 bytes queued reads 4096 now and the other 904 on the next refill; 0 queued
    // tries a full 4096.
    if (queued > kReceiveBufferSize)
        queued = kReceiveBufferSize;
    int n = channel->ReadQueued(m_receive.get(), queued);
    if (n < 0) {
        m_nLastError = EIO;
        return 0;
    }
    m_nReceived = static_cast<uint32_t>(n);
    return 1;
}

int CComPort::WaitForEvent() {
    if (m_nReceived > 0)
        return 1;
    CByteChannel* channel = Channel();
    if (!channel)
        return 0;
    return channel->WaitForInput() ? 1 : 0;
}

// Returns the byte (0 to 255), or -1 when the port is closed, the line is lost or the wait fails;
// the loop repeats until at least one byte is buffered.
int CComPort::ReadByte() {
    while (m_nReceived == 0) {
        if (!FillReceiveBuffer())
            return -1;
        if (m_nReceived == 0 && !WaitForEvent())
            return -1;
    }
    int byte = m_receive[m_nHead];
    ++m_nHead;
    --m_nReceived;
    return byte;
}

// The channel's result is ignored: 1 whenever the port is open.
int CComPort::WriteByte(uint8_t byte) {
    if (m_bOpen.load() == 0)
        return 0;
    CByteChannel* channel = Channel();
    if (channel)
        channel->WriteByte(byte);
    return 1;
}

int CComPort::Write(const uint8_t* data, int size) {
    if (m_bOpen.load() == 0)
        return 0;
    CByteChannel* channel = Channel();
    if (channel && size > 0)
        channel->Write(data, static_cast<size_t>(size));
    return 1;
}

// A closed port is not reported as lost, even if its channel was marked lost before Close.
bool CComPort::LineLost() const {
    CByteChannel* channel = Channel();
    return m_bOpen.load() != 0 && channel && channel->IsLost();
}

std::string CComPort::LossReason() const {
    CByteChannel* channel = Channel();
    return channel ? channel->LossReason() : std::string();
}

int CComPort::WaitForLine() {
    if (m_bOpen.load() == 0)
        return 0;
    CByteChannel* channel = Channel();
    if (!channel)
        return 0;
    // The open flag is tested again after the wait, so a Close during it gives 0 even when the
    // line came back.
    return channel->WaitForLine() && m_bOpen.load() != 0 ? 1 : 0;
}
