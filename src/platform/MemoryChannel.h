// A byte channel over two buffers in memory: the owner's side behaves as a line does (waits,
// reads what is queued, writes, closes from another thread), and the peer's side is a handful of
// calls for a test or a fuzzer playing the handheld. No system call is made, so a whole exchange
// costs microseconds.
#pragma once

#include "platform/ByteChannel.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <vector>

class CMemoryChannel : public CByteChannel {
public:
    explicit CMemoryChannel(std::string name = "memory") : m_name(std::move(name)) {}
    ~CMemoryChannel() override { Close(); }

    // The peer's side.
    void PeerSend(const std::vector<uint8_t>& bytes);
    void PeerSend(const uint8_t* data, size_t size);
    // Everything the owner has written since the last call.
    std::vector<uint8_t> PeerTake();
    // Waits until the owner has written at least `count` bytes not taken yet; false on time-out.
    bool PeerWaitOutput(size_t count, std::chrono::milliseconds timeout);
    // The peer hangs up: once the bytes it sent are read, the line is lost. With `forGood` the
    // line never comes back and WaitForLine fails at once, so a reader on the same thread ends.
    void PeerHangup(bool forGood, const std::string& reason = "the peer hung up");
    // A peer is there again: a WaitForLine in progress returns.
    void PeerReturn();
    // Writes the owner made, each one call of Write (a reply sent whole is one).
    uint64_t Writes() const;
    // Line settings last configured.
    LineSettings Settings() const;

    LineKind Kind() const override { return LineKind::Memory; }
    bool Configure(const LineSettings& settings) override;
    int BytesQueued() override;
    int ReadQueued(uint8_t* buffer, int max) override;
    bool WaitForInput() override;
    bool Write(const uint8_t* data, size_t size) override;
    void Close() override;
    bool WaitForLine() override;
    std::string Describe() const override { return m_name; }

private:
    // Called with the mutex held: turns a pending hang-up into a lost line once the input is read.
    bool LostNow();

    std::string m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<uint8_t> m_input;
    std::vector<uint8_t> m_output;
    bool m_hangupPending = false;
    bool m_forGood = false;
    std::string m_hangupReason;
    uint64_t m_writes = 0;
    LineSettings m_settings;
};
