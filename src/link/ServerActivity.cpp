/*
 * Stores and reads the session counters. SectorDone numbers each sector command and stamps that
 * sector's slot with the number.
 */
#include "link/ServerActivity.h"

void CServerActivity::Clear() {
    m_reads.store(0, std::memory_order_relaxed);
    m_writes.store(0, std::memory_order_relaxed);
    m_bytesIn.store(0, std::memory_order_relaxed);
    m_bytesOut.store(0, std::memory_order_relaxed);
    m_sequence.store(0, std::memory_order_relaxed);
    // -1 marks that no sector has been touched yet.
    m_lastSector.store(-1, std::memory_order_relaxed);
    for (auto& stamp : m_stamps)
        stamp.store(0, std::memory_order_relaxed);
}

void CServerActivity::SectorDone(int sector, bool write) {
    // Only the server thread writes m_sequence, so load plus one is the next number. Example: a
    // fifth command that writes stamps 5 << 1 | 1 = 11. A sector outside 0..4095 gets no stamp but
    // still advances the sequence.
    uint32_t sequence = m_sequence.load(std::memory_order_relaxed) + 1;
    if (sector >= 0 && sector < kSectors)
        m_stamps[static_cast<std::size_t>(sector)].store(sequence << 1 | (write ? kWriteBit : 0), std::memory_order_relaxed);
    m_lastSector.store(sector, std::memory_order_relaxed);
    m_sequence.store(sequence, std::memory_order_relaxed);
}

CServerActivity::Counts CServerActivity::Read() const {
    Counts c;
    c.reads = m_reads.load(std::memory_order_relaxed);
    c.writes = m_writes.load(std::memory_order_relaxed);
    c.bytesIn = m_bytesIn.load(std::memory_order_relaxed);
    c.bytesOut = m_bytesOut.load(std::memory_order_relaxed);
    c.sequence = m_sequence.load(std::memory_order_relaxed);
    c.lastSector = m_lastSector.load(std::memory_order_relaxed);
    return c;
}
