/*
 * Shows the sessions whose write-back never finished as two lists and four buttons. SetSessions
 * copies the sessions and makes one row each in the upper list, keeping the session's index in the
 * row. SelectedState and ShowFiles use that index to get back to the session. Choosing a row fills
 * the lower list with that session's files. Write back and discard only emit the selected
 * session's state, and the caller's answer is to call SetSessions again.
 */
#include "UnfinishedDlg.h"

#include "WindowText.h"
#include "common/ImageTexts.h"
#include "common/Texts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A flat list whose columns fit their contents; each caller stretches one column, so the last
// column does not take all the spare width.
QTreeWidget* MakeList(QWidget* parent, const char* name, const QStringList& columns) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setHeaderLabels(columns);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return list;
}

}  // namespace

CUnfinishedDlg::CUnfinishedDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("unfinishedDlg"));
    setWindowTitle(tr("書き戻されていないセッション"));

    m_list = MakeList(this, "sessions", {tr("開始日時"), tr("書き戻し先"), tr("ファイル数")});
    // Only the destination column grows with the window, so the start time and the file count stay
    // fully visible.
    m_list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    auto* listLabel = new QLabel(tr("セッション(&S)："), this);
    listLabel->setBuddy(m_list);
    m_files = MakeList(this, "files", {tr("名前"), tr("サイズ"), tr("日時")});
    m_files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_filesLabel = new QLabel(tr("書き戻すファイル(&F)："), this);
    m_filesLabel->setBuddy(m_files);

    m_writeBack = new QPushButton(tr("書き戻す(&W)"), this);
    m_writeBack->setObjectName(QStringLiteral("writeBack"));
    // Enter writes the session back: nothing is replaced without the usual question.
    m_writeBack->setDefault(true);
    m_discard = new QPushButton(WindowText(texts::image::kButtonDiscard), this);
    m_discard->setObjectName(QStringLiteral("discard"));
    m_discard->setAutoDefault(false);
    auto* close = new QPushButton(tr("閉じる(&C)"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    auto* help = new QPushButton(WindowText(texts::kButtonHelp), this);
    help->setObjectName(QStringLiteral("help"));
    help->setAutoDefault(false);
    // SelectedState gives "" when no row is current or the stored index is outside m_sessions, and
    // then no request is sent.
    connect(m_writeBack, &QPushButton::clicked, this, [this] {
        if (!SelectedState().isEmpty())
            emit writeBackRequested(SelectedState());
    });
    connect(m_discard, &QPushButton::clicked, this, [this] {
        if (!SelectedState().isEmpty())
            emit discardRequested(SelectedState());
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &CUnfinishedDlg::helpRequested);
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            &CUnfinishedDlg::helpRequested);
    // Each change of the current row, including a null one while the list is cleared, rebuilds the
    // file list.
    connect(m_list, &QTreeWidget::currentItemChanged, this, &CUnfinishedDlg::ShowFiles);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_writeBack);
    buttons->addWidget(m_discard);
    buttons->addSpacing(12);
    buttons->addWidget(close);
    buttons->addWidget(help);
    buttons->addStretch();
    auto* lists = new QVBoxLayout;
    lists->addWidget(listLabel);
    lists->addWidget(m_list, 2);
    lists->addWidget(m_filesLabel);
    lists->addWidget(m_files, 3);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(buttons);
    resize(640, 400);
    setTabOrder(m_list, m_files);
    m_list->setFocus();
}

void CUnfinishedDlg::SetSessions(const QList<Session>& sessions) {
    // Read before m_sessions and the rows are replaced, because SelectedState finds the state
    // through the old rows and the old list.
    const QString selected = SelectedState();
    m_sessions = sessions;
    m_list->clear();
    QTreeWidgetItem* current = nullptr;
    for (int i = 0; i < m_sessions.size(); ++i) {
        const Session& s = m_sessions[i];
        auto* item = new QTreeWidgetItem(m_list);
        // The window's own session is told apart: its files are on the window's drive.
        item->setText(0, s.own ? tr("%1（このウィンドウ）").arg(s.started) : s.started);
        if (s.own)
            item->setToolTip(0, tr("このウィンドウの仮想ドライブにあるファイルです"));
        item->setText(1, s.directory.isEmpty() ? tr("（なし）") : s.directory);
        item->setText(2, s.files < 0 ? tr("読めません") : QString::number(s.files));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // The row's index into m_sessions, which SelectedState and ShowFiles read back.
        item->setData(0, Qt::UserRole, i);
        // The first row is taken, and any later row whose state matches the earlier selection
        // replaces it. For example, with A, B, C and B selected before, current is A and then B;
        // with no match it stays A.
        if (!current || s.state == selected)
            current = item;
    }
    // With an empty list current is null, so both action buttons are disabled and the file list
    // ends up empty.
    m_list->setCurrentItem(current);
    m_writeBack->setEnabled(current != nullptr);
    m_discard->setEnabled(current != nullptr);
    ShowFiles();
}

int CUnfinishedDlg::SessionCount() const { return static_cast<int>(m_sessions.size()); }

QString CUnfinishedDlg::SelectedState() const {
    QTreeWidgetItem* item = m_list->currentItem();
    if (!item)
        return {};
    int i = item->data(0, Qt::UserRole).toInt();
    return i >= 0 && i < m_sessions.size() ? m_sessions[i].state : QString();
}

void CUnfinishedDlg::ShowFiles() {
    m_files->clear();
    QTreeWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    // The index is the one SetSessions stored in this row.
    const Session& s = m_sessions[item->data(0, Qt::UserRole).toInt()];
    for (const File& f : s.fileList) {
        auto* row = new QTreeWidgetItem(m_files);
        row->setText(0, f.name);
        // Uses the default locale's digit grouping, for example 12345 becomes "12,345" under an
        // English locale.
        row->setText(1, QLocale().toString(f.size));
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(2, f.written);
    }
}
