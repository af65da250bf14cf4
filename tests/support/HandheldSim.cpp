/*
 * Plays a handheld on the peer end of a line: raw sending with optional UART-like pacing, reads
 * that first deliver a byte held back by Silent, sector read and write frames, and on top of them
 * a file layer over a 12-bit FAT and 32-byte directory entries. LoadSystemArea copies the system
 * sectors into m_system and m_told; Directory, ReadFile, Chain, EntryOf and the FAT accessors then
 * work on m_system. WriteFile, WriteFileInSteps and DeleteFile change m_system, send data sectors,
 * then push system sectors back, while m_told tracks what the drive has acknowledged so
 * FlushChanged sends only differing sectors. The mode set by SetMode picks the geometry for every
 * file call, so it belongs before LoadSystemArea.
 */
#include "support/HandheldSim.h"

#include "drive/Dorix.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
// Milliseconds on the steady clock, so Receive's deadlines are unaffected by changes to the system
// time.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Copies the string's chars as bytes, one for one; no terminator is added.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

CHandheldSim::CHandheldSim(const std::string& path) : m_line(OpenSimLine(path)) {}

CHandheldSim::CHandheldSim(std::unique_ptr<ISimLine> line) : m_line(std::move(line)) {}

CHandheldSim::~CHandheldSim() { Hangup(); }

void CHandheldSim::Hangup() {
    if (m_line)
        m_line->Close();
}

void CHandheldSim::SetPacing(uint32_t bitsPerSecond, uint32_t seed) {
    m_bitsPerSecond = bitsPerSecond;
    // A seed of 0 is taken as 1, so seeds 0 and 1 give the same piece sizes.
    m_random = seed ? seed : 1;
}

bool CHandheldSim::Send(const std::vector<uint8_t>& bytes) {
    if (!m_line)
        return false;
    // With no pacing the whole buffer goes out in one Write.
    if (m_bitsPerSecond == 0)
        return m_line->Write(bytes.data(), bytes.size());
    constexpr size_t kLargestPiece = 14;
    constexpr double kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
    size_t done = 0;
    while (done < bytes.size()) {
        // A small generator of our own: the same seed gives the same pieces on every system.
        m_random = m_random * 1103515245u + 12345u;
        // Bits 16 and up of the state pick a size from 1 to 14, cut to what remains: with 5 bytes
        // left, a draw of 12 sends 5.
        size_t piece = std::min<size_t>(1 + (m_random >> 16) % kLargestPiece, bytes.size() - done);
        // Each piece first waits the time its bytes take on the wire: 10 bytes at 9600 bps sleep
        // 100/9600 s, about 10.4 ms.
        auto wire = std::chrono::duration<double>(static_cast<double>(piece) * kBitsPerByte /
                                                  static_cast<double>(m_bitsPerSecond));
        std::this_thread::sleep_for(wire);
        // A failed Write ends the send; pieces already written stay sent.
        if (!m_line->Write(bytes.data() + done, piece))
            return false;
        done += piece;
    }
    return true;
}

std::optional<std::vector<uint8_t>> CHandheldSim::Receive(size_t n, int timeoutMs) {
    if (!m_line)
        return std::nullopt;
    std::vector<uint8_t> out(n);
    // Bytes kept by Silent are delivered first, so a byte it found is not lost; when they already
    // cover n, the line is not read at all.
    size_t got = std::min(n, m_unread.size());
    std::copy(m_unread.begin(), m_unread.begin() + static_cast<long>(got), out.begin());
    m_unread.erase(m_unread.begin(), m_unread.begin() + static_cast<long>(got));
    // The deadline restarts after every read that brings bytes, so timeoutMs bounds the wait
    // without progress, not the whole call.
    int64_t deadline = NowMs() + timeoutMs;
    while (got < n) {
        // The remaining time is recomputed on each pass and handed to Read as its wait.
        int left = static_cast<int>(deadline - NowMs());
        if (left <= 0)
            return std::nullopt;
        int k = m_line->Read(out.data() + got, n - got, left);
        // -1 from Read means the line has gone.
        if (k < 0)
            return std::nullopt;
        // Nothing came in time: loop to recheck the deadline, which ends the call once no time is
        // left.
        if (k == 0)
            continue;
        got += static_cast<size_t>(k);
        deadline = NowMs() + timeoutMs;
    }
    return out;
}

bool CHandheldSim::Silent(int timeoutMs) {
    // A byte already held counts as traffic, so the call reports false without reading.
    if (!m_line || !m_unread.empty())
        return false;
    uint8_t byte;
    int k = m_line->Read(&byte, 1, timeoutMs);
    if (k > 0)
        m_unread.push_back(byte);  // for the next Receive
    // A closed line (-1) also gives false, as does a byte that arrived.
    return k == 0;
}

std::optional<std::vector<uint8_t>> CHandheldSim::ReadSector(int sector) {
    // The read frame is the command byte and the sector number, low byte first: sector 300 goes
    // out as 0x52, 0x2C, 0x01.
    if (!Send({0x52, static_cast<uint8_t>(sector & 0xFF), static_cast<uint8_t>(sector >> 8)}))
        return std::nullopt;
    // The reply is read as 129 bytes with Receive's default wait; LoadSystemArea and ReadFile use
    // its first 128 bytes.
    return Receive(129);
}

std::optional<uint8_t> CHandheldSim::WriteSector(int sector, const std::vector<uint8_t>& data,
                                                 uint8_t extra, uint8_t marker, int ackTimeoutMs) {
    // The write frame is 133 bytes: command, sector low and high, the data padded with zeros or
    // cut to 128 bytes, then extra and marker.
    std::vector<uint8_t> frame{0x57, static_cast<uint8_t>(sector & 0xFF),
                               static_cast<uint8_t>(sector >> 8)};
    std::vector<uint8_t> block(data);
    block.resize(128, 0);
    frame.insert(frame.end(), block.begin(), block.end());
    frame.push_back(extra);
    frame.push_back(marker);
    if (!Send(frame))
        return std::nullopt;
    // The drive answers with one byte; the callers in this file treat 0 as success.
    auto ack = Receive(1, ackTimeoutMs);
    if (!ack)
        return std::nullopt;
    return (*ack)[0];
}

bool CHandheldSim::Size(uint8_t sizeByte) { return Send({0x53, sizeByte}); }

bool CHandheldSim::Disconnect() { return Send({0x44}); }

void CHandheldSim::SetMode(int mode) { m_mode = mode; }

bool CHandheldSim::LoadSystemArea() {
    const dorix::Geometry& g = dorix::GeometryOf(m_mode);
    // m_system is sized by the geometry and zero-filled; sector s lands at offset s*128.
    m_system.assign(static_cast<size_t>(g.systemAreaSize), 0);
    for (int s = 0; s < g.firstDataSector; ++s) {
        auto reply = ReadSector(s);
        if (!reply)
            return false;
        std::memcpy(m_system.data() + s * 128, reply->data(), 128);
    }
    // Right after loading, the drive holds exactly what was read, so no sector counts as changed.
    m_told = m_system;
    return true;
}

int CHandheldSim::Fat(int n) const {
    // Entries are 12 bits, packed two per three bytes, entry n starting at byte n*3/2: for n=2
    // (offset 3) the value is byte 3 plus the low nibble of byte 4 times 256; for n=3 (offset 4)
    // it is the high nibble of byte 4 plus byte 5 times 16.
    size_t o = static_cast<size_t>(n) * 3 / 2;
    if (n & 1)
        return (m_system[o] >> 4) + 16 * m_system[o + 1];
    return m_system[o] + 256 * (m_system[o + 1] & 0x0F);
}

void CHandheldSim::SetFat(int n, int v) {
    // Writes the 12 bits back while keeping the nibble of the shared middle byte that belongs to
    // the neighbouring entry; bits of v above 12 are dropped.
    size_t o = static_cast<size_t>(n) * 3 / 2;
    if (n & 1) {
        m_system[o] = static_cast<uint8_t>((m_system[o] & 0x0F) | ((v << 4) & 0xF0));
        m_system[o + 1] = static_cast<uint8_t>((v >> 4) & 0xFF);
    } else {
        m_system[o] = static_cast<uint8_t>(v & 0xFF);
        m_system[o + 1] = static_cast<uint8_t>((m_system[o + 1] & 0xF0) | ((v >> 8) & 0x0F));
    }
}

std::vector<CHandheldSim::Entry> CHandheldSim::Directory() const {
    const dorix::Geometry& g = dorix::GeometryOf(m_mode);
    std::vector<Entry> entries;
    // Scans 32-byte entries from the directory start to the end of the system area; a first byte
    // of 0 or 0xE5, or an attribute of 0, marks a slot that is skipped.
    for (int o = g.directoryStart; o < g.systemAreaSize; o += 32) {
        const uint8_t* e = m_system.data() + o;
        if (e[0] == 0 || e[0] == 0xE5 || e[11] == 0)
            continue;
        Entry entry{};
        entry.offset = o;
        std::string base(reinterpret_cast<const char*>(e), 8);
        std::string ext(reinterpret_cast<const char*>(e + 8), 3);
        // Name and extension are cut at their first space, so "AB" padded with spaces plus "TXT"
        // gives "AB.TXT", and an empty extension leaves no dot.
        base = base.substr(0, base.find(' '));
        ext = ext.substr(0, ext.find(' '));
        entry.name = ext.empty() ? base : base + "." + ext;
        entry.attribute = e[11];
        // Multi-byte fields are little-endian; the size uses bytes 28 to 30 only.
        entry.time = static_cast<uint16_t>(e[22] | e[23] << 8);
        entry.date = static_cast<uint16_t>(e[24] | e[25] << 8);
        entry.firstCluster = e[26] | e[27] << 8;
        entry.size = static_cast<uint32_t>(e[28] | e[29] << 8 | e[30] << 16);
        entries.push_back(entry);
    }
    return entries;
}

std::optional<std::vector<uint8_t>> CHandheldSim::ReadFile(const Entry& entry) {
    const dorix::Geometry& g = dorix::GeometryOf(m_mode);
    std::vector<uint8_t> data;
    // Cluster k lives in sector firstDataSector + k - 2, since clusters are numbered from 2.
    int k = entry.firstCluster;
    // The walk ends once size bytes are collected or the FAT value leaves the cluster range
    // 2..clusterCount+1; a shorter chain returns fewer bytes than size.
    while (data.size() < entry.size && k >= 2 && k <= g.clusterCount + 1) {
        auto reply = ReadSector(g.firstDataSector + k - 2);
        if (!reply)
            return std::nullopt;
        // Only the bytes still owed are kept from each sector: a 300-byte file takes 128, 128 and
        // 44.
        size_t take = std::min<size_t>(128, entry.size - data.size());
        data.insert(data.end(), reply->begin(), reply->begin() + static_cast<long>(take));
        k = Fat(k);
    }
    return data;
}

bool CHandheldSim::FlushSystemArea() {
    const dorix::Geometry& g = dorix::GeometryOf(m_mode);
    // Every system sector is written; the first missing or nonzero acknowledgement stops the flush
    // and leaves m_told as it was.
    for (int s = 0; s < g.firstDataSector; ++s) {
        std::vector<uint8_t> sector(m_system.begin() + s * 128, m_system.begin() + s * 128 + 128);
        auto ack = WriteSector(s, sector);
        if (!ack || *ack != 0)
            return false;
    }
    m_told = m_system;
    return true;
}

bool CHandheldSim::FlushChanged() {
    const dorix::Geometry& g = dorix::GeometryOf(m_mode);
    // Sizing m_told to m_system keeps the comparison in bounds even when nothing was loaded; a
    // zero-filled m_told then marks every nonzero sector as changed.
    m_told.resize(m_system.size());
    for (int s = 0; s < g.firstDataSector; ++s) {
        auto from = m_system.begin() + s * 128;
        if (std::equal(from, from + 128, m_told.begin() + s * 128))
            continue;
        std::vector<uint8_t> sector(from, from + 128);
        auto ack = WriteSector(s, sector);
        if (!ack || *ack != 0)
            return false;
        // m_told is updated one sector at a time and only after an ack of 0, so after a failure
        // the unsent sectors still differ and go out on the next flush.
        std::copy(from, from + 128, m_told.begin() + s * 128);
    }
    return true;
}

int CHandheldSim::EntryOf(const std::string& base8, const std::string& ext3) const {
    const dorix::Geometry& g = dorix::GeometryOf(m_mode);
    // Names are space-padded or cut to 8 and 3 bytes to match the raw entry; the result is the
    // entry's byte offset in the system area, or -1.
    std::string base = base8;
    base.resize(8, ' ');
    std::string ext = ext3;
    ext.resize(3, ' ');
    for (int o = g.directoryStart; o < g.systemAreaSize; o += 32) {
        const uint8_t* e = m_system.data() + o;
        // Unlike Directory, an entry with attribute 0 can match here.
        if (e[0] != 0 && e[0] != 0xE5 && std::memcmp(e, base.data(), 8) == 0 &&
            std::memcmp(e + 8, ext.data(), 3) == 0)
            return o;
    }
    return -1;
}

std::vector<int> CHandheldSim::Chain(const Entry& entry) const {
    const dorix::Geometry& g = dorix::GeometryOf(m_mode);
    std::vector<int> chain;
    // The walk stops outside the cluster range or after clusterCount clusters, so a looping FAT
    // cannot make it run forever.
    for (int k = entry.firstCluster; k >= 2 && k <= g.clusterCount + 1 && static_cast<int>(chain.size()) < g.clusterCount;
         k = Fat(k)) {
        chain.push_back(k);
        // The cluster whose FAT value ends the chain is still included.
        if (dorix::IsEndOfChain(Fat(k)))
            break;
    }
    return chain;
}

// Clusters start at 2, so cluster 2 maps to the first data sector.
int CHandheldSim::SectorOf(int cluster) const { return dorix::GeometryOf(m_mode).firstDataSector + cluster - 2; }

void CHandheldSim::FreeChain(int slot) {
    const dorix::Geometry& g = dorix::GeometryOf(m_mode);
    const uint8_t* e = m_system.data() + slot;
    // The first cluster comes from bytes 26 and 27 of the entry; each visited FAT entry is set to
    // 0 after its link is read, with the step count bounding a looping chain. Only m_system
    // changes; nothing is sent.
    int k = e[26] | e[27] << 8;
    for (int steps = 0; k >= 2 && k <= g.clusterCount + 1 && steps < g.clusterCount; ++steps) {
        int next = Fat(k);
        SetFat(k, 0);
        k = next;
    }
}

bool CHandheldSim::DeleteFile(const std::string& base8, const std::string& ext3) {
    int slot = EntryOf(base8, ext3);
    if (slot < 0)
        return false;
    FreeChain(slot);
    // Only the first byte marks the slot as deleted; the rest of the entry stays.
    m_system[static_cast<size_t>(slot)] = 0xE5;
    // Only the sectors that differ from m_told are sent, which here are those holding the freed
    // FAT entries and the marked entry.
    return FlushChanged();
}

bool CHandheldSim::WriteFile(const std::string& base8, const std::string& ext3,
                             const std::vector<uint8_t>& data, uint16_t date, uint16_t time) {
    return Write(base8, ext3, data, date, time, nullptr, true);
}

bool CHandheldSim::WriteFileInSteps(const std::string& base8, const std::string& ext3,
                                    const std::vector<uint8_t>& data, uint16_t date, uint16_t time,
                                    const std::function<void(size_t)>& afterCluster) {
    return Write(base8, ext3, data, date, time, afterCluster, false);
}

bool CHandheldSim::Write(const std::string& base8, const std::string& ext3, const std::vector<uint8_t>& data,
                         uint16_t date, uint16_t time, const std::function<void(size_t)>& afterCluster,
                         bool whole) {
    const dorix::Geometry& g = dorix::GeometryOf(m_mode);
    std::string base = base8;
    base.resize(8, ' ');
    std::string ext = ext3;
    ext.resize(3, ' ');
    // Rewrite the entry of the same name (releasing its chain), or take a free slot.
    int slot = EntryOf(base8, ext3);
    // Freeing the old chain first lets its clusters be picked again below.
    if (slot >= 0)
        FreeChain(slot);
    if (slot < 0) {
        for (int o = g.directoryStart; o < g.systemAreaSize; o += 32) {
            // The first slot whose first byte is 0 or 0xE5 is taken.
            if (m_system[o] == 0 || m_system[o] == 0xE5) {
                slot = o;
                break;
            }
        }
    }
    if (slot < 0)
        return false;
    // A handheld's chain holds exactly the clusters the data needs; an empty file has none.
    size_t clusters = (data.size() + 127) / 128;
    std::vector<int> chain;
    // Free clusters are taken lowest number first, and the search finishes before any sector is
    // sent, so running short returns false with nothing written to the drive; a 300-byte file
    // needs (300+127)/128 = 3 clusters.
    for (int k = 2; k <= g.clusterCount + 1 && chain.size() < clusters; ++k)
        if (Fat(k) == 0)
            chain.push_back(k);
    if (chain.size() < clusters)
        return false;
    for (size_t i = 0; i < chain.size(); ++i) {
        std::vector<uint8_t> block(128, 0);
        // The last block gets only the remaining bytes; the rest of it stays zero.
        size_t take = std::min<size_t>(128, data.size() - i * 128);
        std::memcpy(block.data(), data.data() + i * 128, take);
        auto ack = WriteSector(g.firstDataSector + chain[i] - 2, block);
        if (!ack || *ack != 0)
            return false;
        // The callback runs after the cluster is acknowledged and before its FAT link is set, so
        // the drive holds the data while its FAT and directory do not yet refer to it.
        if (afterCluster)
            afterCluster(i);
        // Each cluster links to the next; the last gets the end-of-chain value.
        SetFat(chain[i], i + 1 < chain.size() ? chain[i + 1] : dorix::kEndOfChain);
    }
    uint8_t* e = m_system.data() + slot;
    // The entry is zeroed first, so every byte not set below, byte 31 included, is 0.
    std::memset(e, 0, 32);
    std::memcpy(e, base.data(), 8);
    std::memcpy(e + 8, ext.data(), 3);
    e[11] = dorix::kExportAttribute;
    e[22] = static_cast<uint8_t>(time & 0xFF);
    e[23] = static_cast<uint8_t>(time >> 8);
    e[24] = static_cast<uint8_t>(date & 0xFF);
    e[25] = static_cast<uint8_t>(date >> 8);
    // An empty file records first cluster 0.
    int first = chain.empty() ? 0 : chain[0];
    e[26] = static_cast<uint8_t>(first & 0xFF);
    e[27] = static_cast<uint8_t>(first >> 8);
    e[28] = static_cast<uint8_t>(data.size() & 0xFF);
    e[29] = static_cast<uint8_t>((data.size() >> 8) & 0xFF);
    e[30] = static_cast<uint8_t>((data.size() >> 16) & 0xFF);
    // whole sends every system sector; otherwise only the changed ones go, in ascending sector
    // order.
    return whole ? FlushSystemArea() : FlushChanged();
}
