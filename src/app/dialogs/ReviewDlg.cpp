/*
 * Shows a write-back plan as a list with one row per entry of m_plan.files, in the plan's order,
 * and opens a line-by-line view of a changed text file. DoModal fills the list through
 * UpdateData(false), widens the dialog to its columns and runs the loop; accept reads the checks
 * back by row into m_leftOut and m_bReplaceUnasked, so the rows must stay in step with the plan.
 * The changes view gets its lines from the caller's m_changes and passes its help requests on
 * through the review's own helpRequested signal.
 */
#include "ReviewDlg.h"

#include "ScreenFit.h"
#include "WindowText.h"
#include "common/Ids.h"
#include "common/Texts.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The list's columns in the order of the header labels; kColumns is their count, used to grey a
// whole row.
enum Column { kName, kState, kDriveFile, kHostFile, kReason, kColumns };

// Groups the digits as the default locale does, for example 12345 as "12,345" under English.
QString Size(uint64_t bytes) { return QLocale().toString(static_cast<qulonglong>(bytes)); }

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Refused and Broken files cannot be written, so their rows get no check box.
bool Checkable(const PlannedFile& file) {
    return file.state != PlanState::Refused && file.state != PlanState::Broken;
}

// The handheld's name, and the host's where the file has another one there.
QString NameShown(const PlannedFile& file) {
    // For "README.TXT" on the handheld and "readme.txt" on the host this gives "README.TXT →
    // readme.txt"; with no host name, or the same one, only the handheld's name shows.
    QString name = Text(file.driveName);
    if (!file.hostName.empty() && file.hostName != file.driveName)
        name += QStringLiteral(" \u2192 ") + Text(file.hostName);
    return name;
}

// Calls `help` on the dialog's F1 and on its help button.
QPushButton* AddHelp(QDialog* dialog, const std::function<void()>& help) {
    auto* button = new QPushButton(WindowText(texts::kButtonHelp), dialog);
    button->setObjectName(QStringLiteral("help"));
    // Not auto-default, so Enter still reaches the dialog's default button when Help has the
    // focus.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, dialog, help);
    QObject::connect(new QShortcut(QKeySequence::HelpContents, dialog), &QShortcut::activated, dialog, help);
    return button;
}

}  // namespace

CReviewDlg::CReviewDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("reviewDlg"));
    setWindowTitle(tr("書き戻しの確認"));

    // A long folder's path is shortened in its middle: the dialog stays within the screen.
    m_directory = new CElidedLabel(this);
    m_directory->setObjectName(QStringLiteral("directory"));
    m_directory->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_files = new QTreeWidget(this);
    m_files->setObjectName(QStringLiteral("files"));
    m_files->setRootIsDecorated(false);
    m_files->setUniformRowHeights(true);
    m_files->setAllColumnsShowFocus(true);
    m_files->setHeaderLabels({tr("名前"), tr("状態"), tr("ハンドヘルドのファイル"), tr("ホストのファイル"), tr("理由")});
    // Every column takes its contents' width and none stretches; FitColumns then widens the dialog
    // to the total instead of cutting the reasons short.
    m_files->header()->setStretchLastSection(false);
    m_files->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* filesLabel = new QLabel(tr("ファイル(&F)："), this);
    filesLabel->setBuddy(m_files);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));

    m_showChanges = new QPushButton(tr("変更を表示(&D)..."), this);
    m_showChanges->setObjectName(QStringLiteral("showChanges"));
    m_showChanges->setAutoDefault(false);
    m_replaceUnasked = new QCheckBox(tr("変更されたファイルを確認せずに置き換える(&R)"), this);
    m_replaceUnasked->setObjectName(QStringLiteral("replaceUnasked"));

    auto* ok = new QPushButton(WindowText(texts::kButtonOk), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(WindowText(texts::kButtonCancel), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    // Forwards to this dialog's signal, so whoever listens chooses the help topic.
    QPushButton* help = AddHelp(this, [this] { emit helpRequested(); });
    connect(ok, &QPushButton::clicked, this, &CReviewDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CReviewDlg::reject);
    connect(m_showChanges, &QPushButton::clicked, this, &CReviewDlg::OnShowChanges);
    connect(m_files, &QTreeWidget::currentItemChanged, this, &CReviewDlg::SelectionChanged);
    // A double-click runs the same slot; it does nothing unless the row is a changed text file.
    connect(m_files, &QTreeWidget::itemDoubleClicked, this, &CReviewDlg::OnShowChanges);

    auto* left = new QVBoxLayout;
    left->addWidget(m_directory);
    left->addWidget(filesLabel);
    left->addWidget(m_files, 1);
    left->addWidget(m_summary);
    auto* below = new QHBoxLayout;
    below->addWidget(m_showChanges);
    below->addWidget(m_replaceUnasked);
    below->addStretch();
    left->addLayout(below);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    // The list comes first in the tab order, ahead of the buttons below it and OK.
    setTabOrder(m_files, m_showChanges);
    setTabOrder(m_showChanges, m_replaceUnasked);
    setTabOrder(m_replaceUnasked, ok);
    resize(900, 380);
}

int CReviewDlg::DoModal() {
    UpdateData(false);
    // Runs after the rows are filled, because the column widths depend on their texts.
    FitColumns();
    // The keyboard starts in the list: the arrows move, Space checks, Enter is OK.
    m_files->setFocus();
    return exec() == QDialog::Accepted ? ids::kIdOk : ids::kIdCancel;
}

void CReviewDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Called after the base show, when the frame's size is known, so the title bar is counted too.
    KeepWithinScreen(this);
}

void CReviewDlg::FitColumns() {
    // As wide as every column needs, reasons included, as far as the screen allows.
    layout()->activate();
    m_files->header()->resizeSections(QHeaderView::ResizeToContents);
    // The header's length plus the dialog's margins around the list, the list's frame on both
    // sides and a vertical scroll bar; for example a header of 700 in a dialog of 900 around a
    // list of 760, with a frame of 1 and a bar of 16, wants 858, which is below 900, so nothing
    // changes.
    int wanted = m_files->header()->length() + width() - m_files->width() + 2 * m_files->frameWidth() +
                 m_files->verticalScrollBar()->sizeHint().width();
    if (const QScreen* shown = screen())
        wanted = std::min(wanted, shown->availableGeometry().width() * 9 / 10);
    // Only widens: a dialog already wide enough keeps its size.
    if (wanted > width())
        resize(wanted, height());
}

QString CReviewDlg::SizeAndDate(uint64_t size, const std::string& date) const {
    return tr("%1 バイト  %2").arg(Size(size), Text(date));
}

QString CReviewDlg::StateText(PlanState state) const {
    switch (state) {
    case PlanState::New: return tr("新規");
    case PlanState::Changed: return tr("変更あり");
    case PlanState::Same: return tr("同じ");
    case PlanState::Refused: return tr("書けません");
    case PlanState::Broken: return tr("読めません");
    }
    // Reached only for a value outside the listed states; the cell stays empty.
    return {};
}

QString CReviewDlg::ReasonText(const PlannedFile& file) const {
    switch (file.reason) {
    case PlanReason::None: return {};
    case PlanReason::NameLeadsOut: return tr("名前がディレクトリの外を指します");
    case PlanReason::NoDirectory: return tr("書き戻し先のディレクトリがありません");
    case PlanReason::NotAFile: return tr("同じ名前のディレクトリまたはリンクがあります");
    case PlanReason::CannotCheck: return tr("この名前では書き込めません");
    // The system's own words say why.
    case PlanReason::CannotWrite: return tr("書き込めません：%1").arg(QString::fromStdString(file.why));
    case PlanReason::BrokenChain: return tr("クラスタチェーンが壊れています");
    }
    // A reason outside the list leaves the cell empty.
    return {};
}

void CReviewDlg::UpdateData(bool save) {
    if (save) {
        m_leftOut.clear();
        // Row i is m_plan.files[i], because UpdateData(false) adds one row per entry in the same
        // order.
        for (int i = 0; i < m_files->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_files->topLevelItem(i);
            // Only rows with a check box count; unwritable files are never written, so they are
            // not listed as left out.
            if ((item->flags() & Qt::ItemIsUserCheckable) && item->checkState(kName) != Qt::Checked)
                m_leftOut.insert(m_plan.files[static_cast<size_t>(i)].offset);
        }
        m_bReplaceUnasked = m_replaceUnasked->isChecked();
        return;
    }
    m_directory->SetFullText(tr("書き戻し先：%1").arg(Text(m_plan.directory)));
    // Filling again replaces every row, so checks not yet read back are lost.
    m_files->clear();
    // Unwritable rows take the palette's disabled text color, so they look greyed out while still
    // being selectable.
    const QColor unavailable = palette().color(QPalette::Disabled, QPalette::Text);
    for (const PlannedFile& file : m_plan.files) {
        auto* item = new QTreeWidgetItem(m_files);
        item->setText(kName, NameShown(file));
        item->setText(kState, StateText(file.state));
        item->setText(kReason, ReasonText(file));
        // The reason is also the state's tooltip, for when the reason column is scrolled out of
        // sight.
        item->setToolTip(kState, item->text(kReason));
        item->setText(kDriveFile, SizeAndDate(file.size, session::DriveDateText(file.date, file.time)));
        // A file with no host copy leaves the host column empty.
        if (file.hostExists)
            item->setText(kHostFile, SizeAndDate(file.hostSize, session::HostTimeText(file.hostTime)));
        if (Checkable(file)) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // What would be written is checked; what the host holds already is not.
            item->setCheckState(kName, file.state == PlanState::Same ? Qt::Unchecked : Qt::Checked);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            for (int column = 0; column < kColumns; ++column)
                item->setForeground(column, unavailable);
        }
    }
    // Refused and Broken are added into the one "cannot be written back" count.
    m_summary->setText(tr("新規 %1、変更あり %2、同じ %3、書き戻せない %4")
                           .arg(m_plan.Count(PlanState::New))
                           .arg(m_plan.Count(PlanState::Changed))
                           .arg(m_plan.Count(PlanState::Same))
                           .arg(m_plan.Count(PlanState::Refused) + m_plan.Count(PlanState::Broken)));
    m_replaceUnasked->setChecked(m_bReplaceUnasked);
    // The first row is made current so the arrows start from the top.
    if (m_files->topLevelItemCount() > 0)
        m_files->setCurrentItem(m_files->topLevelItem(0));
    // Called directly because an empty list emits no currentItemChanged, and the button's state
    // must still be set.
    SelectionChanged();
}

void CReviewDlg::accept() {
    UpdateData(true);
    QDialog::accept();
}

const PlannedFile* CReviewDlg::SelectedFile() const {
    // No current item gives -1, which the range test turns into null.
    const int row = m_files->indexOfTopLevelItem(m_files->currentItem());
    return row >= 0 && row < static_cast<int>(m_plan.files.size()) ? &m_plan.files[static_cast<size_t>(row)]
                                                                    : nullptr;
}

void CReviewDlg::SelectionChanged() {
    const PlannedFile* file = SelectedFile();
    // Enabled only for a changed text file, and only when the caller has set m_changes to read its
    // lines.
    m_showChanges->setEnabled(file && file->state == PlanState::Changed && file->text && m_changes);
}

void CReviewDlg::OnShowChanges() {
    // The button's state stands for the test in SelectionChanged, so past this point a file is
    // selected and m_changes is set.
    if (!m_showChanges->isEnabled())
        return;
    const PlannedFile& file = *SelectedFile();
    // m_changes reads both sides now, each time the view opens, not when the list is filled.
    CChangesDlg view(file, m_changes(file), this);
    // Help asked for in the view reaches the same listeners as the review's own.
    connect(&view, &CChangesDlg::helpRequested, this, &CReviewDlg::helpRequested);
    view.exec();
}

CChangesDlg::CChangesDlg(const PlannedFile& file, const session::TextChanges& changes, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("changesDlg"));
    setWindowTitle(tr("変更の表示 - %1").arg(NameShown(file)));
    auto* legend = new QLabel(tr("- ホストのファイル（%1 バイト、%2）\n+ ハンドヘルドのファイル（%3 バイト、%4）")
                                  .arg(Size(file.hostSize), Text(session::HostTimeText(file.hostTime)),
                                       Size(file.size), Text(session::DriveDateText(file.date, file.time))),
                              this);
    legend->setObjectName(QStringLiteral("legend"));

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("changes"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Removed lines on red, added ones on green, the place of each hunk on gray.
    QTextCursor cursor(m_text->document());
    // The document starts with one empty block; the first line goes into it and each later line
    // opens a new one, so no blank line is left at the top or bottom.
    bool first = true;
    for (const session::TextChanges::Line& line : changes.lines) {
        QTextBlockFormat format;
        QString mark;
        switch (line.kind) {
        // A hunk's line gets no mark, only the gray background, which sets it apart from the
        // content.
        case session::TextChanges::Kind::Hunk: format.setBackground(QColor(0xE8, 0xE8, 0xF0)); break;
        case session::TextChanges::Kind::Same: mark = QStringLiteral(" "); break;
        case session::TextChanges::Kind::Removed:
            mark = QStringLiteral("-");
            format.setBackground(QColor(0xFF, 0xE0, 0xE0));
            break;
        case session::TextChanges::Kind::Added:
            mark = QStringLiteral("+");
            format.setBackground(QColor(0xE0, 0xFF, 0xE0));
            break;
        }
        if (!first)
            cursor.insertBlock();
        first = false;
        cursor.setBlockFormat(format);
        cursor.insertText(mark + Text(line.text));
    }
    // The bytes differ beyond the lines: a closing Ctrl+Z, say.
    if (changes.lines.empty())
        m_text->setPlainText(tr("行の違いはありません。"));
    // Opens at the first line rather than where the inserts left the cursor.
    m_text->moveCursor(QTextCursor::Start);

    auto* close = new QPushButton(tr("閉じる(&C)"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    // Close rejects: the view has no result to give back.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    QPushButton* help = AddHelp(this, [this] { emit helpRequested(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(legend);
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);
    resize(640, 420);
    m_text->setFocus();
}
