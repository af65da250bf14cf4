// The session journal's hooks and disk images: every session leaves a state on the disk until
// its files are written back, and a disk image can stand in for the drive.
#include "session/TembrisSession.h"

#include "common/ImageTexts.h"
#include "common/Texts.h"
#include "host/SafeWrite.h"
#include "image/ImageIo.h"
#include "session/SessionFormat.h"

#include <mutex>

using session::FormatN;

namespace {

class CJournalObserver : public ISectorObserver {
public:
    explicit CJournalObserver(image::CSessionJournal* journal) : m_journal(journal) {}
    void SectorStored(const CVirtualDrive& drive, int sector) override {
        m_journal->SectorStored(drive, sector);
    }

private:
    image::CSessionJournal* m_journal;
};

std::string ModeKilobytes(int mode) { return mode == dorix::kLargeMode ? "512" : "128"; }

}  // namespace

std::unique_ptr<ISectorObserver> CTembrisSession::MakeJournalObserver(image::CSessionJournal* journal) {
    return std::make_unique<CJournalObserver>(journal);
}

CTembrisSession::WriteBackOutcome CTembrisSession::WriteBackCounted(const WriteBackOptions& options) {
    WriteBackOutcome outcome;
    outcome.result = WriteBackFiles(options);
    outcome.failed = outcome.result.failed;
    return outcome;
}

void CTembrisSession::EnableJournal(const std::string& stateRoot, const std::string& program) {
    m_program = program;
    std::string error;
    if (!m_journal->SetStateRoot(stateRoot, &error))
        m_ui->AppendLog(FormatN(texts::image::kStateRootUnwritable, stateRoot.c_str(), error.c_str()), 1);
}

void CTembrisSession::JournalConnect() {
    m_journalFailed = false;
    image::SessionRecord record;
    record.directory = m_strSessionDir;
    record.overwriteConfirm = m_nOverwriteConfirm;
    record.upperCase = m_nUpperCase;
    record.device = m_port.DeviceName();
    record.program = m_program;
    record.started = image::io::NowText();
    record.pid = image::io::ProcessId();
    std::string error;
    bool ok;
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        ok = m_journal->BeginSession(m_drive, record, &error);
    }
    if (!ok)
        m_ui->AppendLog(FormatN(texts::image::kStateNotMade, error.c_str()), 1);
}

bool CTembrisSession::JournalDriveChanged() {
    std::string error;
    bool ok;
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        ok = m_journal->DriveChanged(m_drive, &error);
    }
    if (!ok) {
        m_journalFailed = true;
        if (m_journal->ServingImage())
            m_ui->AppendLog(FormatN(texts::image::kImageWriteFailed, ImagePath().c_str(), error.c_str()), 1);
        else
            m_ui->AppendLog(FormatN(texts::image::kJournalWriteFailed, error.c_str()), 1);
    }
    return ok;
}

void CTembrisSession::JournalFormatted() {
    if (m_journal->ServingImage()) {
        if (JournalDriveChanged())
            m_ui->AppendLog(FormatN(texts::image::kImageEmptied, ImagePath().c_str()), 1);
        return;
    }
    // Nothing is left on the drive to protect.
    std::unique_lock<std::shared_mutex> lock(m_driveLock);
    m_journal->DropState();
}

void CTembrisSession::SetDriveMode(int mode) {
    m_nDriveMode = mode;
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        m_drive.SetCapacity(m_nDriveMode);
    }
    // A served image follows the drive: the file is emptied too, and the log says so.
    if (JournalDriveChanged() && m_journal->ServingImage())
        m_ui->AppendLog(FormatN(texts::image::kImageEmptiedBySize, ImagePath().c_str(), ModeKilobytes(mode).c_str()), 1);
    m_profile->WriteProfileInt(profile::kSettings, profile::kDriveMode, m_nDriveMode);
}

void CTembrisSession::ReportJournalProblems() {
    std::string problem = m_journal->TakeProblem();
    if (problem.empty())
        return;
    m_journalFailed = true;
    const char* text = m_journal->ServingImage() ? texts::image::kImageBehind : texts::image::kJournalWriteFailed;
    m_ui->AppendLog(FormatN(text, problem.c_str()), 1);
}

void CTembrisSession::EndSessionWithWriteBack() {
    const bool serving = m_journal->ServingImage();
    m_lastWriteBack = WriteBackResult();
    WriteBackOutcome outcome;
    if (!serving || m_imageWriteBack) {
        if (EnsureWriteBackDirectory()) {
            outcome = WriteBackCounted();
        } else {
            // Without a directory the files would only be dropped: the drive keeps them (and
            // the journal with it), to be written back after another session.
            std::shared_lock<std::shared_mutex> lock(m_driveLock);
            outcome.result.keptOnDrive = true;
            outcome.result.notWritten = ExportableNames(m_drive.DirectoryStart());
            outcome.result.skipped = static_cast<int>(outcome.result.notWritten.size());
            m_lastWriteBack = outcome.result;
            lock.unlock();
            m_ui->AppendLog(texts::kWriteBackKept, 1);
            // The program may end before another session comes: say where the files wait.
            if (!m_journal->StateDirectory().empty())
                m_ui->AppendLog(FormatN(texts::image::kStateKept, m_journal->StateDirectory().c_str()), 1);
        }
    }
    ReportJournalProblems();
    std::unique_lock<std::shared_mutex> lock(m_driveLock);
    if (serving) {
        // The drive is the image: it keeps its files for the next session. Whatever did not
        // reach the file on the way is written now, with the rest.
        std::string error;
        bool ok;
        if (m_journal->Failed()) {
            ok = m_journal->DriveChanged(m_drive, &error);
        } else {
            image::io::IoStatus status = m_journal->Sync();
            ok = status.Ok();
            error = status.text;
        }
        lock.unlock();
        if (ok) {
            m_journalFailed = false;
            m_ui->AppendLog(FormatN(texts::image::kImageStays, ImagePath().c_str()), 1);
        } else {
            m_journalFailed = true;
            m_ui->AppendLog(FormatN(texts::image::kImageWriteFailed, ImagePath().c_str(), error.c_str()), 1);
        }
        return;
    }
    if (outcome.result.keptOnDrive)
        return;
    std::string kept = m_journal->EndSession(outcome.Clean(), m_drive);
    m_drive.Reset();
    lock.unlock();
    if (!kept.empty())
        m_ui->AppendLog(FormatN(texts::image::kStateKept, kept.c_str()), 1);
}

bool CTembrisSession::OpenImage(const std::string& path, std::string* error) {
    if (IsOnline()) {
        *error = texts::kMsg109;
        return false;
    }
    int mode;
    const std::string served = ImagePath();
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        if (!m_journal->OpenImage(path, m_drive, error)) {
            // The image served before was let go for this one: the drive was its.
            if (!served.empty() && ImagePath().empty()) {
                lock.unlock();
                ImagePutAway(served);
            }
            return false;
        }
        mode = m_drive.ClusterCount() == dorix::kLargeGeometry.clusterCount ? dorix::kLargeMode
                                                                             : dorix::kSmallMode;
    }
    // The image's size is the capacity for as long as it is served; the stored setting stays.
    m_nDriveMode = mode;
    m_journalFailed = false;
    m_ui->AppendLog(FormatN(texts::image::kServingImage, path.c_str(), ModeKilobytes(mode).c_str()), 1);
    m_ui->CommandStateChanged();
    return true;
}

bool CTembrisSession::LoadImageFile(const std::string& path, std::string* error) {
    if (IsOnline()) {
        *error = texts::kMsg109;
        return false;
    }
    image::OpenedImage opened;
    if (!image::OpenImageFile(path, image::ImageAccess::Read, &opened, error))
        return false;
    CloseImage();
    std::unique_lock<std::shared_mutex> lock(m_driveLock);
    if (!image::ReadImageFile(opened, m_drive, error))
        return false;
    m_nDriveMode = opened.mode;
    return true;
}

void CTembrisSession::CloseImage() {
    std::string path = ImagePath();
    if (path.empty())
        return;
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        m_journal->CloseImage();
    }
    ImagePutAway(path);
}

void CTembrisSession::ImagePutAway(const std::string& path) {
    // The image's size was the capacity while it was served; the setting's is again.
    m_nDriveMode = m_profile->GetProfileInt(profile::kSettings, profile::kDriveMode, 0);
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        m_drive.SetCapacity(m_nDriveMode);
    }
    m_ui->AppendLog(FormatN(texts::image::kImageClosed, path.c_str()), 1);
    ShowFreeSpace();
    m_ui->CommandStateChanged();
}

bool CTembrisSession::SaveImage(const std::string& path, std::string* error) {
    if (IsOnline()) {
        *error = texts::kMsg109;
        return false;
    }
    // The image being served holds the drive already: it is made durable, not replaced (a
    // replacement would leave the served file behind).
    if (path == ImagePath()) {
        image::io::IoStatus status = m_journal->Sync();
        *error = status.text;
        return status.Ok();
    }
    std::vector<uint8_t> bytes;
    {
        std::shared_lock<std::shared_mutex> lock(m_driveLock);
        bytes = image::EncodeImage(m_drive);
    }
    std::string directory, name;
    SplitDirectory(path, &directory);
    SplitFileName(path, &name);
    host::CSafeFile file;
    if (!file.Create(directory.empty() ? "." : directory, name, error) ||
        !file.Write(bytes.data(), bytes.size(), error) || !file.Commit(error)) {
        file.Abort();
        return false;
    }
    m_ui->AppendLog(FormatN(texts::image::kImageSaved, path.c_str()), 1);
    return true;
}
