// Watching the session: the drive's files, the map of its clusters and the transfer in progress,
// worked out off the server thread from the drive and the server's counts; and the session's
// side of it (what the server counts, the drive as the session began, the host files the import
// read, the summary at the end).
#include "session/DriveWatch.h"

#include "common/Texts.h"
#include "host/HostNames.h"
#include "session/SessionFormat.h"
#include "session/TembrisSession.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace session {

namespace {

// The basis seeds every digest; ContentDigest folds each byte in by XOR and then multiplies by the
// prime, with the 64-bit product wrapping as unsigned arithmetic does.
constexpr uint64_t kDigestBasis = 14695981039346656037ull;  // FNV-1a, 64 bits
constexpr uint64_t kDigestPrime = 1099511628211ull;
constexpr double kBytesPerKb = 1024.0;
// SessionSummary divides the line's bit rate by this: a line of 4800 bit/s carries at most 480
// bytes a second.
constexpr double kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
// A rate needs this much of a transfer to be told.
constexpr double kShortestRateSpan = 0.5;

// The drive's name of a file no longer on the drive, from its untrimmed "NAME    .EXT": as
// people read it, trimmed, without the dot of a blank extension.
std::string TrimmedName(const std::string& raw) {
    // The raw name holds eight base characters, a dot and three extension characters, and each
    // part is cut at its first blank. "HELLO   .BAS" gives "HELLO.BAS", and "README  .   " gives
    // "README" with no dot.
    std::string base = raw.substr(0, 8);
    // A raw name of nine characters or fewer has no extension part at all.
    std::string ext = raw.size() > 9 ? raw.substr(9) : std::string();
    base = base.substr(0, base.find(' '));
    ext = ext.substr(0, ext.find(' '));
    // Trimming works on the CP932 bytes; only the joined name is converted to UTF-8.
    return host::Cp932ToUtf8(ext.empty() ? base : base + "." + ext);
}

// The name is not compared because callers have already paired the entries by name. A rewrite that
// keeps all five values passes as untouched without its bytes being read.
bool SameEntry(const DirEntryInfo& a, int firstA, const DirEntryInfo& b, int firstB) {
    return a.attribute == b.attribute && a.size == b.size && a.date == b.date && a.time == b.time &&
           firstA == firstB;
}

// The bytes of a file's `index`th cluster.
uint32_t ClusterBytes(uint32_t size, size_t index) {
    // One cluster is one sector here, so cluster `index` starts at index times the sector size;
    // widening to 64 bits keeps the product from overflowing. A file of two and a half sectors
    // gets a full sector for clusters 0 and 1, half for cluster 2, then 0.
    uint64_t from = uint64_t{index} * dorix::kSectorSize;
    if (from >= size)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(dorix::kSectorSize, size - from));
}

// Bytes to kilobytes of 1,024 bytes, as a double for the texts' one-decimal formats.
double Kb(uint64_t bytes) { return static_cast<double>(bytes) / kBytesPerKb; }

}  // namespace

// Makes one BaselineFile per directory entry, in EntryOffsets order. It keeps the untrimmed raw
// name as the key that CopyDrive and BuildFiles match against later. Digesting every file means
// this reads the bytes of the whole drive.
DriveBaseline TakeBaseline(const CVirtualDrive& drive, uint64_t session,
                           const std::function<std::string(const std::string&)>& hostNameOf) {
    DriveBaseline baseline;
    baseline.session = session;
    for (int offset : drive.EntryOffsets()) {
        BaselineFile file;
        drive.GetEntryInfo(offset, &file.info);
        file.rawName = file.info.name;
        file.firstCluster = drive.GetEntryFirstCluster(offset);
        file.content = ContentDigest(drive, offset);
        // Without a hostNameOf function, every file is left with no host name.
        file.hostName = hostNameOf ? hostNameOf(file.rawName) : std::string();
        baseline.files.push_back(std::move(file));
    }
    return baseline;
}

uint64_t ContentDigest(const CVirtualDrive& drive, int offset) {
    uint64_t digest = kDigestBasis;
    // The callback folds each piece it is given into the digest and returns true every time.
    int result = drive.ExportFile(offset, [&digest](const uint8_t* data, size_t size) {
        for (size_t i = 0; i < size; ++i)
            digest = (digest ^ data[i]) * kDigestPrime;
        return true;
    });
    // Any result other than kDriveOk yields 0. StateOf reads 0 as unknown bytes, so such a file is
    // never judged Same.
    return result == dorix::kDriveOk ? digest : 0;
}

const char* FileStateWord(FileState state) {
    switch (state) {
    case FileState::Imported: return texts::kStateImported;
    case FileState::New: return texts::kPlanNew;
    case FileState::Changed: return texts::kPlanChanged;
    case FileState::Same: return texts::kPlanSame;
    case FileState::Deleted: return texts::kStateDeleted;
    }
    // Reached only for a value outside the enum.
    return "";
}

// ---------------------------------------------------------------------------------------------
// The watch

CDriveWatch::CDriveWatch(CTembrisSession& session) : m_session(session) {}

// Under the shared drive lock, each look copies only what changed. The sector stamps are copied
// when the drive changed, the online state flipped or the server's sequence moved; the directory,
// FAT and entries only in the first two cases. Files, map and transfer are built after the lock is
// let go, so the server waits only for the copy. The result is a mask of kFilesChanged and
// kTransferChanged.
int CDriveWatch::Update(Clock::time_point now) {
    int changed = kNothing;
    const bool online = m_session.IsOnline();
    CServerActivity::Counts counts;
    bool moved = false;
    {
        // Shared with the listing and every other reader; the server waits for it only while
        // the numbers below are copied (and, after the drive changed, its directory and FAT).
        std::shared_lock<std::shared_mutex> lock(m_session.DriveLock());
        const CVirtualDrive& drive = m_session.Drive();
        counts = m_session.Activity().Read();
        // The baseline's session number differs once a new session has begun; every cache tied to
        // the old one is reset.
        if (m_session.Baseline().session != m_baselineSession) {
            // A new session: its transfers are measured from nothing.
            m_baselineSession = m_session.Baseline().session;
            m_digests.clear();
            m_samples.clear();
            m_pacedKey.clear();
            // Back to its value before the first look.
            m_changes = ~uint64_t{0};
            // With m_sequence at 0, any counted sector makes `moved` true below.
            m_sequence = 0;
        }
        // `moved` means the server served at least one sector since the last look. `stale` means
        // the drive's change count or the online state differs from what the view was built from.
        moved = counts.sequence != m_sequence;
        const bool stale = drive.Changes() != m_changes || online != m_view.online;
        if (stale || moved) {
            // The stamps are copied whole, one per sector, so the later scans index them by sector
            // without the lock.
            m_stamps.resize(CServerActivity::kSectors);
            for (int s = 0; s < CServerActivity::kSectors; ++s)
                m_stamps[static_cast<size_t>(s)] = m_session.Activity().Stamp(s);
        }
        if (stale) {
            m_view.online = online;
            CopyDrive(drive);
            m_changes = drive.Changes();
            changed |= kFilesChanged;
        }
    }
    // What was copied is worked out with the lock let go.
    if (changed & kFilesChanged)
        BuildFiles();
    // The transfer and lit sector as they stood before this look, to tell afterwards whether
    // anything shown of them changed.
    const Transfer before = m_view.transfer;
    const int litBefore = m_view.lit;
    // The transfer is rebuilt only when the files or stamps were recopied. Pace runs on every
    // look, so the time left is worked out again each time.
    if (changed != kNothing || moved)
        FollowTransfer(counts);
    Pace(now, moved);
    // Stored only after FollowTransfer and Pace have used the old value through `moved`.
    m_sequence = counts.sequence;
    // -1 while offline and before the first sector; otherwise the last sector the server reported.
    m_view.lit = online && counts.sequence > 0 ? counts.lastSector : -1;
    const Transfer& t = m_view.transfer;
    // kTransferChanged is set when any compared field of the transfer, or the lit sector, differs
    // from before the look.
    if (t.commands != before.commands || t.area != before.area || t.dataArea != before.dataArea ||
        t.name != before.name || t.done != before.done || t.size != before.size || t.rate != before.rate ||
        t.secondsLeft != before.secondsLeft || t.dataIsCurrent != before.dataIsCurrent || m_view.lit != litBefore)
        changed |= kTransferChanged;
    return changed;
}

// Copies everything that BuildFiles, BuildCells and FollowTransfer need, while the caller holds
// the drive lock: geometry, free bytes, each cluster's owning entry, each cluster's FAT value, and
// each entry with its chain. A file's bytes are read only when its entry differs from the
// baseline, and m_digests lets each distinct form be read once across looks.
void CDriveWatch::CopyDrive(const CVirtualDrive& drive) {
    DriveView& v = m_view;
    // The large geometry is told by its cluster count alone.
    v.large = drive.ClusterCount() == dorix::kLargeGeometry.clusterCount;
    v.volumeSectors = drive.VolumeSectors();
    v.fatSectors = drive.FatSectors();
    v.firstDataSector = drive.FirstDataSector();
    // Free space is counted in whole clusters of one sector each.
    v.freeBytes = static_cast<uint32_t>(drive.FreeFatClusters()) * dorix::kSectorSize;
    m_directoryStart = drive.DirectoryStart();
    drive.GetClusterEntries(&m_clusterEntries);
    // m_fat is indexed like m_clusterEntries; the slots below kFirstCluster stay 0 because they
    // map to no data sector.
    m_fat.assign(m_clusterEntries.size(), 0);
    for (int k = dorix::kFirstCluster; k < static_cast<int>(m_fat.size()); ++k)
        m_fat[static_cast<size_t>(k)] = drive.GetFatEntry(k);
    // The drive as the session began applies while it is online.
    const DriveBaseline* baseline = v.online ? &m_session.Baseline() : nullptr;
    m_entries.clear();
    for (int offset : drive.EntryOffsets()) {
        EntryCopy e;
        e.offset = offset;
        drive.GetEntryInfo(offset, &e.info);
        e.first = drive.GetEntryFirstCluster(offset);
        // A chain that does not reach its end mark makes the file broken.
        e.broken = !drive.GetChain(e.first, &e.chain);
        // Room for an 8.3 name: eight characters, a dot, three characters and the terminator.
        char trimmed[13];
        drive.GetEntryName(offset, trimmed, 1);
        e.name = trimmed;
        // Offline there is no baseline, so no entry gets a base, and StateOf falls back to the
        // attribute.
        if (baseline) {
            // The loop does not stop at a match, so when raw names repeat, the last matching
            // baseline file is the one kept.
            for (const BaselineFile& b : baseline->files)
                if (b.rawName == e.info.name)
                    e.base = &b;
        }
        // A file the handheld rewrote: its bytes tell changed from same. The entry is what the
        // state follows, so they are read once for each form the entry takes.
        if (e.base && !SameEntry(e.info, e.first, e.base->info, e.base->firstCluster)) {
            // The key holds everything SameEntry compares plus the offset. A rewrite into another
            // form or another slot is therefore read anew, while an unchanged form reuses its
            // digest on later looks.
            std::string key = FormatN("%d:%u:%u:%u:%u:%d", offset, e.info.attribute, e.info.size, e.info.date,
                                      e.info.time, e.first);
            auto it = m_digests.find(key);
            if (it == m_digests.end())
                it = m_digests.emplace(key, ContentDigest(drive, offset)).first;
            e.digest = it->second;
        }
        m_entries.push_back(std::move(e));
    }
}

// Turns the copied entries into the shown files, in directory order. While online, it then appends
// as Deleted each baseline file whose raw name no entry holds any more. m_fileOfEntry maps an
// entry's offset to its file index, so BuildCells and FollowTransfer can name a cluster's file.
void CDriveWatch::BuildFiles() {
    DriveView& v = m_view;
    v.files.clear();
    m_fileOfEntry.clear();
    std::set<std::string> present;
    for (EntryCopy& e : m_entries) {
        DriveFile file;
        file.offset = e.offset;
        // The slot is the entry's byte offset from the directory's start divided by the entry
        // size.
        file.slot = (e.offset - m_directoryStart) / dorix::kEntrySize;
        file.name = host::Cp932ToUtf8(e.name);
        // A name with a blank extension ends in a dot; the dot is dropped so the name shows as
        // "README".
        if (!file.name.empty() && file.name.back() == '.')
            file.name.pop_back();
        file.size = e.info.size;
        file.date = e.info.date;
        file.time = e.info.time;
        file.attribute = e.info.attribute;
        file.broken = e.broken;
        // The chain is moved out of the copy; this is only possible because CopyDrive refills
        // m_entries before every BuildFiles.
        file.chain = std::move(e.chain);
        // A file present as the session began keeps the host name recorded then; any other file
        // asks the session's import record.
        file.hostName = e.base ? e.base->hostName : m_session.ImportedFrom(e.info.name);
        file.state = StateOf(e);
        present.insert(e.info.name);
        m_fileOfEntry[e.offset] = static_cast<int>(v.files.size());
        v.files.push_back(std::move(file));
    }
    if (v.online) {
        for (const BaselineFile& b : m_session.Baseline().files) {
            if (present.count(b.rawName))
                continue;
            // A deleted file has no entry, so its offset and slot stay -1 and it owns no cell on
            // the map.
            DriveFile gone;
            gone.name = TrimmedName(b.rawName);
            gone.hostName = b.hostName;
            gone.size = b.info.size;
            gone.date = b.info.date;
            gone.time = b.info.time;
            gone.attribute = b.info.attribute;
            gone.state = FileState::Deleted;
            v.files.push_back(std::move(gone));
        }
    }
    BuildCells();
}

// Offline, or for an untouched entry, the attribute decides: kExportAttribute means New, anything
// else means Imported. Online, a name missing from the baseline is New. A rewritten entry is Same
// only when its digest is known and equals the baseline's. For example, HELLO.BAS saved again with
// a new date but equal bytes fails SameEntry on the date, the digests match, and the file is Same.
FileState CDriveWatch::StateOf(const EntryCopy& e) const {
    const FileState asItIs = e.info.attribute == dorix::kExportAttribute ? FileState::New : FileState::Imported;
    if (!m_view.online)
        return asItIs;
    if (!e.base)
        return FileState::New;
    if (SameEntry(e.info, e.first, e.base->info, e.base->firstCluster))
        return asItIs;
    return e.digest != 0 && e.digest == e.base->content ? FileState::Same : FileState::Changed;
}

// Gives each volume sector one cell: the FAT sectors, then the directory up to the first data
// sector, then each data cluster. A cluster is its file's index when owned. An unowned cluster
// with a write stamp is new data, checked before the FAT and only while online. Otherwise a
// nonzero FAT value makes it lost.
void CDriveWatch::BuildCells() {
    DriveView& v = m_view;
    v.cells.assign(static_cast<size_t>(v.volumeSectors), kCellFree);
    for (int s = 0; s < v.firstDataSector; ++s)
        v.cells[static_cast<size_t>(s)] = s < v.fatSectors ? kCellFat : kCellDirectory;
    for (int k = dorix::kFirstCluster; k < static_cast<int>(m_clusterEntries.size()); ++k) {
        // Cluster numbers start at kFirstCluster, which maps to the first data sector.
        const int s = v.firstDataSector + k - dorix::kFirstCluster;
        int& cell = v.cells[static_cast<size_t>(s)];
        const int entry = m_clusterEntries[static_cast<size_t>(k)];
        if (entry != dorix::kNoEntry)
            cell = m_fileOfEntry[entry];
        else if (v.online && CServerActivity::StampIsWrite(m_stamps[static_cast<size_t>(s)]))
            cell = kCellNewData;
        else if (m_fat[static_cast<size_t>(k)] != 0)
            cell = kCellLost;
    }
}

// Uses the same boundaries as BuildCells, checked in order. An unowned data sector is NewData when
// the caller's access is a write, whatever the FAT says; a read of it is Lost when the FAT marks
// it used, and Free otherwise.
Area CDriveWatch::AreaOfSector(int sector, bool write) const {
    const DriveView& v = m_view;
    if (sector < v.fatSectors)
        return Area::Fat;
    if (sector < v.firstDataSector)
        return Area::Directory;
    if (sector >= v.volumeSectors)
        return Area::Outside;
    const size_t k = static_cast<size_t>(sector - v.firstDataSector + dorix::kFirstCluster);
    if (m_clusterEntries[k] != dorix::kNoEntry)
        return Area::File;
    if (write)
        return Area::NewData;
    return m_fat[k] != 0 ? Area::Lost : Area::Free;
}

// Rebuilds the transfer from the counts and the copied stamps, keeping only the last rate for
// Pace. The newest sector gives the area and direction. The data sector with the highest stamp
// sequence gives the data transfer, which stays current while at most kSystemSectorsInATransfer
// commands came after it. For example, at sequence 120 with the newest data stamp at 117, the data
// transfer is still current.
void CDriveWatch::FollowTransfer(const CServerActivity::Counts& counts) {
    Transfer& t = m_view.transfer;
    const double rate = t.rate;
    t = Transfer();
    t.rate = rate;
    t.commands = counts.sequence;
    // With nothing served, or no sector recorded, the transfer holds only the command count and
    // the kept rate.
    if (counts.sequence == 0 || counts.lastSector < 0)
        return;
    const DriveView& v = m_view;
    t.sector = counts.lastSector;
    t.write = CServerActivity::StampIsWrite(m_stamps[static_cast<size_t>(t.sector)]);
    t.area = AreaOfSector(t.sector, t.write);

    // The newest data sector is where the newest transfer of data stands.
    uint32_t newest = 0;
    int sector = -1;
    // A stamp of sequence 0 never beats `newest`, so a drive whose data sectors were never touched
    // leaves `sector` at -1.
    for (int s = v.firstDataSector; s < v.volumeSectors; ++s) {
        uint32_t sequence = CServerActivity::StampSequence(m_stamps[static_cast<size_t>(s)]);
        if (sequence > newest) {
            newest = sequence;
            sector = s;
        }
    }
    if (sector < 0)
        return;
    t.dataWrite = CServerActivity::StampIsWrite(m_stamps[static_cast<size_t>(sector)]);
    t.dataArea = AreaOfSector(sector, t.dataWrite);
    t.dataIsCurrent = counts.sequence - newest <= kSystemSectorsInATransfer;
    if (t.dataArea == Area::File) {
        const int entry = m_clusterEntries[static_cast<size_t>(sector - v.firstDataSector + dorix::kFirstCluster)];
        t.file = m_fileOfEntry.at(entry);
        t.name = v.files[static_cast<size_t>(t.file)].name;
        t.size = v.files[static_cast<size_t>(t.file)].size;
        CountFile(t.file, t.dataWrite, &t.done);
    } else if (t.dataArea == Area::NewData) {
        // New data has no size of its own, so its size is set to what has arrived so far.
        CountNewData(&t.done);
        t.size = t.done;
    }
}

// First finds `other`: the highest sequence of any data stamp that is not this file's in this
// direction. The transfer starts at the file's first cluster if that was touched after `other`,
// else right after `other`. Then it sums the bytes of each chain cluster stamped in this direction
// from that start. Example: another file is read up to 40, this file's first cluster at 45 and the
// next two at 46 and 47: all three count.
void CDriveWatch::CountFile(int index, bool write, uint32_t* done) const {
    // The transfer began with the file's first cluster, when that was read (or written) after
    // anything else of the drive's data: so a file read twice counts from nothing again. A
    // handheld that starts in the middle of a file began after the last other data it touched.
    const DriveView& v = m_view;
    const DriveFile& file = v.files[static_cast<size_t>(index)];
    // Maps a cluster number to the stamp of its sector.
    auto stampOf = [&](int cluster) { return m_stamps[static_cast<size_t>(v.firstDataSector + cluster - dorix::kFirstCluster)]; };
    uint32_t other = 0;
    for (int s = v.firstDataSector; s < v.volumeSectors; ++s) {
        uint32_t stamp = m_stamps[static_cast<size_t>(s)];
        if (stamp == 0)
            continue;
        const size_t k = static_cast<size_t>(s - v.firstDataSector + dorix::kFirstCluster);
        if (m_clusterEntries[k] != file.offset || CServerActivity::StampIsWrite(stamp) != write)
            other = std::max(other, CServerActivity::StampSequence(stamp));
    }
    uint32_t start = other + 1;
    if (!file.chain.empty()) {
        uint32_t first = stampOf(file.chain.front());
        if (first != 0 && CServerActivity::StampIsWrite(first) == write && CServerActivity::StampSequence(first) > other)
            start = CServerActivity::StampSequence(first);
    }
    *done = 0;
    for (size_t j = 0; j < file.chain.size(); ++j) {
        uint32_t stamp = stampOf(file.chain[j]);
        if (stamp != 0 && CServerActivity::StampIsWrite(stamp) == write && CServerActivity::StampSequence(stamp) >= start)
            *done += ClusterBytes(file.size, j);
    }
}

// The barrier is the newest directory write or the newest touch of any owned cluster. Each unowned
// cluster written after the barrier adds one sector's bytes. Example: the directory is written at
// 80, file clusters are touched up to 85, and unowned clusters are written at 90 and 91: that is
// two sectors of new data.
void CDriveWatch::CountNewData(uint32_t* done) const {
    // New data is what was written into clusters of no file since the last entry written (a
    // file completed) or the last cluster of a file touched.
    const DriveView& v = m_view;
    uint32_t barrier = 0;
    for (int s = v.fatSectors; s < v.firstDataSector; ++s) {
        uint32_t stamp = m_stamps[static_cast<size_t>(s)];
        if (CServerActivity::StampIsWrite(stamp))
            barrier = std::max(barrier, CServerActivity::StampSequence(stamp));
    }
    for (int s = v.firstDataSector; s < v.volumeSectors; ++s) {
        const size_t k = static_cast<size_t>(s - v.firstDataSector + dorix::kFirstCluster);
        if (m_clusterEntries[k] != dorix::kNoEntry)
            barrier = std::max(barrier, CServerActivity::StampSequence(m_stamps[static_cast<size_t>(s)]));
    }
    uint32_t clusters = 0;
    for (int s = v.firstDataSector; s < v.volumeSectors; ++s) {
        const size_t k = static_cast<size_t>(s - v.firstDataSector + dorix::kFirstCluster);
        uint32_t stamp = m_stamps[static_cast<size_t>(s)];
        clusters += m_clusterEntries[k] == dorix::kNoEntry && CServerActivity::StampIsWrite(stamp) &&
                    CServerActivity::StampSequence(stamp) > barrier;
    }
    *done = clusters * dorix::kSectorSize;
}

// Keeps samples of time and bytes done for the transfer named by the key. The rate is the byte
// difference over the seconds between the oldest and newest sample, once they span half a second.
// Example: 1,000 bytes at 0 s and 3,000 at 4 s give 500 B/s. A 5,000-byte file then has 2,000
// bytes left, so 4 seconds.
void CDriveWatch::Pace(Clock::time_point now, bool moved) {
    Transfer& t = m_view.transfer;
    // Outside a data transfer there is no rate or time left. The samples are cleared so the next
    // transfer starts from nothing.
    if (t.dataArea != Area::File && t.dataArea != Area::NewData) {
        t.rate = 0;
        t.secondsLeft = -1;
        m_samples.clear();
        m_pacedKey.clear();
        return;
    }
    // A transfer is measured from its own first look; one that counts less than before has
    // begun again (a file read a second time).
    std::string key = FormatN("%d:%d:%d", static_cast<int>(t.dataArea), t.dataWrite ? 1 : 0,
                              t.file >= 0 ? m_view.files[static_cast<size_t>(t.file)].offset : -1);
    // The key holds the area, the direction and the file's entry offset.
    if (key != m_pacedKey || (!m_samples.empty() && t.done < m_samples.back().second)) {
        m_pacedKey = key;
        m_samples.clear();
        t.rate = 0;
    }
    // While nothing moves the rate stays as it was last measured.
    if (moved || m_samples.empty()) {
        m_samples.emplace_back(now, t.done);
        // Samples are dropped while the second one is already a whole window old, always keeping
        // two, so the span stays near kRateWindow.
        while (m_samples.size() > 2 && now - m_samples[1].first >= kRateWindow)
            m_samples.pop_front();
        double span = std::chrono::duration<double>(m_samples.back().first - m_samples.front().first).count();
        if (span >= kShortestRateSpan)
            t.rate = (m_samples.back().second - m_samples.front().second) / span;
    }
    // New data has no known end, so there is no time left to give; a finished file shows zero.
    if (t.dataArea == Area::NewData)
        t.secondsLeft = -1;
    else if (t.done >= t.size)
        t.secondsLeft = 0;
    else
        t.secondsLeft = t.rate > 0 ? static_cast<int>(std::ceil((t.size - t.done) / t.rate)) : -1;
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string AttributeLetters(uint8_t attribute) {
    static const char kLetters[] = "PIDO";
    std::string letters;
    // Bit n picks letter n; bits 4 to 7 are not shown.
    for (int bit = 0; bit < 4; ++bit)
        letters += (attribute & (1 << bit)) ? kLetters[bit] : '_';
    return letters;
}

std::string SizeText(uint64_t bytes) {
    // From this threshold on, the size is given in MB: 1,572,864 bytes is 1,536 KB, shown as "1.5
    // MB".
    if (bytes >= dorix::kSectorSize * 8192ull)  // 1,024 KB
        return FormatN("%.1f MB", Kb(bytes) / kBytesPerKb);
    return FormatN("%.1f KB", Kb(bytes));
}

std::string DurationText(int64_t seconds) {
    // A negative duration shows as "0:00". From an hour on, hours are added and the minutes
    // padded: 3723 seconds give "1:02:03", and 758 give "12:38".
    if (seconds < 0)
        seconds = 0;
    if (seconds >= 3600)
        return FormatN("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                       static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return FormatN("%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

std::string ProgressLine(const Transfer& t) {
    if (t.commands == 0)
        return {};
    // The data transfer is shown only while it is current. Otherwise the line names the newest
    // sector's area, in that sector's own direction.
    const bool data = (t.dataArea == Area::File || t.dataArea == Area::NewData) && t.dataIsCurrent;
    const char* letter = (data ? t.dataWrite : t.write) ? texts::kProgressWrite : texts::kProgressRead;
    if (!data) {
        const char* what = "";
        switch (t.area) {
        case Area::Fat: what = texts::kProgressFat; break;
        case Area::Directory: what = texts::kProgressDirectory; break;
        case Area::Free: what = texts::kProgressFree; break;
        case Area::Lost: what = texts::kProgressLost; break;
        case Area::Outside: what = texts::kProgressOutside; break;
        default: what = texts::kProgressNewData; break;
        }
        return FormatN("%s %s", letter, what);
    }
    std::string line = t.dataArea == Area::File
                           ? FormatN(texts::kProgressFile, letter, t.name.c_str(), Kb(t.done), Kb(t.size))
                           : FormatN(texts::kProgressNewDataSoFar, letter, Kb(t.done));
    // The rate and time left are added only when they are known, and no time is shown for a file
    // already done.
    if (t.rate > 0)
        line += FormatN(texts::kProgressRate, t.rate);
    if (t.secondsLeft >= 0 && t.done < t.size)
        line += "  " + DurationText(t.secondsLeft);
    return line;
}

// The rate is the bytes of both ways over the seconds online. The percent compares that rate with
// what the line carries: 430 B/s at 4800 bit/s, where 480 B/s is carried, rounds to 90 %. Zero
// seconds or zero speed give 0 rather than a division by zero.
std::string SessionSummary(const CServerActivity::Counts& counts, double seconds, uint32_t bitsPerSecond) {
    const uint64_t total = counts.bytesIn + counts.bytesOut;
    const double rate = seconds > 0 ? static_cast<double>(total) / seconds : 0;
    const double carried = bitsPerSecond / kBitsPerByte;
    const int percent = carried > 0 ? static_cast<int>(std::lround(100 * rate / carried)) : 0;
    return FormatN(texts::kSessionSummary, counts.reads, counts.writes, SizeText(total).c_str(),
                   DurationText(std::llround(seconds)).c_str(), SizeText(counts.bytesOut).c_str(),
                   SizeText(counts.bytesIn).c_str(), rate, percent, bitsPerSecond);
}

}  // namespace session

// ---------------------------------------------------------------------------------------------
// The session's side

void CTembrisSession::BeginWatch() {
    // Before the server starts: nothing it counts is lost, and the drive is as the session
    // begins.
    m_activity.Clear();
    // The summary's clock starts here, just after the counts are cleared.
    m_onlineSince = std::chrono::steady_clock::now();
    // Shared, because taking the baseline only reads the drive.
    std::shared_lock<std::shared_mutex> lock(m_driveLock);
    // m_generation becomes the baseline's session number, which CDriveWatch::Update compares to
    // tell that a new session has begun.
    m_baseline = session::TakeBaseline(m_drive, m_generation,
                                       [this](const std::string& raw) { return ImportedFrom(raw); });
}

void CTembrisSession::ReportSessionSummary() {
    // Measured from BeginWatch.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_onlineSince).count();
    m_ui->AppendLog(session::SessionSummary(m_activity.Read(), seconds, m_nSpeed), 1);
}

void CTembrisSession::RecordImport(int offset, const std::string& hostName) {
    // The names belong to the drive's content: a drive emptied since holds none of them.
    if (m_importedResets != m_drive.Resets()) {
        m_importedFrom.clear();
        m_importedResets = m_drive.Resets();
    }
    DirEntryInfo info{};
    m_drive.GetEntryInfo(offset, &info);
    // Keyed by the raw name, the same key TakeBaseline and BuildFiles look up. A second import
    // under that name replaces the host name.
    m_importedFrom[info.name] = hostName;
}

std::string CTembrisSession::ImportedFrom(const std::string& rawName) const {
    // After a reset, the record answers nothing even before RecordImport clears it.
    if (m_importedResets != m_drive.Resets())
        return {};
    auto it = m_importedFrom.find(rawName);
    return it == m_importedFrom.end() ? std::string() : it->second;
}
