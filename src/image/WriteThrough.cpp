/*
 * Writes each sector the drive stores straight into an image file, and lets a thread of its own
 * make those writes durable. SectorStored writes the sector at its place in the file and bumps a
 * write count. SyncLoop wakes every kLook and compares that count with m_synced, the count when
 * the last sync began. It syncs once the count stops moving, or after kMostLooks looks. SetFile
 * and SyncNow sync on the caller's thread, and SetFile waits on m_idle until the thread has
 * dropped its copy of the old file.
 */
#include "image/WriteThrough.h"

#include "image/ImageFormat.h"

namespace image {

CWriteThrough::CWriteThrough() : m_thread([this] { SyncLoop(); }) {}

CWriteThrough::~CWriteThrough() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // m_stop is set under the mutex so the thread cannot miss it between its check and its wait.
    // After the join, a last SyncNow covers writes the thread had not synced yet.
    m_thread.join();
    SyncNow();
}

void CWriteThrough::SetFile(std::shared_ptr<io::CFile> file, const std::string& path) {
    SyncNow();
    std::unique_lock<std::mutex> lock(m_mutex);
    // Once m_syncing is clear, the thread holds no copy of the old file, so replacing m_file here
    // can let that file close.
    m_idle.wait(lock, [this] { return !m_syncing; });
    m_file = std::move(file);
    m_path = path;
    m_volumeSectors = 0;
    if (m_file) {
        uint64_t size = 0;
        // A file of exactly the large mode's size gets the large volume, and any other size gets
        // the small one. When the size cannot be read, m_volumeSectors stays 0 and SectorStored
        // writes nothing.
        if (m_file->Size(&size).Ok())
            m_volumeSectors = size == LayoutOf(dorix::kLargeMode).fileSize
                                  ? LayoutOf(dorix::kLargeMode).volumeSectors
                                  : LayoutOf(dorix::kSmallMode).volumeSectors;
    }
    m_failed.store(false);
    m_told = false;
    m_problem.clear();
    // The writes already counted are treated as synced, so the thread does not sync the new file
    // for them.
    m_synced = m_writes.load();
    lock.unlock();
    m_wake.notify_all();
}

void CWriteThrough::SectorStored(const CVirtualDrive& drive, int sector) {
    io::CFile* file = m_file.get();
    // Sectors past the end of the volume have a slot on the small drive but no place in the
    // file; the write-back never reads them.
    if (!file || sector < 0 || sector >= m_volumeSectors)
        return;
    // The image begins with the boot sector, so sector n lies at kBootSectorSize + n *
    // kSectorSize.
    const uint64_t offset = kBootSectorSize + uint64_t(sector) * dorix::kSectorSize;
    io::IoStatus status;
    // Sectors from FirstDataSector on are clusters numbered from kFirstCluster. When the drive has
    // a block for one, that block is written as it is; otherwise the sector is encoded into a
    // local buffer.
    const uint8_t* block = sector >= drive.FirstDataSector()
                               ? drive.Block(sector - drive.FirstDataSector() + dorix::kFirstCluster)
                               : nullptr;
    if (block) {
        status = file->WriteAt(offset, block, dorix::kSectorSize);
    } else {
        uint8_t data[dorix::kSectorSize];
        EncodeSector(drive, sector, data);
        status = file->WriteAt(offset, data, sizeof data);
    }
    if (!status.Ok()) {
        NoteFailure(status);
        return;
    }
    // Only a successful write is counted. The release store pairs with the acquire loads, so
    // whoever sees the new count also sees the write done.
    m_writes.fetch_add(1, std::memory_order_release);
}

void CWriteThrough::NoteFailure(const io::IoStatus& status) {
    // exchange lets only the first failure since SetFile record its text.
    if (m_failed.exchange(true))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_problem = status.text;
}

std::string CWriteThrough::TakeProblem() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The problem is told once per file, and only after a failure.
    if (m_told || !m_failed.load())
        return {};
    m_told = true;
    return m_path + ": " + m_problem;
}

io::IoStatus CWriteThrough::Sync(const std::shared_ptr<io::CFile>& file) {
    io::IoStatus status = file->SyncData();
    m_syncs.fetch_add(1, std::memory_order_relaxed);
    if (!status.Ok())
        NoteFailure(status);
    return status;
}

io::IoStatus CWriteThrough::SyncNow() {
    std::shared_ptr<io::CFile> file;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        file = m_file;
        // The count is taken before syncing, so writes that land during the sync stay pending for
        // the thread.
        m_synced = m_writes.load(std::memory_order_acquire);
    }
    return file ? Sync(file) : io::IoStatus{};
}

void CWriteThrough::SyncLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    uint64_t lastLook = m_writes.load();
    int looks = 0;  // looks since the first one that found unsynced writes
    for (;;) {
        // No file, nothing to look at: sleep until there is one.
        m_wake.wait(lock, [this] { return m_stop || m_file != nullptr; });
        if (m_stop)
            return;
        m_wake.wait_for(lock, kLook, [this] { return m_stop; });
        if (m_stop)
            return;
        uint64_t writes = m_writes.load(std::memory_order_acquire);
        if (writes == m_synced) {
            looks = 0;
            lastLook = writes;
            continue;
        }
        ++looks;
        // A write seen at one look, with no more by the next, makes that next look quiet, so a
        // lone write is synced about two looks (500 ms) later. Steady writes run the looks up to
        // kMostLooks (3) and are synced at that look.
        bool quiet = writes == lastLook;
        lastLook = writes;
        if (!quiet && looks < kMostLooks)
            continue;
        looks = 0;
        // m_synced is set before the sync, so writes made during it are picked up at a later look.
        m_synced = writes;
        std::shared_ptr<io::CFile> file = m_file;
        if (!file)
            continue;
        m_syncing = true;
        // The mutex is free during the sync, so SetFile and SyncNow do not wait on the disk;
        // m_syncing makes SetFile wait on m_idle instead.
        lock.unlock();
        Sync(file);
        // The copy is dropped before relocking, so when SetFile is woken the old file may close
        // with its last reference.
        file.reset();
        lock.lock();
        m_syncing = false;
        m_idle.notify_all();
    }
}

}  // namespace image
