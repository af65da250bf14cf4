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
}  // namespace

std::vector<CTembrisSession::UnfinishedSession> CTembrisSession::UnfinishedSessions() {
    std::vector<UnfinishedSession> sessions;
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

void CTembrisSession::ReportUnfinishedSessions() {
    for (const UnfinishedSession& s : UnfinishedSessions()) {
        if (s.files < 0)
            m_ui->AppendLog(FormatN(texts::image::kUnreadableState, s.state.c_str(), s.error.c_str()), 1);
        else
            m_ui->AppendLog(FormatN(texts::image::kUnfinishedSession, s.record.started.c_str(), s.files,
                                    s.record.directory.c_str()),
                            1);
    }
}

int CTembrisSession::RecoverSessions(const std::string& outDir, bool noOverwriteConfirm, const std::string& only) {
    if (IsOnline())
        return kSetupError;
    int status = kAllWritten;
    int recovered = 0;
    for (const UnfinishedSession& unfinished : UnfinishedSessions()) {
        const std::string& dir = unfinished.state;
        if (!only.empty() && dir != only)
            continue;
        image::CState state;
        bool busy = false;
        std::string error;
        if (!state.Acquire(dir, &busy, &error))
            continue;  // another program took it meanwhile
        ++recovered;
        image::SessionRecord record;
        bool loaded;
        {
            std::unique_lock<std::shared_mutex> lock(m_driveLock);
            loaded = state.Load(m_drive, &record, &error);
        }
        std::string target = outDir.empty() ? record.directory : outDir;
        if (!loaded) {
            m_ui->AppendLog(FormatN(texts::image::kUnreadableState, dir.c_str(), error.c_str()), 1);
            status = kSomeNotWritten;
        } else if (target.empty()) {
            m_ui->AppendLog(FormatN(texts::image::kNoDirectoryRecorded, record.started.c_str()), 1);
            if (status == kAllWritten)
                status = kSetupError;
        } else {
            if (!host::IsPathSeparator(target.back()))
                target += host::kPathSeparator;
            m_ui->AppendLog(FormatN(texts::image::kRecovering, record.started.c_str(), target.c_str()), 1);
            // The session's own setting decides whether existing files are replaced unasked.
            int setting = m_nOverwriteConfirm;
            m_nOverwriteConfirm = noOverwriteConfirm ? 0 : record.overwriteConfirm;
            m_strSessionDir = target;
            WriteBackOutcome outcome;
            if (EnsureWriteBackDirectory()) {
                // What the session wrote before it ended is there already: it is passed over.
                WriteBackOptions options;
                options.sessionEnded = false;
                options.passOverIdentical = true;
                outcome = WriteBackCounted(options);
                ReportNotWrittenBack(outcome.result);
            } else {
                outcome.result.keptOnDrive = true;
                m_ui->AppendLog(FormatN(texts::image::kRecoverNoDirectory, target.c_str(), record.started.c_str()), 1);
            }
            m_strSessionDir.clear();
            m_nOverwriteConfirm = setting;
            if (!outcome.result.AllWrittenBack() || outcome.result.keptOnDrive)
                status = kSomeNotWritten;
            // Files the user chose to skip are the user's decision; anything else is tried again.
            if (outcome.Clean()) {
                state.Remove();
            } else {
                m_ui->AppendLog(FormatN(texts::image::kStateKept, dir.c_str()), 1);
            }
            if (outcome.result.cancelled || outcome.result.keptOnDrive) {
                // Cancelled: the user stops the recovery here; the rest stays for later.
                std::unique_lock<std::shared_mutex> lock(m_driveLock);
                m_drive.SetCapacity(m_nDriveMode);
                break;
            }
        }
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        m_drive.SetCapacity(m_nDriveMode);
    }
    if (recovered == 0)
        m_ui->AppendLog(texts::image::kNothingToRecover, 1);
    return status;
}

int CTembrisSession::DiscardUnfinishedSessions(const std::string& only) {
    int discarded = 0;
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

bool CTembrisSession::HasUnfinishedSessions() const { return !image::FreeStates(m_journal->StateRoot()).empty(); }

std::vector<CTembrisSession::UnfinishedFile> CTembrisSession::UnfinishedSessionFiles(const std::string& dir) {
    std::vector<UnfinishedFile> files;
    image::CState state;
    bool busy = false;
    std::string error;
    image::SessionRecord record;
    auto drive = std::make_unique<CVirtualDrive>();
    if (!state.Acquire(dir, &busy, &error) || !state.Load(*drive, &record, &error))
        return files;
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
