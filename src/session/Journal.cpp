// The session journal's hooks and disk images: every session leaves a state on the disk until
// its files are written back, and a disk image can stand in for the drive.
#include "session/TembrisSession.h"

#include "common/Ids.h"
#include "common/ImageTexts.h"
#include "common/Texts.h"
#include "host/FileSystem.h"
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

// The user interface while nobody can answer (the program is asked to end): the log goes on,
// every question is left unasked. Ending the session counts as confirmed; anything else that
// would ask is cancelled, so whatever it was about stays as it is.
class CNoQuestionsUi : public ISessionUi {
public:
    explicit CNoQuestionsUi(ISessionUi* ui) : m_ui(ui) {}
    void AppendLog(const std::string& text, int lineBreak) override { m_ui->AppendLog(text, lineBreak); }
    void SetStatusPane(const std::string& text, int indicatorId) override { m_ui->SetStatusPane(text, indicatorId); }
    int ShowMessage(int messageId) override {
        return messageId == ids::kMsgConfirmDisconnect ? ids::kIdOk : ids::kIdCancel;
    }
    bool AskOverwrite(const std::string&, int*) override { return false; }
    bool AskName(const NameQuestion&, std::string*) override { return false; }
    void SetTitle(const std::string& title) override { m_ui->SetTitle(title); }
    void SetAcceptDrops(bool accept) override { m_ui->SetAcceptDrops(accept); }
    void RequestClose() override {}
    void WakeForServer() override { m_ui->WakeForServer(); }
    bool ReviewWriteBack(const WriteBackPlan&, WriteBackChoice*) override { return false; }
    std::string FallbackDirectory() override { return m_ui->FallbackDirectory(); }
    std::string RecoverCommand() const override { return m_ui->RecoverCommand(); }
    void CommandStateChanged() override { m_ui->CommandStateChanged(); }
    int TextColumns(const std::string& text) const override { return m_ui->TextColumns(text); }

private:
    ISessionUi* m_ui;
};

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

image::SessionRecord CTembrisSession::RecordNow(const std::string& directory) const {
    image::SessionRecord record;
    record.directory = directory;
    record.overwriteConfirm = m_nOverwriteConfirm;
    record.upperCase = m_nUpperCase;
    record.device = m_port.DeviceName();
    record.program = m_program;
    record.started = image::io::NowText();
    record.pid = image::io::ProcessId();
    return record;
}

void CTembrisSession::JournalConnect() {
    m_journalFailed = false;
    std::string error;
    bool ok;
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        ok = m_journal->BeginSession(m_drive, RecordNow(m_strSessionDir), &error);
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

bool CTembrisSession::WriteBackNeedsQuestion(const WriteBackOptions& options) {
    if (m_strSessionDir.empty() || !host::IsDirectory(m_strSessionDir) || m_nReviewWriteBack == 1)
        return true;
    // A host file of the same name is asked about, unless the user chose to replace unasked
    // or the very same bytes are passed over.
    for (const PlannedFile& file : PlanWriteBack(options).files) {
        if (file.state == PlanState::Changed && m_nOverwriteConfirm != 0)
            return true;
        if (file.state == PlanState::Same && !options.passOverIdentical && m_nOverwriteConfirm != 0)
            return true;
    }
    return false;
}

void CTembrisSession::EndSessionWithWriteBack() {
    const bool serving = m_journal->ServingImage();
    m_lastWriteBack = WriteBackResult();
    WriteBackOutcome outcome;
    WriteBackOptions options;
    options.passOverIdentical = m_continuesKept;
    if (!serving || m_imageWriteBack) {
        if (m_endingWithoutQuestions && WriteBackNeedsQuestion(options)) {
            // Nobody is left to answer: the files wait in the state, untouched, for the user.
            std::shared_lock<std::shared_mutex> lock(m_driveLock);
            outcome.result.cancelled = true;
            outcome.result.notWritten = ExportableNames(m_drive.DirectoryStart());
            outcome.result.skipped = static_cast<int>(outcome.result.notWritten.size());
            m_lastWriteBack = outcome.result;
            lock.unlock();
            m_ui->AppendLog(texts::image::kKeptAtTheEnd, 1);
        } else if (EnsureWriteBackDirectory()) {
            outcome = WriteBackCounted(options);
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
    if (!outcome.Clean()) {
        // What was not written back stays on the drive, and in the state, until the user
        // chooses what becomes of it.
        lock.unlock();
        NoteUnwrittenFiles();
        return;
    }
    m_journal->EndSession(true, m_drive);
    m_drive.Reset();
}

void CTembrisSession::NoteUnwrittenFiles() {
    std::string kept;
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        kept = m_journal->KeepSession(m_drive);
        m_holdsUnwritten = !ExportableNames(m_drive.DirectoryStart()).empty();
    }
    m_unwrittenDirectory = m_strSessionDir;
    // The program may end before another session comes: say where the files wait.
    if (m_holdsUnwritten && !kept.empty())
        m_ui->AppendLog(FormatN(texts::image::kStateKept, kept.c_str(), m_ui->RecoverCommand().c_str()), 1);
}

bool CTembrisSession::SettleUnwrittenFiles() {
    if (!m_holdsUnwritten)
        return true;
    if (IsOnline())
        return false;
    UnwrittenFiles files;
    {
        std::shared_lock<std::shared_mutex> lock(m_driveLock);
        files.names = ExportableNames(m_drive.DirectoryStart());
    }
    files.directory = m_unwrittenDirectory;
    files.state = m_journal->StateDirectory();
    switch (m_ui->AskAboutUnwritten(files)) {
    case UnwrittenChoice::WriteBack: return WriteBackUnwrittenFiles();
    case UnwrittenChoice::Keep: return KeepUnwrittenFiles();
    case UnwrittenChoice::Cancel: break;
    }
    return false;
}

bool CTembrisSession::WriteBackUnwrittenFiles(const std::string& directory) {
    if (!m_holdsUnwritten || IsOnline())
        return !m_holdsUnwritten;
    std::string into = directory;
    if (into.empty()) {
        // Where the session was to write them, or what is left of the way there.
        into = host::NearestExistingDirectory(m_unwrittenDirectory);
        if (!m_ui->ChooseDirectory(&into))
            return false;
    }
    into = DirectoryToWriteInto(host::AbsolutePath(into));
    if (into.empty())
        return false;
    m_ui->AppendLog(FormatN(texts::image::kWritingBackUnwritten, into.c_str()), 1);
    WriteBackOptions options;
    options.sessionEnded = false;
    // What an earlier try wrote is there already.
    options.passOverIdentical = true;
    WriteBackResult result = WriteBackDrive(m_drive, into, m_nOverwriteConfirm, options);
    m_lastWriteBack = result;
    ReportNotWrittenBack(result);
    if (result.cancelled || result.failed > 0) {
        NoteUnwrittenFiles();
        m_ui->CommandStateChanged();
        return false;
    }
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        m_journal->EndSession(true, m_drive);
        m_drive.Reset();
    }
    m_holdsUnwritten = false;
    ShowFreeSpace();
    m_ui->CommandStateChanged();
    return true;
}

bool CTembrisSession::KeepUnwrittenFiles() {
    if (!m_holdsUnwritten)
        return true;
    std::string kept, error;
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        // A session that ran without a state gets one now, to keep them in.
        if (!m_journal->HoldsState() && !m_journal->BeginSession(m_drive, RecordNow(m_unwrittenDirectory), &error))
            error = error.empty() ? "no state directory" : error;
        kept = m_journal->EndSession(false, m_drive);
    }
    if (kept.empty()) {
        m_ui->AppendLog(FormatN(texts::image::kCannotKeep, error.empty() ? "no state directory" : error.c_str()), 1);
        return false;
    }
    {
        std::unique_lock<std::shared_mutex> lock(m_driveLock);
        m_drive.Reset();
    }
    m_holdsUnwritten = false;
    m_ui->AppendLog(FormatN(texts::image::kStateKept, kept.c_str(), m_ui->RecoverCommand().c_str()), 1);
    ShowFreeSpace();
    m_ui->CommandStateChanged();
    return true;
}

void CTembrisSession::EndWithoutQuestions() {
    CNoQuestionsUi quiet(m_ui);
    ISessionUi* ui = m_ui;
    m_ui = &quiet;
    m_endingWithoutQuestions = true;
    if (IsOnline())
        Disconnect(true);
    m_endingWithoutQuestions = false;
    m_ui = ui;
    // Files the drive kept stay in the state, which the next start offers to write back.
}

bool CTembrisSession::OpenImage(const std::string& path, std::string* error) {
    if (IsOnline()) {
        *error = texts::kMsg109;
        return false;
    }
    // The image takes the drive's place: what it holds unwritten is settled first.
    if (!SettleUnwrittenFiles()) {
        error->clear();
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
    if (!SettleUnwrittenFiles()) {
        error->clear();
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
