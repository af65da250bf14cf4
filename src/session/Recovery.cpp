// Recovery: the sessions that ended without their write-back (the program was killed, the
// machine lost power, a file could not be written) are written back now, with the usual rules.
#include "session/TembrisSession.h"

#include "common/ImageTexts.h"
#include "host/FileSystem.h"
#include "host/HostNames.h"
#include "image/ImageFile.h"
#include "image/StateStore.h"
#include "session/SessionFormat.h"

#include <memory>
#include <mutex>

using session::FormatN;

namespace {
constexpr int kAllWritten = 0;
constexpr int kSetupError = 2;
constexpr int kSomeNotWritten = 3;

// A recorded directory is used only when it is absolute: an older program recorded the one it
// was given ("./"), which would now mean wherever the recovery runs.
std::string RecordedDirectory(const image::SessionRecord& record) {
    return host::IsAbsolutePath(record.directory) ? record.directory : std::string();
}

}  // namespace

std::vector<CTembrisSession::UnfinishedSession> CTembrisSession::UnfinishedSessions(bool tidy, bool withOwn) {
    std::vector<UnfinishedSession> sessions;
    // The files this program's drive keeps unwritten: its own session, listed with the others.
    if (withOwn && m_holdsUnwritten && !IsOnline() && !m_journal->StateDirectory().empty()) {
        UnfinishedSession own;
        own.state = m_journal->StateDirectory();
        own.record = m_journal->Record();
        own.record.directory = m_unwrittenDirectory;
        std::shared_lock<std::shared_mutex> lock(m_driveLock);
        own.files = static_cast<int>(ExportableNames(m_drive.DirectoryStart()).size());
        own.own = true;
        sessions.push_back(own);
    }
    if (tidy)
        image::RemoveUnfinishedMakings(m_journal->StateRoot());
    for (const std::string& dir : image::FreeStates(m_journal->StateRoot())) {
        image::CState state;
        bool busy = false;
        std::string error;
        if (!state.Acquire(dir, &busy, &error))
            continue;
        UnfinishedSession unfinished;
        unfinished.state = dir;
        auto drive = std::make_unique<CVirtualDrive>();
        if (state.Load(*drive, &unfinished.record, &unfinished.error)) {
            unfinished.files = image::CountExportable(*drive);
            // No file of the handheld's: there is nothing to write back, ever.
            if (unfinished.files == 0) {
                if (tidy)
                    state.Remove();
                continue;
            }
        } else {
            unfinished.files = -1;
        }
        sessions.push_back(unfinished);
    }
    return sessions;
}

std::vector<CTembrisSession::UnfinishedSession> CTembrisSession::SessionsHeldElsewhere() {
    std::vector<UnfinishedSession> sessions;
    for (const std::string& dir : image::HeldStates(m_journal->StateRoot())) {
        if (dir == m_journal->StateDirectory())
            continue;
        UnfinishedSession held;
        held.state = dir;
        auto drive = std::make_unique<CVirtualDrive>();
        // Read while its program writes it: a state being made or changed that reads as
        // nothing is passed over.
        if (!image::ReadState(dir, *drive, &held.record, &held.error))
            continue;
        held.files = image::CountExportable(*drive);
        sessions.push_back(held);
    }
    return sessions;
}

int CTembrisSession::ReportSessionsHeldElsewhere() {
    std::vector<UnfinishedSession> held = SessionsHeldElsewhere();
    for (const UnfinishedSession& s : held)
        m_ui->AppendLog(FormatN(texts::image::kHeldElsewhere, s.record.started.c_str(), s.files,
                                s.record.directory.c_str(), s.record.program.c_str(), s.record.pid),
                        1);
    return static_cast<int>(held.size());
}

void CTembrisSession::ReportUnfinishedSessions() {
    for (const UnfinishedSession& s : UnfinishedSessions()) {
        if (s.files < 0)
            m_ui->AppendLog(FormatN(texts::image::kUnreadableState, s.state.c_str(), s.error.c_str()), 1);
        else
            m_ui->AppendLog(FormatN(texts::image::kUnfinishedSession, s.record.started.c_str(), s.files,
                                    s.record.directory.c_str(), m_ui->RecoverCommand().c_str()),
                            1);
    }
}

int CTembrisSession::RecoverSessions(const std::string& outDir, bool noOverwriteConfirm, const std::string& only,
                                     bool dryRun) {
    if (IsOnline())
        return kSetupError;
    int status = kAllWritten;
    int recovered = 0;
    // What other programs hold is theirs: named, and left alone.
    const int held = only.empty() ? ReportSessionsHeldElsewhere() : 0;
    const std::string out = host::AbsolutePath(outDir);
    // A dry run leaves the states as they are, even those that hold nothing.
    for (const UnfinishedSession& unfinished : UnfinishedSessions(!dryRun)) {
        const std::string& dir = unfinished.state;
        if (!only.empty() && dir != only)
            continue;
        image::CState state;
        bool busy = false;
        std::string error;
        if (!state.Acquire(dir, &busy, &error))
            continue;  // another program took it meanwhile
        ++recovered;
        // A drive of the recovery's own: the session's drive is never touched by it.
        auto drive = std::make_unique<CVirtualDrive>();
        image::SessionRecord record;
        const bool loaded = state.Load(*drive, &record, &error);
        std::string target = out.empty() ? RecordedDirectory(record) : out;
        if (!loaded) {
            m_ui->AppendLog(FormatN(texts::image::kUnreadableState, dir.c_str(), error.c_str()), 1);
            status = kSomeNotWritten;
            continue;
        }
        if (target.empty()) {
            m_ui->AppendLog(FormatN(texts::image::kNoDirectoryRecorded, record.started.c_str(),
                                    m_ui->CanChooseDirectory() ? "" : texts::image::kGiveOut),
                            1);
            if (dryRun || !m_ui->CanChooseDirectory()) {
                if (status == kAllWritten)
                    status = kSetupError;
                continue;
            }
        }
        if (dryRun) {
            CVirtualDrive* own = m_writeBackDrive;
            m_writeBackDrive = drive.get();
            if (!PlanRecovery(record, target))
                status = kSomeNotWritten;
            m_writeBackDrive = own;
            continue;
        }
        // The directory it really goes into is the one the log names: the recorded one, or
        // the one the user chose when that is gone.
        const std::string into = DirectoryToWriteInto(target);
        WriteBackOutcome outcome;
        if (into.empty()) {
            if (!target.empty() && !m_ui->CanChooseDirectory())
                m_ui->AppendLog(FormatN(texts::image::kRecoverNoDirectory, target.c_str(), record.started.c_str()), 1);
            outcome.result.keptOnDrive = true;
        } else {
            m_ui->AppendLog(FormatN(texts::image::kRecovering, record.started.c_str(), into.c_str()), 1);
            // What the session wrote before it ended is there already: it is passed over. The
            // session's own setting decides whether existing files are replaced unasked.
            WriteBackOptions options;
            options.sessionEnded = false;
            options.passOverIdentical = true;
            outcome.result = WriteBackDrive(*drive, into, noOverwriteConfirm ? 0 : record.overwriteConfirm, options);
            outcome.failed = outcome.result.failed;
            m_lastWriteBack = outcome.result;
            ReportNotWrittenBack(outcome.result);
        }
        if (!outcome.result.AllWrittenBack() || outcome.result.keptOnDrive)
            status = kSomeNotWritten;
        // Files the user chose to skip are the user's decision; anything else is tried again.
        if (outcome.Clean()) {
            state.Remove();
        } else {
            m_ui->AppendLog(FormatN(texts::image::kStateKept, dir.c_str(), m_ui->RecoverCommand().c_str()), 1);
        }
        // The user cancelled (a question, or the chooser): the recovery stops here, the rest
        // stays for later.
        if (outcome.result.cancelled || (outcome.result.keptOnDrive && m_ui->CanChooseDirectory()))
            break;
    }
    if (recovered == 0 && held == 0)
        m_ui->AppendLog(texts::image::kNothingToRecover, 1);
    return status;
}

bool CTembrisSession::PlanRecovery(const image::SessionRecord& record, const std::string& target) {
    m_ui->AppendLog(FormatN(texts::image::kRecoverPlan, record.started.c_str()), 1);
    m_strSessionDir = target;
    if (!host::IsPathSeparator(m_strSessionDir.back()))
        m_strSessionDir += host::kPathSeparator;
    WriteBackOptions options;
    options.passOverIdentical = true;
    WriteBackPlan plan = PlanWriteBack(options);
    m_strSessionDir.clear();
    for (const std::string& line : session::PlanReport(plan))
        m_ui->AppendLog(line, 1);
    return !plan.SomeCannotBeWritten();
}

int CTembrisSession::DiscardUnfinishedSessions(const std::string& only) {
    int discarded = 0;
    // This program's own only when it is named: its drive lets go of the files too.
    if (m_holdsUnwritten && !only.empty() && only == m_journal->StateDirectory()) {
        const std::string started = m_journal->Record().started;
        {
            std::unique_lock<std::shared_mutex> lock(m_driveLock);
            m_journal->EndSession(true, m_drive);
            m_drive.Reset();
        }
        m_holdsUnwritten = false;
        m_ui->AppendLog(FormatN(texts::image::kDiscarded, started.c_str()), 1);
        ShowFreeSpace();
        m_ui->CommandStateChanged();
        return 1;
    }
    for (const UnfinishedSession& unfinished : UnfinishedSessions()) {
        const std::string& dir = unfinished.state;
        if (!only.empty() && dir != only)
            continue;
        image::CState state;
        bool busy = false;
        std::string error;
        if (!state.Acquire(dir, &busy, &error))
            continue;
        image::SessionRecord record;
        auto drive = std::make_unique<CVirtualDrive>();
        state.Load(*drive, &record, &error);
        state.Remove();
        ++discarded;
        m_ui->AppendLog(FormatN(texts::image::kDiscarded, record.started.c_str()), 1);
    }
    return discarded;
}

bool CTembrisSession::HasUnfinishedSessions() const {
    return (m_holdsUnwritten && !m_journal->StateDirectory().empty()) ||
           !image::FreeStates(m_journal->StateRoot()).empty();
}

std::vector<CTembrisSession::UnfinishedFile> CTembrisSession::UnfinishedSessionFiles(const std::string& dir) {
    std::vector<UnfinishedFile> files;
    image::CState state;
    bool busy = false;
    std::string error;
    image::SessionRecord record;
    auto loaded = std::make_unique<CVirtualDrive>();
    const CVirtualDrive* drive = loaded.get();
    // This program's own: its drive holds them.
    std::shared_lock<std::shared_mutex> lock(m_driveLock, std::defer_lock);
    if (m_holdsUnwritten && dir == m_journal->StateDirectory()) {
        lock.lock();
        drive = &m_drive;
    } else if (!state.Acquire(dir, &busy, &error) || !state.Load(*loaded, &record, &error)) {
        return files;
    }
    for (int offset = drive->DirectoryStart();; offset += dorix::kEntrySize) {
        uint8_t status = drive->GetEntryStatus(offset);
        if (status == dorix::kEntryEnd)
            break;
        if (status != dorix::kExportAttribute)
            continue;
        DirEntryInfo info {};
        drive->GetEntryInfo(offset, &info);
        // The name as the write-back writes it: without blanks, and without the dot of a
        // blank extension.
        char name[13];
        drive->GetEntryName(offset, name, 1);
        std::string bare(name);
        if (!bare.empty() && bare.back() == '.')
            bare.pop_back();
        files.push_back({host::Cp932ToUtf8(bare), info.size, info.date, info.time});
    }
    return files;
}
