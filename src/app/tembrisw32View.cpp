#include "app/tembrisw32View.h"

#include "app/Commands.h"
#include "app/MainFrm.h"
#include "app/SystemLook.h"
#include "app/dialogs/ComSetupDlg.h"
#include "app/dialogs/DirSelDlg.h"
#include "app/dialogs/FileChkDlg.h"
#include "app/dialogs/GeneralSetupDlg.h"
#include "app/dialogs/InputBox.h"
#include "app/dialogs/ReviewDlg.h"
#include "app/dialogs/SettingsSheet.h"
#include "app/dialogs/StartDirectory.h"
#include "app/dialogs/WindowText.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32Doc.h"
#include "common/Ids.h"
#include "common/ImageTexts.h"
#include "common/Texts.h"
#include "image/ImageIo.h"
#include "platform/LineLink.h"
#include "session/SessionFormat.h"
#include "session/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>

namespace {

// The largest log font a screen could show, in pixels.
constexpr int kLargestFontPixels = 500;

// The log's line break: the session's texts carry "\r\n" as the log has always had it.
QString LogText(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// A message box sizes itself to its text, which can leave a short text's box too narrow for its
// caption beside the title bar's icon and buttons: the box is made wide enough for both.
void WidenForCaption(QMessageBox* box) {
    QFont title = box->font();
    title.setBold(true);
    // The icon and three buttons of a title bar, each about as wide as it is high, and a margin.
    int furniture = 5 * box->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    int needed = QFontMetrics(title).horizontalAdvance(box->windowTitle()) + furniture;
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
}

// A choice to make, as a message box's button: its text and name, and its role in the box.
struct Choice {
    const char* text;
    const char* name;
    QMessageBox::ButtonRole role;
};

// A question with choices of its own and ｷｬﾝｾﾙ, which Enter and Esc answer: nothing changes
// unless the user says so. Returns the name of the choice made, "cancel" for none.
QString AskChoice(QWidget* parent, const char* name, QMessageBox::Icon icon, const QString& text,
                  std::initializer_list<Choice> choices, const QString& detail = {}) {
    QMessageBox box(parent);
    box.setObjectName(QString::fromLatin1(name));
    box.setWindowTitle(QString::fromUtf8(texts::kAppTitle));
    box.setIcon(icon);
    box.setText(text);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    for (const Choice& choice : choices)
        box.addButton(WindowText(choice.text), choice.role)->setObjectName(QString::fromLatin1(choice.name));
    QPushButton* cancel = box.addButton(WindowText(texts::kButtonCancel), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() ? box.clickedButton()->objectName() : QStringLiteral("cancel");
}

}  // namespace

// While a question waits for the user nothing runs: the wait cursor that the work around it
// shows steps aside until the question is answered.
class CTembrisw32View::QuestionCursor {
public:
    explicit QuestionCursor(int waitDepth) : m_depth(waitDepth) {
        for (int i = 0; i < m_depth; ++i)
            QApplication::restoreOverrideCursor();
    }
    ~QuestionCursor() {
        for (int i = 0; i < m_depth; ++i)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    QuestionCursor(const QuestionCursor&) = delete;
    QuestionCursor& operator=(const QuestionCursor&) = delete;

private:
    int m_depth;
};

CTembrisw32View::CTembrisw32View(CMainFrame* frame, IProfile* profile)
    : QPlainTextEdit(frame), m_frame(frame), m_profile(profile),
      m_session(std::make_unique<CTembrisSession>(this, profile)) {
    setObjectName(QStringLiteral("log"));
    // Long lines wrap at the window's width: no horizontal scrolling.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    MakeReadOnly();
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 8);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    m_letterTimer = new QTimer(this);
    m_letterTimer->setInterval(50);
    connect(m_letterTimer, &QTimer::timeout, this, &CTembrisw32View::ProcessServerRequests);
}

CTembrisw32View::~CTembrisw32View() {
    // The session closes its port first if it is still open, then waits for the server.
    m_session.reset();
}

void CTembrisw32View::MakeReadOnly() {
    setReadOnly(true);
    // Read-only, but read with the keyboard as well: Ctrl+Home/End, Shift with the arrows to
    // select, Ctrl+C to copy.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void CTembrisw32View::OnCreate() {
    m_session->OnCreate();
    // Every session is journaled in the user's state directory.
    m_session->EnableJournal(image::io::DefaultStateRoot(), texts::kAppTitle);
    m_session->RemoveStaleLineLink();
    LoadLogFont();
}

// ---------------------------------------------------------------------------------------------
// The log

void CTembrisw32View::AppendLog(const std::string& text, int lineBreak) {
    // Always at the end, whatever the user has selected; the selection is lost.
    QString s = LogText(text);
    if (lineBreak == 1)
        s += QLatin1Char('\n');
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(s);
    TrimLog();
    setTextCursor(cursor);
    ensureCursorVisible();
    document()->setModified(false);
}

void CTembrisw32View::TrimLog() {
    QTextDocument* doc = document();
    int excess = doc->characterCount() - 1 - kLogLimit;
    if (excess <= 0)
        return;
    // The oldest whole lines make room, so the newest line is always shown.
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::Start);
    QTextBlock block = doc->begin();
    int remove = 0;
    while (block.isValid() && remove < excess) {
        remove += block.length();
        block = block.next();
    }
    cursor.setPosition(std::min(remove, doc->characterCount() - 1), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void CTembrisw32View::OnClearLog() {
    BeginWait();
    // Not undoable, and the modified flags are left alone.
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    EndWait();
}

// ---------------------------------------------------------------------------------------------
// The log font, kept as the description fields of the settings section "Settings\Font"

void CTembrisw32View::SaveFont(IProfile* profile, const QFont& font) {
    const char* section = profile::kFont;
    // The height is a character height in pixels at 96 dots per inch, negative as such heights
    // are stored.
    int height = font.pixelSize() > 0 ? -font.pixelSize()
                                       : -static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
    profile->WriteProfileInt(section, "Height", height);
    profile->WriteProfileInt(section, "Width", 0);
    profile->WriteProfileInt(section, "Escapement", 0);
    profile->WriteProfileInt(section, "Orientation", 0);
    profile->WriteProfileInt(section, "Weight", font.weight());
    profile->WriteProfileInt(section, "Italic", font.italic() ? 1 : 0);
    profile->WriteProfileInt(section, "CharSet", 128);
    profile->WriteProfileInt(section, "OutPrecision", 1);
    profile->WriteProfileInt(section, "ClipPrecision", 0);
    profile->WriteProfileInt(section, "Quality", 0);
    profile->WriteProfileInt(section, "PitchAndFamily", font.fixedPitch() ? 1 : 0);
    // The face field holds at most 31 characters.
    profile->WriteProfileString(section, "FaceName", font.family().left(31).toStdString());
}

bool CTembrisw32View::LoadFont(IProfile* profile, QFont* font, std::string* problem) {
    const char* section = profile::kFont;
    QString face = QString::fromStdString(profile->GetProfileString(section, "FaceName", "")).left(31);
    // Without a face name no log font is stored: the log keeps the default font.
    if (face.isEmpty())
        return false;
    QFont f(face);
    int height = profile->GetProfileInt(section, "Height", 0);
    // A size beyond any screen's (or one that has no opposite number) would make the log
    // unreadable and slow: the face's own size stands in for it.
    if (height < -kLargestFontPixels || height > kLargestFontPixels) {
        if (problem)
            *problem = session::FormatN(texts::kFontHeightUnusable, height, kLargestFontPixels, kLargestFontPixels);
        height = 0;
    }
    if (height != 0)
        f.setPixelSize(height < 0 ? -height : height);
    int weight = profile->GetProfileInt(section, "Weight", 0);
    if (weight >= 1 && weight <= 1000)
        f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic((profile->GetProfileInt(section, "Italic", 0) & 0xFF) != 0);
    // Underline and strike-out are never part of the log font.
    f.setUnderline(false);
    f.setStrikeOut(false);
    *font = f;
    return true;
}

void CTembrisw32View::ReportStartProblems(const std::vector<std::string>& more) {
    std::vector<std::string> problems = more;
    const std::vector<std::string>& session = m_session->StartProblems();
    problems.insert(problems.end(), session.begin(), session.end());
    if (!m_fontProblem.empty())
        problems.push_back(m_fontProblem);
    for (const std::string& problem : problems)
        AppendLog(problem, 1);
}

QFont CTembrisw32View::DefaultLogFont() {
    // A fixed-width font whose kanji are two letters wide, so that the drive listing's columns
    // line up with Japanese names in them.
    return ChooseLogFont();
}

void CTembrisw32View::LoadLogFont() {
    QFont font = DefaultLogFont();
    m_fontProblem.clear();
    LoadFont(m_profile, &font, &m_fontProblem);
    setFont(font);
}

void CTembrisw32View::OnChooseFont() {
    PrepareFontChooser();
    QFontDialog dialog(font(), this);
    GuardFontChooser(&dialog);
    dialog.setObjectName(QStringLiteral("fontDialog"));
    dialog.setWindowTitle(PromptText(menutext::kFontDialogTitle));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    // The log takes no effects: underline and strike-out are not offered. Their group keeps its
    // room, which the sample beside it shares: without it the sample collapses to nothing.
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        box->hide();
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
        if (group->findChildren<QCheckBox*>().isEmpty())
            continue;
        QSizePolicy policy = group->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        group->setSizePolicy(policy);
        group->hide();
    }
    // Cancel is worded as in the program's own dialogs.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
        if (QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel))
            cancel->setText(WindowText(texts::kButtonCancel));
    if (dialog.exec() != QDialog::Accepted)
        return;
    QFont chosen = dialog.selectedFont();
    chosen.setUnderline(false);
    chosen.setStrikeOut(false);
    setFont(chosen);
    BeginWait();
    SaveFont(m_profile, chosen);
    EndWait();
}

// ---------------------------------------------------------------------------------------------
// Settings

void CTembrisw32View::OnSettings() {
    SettingsSheetValues values = m_session->SheetValues();
    CSettingsSheet sheet(this);
    QObject::connect(&sheet, &CSettingsSheet::helpRequested, m_frame, &CMainFrame::OnHelp);
    CComSetupDlg* port = sheet.ComPage();
    CGeneralSetupDlg* general = sheet.GeneralPage();
    port->m_nBaudIndex = values.baudIndex;
    port->m_nPortIndex = values.portIndex;
    port->m_strDevice = QString::fromStdString(values.device);
    port->m_strPtyLink = QString::fromStdString(values.ptyLink);
    port->m_strTraceFile = QString::fromStdString(values.traceFile);
    port->m_nTraceLimit = values.traceLimit;
    port->m_bTcpAnyUser = values.tcpAnyUser;
    port->m_strDefaultPtyLink = QString::fromStdString(DefaultPtyLinkPath());
    port->m_strLineNow = QString::fromStdString(m_session->LineNow());
    port->m_bOnline = IsOnline() ? 1 : 0;
    int oldBaudIndex = values.baudIndex;
    general->m_strDefaultDir = QString::fromStdString(values.defaultDir);
    general->m_bAutoExit = values.autoExit;
    general->m_bAutoConnect = values.autoConnect;
    general->m_nDriveMode = values.driveMode;
    general->m_bForceDirectory = values.forceDirectory;
    general->m_bOverwriteConfirm = values.overwriteConfirm;
    general->m_bUpperCase = values.upperCase;
    general->m_bReviewWriteBack = values.reviewWriteBack;
    general->m_bOnline = IsOnline() ? 1 : 0;
    general->m_strLanguage = QString::fromStdString(
        m_profile->GetProfileString(profile::kSettings, profile::kLanguage, CGeneralSetupDlg::kJapanese));
    if (sheet.DoModal() != ids::kIdOk)
        return;
    values.baudIndex = port->m_nBaudIndex;
    values.portIndex = port->m_nPortIndex;
    values.device = port->m_strDevice.toStdString();
    values.ptyLink = port->m_strPtyLink.toStdString();
    values.traceFile = port->m_strTraceFile.toStdString();
    values.traceLimit = port->m_nTraceLimit;
    values.tcpAnyUser = port->m_bTcpAnyUser;
    values.defaultDir = general->m_strDefaultDir.toStdString();
    values.autoExit = general->m_bAutoExit;
    values.autoConnect = general->m_bAutoConnect;
    values.driveMode = general->m_nDriveMode;
    values.forceDirectory = general->m_bForceDirectory;
    values.overwriteConfirm = general->m_bOverwriteConfirm;
    values.upperCase = general->m_bUpperCase;
    values.reviewWriteBack = general->m_bReviewWriteBack;
    int clusters = m_session->Drive().ClusterCount();
    if (!m_session->ApplySettings(values, oldBaudIndex))
        return;
    // The window's own setting; it takes effect at the next start.
    m_profile->WriteProfileString(profile::kSettings, profile::kLanguage, general->m_strLanguage.toStdString());
    if (m_session->Drive().ClusterCount() != clusters)
        ReportCapacityChange();
}

void CTembrisw32View::ReportCapacityChange() {
    // The other capacity empties the drive: the free space shown and the log say so.
    CVirtualDrive& drive = m_session->Drive();
    std::string free;
    CTembrisSession::FormatThousands(drive.FreeClusters() * dorix::kSectorSize, free);
    SetStatusPane(free + texts::kBytesFree, ids::kPaneDirectory);
    const char* size = m_session->DriveMode() == dorix::kLargeMode ? texts::kLargeDrive : texts::kSmallDrive;
    AppendLog(QString::asprintf(texts::kCapacityChanged, size).toStdString(), 1);
}

// ---------------------------------------------------------------------------------------------
// ISessionUi

void CTembrisw32View::SetStatusPane(const std::string& text, int indicatorId) {
    m_frame->SetPaneText(indicatorId, QString::fromStdString(text));
}

int CTembrisw32View::ShowMessage(int messageId) {
    if (m_noQuestions)
        return messageId == ids::kMsgConfirmDisconnect ? ids::kIdOk : ids::kIdCancel;
    QMessageBox box(m_frame);
    box.setObjectName(QStringLiteral("msg%1").arg(messageId));
    box.setWindowTitle(QString::fromUtf8(texts::kAppTitle));
    box.setText(WindowText(texts::MessageText(messageId)));
    bool question = messageId == ids::kMsgConfirmDisconnect || messageId == ids::kMsgConfirmFormat;
    QPushButton* ok = box.addButton(WindowText(texts::kButtonOk), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    QPushButton* cancel = nullptr;
    if (question) {
        cancel = box.addButton(WindowText(texts::kButtonCancel), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancel"));
        // Cancel is the default: Enter at once does not disconnect or format.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.setIcon(QMessageBox::Question);
    } else {
        box.setDefaultButton(ok);
        box.setEscapeButton(ok);
        switch (messageId) {
        case ids::kMsgPortOpenFailed: box.setIcon(QMessageBox::Critical); break;
        case ids::kMsgFormatted: box.setIcon(QMessageBox::Information); break;
        default: box.setIcon(QMessageBox::Warning); break;
        }
    }
    // Why the line did not open shows at once: a port that another window or program holds
    // is named with it.
    if (messageId == ids::kMsgPortOpenFailed)
        box.setInformativeText(QString::fromStdString(m_session->Port().OpenError()));
    WidenForCaption(&box);
    QuestionCursor cursor(m_waitDepth);
    box.exec();
    return box.clickedButton() == ok ? ids::kIdOk : ids::kIdCancel;
}

bool CTembrisw32View::AskOverwrite(const std::string& fileInfo, int* action) {
    if (m_noQuestions)
        return false;
    CFileChkDlg dialog(this);
    QObject::connect(&dialog, &CFileChkDlg::helpRequested, m_frame, &CMainFrame::OnHelp);
    dialog.m_strFileInfo = QString::fromStdString(fileInfo);
    dialog.m_nAction = *action;
    QuestionCursor cursor(m_waitDepth);
    if (dialog.DoModal() != ids::kIdOk)
        return false;
    *action = dialog.m_nAction;
    return true;
}

bool CTembrisw32View::AskName(const NameQuestion& question, std::string* name) {
    if (m_noQuestions)
        return false;
    CInputBox box(this);
    // The session asks in the window's source language; the window shows it in its own. A
    // name that was not taken is asked for again, with the reason above the prompt.
    box.m_strPrompt = WindowText(question.prompt.c_str());
    if (!question.problem.empty())
        box.m_strPrompt = WindowText(question.problem.c_str()) + QLatin1Char('\n') + box.m_strPrompt;
    box.m_strText = QString::fromStdString(*name);
    // The box says which file it renames: the host's file that stays.
    if (!question.existing.empty())
        box.m_strCaption = tr("%1 の名前を変更").arg(QString::fromStdString(question.existing));
    QuestionCursor cursor(m_waitDepth);
    if (box.DoModal() != ids::kIdOk)
        return false;
    *name = box.m_strText.toStdString();
    return true;
}

bool CTembrisw32View::ReviewWriteBack(const WriteBackPlan& plan, WriteBackChoice* choice) {
    if (m_noQuestions)
        return false;
    CReviewDlg dialog(this);
    QObject::connect(&dialog, &CReviewDlg::helpRequested, m_frame, &CMainFrame::OnHelp);
    dialog.m_plan = plan;
    dialog.m_changes = [this, &plan](const PlannedFile& file) { return m_session->ChangesOf(plan, file); };
    QuestionCursor cursor(m_waitDepth);
    if (dialog.DoModal() != ids::kIdOk)
        return false;
    choice->reviewed = true;
    choice->leftOut = dialog.m_leftOut;
    choice->replaceUnasked = dialog.m_bReplaceUnasked;
    return true;
}

void CTembrisw32View::SetTitle(const std::string& title) {
    // The document holds the title; the frame's caption follows it.
    if (CTembrisw32Doc* doc = m_frame->App()->Document())
        doc->SetTitle(QString::fromStdString(title));
    else
        m_frame->SetDocumentTitle(QString::fromStdString(title));
}

void CTembrisw32View::SetAcceptDrops(bool accept) { m_acceptDrops = accept; }

int CTembrisw32View::TextColumns(const std::string& text) const {
    // As many blanks as the text is wide in the log's font: the listing's columns line up
    // whatever width the font gives a kanji or a Greek letter.
    QFontMetricsF metrics(font());
    return qRound(metrics.horizontalAdvance(QString::fromStdString(text)) / metrics.horizontalAdvance(QLatin1Char(' ')));
}

void CTembrisw32View::RequestClose() {
    // Posted: the close runs once the Disconnect that asked for it has finished.
    QTimer::singleShot(0, m_frame, [frame = m_frame] { frame->close(); });
}

void CTembrisw32View::WakeForServer() {
    // Called from the server thread; the bridge calls it once until the requests are drained,
    // so the event queue never grows with the server's pace.
    QMetaObject::invokeMethod(this, "ProcessServerRequests", Qt::QueuedConnection);
}

void CTembrisw32View::ProcessServerRequests() { m_session->ProcessServerRequests(); }

bool CTembrisw32View::ChooseDirectory(std::string* directory) {
    if (m_noQuestions)
        return false;
    CDirSelDlg chooser(this);
    chooser.SetStartDirectory(QString::fromStdString(*directory));
    QuestionCursor cursor(m_waitDepth);
    if (chooser.DoModal() != ids::kIdOk)
        return false;
    *directory = chooser.GetPathName().toStdString();
    return true;
}

std::string CTembrisw32View::FallbackDirectory() {
    // Never the working directory, which a shortcut may have made the program's own folder.
    return QDir::toNativeSeparators(startdir::Default()).toStdString();
}

std::string CTembrisw32View::RecoverCommand() const {
    // The window's own menu item, as its menu shows it, without the mnemonics.
    auto plain = [](QString text) {
        text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
        text.remove(QLatin1Char('&'));
        return text;
    };
    QString item = plain(MenuText(menutext::kFile)) + QStringLiteral(" → ");
    if (QAction* unfinished = m_frame->Action(ids::kUnfinishedSessions))
        item += plain(unfinished->text());
    return item.toStdString();
}

UnwrittenChoice CTembrisw32View::AskAboutUnwritten(const UnwrittenFiles& files) {
    if (m_noQuestions)
        return UnwrittenChoice::Cancel;
    QStringList names;
    for (const std::string& name : files.names)
        names << QString::fromStdString(name);
    const QString directory =
        files.directory.empty() ? tr("（なし）") : QString::fromStdString(files.directory);
    QuestionCursor cursor(m_waitDepth);
    const QString answer = AskChoice(m_frame, "unwrittenFiles", QMessageBox::Question,
                                     WindowText(texts::image::kUnwrittenQuestion).arg(names.size()).arg(directory),
                                     {{texts::image::kButtonWriteBackNow, "writeBack", QMessageBox::AcceptRole},
                                      {texts::image::kButtonLater, "keep", QMessageBox::DestructiveRole}},
                                     names.join(QLatin1Char('\n')));
    if (answer == QLatin1String("writeBack"))
        return UnwrittenChoice::WriteBack;
    if (answer == QLatin1String("keep"))
        return UnwrittenChoice::Keep;
    return UnwrittenChoice::Cancel;
}

void CTembrisw32View::AddToRecentList(const std::string& directory) {
    startdir::Remember(QString::fromStdString(directory));
    m_frame->AddToRecentList(directory);
}

void CTembrisw32View::CommandStateChanged() {
    if (IsOnline())
        m_letterTimer->start();
    else
        m_letterTimer->stop();
    m_frame->UpdateCommandStates();
}

void CTembrisw32View::BeginWait() {
    ++m_waitDepth;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CTembrisw32View::EndWait() {
    if (m_waitDepth == 0)
        return;
    --m_waitDepth;
    QApplication::restoreOverrideCursor();
}

FormatImageChoice CTembrisw32View::AskFormatImage(const std::string& imagePath) {
    if (m_noQuestions)
        return FormatImageChoice::Cancel;
    // As with message 107, Enter at once changes nothing.
    QuestionCursor cursor(m_waitDepth);
    const QString answer =
        AskChoice(m_frame, "formatImage", QMessageBox::Warning,
                  WindowText(texts::image::kFormatImageQuestion).arg(QString::fromStdString(imagePath)),
                  {{texts::image::kButtonEmptyImage, "emptyImage", QMessageBox::DestructiveRole},
                   {texts::image::kButtonPutImageAway, "putAway", QMessageBox::AcceptRole}});
    if (answer == QLatin1String("emptyImage"))
        return FormatImageChoice::EmptyImage;
    if (answer == QLatin1String("putAway"))
        return FormatImageChoice::PutAway;
    return FormatImageChoice::Cancel;
}

// ---------------------------------------------------------------------------------------------
// Files and directories dropped from a file manager: only while offline

void CTembrisw32View::dragEnterEvent(QDragEnterEvent* event) {
    if (m_acceptDrops && !IsOnline() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CTembrisw32View::dragMoveEvent(QDragMoveEvent* event) {
    if (m_acceptDrops && !IsOnline() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CTembrisw32View::dropEvent(QDropEvent* event) {
    if (!m_acceptDrops || IsOnline() || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    OpenPaths(paths);
}

void CTembrisw32View::OpenPaths(const QStringList& paths) {
    if (!m_acceptDrops || IsOnline() || paths.isEmpty())
        return;
    // In the system's own form (C:\dir on Windows), as the session shows and joins them.
    std::vector<std::string> native;
    for (const QString& path : paths)
        native.push_back(QDir::toNativeSeparators(path).toStdString());
    // A dropped directory, or the folder of a dropped file, is the last one used.
    const QFileInfo first(paths.first());
    startdir::Remember(first.isDir() ? first.absoluteFilePath() : first.absolutePath());
    m_session->OnDropFiles(native);
}
