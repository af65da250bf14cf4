// Keeps an image file in step with the drive while a session runs. Every sector that the server
// stores goes into the file before the handheld hears that it was saved, so a crash of the
// program loses nothing it was told was saved. A thread of its own makes the file durable once
// the line has gone quiet, and at the latest a second after a write; the server's way to the
// reply holds nothing but the write itself (no clock, no lock, no wake).
#pragma once

#include "drive/Dorix.h"
#include "image/ImageIo.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace image {

class CWriteThrough {
public:
    // The syncing thread looks at the count of written sectors this often while a file is set.
    // The line counts as quiet when the count did not move between two looks.
    static constexpr std::chrono::milliseconds kLook{250};
    // Writes are synced at the latest after this many looks, quiet or not: with the look that
    // first sees a write, within a second of it.
    static constexpr int kMostLooks = 3;

    CWriteThrough();
    ~CWriteThrough();  // makes what was written durable
    CWriteThrough(const CWriteThrough&) = delete;
    CWriteThrough& operator=(const CWriteThrough&) = delete;

    // The file that receives the sectors from now on (none: nothing is written), and its name
    // for the messages. Changed only while no sector is being stored: the caller holds the drive
    // lock, or no server runs. What was written into the previous file is made durable first,
    // and the previous file is let go (closed, when nobody else holds it) before this returns.
    void SetFile(std::shared_ptr<io::CFile> file, const std::string& path);
    bool HasFile() const { return m_file != nullptr; }

    // The server thread, under the drive lock, once the drive has stored `sector`.
    void SectorStored(const CVirtualDrive& drive, int sector);

    // Makes everything written so far durable now, on the caller's thread.
    io::IoStatus SyncNow();

    // The first failure to write the file since it was set, once; "" when there is none to tell.
    std::string TakeProblem();
    // True when some sector since SetFile could not be written.
    bool Failed() const { return m_failed.load(); }

    // Sectors written and syncs made since construction (for tests and the benchmark).
    uint64_t Writes() const { return m_writes.load(); }
    uint64_t Syncs() const { return m_syncs.load(); }

private:
    void SyncLoop();
    void NoteFailure(const io::IoStatus& status);
    io::IoStatus Sync(const std::shared_ptr<io::CFile>& file);

    // Read by the server thread under the drive lock, by the syncing thread under m_mutex;
    // replaced only under both.
    std::shared_ptr<io::CFile> m_file;
    std::string m_path;
    int m_volumeSectors = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // a file was set, or the end
    std::condition_variable m_idle;  // the syncing thread has let go of its copy of the file
    bool m_stop = false;
    bool m_syncing = false;
    uint64_t m_synced = 0;  // m_writes when the last sync began
    std::atomic<bool> m_failed{false};
    bool m_told = false;
    std::string m_problem;
    std::atomic<uint64_t> m_writes{0};
    std::atomic<uint64_t> m_syncs{0};
    std::thread m_thread;
};

}  // namespace image
