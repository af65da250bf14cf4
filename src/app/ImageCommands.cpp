// The window's commands for disk images, and its question at start about sessions that ended
// without their write-back.
#include "app/tembrisw32View.h"

#include "app/MainFrm.h"
#include "app/dialogs/StartDirectory.h"
#include "app/dialogs/UnfinishedDlg.h"
#include "app/dialogs/WindowText.h"
#include "common/ImageTexts.h"
#include "common/Texts.h"

#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace {

// A failure the user should know of: the window's words, and the system's in the details.
void ShowFailure(QWidget* parent, const char* text, const std::string& detail) {
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("imageFailed"));
    box.setWindowTitle(QString::fromUtf8(texts::kAppTitle));
    box.setIcon(QMessageBox::Warning);
    box.setText(WindowText(text));
    box.setDetailedText(QString::fromStdString(detail));
    QPushButton* ok = box.addButton(WindowText(texts::kButtonOk), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

// The image file chooser: Qt's own dialog on every desktop, like the directory chooser.
QString ChooseImage(QWidget* parent, bool save) {
    QFileDialog dialog(parent, WindowText(save ? texts::image::kSaveImageTitle : texts::image::kOpenImageTitle));
    dialog.setObjectName(save ? QStringLiteral("saveImageDlg") : QStringLiteral("openImageDlg"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(WindowText(texts::image::kImageFilter).split(QStringLiteral(";;")));
    dialog.setDirectory(startdir::Default());
    dialog.setLabelText(QFileDialog::Reject, WindowText(texts::kButtonCancel));
    if (save) {
        // The chooser asks before an existing file is replaced.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("img"));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().first();
    startdir::Remember(QFileInfo(chosen).absolutePath());
    // In the system's own form, as every path is shown (C:\作業\ドライブ.img on Windows).
    return QDir::toNativeSeparators(chosen);
}

// Discarding loses the handheld's files: asked once more, Cancel first.
bool ConfirmDiscard(QWidget* parent) {
    QMessageBox confirm(parent);
    confirm.setObjectName(QStringLiteral("confirmDiscard"));
    confirm.setWindowTitle(QString::fromUtf8(texts::kAppTitle));
    confirm.setIcon(QMessageBox::Question);
    confirm.setText(WindowText(texts::image::kConfirmDiscard));
    QPushButton* ok = confirm.addButton(WindowText(texts::kButtonOk), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    QPushButton* cancel = confirm.addButton(WindowText(texts::kButtonCancel), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    confirm.setDefaultButton(cancel);
    confirm.setEscapeButton(cancel);
    confirm.exec();
    return confirm.clickedButton() == ok;
}

QString DriveTimeText(uint16_t date, uint16_t time) {
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", (date >> 9) + 1980, (date >> 5) & 15, date & 31,
                             time >> 11, (time >> 5) & 63, (time & 31) * 2);
}

}  // namespace

void CTembrisw32View::OnOpenImage() {
    // The image takes the drive's place: what the drive holds unwritten is settled first.
    if (IsOnline() || !m_session->SettleUnwrittenFiles())
        return;
    QString path = ChooseImage(this, false);
    if (path.isEmpty())
        return;
    BeginWait();
    std::string error;
    bool opened = m_session->OpenImage(path.toStdString(), &error);
    if (opened)
        m_session->OnFileList();
    EndWait();
    if (!opened && !error.empty())
        ShowFailure(this, texts::image::kImageOpenFailed, error);
}

void CTembrisw32View::OnSaveImage() {
    if (IsOnline())
        return;
    QString path = ChooseImage(this, true);
    if (path.isEmpty())
        return;
    BeginWait();
    std::string error;
    bool saved = m_session->SaveImage(path.toStdString(), &error);
    EndWait();
    if (!saved)
        ShowFailure(this, texts::image::kImageSaveFailed, error);
}

void CTembrisw32View::AskAboutUnfinishedSessions() {
    if (IsOnline())
        return;
    std::vector<CTembrisSession::UnfinishedSession> sessions = m_session->UnfinishedSessions();
    if (sessions.empty())
        return;
    int files = 0;
    QStringList details;
    for (const CTembrisSession::UnfinishedSession& s : sessions) {
        files += s.files > 0 ? s.files : 0;
        details << WindowText(texts::image::kUnfinishedDetail)
                       .arg(QString::fromStdString(s.record.started))
                       .arg(s.files > 0 ? s.files : 0)
                       .arg(QString::fromStdString(s.record.directory));
    }
    QMessageBox box(m_frame);
    box.setObjectName(QStringLiteral("unfinishedSessions"));
    box.setWindowTitle(QString::fromUtf8(texts::kAppTitle));
    box.setIcon(QMessageBox::Question);
    box.setText(WindowText(texts::image::kUnfinishedQuestion).arg(sessions.size()).arg(files));
    box.setDetailedText(details.join(QLatin1Char('\n')));
    QPushButton* now = box.addButton(WindowText(texts::image::kButtonWriteBackNow), QMessageBox::AcceptRole);
    now->setObjectName(QStringLiteral("writeBack"));
    QPushButton* discard = box.addButton(WindowText(texts::image::kButtonDiscard), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discard"));
    QPushButton* later = box.addButton(WindowText(texts::image::kButtonLater), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("later"));
    // Nothing is lost by Enter or Esc: the sessions stay for later.
    box.setDefaultButton(later);
    box.setEscapeButton(later);
    box.exec();
    if (box.clickedButton() == now) {
        // The usual write-back: its log lines, and its questions before a file is replaced.
        BeginWait();
        m_session->RecoverSessions("", false);
        EndWait();
    } else if (box.clickedButton() == discard) {
        if (ConfirmDiscard(m_frame))
            m_session->DiscardUnfinishedSessions();
    }
    m_frame->UpdateCommandStates();
}

void CTembrisw32View::OnUnfinishedSessions() {
    if (IsOnline())
        return;
    CUnfinishedDlg dialog(m_frame);
    QObject::connect(&dialog, &CUnfinishedDlg::helpRequested, m_frame, &CMainFrame::OnHelp);
    // The list is read again after each write-back or discard: what is left, and what another
    // program took or left meanwhile.
    QList<CUnfinishedDlg::Session> rows;
    auto fill = [this, &dialog, &rows] {
        rows.clear();
        for (const CTembrisSession::UnfinishedSession& s : m_session->UnfinishedSessions(true, true)) {
            CUnfinishedDlg::Session row;
            row.state = QString::fromStdString(s.state);
            row.started = QString::fromStdString(s.record.started);
            row.directory = QString::fromStdString(s.record.directory);
            row.files = s.files;
            row.own = s.own;
            for (const CTembrisSession::UnfinishedFile& f : m_session->UnfinishedSessionFiles(s.state))
                row.fileList.append({QString::fromStdString(f.name), f.size, DriveTimeText(f.date, f.time)});
            rows.append(row);
        }
        dialog.SetSessions(rows);
        // Nothing left to do here once the last one is gone.
        if (rows.isEmpty() && dialog.isVisible())
            dialog.accept();
    };
    QObject::connect(&dialog, &CUnfinishedDlg::writeBackRequested, this, [this, &fill, &rows](const QString& state) {
        const bool own = std::any_of(rows.begin(), rows.end(),
                                     [&state](const CUnfinishedDlg::Session& row) { return row.state == state && row.own; });
        // The usual write-back: its log lines, and its questions before a file is replaced. The
        // window's own are the files its drive holds, written where the user says; another
        // session goes into its own directory (the user chooses one when it has none, or when
        // it is gone), from a drive of its own.
        BeginWait();
        if (own)
            m_session->WriteBackUnwrittenFiles();
        else
            m_session->RecoverSessions("", false, state.toStdString());
        EndWait();
        fill();
    });
    QObject::connect(&dialog, &CUnfinishedDlg::discardRequested, this, [this, &dialog, &fill](const QString& state) {
        if (!ConfirmDiscard(&dialog))
            return;
        m_session->DiscardUnfinishedSessions(state.toStdString());
        fill();
    });
    fill();
    if (dialog.SessionCount() > 0)
        dialog.exec();
    m_frame->UpdateCommandStates();
}
