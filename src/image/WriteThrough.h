// Keeps an image file in step with the drive while a session runs. Every sector that the server
// stores goes into the file before the handheld hears that it was saved, so a crash of the
// program loses nothing it was told was saved; a thread of its own makes the file durable when
// the line has gone quiet, and at the latest a second after the last write, never on the way of
// a reply.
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
    // The line counts as quiet when no sector was stored for this long.
    static constexpr std::chrono::milliseconds kQuiet{100};
    // A stored sector is on the disk at the latest this long after it was stored.
    static constexpr std::chrono::milliseconds kLatest{1000};

    CWriteThrough();
    ~CWriteThrough();  // makes what was written durable
    CWriteThrough(const CWriteThrough&) = delete;
    CWriteThrough& operator=(const CWriteThrough&) = delete;

    // The file that receives the sectors from now on (none: nothing is written), and its name
    // for the messages. Changed only while no sector is being stored: the caller holds the drive
    // lock, or no server runs. What was written into the previous file is made durable first.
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
    using Clock = std::chrono::steady_clock;
    void SyncLoop();
    void NoteFailure(const io::IoStatus& status);

    // Read by the server thread under the drive lock, by the syncing thread under m_mutex;
    // replaced only under both.
    std::shared_ptr<io::CFile> m_file;
    std::string m_path;
    int m_volumeSectors = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;  // the syncing thread has let go of its copy of the file
    std::atomic<bool> m_dirty{false};
    std::atomic<int64_t> m_lastWrite{0};  // Clock ticks
    Clock::time_point m_firstDirty{};
    bool m_stop = false;
    bool m_syncing = false;  // the syncing thread holds a copy of m_file
    std::atomic<bool> m_failed{false};
    bool m_told = false;
    std::string m_problem;
    std::atomic<uint64_t> m_writes{0};
    std::atomic<uint64_t> m_syncs{0};
    std::thread m_thread;
};

}  // namespace image
