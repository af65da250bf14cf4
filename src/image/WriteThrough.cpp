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
    m_thread.join();
    SyncNow();
}

void CWriteThrough::SetFile(std::shared_ptr<io::CFile> file, const std::string& path) {
    SyncNow();
    std::unique_lock<std::mutex> lock(m_mutex);
    // The syncing thread lets go of the old file first: a file that is given up must be closed
    // (and its lock released) when this returns.
    m_idle.wait(lock, [this] { return !m_syncing; });
    m_file = std::move(file);
    m_path = path;
    m_volumeSectors = 0;
    if (m_file) {
        uint64_t size = 0;
        if (m_file->Size(&size).Ok())
            m_volumeSectors = size == LayoutOf(dorix::kLargeMode).fileSize
                                  ? LayoutOf(dorix::kLargeMode).volumeSectors
                                  : LayoutOf(dorix::kSmallMode).volumeSectors;
    }
    m_failed.store(false);
    m_told = false;
    m_problem.clear();
    m_dirty.store(false);
}

void CWriteThrough::SectorStored(const CVirtualDrive& drive, int sector) {
    io::CFile* file = m_file.get();
    // Sectors past the end of the volume have a slot on the small drive but no place in the
    // file; the write-back never reads them.
    if (!file || sector < 0 || sector >= m_volumeSectors)
        return;
    uint8_t data[dorix::kSectorSize];
    EncodeSector(drive, sector, data);
    io::IoStatus status = file->WriteAt(kBootSectorSize + uint64_t(sector) * dorix::kSectorSize, data,
                                        sizeof data);
    if (!status.Ok()) {
        NoteFailure(status);
        return;
    }
    m_writes.fetch_add(1, std::memory_order_relaxed);
    m_lastWrite.store(Clock::now().time_since_epoch().count());
    if (!m_dirty.exchange(true)) {
        // Only the first write after a sync wakes the syncing thread.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_firstDirty = Clock::now();
        }
        m_wake.notify_one();
    }
}

void CWriteThrough::NoteFailure(const io::IoStatus& status) {
    if (m_failed.exchange(true))
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_problem = status.text;
}

std::string CWriteThrough::TakeProblem() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_told || !m_failed.load())
        return {};
    m_told = true;
    return m_path + ": " + m_problem;
}

io::IoStatus CWriteThrough::SyncNow() {
    std::shared_ptr<io::CFile> file;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        file = m_file;
        m_dirty.store(false);
    }
    if (!file)
        return {};
    io::IoStatus status = file->SyncData();
    m_syncs.fetch_add(1, std::memory_order_relaxed);
    if (!status.Ok())
        NoteFailure(status);
    return status;
}

void CWriteThrough::SyncLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_dirty.load(); });
        if (m_stop)
            return;
        // Wait for the line to go quiet, but never longer than the latest moment.
        for (;;) {
            Clock::time_point last{Clock::duration(m_lastWrite.load())};
            Clock::time_point due = std::min(last + kQuiet, m_firstDirty + kLatest);
            if (m_stop || Clock::now() >= due)
                break;
            m_wake.wait_until(lock, due);
        }
        m_dirty.store(false);
        std::shared_ptr<io::CFile> file = m_file;
        m_syncing = true;
        lock.unlock();
        if (file) {
            io::IoStatus status = file->SyncData();
            m_syncs.fetch_add(1, std::memory_order_relaxed);
            if (!status.Ok())
                NoteFailure(status);
            file.reset();
        }
        lock.lock();
        m_syncing = false;
        m_idle.notify_all();
    }
}

}  // namespace image
