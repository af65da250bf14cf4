// Watching the session: the drive's files with what the handheld did to each, the free space,
// which file every cluster belongs to, and the transfer in progress (which file the handheld
// reads or writes now, how far it has come, how fast, how long it will take). The window's panel,
// map and progress bar and the command's progress line show it.
//
// It is worked out here, on the thread that shows it, at that thread's pace (a few times a
// second): from the drive, read under the drive lock shared, and from the numbers the server
// thread counts as it serves (link/ServerActivity.h). The server does nothing for it but count.
#pragma once

#include "drive/Dorix.h"
#include "link/ServerActivity.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CTembrisSession;

namespace session {

// ---------------------------------------------------------------------------------------------
// The drive as a session began, which the handheld's changes are measured against.

struct BaselineFile {
    std::string rawName;  // "NAME    .EXT" (CP932), as GetEntryInfo gives it
    DirEntryInfo info{};
    int firstCluster = 0;
    uint64_t content = 0;  // a digest of its bytes; 0 when they cannot be read
    std::string hostName;  // the host file it was imported from (UTF-8), "" for none
};

struct DriveBaseline {
    uint64_t session = 0;  // the session it was taken for; 0 before the first
    std::vector<BaselineFile> files;
};

// The caller holds the drive lock. `hostNameOf` names the host file a drive name was imported
// from.
DriveBaseline TakeBaseline(const CVirtualDrive& drive, uint64_t session,
                           const std::function<std::string(const std::string&)>& hostNameOf);

// A digest of the bytes of the entry's file; 0 when its chain is broken.
uint64_t ContentDigest(const CVirtualDrive& drive, int offset);

// ---------------------------------------------------------------------------------------------
// What the drive holds now.

// A file's state, in the review's words where they apply: against the drive as the session
// began while a session is online; otherwise a file of the handheld's (attribute 0x20, which
// the write-back takes) is new and every other one imported.
enum class FileState {
    Imported,  // on the drive as it was imported (or as the session found it)
    New,       // the handheld wrote it, under a name the drive did not hold
    Changed,   // the handheld rewrote it with other bytes
    Same,      // the handheld rewrote it with the very same bytes
    Deleted,   // the handheld deleted it
};
// "imported", "new", "changed", "same", "deleted".
const char* FileStateWord(FileState state);

struct DriveFile {
    int offset = -1;   // its directory entry; -1 for a file the handheld deleted
    int slot = -1;     // its place in the directory (0 to 127): its shade on the map
    std::string name;  // as the drive names it, trimmed (UTF-8): "HELLO.BAS"
    std::string hostName;
    uint32_t size = 0;
    uint16_t date = 0;  // the drive's own date and time words
    uint16_t time = 0;
    uint8_t attribute = 0;
    FileState state = FileState::Imported;
    std::vector<int> chain;  // its clusters, in order
    bool broken = false;     // its chain does not reach its end mark
};

// What a sector of the volume holds, as the map shows it: a file (its index in DriveView::files)
// or one of these.
enum Cell : int {
    kCellFree = -1,
    kCellFat = -2,
    kCellDirectory = -3,
    kCellNewData = -4,  // written in this session into a cluster that no entry's chain holds yet
    kCellLost = -5,     // marked in use in the FAT, but no entry's chain holds it
};

// What a sector the handheld reads or writes belongs to.
enum class Area { None, File, Fat, Directory, NewData, Free, Lost, Outside };

struct Transfer {
    uint32_t commands = 0;  // sectors read or written in this session so far
    // The newest sector read or written, and what it belongs to.
    int sector = -1;
    bool write = false;
    Area area = Area::None;
    // The newest transfer of data: a file read or written (Area::File), or data written before
    // its entry exists (Area::NewData); Area::None before the first data sector.
    Area dataArea = Area::None;
    bool dataWrite = false;
    int file = -1;         // index into DriveView::files, for Area::File
    std::string name;      // the file's name
    uint32_t done = 0;     // bytes of it moved in this transfer so far
    uint32_t size = 0;     // its size; for new data, what has arrived
    double rate = 0;       // bytes a second; 0 while it is not known
    int secondsLeft = -1;  // -1 while it is not known
    // The data transfer is what the handheld does now: no more than a few FAT or directory
    // sectors came after its newest data sector.
    bool dataIsCurrent = false;
};

struct DriveView {
    bool online = false;
    bool large = false;
    std::vector<DriveFile> files;  // in the directory's order, then those the handheld deleted
    uint32_t freeBytes = 0;
    int volumeSectors = 0;
    int fatSectors = 0;
    int firstDataSector = 0;
    std::vector<int> cells;  // one per sector of the volume
    Transfer transfer;
    int lit = -1;  // the sector the handheld read or wrote last, while online; -1 otherwise
};

class CDriveWatch {
public:
    enum Changed : int { kNothing = 0, kFilesChanged = 1, kTransferChanged = 2 };
    // A transfer of data stays the one shown while no more than this many FAT and directory
    // sectors come after its newest data sector: a handheld looks up the FAT as it reads.
    static constexpr uint32_t kSystemSectorsInATransfer = 4;
    // The rate is taken over the last seconds of a transfer.
    static constexpr std::chrono::seconds kRateWindow{5};

    explicit CDriveWatch(CTembrisSession& session);

    // Looks at the drive and the server's counts again (on the session's thread); says what
    // changed since the last look.
    int Update(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    const DriveView& View() const { return m_view; }

private:
    using Clock = std::chrono::steady_clock;
    // What a look copies of an entry under the drive lock; the rest is worked out after it.
    struct EntryCopy {
        int offset = 0;
        DirEntryInfo info{};
        int first = 0;
        std::vector<int> chain;
        bool broken = false;
        std::string name;                    // trimmed, CP932
        const BaselineFile* base = nullptr;  // the file of that name as the session began
        uint64_t digest = 0;                 // of its bytes, when it differs from `base`
    };
    void CopyDrive(const CVirtualDrive& drive);
    void BuildFiles();
    FileState StateOf(const EntryCopy& entry) const;
    void BuildCells();
    Area AreaOfSector(int sector, bool write) const;
    void FollowTransfer(const CServerActivity::Counts& counts);
    void CountFile(int file, bool write, uint32_t* done) const;
    void CountNewData(uint32_t* done) const;
    void Pace(Clock::time_point now, bool moved);

    CTembrisSession& m_session;
    DriveView m_view;
    uint64_t m_changes = ~uint64_t{0};
    uint64_t m_baselineSession = 0;
    uint32_t m_sequence = 0;
    // Under the lock, for the transfer: each sector's stamp, each cluster's entry, each entry's
    // file, and each cluster's FAT entry.
    std::vector<uint32_t> m_stamps;
    std::vector<int> m_clusterEntries;
    std::map<int, int> m_fileOfEntry;
    std::vector<EntryCopy> m_entries;
    int m_directoryStart = 0;
    std::vector<int> m_fat;
    // Digests of entries that differ from the baseline, by what the entry holds.
    std::map<std::string, uint64_t> m_digests;
    // The transfer the rate is measured for, and its bytes at each look.
    std::string m_pacedKey;
    std::deque<std::pair<Clock::time_point, uint32_t>> m_samples;
};

// The listing's letters of an attribute byte: P, I, D and O for bits 0 to 3, '_' for each that
// is clear ("P___").
std::string AttributeLetters(uint8_t attribute);

// ---------------------------------------------------------------------------------------------
// Texts of the command's progress line and the session's summary (English, as the log is).

// "12.0 KB" (1 KB = 1,024 bytes; "1.5 MB" from 1,024 KB on).
std::string SizeText(uint64_t bytes);
// "0:38", "12:05", "1:02:03".
std::string DurationText(int64_t seconds);
// The transfer in progress as one short line: "R HELLO.BAS  12.0/30.0 KB  470 B/s  0:38",
// "W new data  1.5 KB", "R FAT"; "" before the first sector.
std::string ProgressLine(const Transfer& transfer);
// "Session: 412 reads, 57 writes, 59.3 KB in 2:18 (52.0 KB to the handheld, 7.3 KB from it),
// 430 B/s (90 % of 4800 bit/s)": the bytes of both ways against the time online, and that rate
// against what the line carries at its speed (ten bits a byte).
std::string SessionSummary(const CServerActivity::Counts& counts, double seconds, uint32_t bitsPerSecond);

}  // namespace session
