/*
 * Keeps an in-memory FAT12-style volume: a fixed system area holding the FAT and the root
 * directory, plus 128-byte blocks for data sectors that are allocated on first touch. ReadSector
 * and WriteSector move one sector between m_transfer and this storage. AddFile appends a directory
 * entry and a run of consecutive clusters starting at m_nNextFreeCluster. ExportFile, GetChain and
 * GetClusterEntries walk FAT chains back out, checking cluster ranges and step counts. SetCapacity
 * and Reset empty the drive, so the geometry fields must be set before Reset runs.
 */
#include "Dorix.h"

#include <cstring>
#include <new>
#include <string>

using namespace dorix;

namespace {

// Returns null rather than throwing when memory runs out; BlockForSector then leaves the slot
// empty and the sector operations return kNoMemory.
uint8_t* DefaultAllocator() {
    // Never-written data reads as zero bytes, so every block starts zeroed.
    return new (std::nothrow) uint8_t[kSectorSize]();
}

// The 8.3 name parts start after the last ':' or '\\'. Names are CP932, so the trail byte of a
// double-byte character (which may be 0x5C) is never taken for a separator.
std::string AfterLastSeparator(const char* name) {
    // Example: "A:\DIR\FILE.TXT" keeps "FILE.TXT".
    std::string work(name);
    size_t cut = 0;
    for (size_t i = 0; i < work.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(work[i]);
        // These are CP932 lead bytes; the byte after one is skipped. A lead byte at the very end
        // pushes i past the size, which simply ends the loop.
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            ++i;
            continue;
        }
        if (b == ':' || b == '\\')
            cut = i + 1;
    }
    return work.substr(cut);
}

}  // namespace

// The block slots are nulled first: Reset's ReleaseBlocks finds m_nAllocatedBlocks at 0 and
// deletes nothing.
CVirtualDrive::CVirtualDrive() : m_allocator(DefaultAllocator) {
    std::memset(m_transfer, 0, sizeof m_transfer);
    std::memset(m_systemArea, 0, sizeof m_systemArea);
    for (auto& slot : m_blocks)
        slot = nullptr;
    const Geometry& g = kSmallGeometry;
    m_nSystemAreaSize = g.systemAreaSize;
    m_nClusterCount = g.clusterCount;
    m_nFirstDataSector = g.firstDataSector;
    m_nDirectoryStart = g.directoryStart;
    Reset();
}

CVirtualDrive::~CVirtualDrive() { ReleaseBlocks(); }

// Passing an empty allocator restores the default one.
void CVirtualDrive::SetBlockAllocator(BlockAllocator allocator) {
    m_allocator = allocator ? std::move(allocator) : BlockAllocator(DefaultAllocator);
}

uint8_t* CVirtualDrive::AllocBlock() { return m_allocator(); }

void CVirtualDrive::ReleaseBlocks() {
    // The counter lets an emptied drive skip the walk over all 4016 slots. Null slots are harmless
    // to delete[].
    if (m_nAllocatedBlocks == 0)
        return;
    for (auto& slot : m_blocks) {
        delete[] slot;
        slot = nullptr;
    }
    m_nAllocatedBlocks = 0;
}

void CVirtualDrive::SetCapacity(int mode) {
    // Set the new geometry before Reset, because Reset clears exactly m_nSystemAreaSize bytes of
    // the system area.
    ReleaseBlocks();
    const Geometry& g = GeometryOf(mode);
    m_nSystemAreaSize = g.systemAreaSize;
    m_nClusterCount = g.clusterCount;
    m_nFirstDataSector = g.firstDataSector;
    m_nDirectoryStart = g.directoryStart;
    Reset();
}

void CVirtualDrive::Reset() {
    ++m_nChanges;
    ++m_nResets;
    m_nNextEntryOffset = m_nDirectoryStart;
    m_nFreeClusters = m_nClusterCount;
    m_nNextFreeCluster = kFirstCluster;
    std::memset(m_systemArea, 0, static_cast<size_t>(m_nSystemAreaSize));
    // Writes the media byte into FAT entry 0. The other entries, and every directory entry, start
    // at zero, which means free.
    m_systemArea[0] = 0xF0;
    ReleaseBlocks();
}

uint8_t* CVirtualDrive::BlockForSector(int sector) {
    // The slot is sector minus the first data sector. In the small mode, sector 44 is slot 0,
    // which is cluster 2. The caller must keep the sector within HasSlot.
    uint8_t*& slot = m_blocks[sector - m_nFirstDataSector];
    if (!slot) {
        slot = AllocBlock();
        // Counts only blocks that were actually obtained, so a failed allocation is tried again on
        // the next access.
        m_nAllocatedBlocks += slot != nullptr;
    }
    return slot;
}

int CVirtualDrive::ReadSector(int sector) {
    if (sector < m_nFirstDataSector) {
        // The system area ends exactly where data begins: 44 × 128 = 5632 in the small mode and 80
        // × 128 = 10240 in the large one.
        std::memcpy(m_transfer, m_systemArea + sector * kSectorSize, kSectorSize);
        return kDriveOk;
    }
    uint8_t* block = BlockForSector(sector);
    if (!block)
        return kNoMemory;
    std::memcpy(m_transfer, block, kSectorSize);
    return kDriveOk;
}

int CVirtualDrive::WriteSector(int sector) {
    // Counted before the outcome is known, so a write that fails for lack of memory still counts
    // as a change.
    ++m_nChanges;
    if (sector < m_nFirstDataSector) {
        std::memcpy(m_systemArea + sector * kSectorSize, m_transfer, kSectorSize);
        return kDriveOk;
    }
    uint8_t* block = BlockForSector(sector);
    if (!block)
        return kNoMemory;
    std::memcpy(block, m_transfer, kSectorSize);
    return kDriveOk;
}

const uint8_t* CVirtualDrive::Block(int cluster) const {
    int slot = cluster - kFirstCluster;
    // Checked only against the table size, not against the current cluster count.
    if (slot < 0 || slot >= kSlotCount)
        return nullptr;
    return m_blocks[slot];
}

int CVirtualDrive::AllocatedBlocks() const { return m_nAllocatedBlocks; }

int CVirtualDrive::GetFatEntry(int n) const {
    // Two 12-bit entries share three bytes. For n = 2, o = 3: byte 3 plus the low nibble of byte
    // 4. For n = 3, o = 4: the high nibble of byte 4 plus 16 × byte 5.
    int o = n * 3 / 2;
    if (n & 1)
        return (m_systemArea[o] >> 4) + 16 * m_systemArea[o + 1];
    return m_systemArea[o] + 256 * (m_systemArea[o + 1] & 0x0F);
}

void CVirtualDrive::SetFatEntry(int n, int v) {
    int o = n * 3 / 2;
    if (n & 1) {
        // Keeps the low nibble of the shared byte, which belongs to the even neighbour.
        m_systemArea[o] = static_cast<uint8_t>((m_systemArea[o] & 0x0F) | ((v << 4) & 0xF0));
        m_systemArea[o + 1] = static_cast<uint8_t>((v >> 4) & 0xFF);
    } else {
        m_systemArea[o] = static_cast<uint8_t>(v & 0xFF);
        // Keeps the high nibble of the shared byte, which belongs to the odd neighbour.
        m_systemArea[o + 1] = static_cast<uint8_t>((m_systemArea[o + 1] & 0xF0) | ((v >> 8) & 0x0F));
    }
}

uint8_t CVirtualDrive::GetEntryStatus(int offset) const {
    if (offset >= m_nSystemAreaSize)
        return kEntryEnd;
    uint8_t first = m_systemArea[offset];
    // A zero first byte is reported as empty, not as the end. Only the end of the system area ends
    // a walk.
    if (first == 0x00 || first == kDeletedEntry)
        return kEntryEmpty;
    return m_systemArea[offset + kEntryAttr];
}

void CVirtualDrive::GetEntryName(int offset, char* text, int trim) const {
    const uint8_t* e = m_systemArea + offset;
    int k = 0;
    for (int i = kEntryName; i < kEntryExtension; ++i) {
        // With trim 1, each part stops at its first blank. The dot is always written, so an entry
        // with no extension reads "FOO.". text needs 13 bytes.
        if (trim == 1 && e[i] == ' ')
            break;
        text[k++] = static_cast<char>(i == kEntryName && e[i] == kDeletedEntryEscape ? kDeletedEntry : e[i]);
    }
    text[k++] = '.';
    for (int i = kEntryExtension; i < kEntryAttr; ++i) {
        if (trim == 1 && e[i] == ' ')
            break;
        text[k++] = static_cast<char>(e[i]);
    }
    text[k] = '\0';
}

uint32_t CVirtualDrive::EntryValue(int offset, int bytes) const {
    uint32_t v = 0;
    // Reads little-endian. The bytes 0x10, 0x02, 0x00 give 0x210 = 528.
    for (int i = bytes - 1; i >= 0; --i)
        v = v * 256 + m_systemArea[offset + i];
    return v;
}

void CVirtualDrive::GetEntryInfo(int offset, DirEntryInfo* info) const {
    GetEntryName(offset, info->name, 0);
    info->attribute = m_systemArea[offset + kEntryAttr];
    info->size = EntryValue(offset + kEntryFileSize, kEntryFileSizeBytes);
    info->date = static_cast<uint16_t>(EntryValue(offset + kEntryDate, 2));
    info->time = static_cast<uint16_t>(EntryValue(offset + kEntryTime, 2));
}

void CVirtualDrive::GetGeometry(DriveGeometry* geometry) const {
    geometry->bytesPerSector = kSectorSize;
    geometry->bytesPerEntry = kEntrySize;
    geometry->clusterCount = m_nClusterCount;
    geometry->directoryStart = m_nDirectoryStart;
}

void CVirtualDrive::MakeBaseName(char* out, const char* name) {
    std::string work = AfterLastSeparator(name);
    size_t k = 0;
    // Takes at most 8 bytes before the first dot. The 8 blanks padded after it need k + 9 bytes in
    // out, and AddFile copies only the first 8.
    while (k < work.size() && k < 8 && work[k] != '.')
        ++k;
    std::memcpy(out, work.data(), k);
    std::memset(out + k, ' ', 8);
    out[k + 8] = '\0';
}

void CVirtualDrive::MakeExtension(char* out, const char* name) {
    std::string work = AfterLastSeparator(name);
    // The text after the last dot, at any length: "A.B.TXT" gives "TXT". The caller copies 3
    // bytes.
    size_t dot = work.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : work.substr(dot + 1);
    std::memcpy(out, ext.data(), ext.size());
    std::memset(out + ext.size(), ' ', 8);
    out[ext.size() + 8] = '\0';
}

void CVirtualDrive::PutEntryWord(int offset, uint16_t value) {
    m_systemArea[offset] = static_cast<uint8_t>(value & 0xFF);
    m_systemArea[offset + 1] = static_cast<uint8_t>(value >> 8);
}

int CVirtualDrive::AddFile(IFileSource* source, const char* name, uint16_t dosDate,
                           uint16_t dosTime) {
    // Checks that the directory has room before the source is opened or anything is counted.
    if (m_nNextEntryOffset >= m_nSystemAreaSize)
        return kDirectoryFull;

    uint64_t size = 0;
    if (!source->Open(&size))
        return kCannotOpen;
    ++m_nChanges;

    // One cluster more than the full 128-byte blocks: a file whose size is a multiple of 128
    // (including 0) ends in a cluster that holds no data.
    uint64_t needed = size / kSectorSize + 1;
    // The clusters are numbered 2 to clusterCount + 1. For example, a 300-byte file needs 300/128
    // + 1 = 3 clusters.
    int64_t available = int64_t{m_nClusterCount} + 2 - m_nNextFreeCluster;
    if (available < 0 || static_cast<uint64_t>(available) < needed)
        return kNotEnoughDisk;

    // The 8.3 name parts come from a 256-byte work buffer in the original; longer names are cut.
    char base[256 + 9];
    char ext[256 + 9];
    std::string shortened(name);
    // A limit of 255 keeps an extension of up to 255 bytes, its 8 blanks and the NUL within the
    // 265-byte buffers.
    if (shortened.size() > 255)
        shortened.resize(255);
    MakeBaseName(base, shortened.c_str());
    MakeExtension(ext, shortened.c_str());

    uint8_t* e = m_systemArea + m_nNextEntryOffset;
    std::memcpy(e + kEntryName, base, kEntryExtension - kEntryName);
    // Stores a name that begins with the deleted mark under its escape byte.
    if (e[kEntryName] == kDeletedEntry)
        e[kEntryName] = kDeletedEntryEscape;
    std::memcpy(e + kEntryExtension, ext, kEntryAttr - kEntryExtension);
    e[kEntryAttr] = kImportAttribute;
    PutEntryWord(m_nNextEntryOffset + kEntryTime, dosTime);
    PutEntryWord(m_nNextEntryOffset + kEntryDate, dosDate);
    PutEntryWord(m_nNextEntryOffset + kEntryFirstCluster, static_cast<uint16_t>(m_nNextFreeCluster));

    // Copy exactly the measured size: a file that grows while it is read never takes a
    // cluster past the ones counted above.
    uint64_t remaining = size;
    uint64_t copied = 0;
    bool first = true;
    for (;;) {
        size_t want = remaining >= kSectorSize ? kSectorSize : static_cast<size_t>(remaining);
        size_t n = 0;
        // A failed read counts as zero bytes, which ends the file at that cluster.
        if (!source->Read(m_transfer, want, &n))
            n = 0;
        int k = m_nNextFreeCluster;
        // A free cluster may already have its block (the handheld read it, or a file that was
        // there is gone): the block is reused, never replaced and lost.
        uint8_t* block = BlockForSector(SectorOfCluster(k));
        if (!block)
            return kNoMemory;
        std::memcpy(block, m_transfer, n);
        std::memset(block + n, 0, kSectorSize - n);
        copied += n;
        remaining -= n;
        // A full block links the previous cluster to this one and counts that previous cluster as
        // used. The first cluster has no previous one, so it is counted later, through the next
        // link or the end mark.
        if (n == kSectorSize) {
            if (first)
                first = false;
            else {
                SetFatEntry(k - 1, k);
                --m_nFreeClusters;
            }
            ++m_nNextFreeCluster;
            continue;
        }
        if (!first) {
            SetFatEntry(k - 1, k);
            --m_nFreeClusters;
        }
        // Example: 300 bytes read as 128, 128 and 44 give clusters c → c+1 → c+2, with the end
        // mark on c+2, three clusters fewer free, and c+3 as the next free cluster.
        SetFatEntry(k, kEndOfChain);
        --m_nFreeClusters;
        break;
    }
    // A file that shrank while it was read keeps the size of the data actually copied.
    for (int i = 0; i < kEntryFileSizeBytes; ++i)
        e[kEntryFileSize + i] = static_cast<uint8_t>((copied >> (8 * i)) & 0xFF);
    m_nNextEntryOffset += kEntrySize;
    ++m_nNextFreeCluster;
    return kDriveOk;
}

int CVirtualDrive::ExportFile(int entryOffset, const ExportSink& sink) const {
    // The entry's size decides how many bytes go to the sink. The chain must still be walked to
    // its end mark.
    uint32_t size = EntryValue(entryOffset + kEntryFileSize, kEntryFileSizeBytes);
    int k = GetEntryFirstCluster(entryOffset);
    uint32_t remaining = size;
    // An empty file as a handheld makes it: no cluster at all.
    if (size == 0 && k == 0)
        return kDriveOk;
    // A chain that runs in a circle ends after as many steps as the drive has clusters.
    int steps = 0;
    for (;;) {
        const int last = m_nClusterCount + 1;
        // A block that was never allocated also counts as a broken chain. So does a FAT entry of
        // 0, because it turns k into 0 on the next step.
        if (k < kFirstCluster || k > last || !m_blocks[k - kFirstCluster] ||
            steps++ >= m_nClusterCount)
            return kBrokenChain;
        // The file is exactly the entry's size: clusters past it (the import's empty last
        // cluster, or a chain longer than the data) add nothing, though they must still be
        // sound.
        uint32_t n = remaining >= kSectorSize ? kSectorSize : remaining;
        if (n > 0 && !sink(m_blocks[k - kFirstCluster], n))
            return kWriteFailed;
        remaining -= n;
        k = GetFatEntry(k);
        if (IsEndOfChain(k))
            break;
    }
    return kDriveOk;
}

int CVirtualDrive::GetEntryFirstCluster(int offset) const {
    return static_cast<int>(EntryValue(offset + kEntryFirstCluster, 2));
}

bool CVirtualDrive::GetChain(int first, std::vector<int>* chain) const {
    chain->clear();
    // A first cluster of 0 counts as an empty chain, not as a broken one.
    if (first == 0)
        return true;
    const int last = m_nClusterCount + 1;
    for (int k = first;;) {
        // A chain longer than the drive's clusters has come round to itself.
        if (k < kFirstCluster || k > last || static_cast<int>(chain->size()) >= m_nClusterCount)
            return false;
        chain->push_back(k);
        int next = GetFatEntry(k);
        if (IsEndOfChain(next))
            return true;
        // A free cluster inside a chain breaks it. The chain keeps the clusters collected up to
        // that point.
        if (next == 0)
            return false;
        k = next;
    }
}

std::vector<int> CVirtualDrive::EntryOffsets() const {
    std::vector<int> offsets;
    // Skips empty entries and keeps going until the end of the system area, even past zeroed
    // entries.
    for (int offset = m_nDirectoryStart;; offset += kEntrySize) {
        uint8_t status = GetEntryStatus(offset);
        if (status == kEntryEnd)
            return offsets;
        if (status != kEntryEmpty)
            offsets.push_back(offset);
    }
}

void CVirtualDrive::GetClusterEntries(std::vector<int>* owners) const {
    // The table has clusterCount + 2 places, and indices 0 and 1 keep kNoEntry.
    owners->assign(static_cast<size_t>(m_nClusterCount) + kFirstCluster, kNoEntry);
    std::vector<int> chain;
    for (int offset : EntryOffsets()) {
        // The result of GetChain is ignored, so a broken chain still claims the clusters it
        // reached before the break.
        GetChain(GetEntryFirstCluster(offset), &chain);
        for (int k : chain) {
            int& owner = (*owners)[static_cast<size_t>(k)];
            if (owner == kNoEntry)
                owner = offset;
        }
    }
}

int CVirtualDrive::FreeFatClusters() const {
    int free = 0;
    // Scans the FAT itself instead of using m_nFreeClusters, so it also counts what the handheld's
    // own sector writes changed.
    for (int k = kFirstCluster; k <= m_nClusterCount + 1; ++k)
        free += GetFatEntry(k) == 0;
    return free;
}
