// What the POSIX channels share: bytes move through one descriptor, waits are poll() calls that
// an eventfd wakes, and Close() releases the descriptors only after every other thread has left.
#pragma once

#include "platform/ByteChannel.h"

#include <sys/types.h>

class CFdChannel : public CByteChannel {
public:
    ~CFdChannel() override;

    int BytesQueued() override;
    int ReadQueued(uint8_t* buffer, int max) override;
    bool WaitForInput() override;
    bool Write(const uint8_t* data, size_t size) override;
    void Close() override;
    bool WaitForLine() override;

    // The descriptor bytes move through now, for tests that look at its options; -1 for none.
    int DescriptorForTest() { return DataFd(); }

protected:
    CFdChannel();

    // The descriptor bytes are read from and written to; -1 while there is none (a listener
    // without a client, a device that is away).
    virtual int DataFd() = 0;
    // Waited on while there is no data descriptor (a listener's socket); -1 for none.
    virtual int WaitFd() { return -1; }
    // WaitFd() is ready: take what it offers (accept a client).
    virtual void OnWaitReady() {}
    // True where a read of 0 bytes means the peer has gone (a socket's end of file). On a
    // terminal it only means that nothing has arrived yet.
    virtual bool ZeroReadIsHangup() const = 0;
    // The line is lost: release the data descriptor if the line can come back through another.
    virtual void DropData() {}
    // One attempt to get a lost line back; true when it is back.
    virtual bool TryReconnect() { return false; }
    // While the line is lost: a descriptor whose readiness may bring it back (-1 for none), and
    // how long to wait between attempts in milliseconds (-1: only when that descriptor is ready).
    virtual int ReconnectFd() { return -1; }
    virtual int ReconnectIntervalMs() { return -1; }
    virtual ssize_t WriteSome(int fd, const uint8_t* data, size_t size);
    // Bytes have been read: the peer is there.
    virtual void OnBytesRead() {}
    // Why the line is lost, from a failed read's error or a hang-up.
    virtual std::string ReadErrorReason(int error) const;
    virtual std::string HangupReason() const { return "hang-up"; }
    // Called once nobody uses the channel any more: release the descriptors.
    virtual void ReleaseFds() = 0;
    // Called at close before the descriptors are released (lower DTR, flush).
    virtual void BeforeClose() {}

    // Marks the line lost with the system's reason and lets the channel drop its descriptor.
    void Lose(const std::string& reason);

private:
    int m_wakeFd = -1;
};
