/*
 * Shows the drive's files and free space above a splitter and the drive map, the pointed cell's
 * words and a legend below, and polls a session::CDriveWatch on a timer. Refresh asks the watch
 * what changed: the table is refilled only when the files changed, while the map and the transfer
 * are updated on any change. ShowTransfer makes the row of the file being read or written bold and
 * drives the status bar's progress bar, when one was given. Table rows follow the order of the
 * view's files, so the file index from the map selects its row directly.
 */
#include "app/DrivePanel.h"

#include "app/DriveMap.h"
#include "session/TembrisSession.h"
#include "session/WriteBackPlan.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr double kBytesPerKb = 1024.0;

// 1536 bytes give "1.5"; one decimal, rounded.
QString Kb(uint32_t bytes) { return QString::number(bytes / kBytesPerKb, 'f', 1); }

QString Grouped(uint32_t value) {
    std::string text;
    CTembrisSession::FormatThousands(static_cast<int>(value), text);
    return QString::fromStdString(text);
}

// The listing's letters of the attribute byte: P (read-only), I, D, O, each '_' when clear.
QString AttributeLetters(uint8_t attribute) { return QString::fromStdString(session::AttributeLetters(attribute)); }

// A swatch of the map's colours, for its legend.
QString Swatch(const QColor& color, const QString& text) {
    // A coloured glyph and its label; nowrap keeps the two on one line, and the label is escaped
    // so a & or < in it shows as written.
    return QStringLiteral("<span style=\"white-space:nowrap\"><span style=\"color:%1\">&#9632;</span>&nbsp;%2</span>")
        .arg(color.name(), text.toHtmlEscaped());
}

}  // namespace

CDrivePanel::CDrivePanel(CTembrisSession& session, QWidget* parent)
    : QWidget(parent), m_session(session), m_watch(session) {
    setObjectName(QStringLiteral("drivePanel"));
    m_free = new QLabel(this);
    m_free->setObjectName(QStringLiteral("freeSpace"));

    auto* filesLabel = new QLabel(tr("ファイル(&I)："), this);
    // Six columns, one per enum value before kColumns, matching the six header labels.
    m_files = new QTableWidget(0, kColumns, this);
    m_files->setObjectName(QStringLiteral("driveFiles"));
    m_files->setAccessibleName(tr("ドライブのファイル"));
    m_files->setHorizontalHeaderLabels(
        {tr("名前"), tr("状態"), tr("ホストのファイル"), tr("サイズ"), tr("日付"), tr("属性")});
    m_files->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_files->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_files->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the table for the next control rather than moving between cells.
    m_files->setTabKeyNavigation(false);
    m_files->verticalHeader()->hide();
    m_files->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_files->horizontalHeader()->setStretchLastSection(true);
    // The label's & key moves focus to the table; the map's label does the same for the map.
    filesLabel->setBuddy(m_files);

    auto* mapLabel = new QLabel(tr("ドライブの地図(&M)："), this);
    m_map = new CDriveMap(this);
    mapLabel->setBuddy(m_map);
    m_pointed = new QLabel(this);
    m_pointed->setObjectName(QStringLiteral("mapCell"));
    auto* legend = new QLabel(this);
    legend->setObjectName(QStringLiteral("mapLegend"));
    legend->setWordWrap(true);
    // Free and lit are drawn a shade darker here than in the map.
    legend->setText(QStringList{Swatch(CDriveMap::FreeColor().darker(115), tr("空き")),
                                Swatch(CDriveMap::FatColor(), tr("FAT")),
                                Swatch(CDriveMap::DirectoryColor(), tr("ディレクトリ")),
                                Swatch(CDriveMap::NewDataColor(), tr("新しいデータ")),
                                Swatch(CDriveMap::LitColor().darker(110), tr("読み書き中"))}
                        .join(QStringLiteral("&nbsp;&nbsp; ")));

    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(m_free);
    topLayout->addWidget(filesLabel);
    topLayout->addWidget(m_files);
    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(mapLabel);
    // The stretch of 1 gives the map the room the layout has to spare.
    bottomLayout->addWidget(m_map, 1);
    bottomLayout->addWidget(m_pointed);
    bottomLayout->addWidget(legend);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(bottom);
    split->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(split);

    // The map's words for a cell go straight to the label, with no work in the panel.
    connect(m_map, &CDriveMap::cellPointed, m_pointed, &QLabel::setText);
    connect(m_map, &CDriveMap::fileChosen, this, &CDrivePanel::ChooseFile);
    m_timer = new QTimer(this);
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &CDrivePanel::Refresh);
    // Polling starts with the panel, every kIntervalMs (250 ms).
    m_timer->start();
}

void CDrivePanel::SetProgressBar(QProgressBar* bar) {
    // The bar must not be null; it stays hidden until ShowTransfer finds a transfer.
    m_progress = bar;
    m_progress->setObjectName(QStringLiteral("transferProgress"));
    m_progress->setAccessibleName(tr("転送中のファイル"));
    m_progress->setTextVisible(true);
    m_progress->hide();
}

void CDrivePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A panel shown again catches up at once instead of at the next tick.
    Refresh();
}

void CDrivePanel::Refresh() {
    // Hidden and offline there is nothing to show anywhere; the next look catches up.
    if (!isVisible() && !m_session.IsOnline() && !(m_progress && m_progress->isVisible()))
        return;
    // A set of bits: kFilesChanged refills the table, and any bit at all updates the map and the
    // transfer.
    const int changed = m_watch.Update();
    if (changed & session::CDriveWatch::kFilesChanged)
        FillFiles();
    if (changed != session::CDriveWatch::kNothing) {
        m_map->SetView(m_watch.View());
        ShowTransfer();
    }
}

QString CDrivePanel::StateText(session::FileState state) {
    switch (state) {
    case session::FileState::Imported: return tr("読み込み済み");
    case session::FileState::New: return tr("新規");
    case session::FileState::Changed: return tr("変更あり");
    case session::FileState::Same: return tr("同じ");
    case session::FileState::Deleted: return tr("削除済み");
    }
    // Reached only for a value outside the enum's five.
    return {};
}

QString CDrivePanel::TransferText(const session::Transfer& t) {
    using session::Area;
    if (t.commands == 0)
        return {};
    // A file's or new data's transfer counts only while it is current; its own direction then
    // decides the verb.
    const bool data = (t.dataArea == Area::File || t.dataArea == Area::NewData) && t.dataIsCurrent;
    const QString verb = (data ? t.dataWrite : t.write) ? tr("書き込み") : tr("読み出し");
    if (!data) {
        switch (t.area) {
        case Area::Fat: return tr("%1 FAT").arg(verb);
        case Area::Directory: return tr("%1 ディレクトリ").arg(verb);
        case Area::Free: return tr("%1 空き領域").arg(verb);
        case Area::Lost: return tr("%1 どのファイルにも属さないクラスタ").arg(verb);
        case Area::Outside: return tr("%1 ドライブの外").arg(verb);
        default: return tr("%1 新しいデータ  %2 KB").arg(verb, Kb(t.done));
        }
    }
    QString text = t.dataArea == Area::File
                       ? tr("%1 %2  %3/%4 KB").arg(verb, QString::fromStdString(t.name), Kb(t.done), Kb(t.size))
                       : tr("%1 新しいデータ  %2 KB").arg(verb, Kb(t.done));
    // The rate and the time left are appended only when known: a rate above 0, and a time left of
    // 0 or more while done is below size. 10240 of 20480 bytes reads "10.0/20.0 KB".
    if (t.rate > 0)
        text += tr("  %1 B/s").arg(QString::number(t.rate, 'f', 0));
    if (t.secondsLeft >= 0 && t.done < t.size)
        text += tr("  残り %1").arg(QString::fromStdString(session::DurationText(t.secondsLeft)));
    return text;
}

void CDrivePanel::FillFiles() {
    // The rows are filled anew: none of them is the one highlighted any more.
    Highlight(-1);
    const session::DriveView& view = m_watch.View();
    m_free->setText(tr("空き容量：%1 バイト").arg(Grouped(view.freeBytes)));
    // Shrinks or grows the table; the items of the rows that stay are reused below.
    m_files->setRowCount(static_cast<int>(view.files.size()));
    const QColor gone = palette().color(QPalette::Disabled, QPalette::Text);
    for (int row = 0; row < static_cast<int>(view.files.size()); ++row) {
        const session::DriveFile& file = view.files[static_cast<size_t>(row)];
        QString texts[kColumns];
        texts[kName] = QString::fromStdString(file.name);
        texts[kState] = StateText(file.state);
        texts[kHostName] = QString::fromStdString(file.hostName);
        texts[kSize] = Grouped(file.size);
        texts[kDate] = QString::fromStdString(session::DriveDateText(file.date, file.time));
        texts[kAttribute] = AttributeLetters(file.attribute);
        for (int column = 0; column < kColumns; ++column) {
            QTableWidgetItem* item = m_files->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                m_files->setItem(row, column, item);
            }
            item->setText(texts[column]);
            item->setTextAlignment(column == kSize ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
            // A reused item that once showed a deleted file gets its default colour back by
            // clearing the role.
            if (file.state == session::FileState::Deleted)
                item->setForeground(gone);
            else
                item->setData(Qt::ForegroundRole, QVariant());
        }
    }
}

void CDrivePanel::ShowTransfer() {
    const session::DriveView& view = m_watch.View();
    const session::Transfer& t = view.transfer;
    const bool current = t.dataArea == session::Area::File && t.dataIsCurrent;
    // Before the check for a bar, so the row is highlighted even without one.
    Highlight(current ? t.file : -1);
    if (!m_progress)
        return;
    // Offline or with no commands there is no transfer to show.
    if (!view.online || t.commands == 0) {
        m_progress->hide();
        return;
    }
    if (current) {
        // At least 1, because a range of 0 to 0 shows a busy bar; an empty file gets 0 to 1 at 0,
        // and done never passes the top.
        m_progress->setRange(0, static_cast<int>(std::max<uint32_t>(t.size, 1)));
        m_progress->setValue(static_cast<int>(std::min(t.done, std::max<uint32_t>(t.size, 1))));
    } else {
        // Other transfers show their words on an empty bar.
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
    }
    m_progress->setFormat(TransferText(t));
    // A screen reader gets the same words as the bar.
    m_progress->setAccessibleDescription(m_progress->format());
    m_progress->show();
}

void CDrivePanel::Highlight(int row) {
    // Nothing to redo for the same row, so polling does not repaint the row each tick.
    if (row == m_highlighted)
        return;
    auto paint = [this](int r, bool on) {
        // -1 and rows gone after a refill are skipped, so clearing a row that no longer exists is
        // harmless.
        if (r < 0 || r >= m_files->rowCount())
            return;
        for (int column = 0; column < kColumns; ++column) {
            if (QTableWidgetItem* item = m_files->item(r, column)) {
                QFont font = item->font();
                font.setBold(on);
                item->setFont(font);
                // The lit colour ties the row to the lit cell of the map.
                item->setBackground(on ? CDriveMap::LitColor().lighter(150) : QBrush());
            }
        }
    };
    // The old row is cleared before the new one is marked, and the number kept for the next call.
    paint(m_highlighted, false);
    paint(row, true);
    m_highlighted = row;
}

void CDrivePanel::ChooseFile(int file) {
    // -1, a cell of no file, changes nothing.
    if (file < 0 || file >= m_files->rowCount())
        return;
    m_files->selectRow(file);
    m_files->scrollToItem(m_files->item(file, kName));
}
