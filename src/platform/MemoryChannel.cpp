/*
 * Two buffers share one mutex: PeerSend fills m_input, which ReadQueued drains, and Write fills
 * m_output, which PeerTake empties. Every change notifies the single condition variable m_changed,
 * so each waiter on either side (WaitForInput, WaitForLine, PeerWaitOutput) rechecks its own
 * condition. A hang-up is only marked pending at first. LostNow turns it into a lost line once the
 * input is empty, so the owner still reads every byte sent before the hang-up.
 */
#include "platform/MemoryChannel.h"

#include <algorithm>

void CMemoryChannel::PeerSend(const std::vector<uint8_t>& bytes) { PeerSend(bytes.data(), bytes.size()); }

void CMemoryChannel::PeerSend(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_input.insert(m_input.end(), data, data + size);
    m_changed.notify_all();
}

std::vector<uint8_t> CMemoryChannel::PeerTake() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> out;
    // The swap leaves m_output empty, so the next call returns only bytes written after this one.
    out.swap(m_output);
    return out;
}

bool CMemoryChannel::PeerWaitOutput(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts only bytes not yet taken. After a time-out the result is whether the condition holds
    // at that moment.
    return m_changed.wait_for(lock, timeout, [&] { return m_output.size() >= count; });
}

void CMemoryChannel::PeerHangup(bool forGood, const std::string& reason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hangupPending = true;
    m_forGood = forGood;
    m_hangupReason = reason;
    m_changed.notify_all();
}

void CMemoryChannel::PeerReturn() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hangupPending = false;
    m_forGood = false;
    m_changed.notify_all();
}

uint64_t CMemoryChannel::Writes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes;
}

LineSettings CMemoryChannel::Settings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings;
}

// Must be called with m_mutex held. The IsLost check makes MarkLost happen once per loss, with the
// reason PeerHangup gave.
bool CMemoryChannel::LostNow() {
    if (m_hangupPending && m_input.empty() && !IsLost())
        MarkLost(m_hangupReason);
    return IsLost();
}

bool CMemoryChannel::Configure(const LineSettings& settings) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (IsClosed())
        return false;
    m_settings = settings;
    return true;
}

int CMemoryChannel::BytesQueued() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // -1 covers both a closed and a lost line. This call may itself be the one that turns a
    // pending hang-up into a loss.
    if (IsClosed() || LostNow())
        return -1;
    return static_cast<int>(m_input.size());
}

int CMemoryChannel::ReadQueued(uint8_t* buffer, int max) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (IsClosed() || LostNow())
        return -1;
    // Example: 5 bytes queued and max 3 copies 3 and leaves 2 at the front for the next read.
    size_t n = std::min(m_input.size(), static_cast<size_t>(max));
    std::copy_n(m_input.begin(), n, buffer);
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<long>(n));
    return static_cast<int>(n);
}

bool CMemoryChannel::WaitForInput() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (IsClosed() || LostNow())
            return false;
        if (!m_input.empty())
            return true;
        m_changed.wait(lock);
        CountWakeup();
    }
}

bool CMemoryChannel::Write(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // This checks IsLost rather than LostNow, so writes still succeed while a hang-up is pending
    // and input remains unread.
    if (IsClosed() || IsLost())
        return false;
    ++m_writes;
    m_output.insert(m_output.end(), data, data + size);
    m_changed.notify_all();
    return true;
}

void CMemoryChannel::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    SetClosedFlag();
    m_changed.notify_all();
}

bool CMemoryChannel::WaitForLine() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (IsClosed())
            return false;
        if (!IsLost())
            return true;
        // A lost line whose hang-up was withdrawn by PeerReturn is ready again. Its lost mark is
        // cleared so reads work.
        if (!m_hangupPending) {
            ClearLost();
            return true;
        }
        // Only a hang-up that is not for good waits here for PeerReturn or Close.
        if (m_forGood)
            return false;
        m_changed.wait(lock);
        CountWakeup();
    }
}
