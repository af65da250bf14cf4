// What the server has done in the current session, counted as it serves: the commands, the bytes
// each way, and for every sector the last command that read or wrote it. The server thread only
// stores numbers here (relaxed atomics, a few per command); whoever shows the session reads them
// at its own pace, from another thread, and works out what they mean there. Nothing queues, and
// the server never waits for a reader.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class CServerActivity {
public:
    // Sectors that carry a stamp: every sector a drive of either size has a slot for.
    static constexpr int kSectors = 4096;
    // A stamp is the number of the sector command that touched the sector last, shifted left by
    // one, with the low bit set for a write; 0 for a sector not touched in this session.
    static constexpr uint32_t kWriteBit = 1;
    static uint32_t StampSequence(uint32_t stamp) { return stamp >> 1; }
    static bool StampIsWrite(uint32_t stamp) { return (stamp & kWriteBit) != 0; }

    // Everything back to nothing, before a session's server starts (no server runs meanwhile).
    void Clear();

    // The server thread's side.
    // A read served from the drive or a write stored in it: called where the drive was touched,
    // under the drive lock, so that a reader holding the lock sees the stamp with the sector.
    void SectorDone(int sector, bool write);
    // A read or write command that was answered (whether or not a slot was touched).
    void ReadServed() { Bump(m_reads, 1); }
    void WriteReceived() { Bump(m_writes, 1); }
    void BytesIn(uint64_t count) { Bump(m_bytesIn, count); }
    void BytesOut(uint64_t count) { Bump(m_bytesOut, count); }

    // Any thread.
    struct Counts {
        uint32_t reads = 0;
        uint32_t writes = 0;
        uint64_t bytesIn = 0;   // from the handheld
        uint64_t bytesOut = 0;  // to the handheld
        uint32_t sequence = 0;  // sector commands so far: the newest stamp's sequence
        int lastSector = -1;    // the sector of the newest stamp
    };
    Counts Read() const;
    uint32_t Stamp(int sector) const {
        return sector >= 0 && sector < kSectors ? m_stamps[static_cast<std::size_t>(sector)].load(std::memory_order_relaxed) : 0;
    }

private:
    // One thread writes each counter: a load and a store, with no bus lock.
    template <typename T, typename U>
    static void Bump(std::atomic<T>& counter, U by) {
        counter.store(static_cast<T>(counter.load(std::memory_order_relaxed) + by), std::memory_order_relaxed);
    }

    std::atomic<uint32_t> m_reads{0};
    std::atomic<uint32_t> m_writes{0};
    std::atomic<uint64_t> m_bytesIn{0};
    std::atomic<uint64_t> m_bytesOut{0};
    std::atomic<uint32_t> m_sequence{0};
    std::atomic<int> m_lastSector{-1};
    std::array<std::atomic<uint32_t>, kSectors> m_stamps{};
};
