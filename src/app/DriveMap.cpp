/*
 * Draws each cell of a drive view as a square in a grid and lets the mouse and keyboard point at
 * the cells. SetView copies the view's cell codes, file names and slots; painting, CellColor and
 * CellText read only those copies. A code that is none of the named kinds is the index of a file
 * in those lists. CellSize turns the widget's size into one square size, and CellRect and CellAt
 * convert between cells and pixels with it, so drawing and hit testing agree. SetCursor keeps the
 * cursor on a cell and emits cellPointed with the cell's words; Enter and clicks emit fileChosen.
 */
#include "app/DriveMap.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace {

// Cells in a row: the 128 KB drive's 1,024 sectors in 32 rows, the 512 KB drive's 4,096 in 64.
constexpr int kSmallColumns = 32;
constexpr int kLargeColumns = 64;
// The cells' size in pixels when there is room, and the least they may shrink to.
constexpr int kSmallCell = 7;
constexpr int kLargeCell = 4;
constexpr int kLeastCell = 3;
// One pixel left free on every side; every position below adds it before the first cell.
constexpr int kMargin = 1;
// Shades of the files' cells: hues a golden angle apart, so that neighbours in the directory
// never look alike.
constexpr int kHueStep = 137;
constexpr int kFileSaturation = 120;
constexpr int kFileValue = 225;

}  // namespace

CDriveMap::CDriveMap(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("driveMap"));
    setAccessibleName(tr("ドライブの地図"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Slot 0 gets hue 0, slot 1 hue 137, slot 2 hue 274, slot 3 hue 411 % 360 = 51.
QColor CDriveMap::FileColor(int slot) { return QColor::fromHsv((slot * kHueStep) % 360, kFileSaturation, kFileValue); }
QColor CDriveMap::FreeColor() { return QColor(250, 250, 250); }
QColor CDriveMap::FatColor() { return QColor(90, 90, 110); }
QColor CDriveMap::DirectoryColor() { return QColor(150, 150, 170); }
QColor CDriveMap::NewDataColor() { return QColor(255, 140, 0); }
QColor CDriveMap::LostColor() { return QColor(140, 30, 30); }
QColor CDriveMap::LitColor() { return QColor(255, 230, 0); }

void CDriveMap::SetView(const session::DriveView& view) {
    // Compared before m_cells is replaced, so this is the old count against the new one.
    const bool resized = m_cells.size() != view.cells.size();
    m_cells = view.cells;
    m_names.clear();
    m_slots.clear();
    for (const session::DriveFile& file : view.files) {
        m_names.push_back(QString::fromStdString(file.name));
        m_slots.push_back(file.slot);
    }
    m_fatSectors = view.fatSectors;
    m_firstDataSector = view.firstDataSector;
    m_large = view.large;
    m_lit = view.lit;
    if (resized) {
        // Only a change in count can leave the cursor past the end: cursor 3000 and a new count of
        // 1024 gives 1023; no cells gives max(0, -1) = 0.
        m_cursor = std::min(m_cursor, std::max(0, CellCount() - 1));
        // The layout asks again for sizeHint, which depends on Columns().
        updateGeometry();
    }
    update();
}

int CDriveMap::Columns() const { return m_large ? kLargeColumns : kSmallColumns; }

QSize CDriveMap::sizeHint() const {
    const int cell = m_large ? kLargeCell : kSmallCell;
    const int side = Columns() * cell + 2 * kMargin;
    return {side, side};
}

QSize CDriveMap::minimumSizeHint() const {
    const int side = Columns() * kLeastCell + 2 * kMargin;
    return {side, side};
}

int CDriveMap::CellSize() const {
    const int columns = Columns();
    // Rows round up: 1024 cells in 32 columns make 32 rows, 4096 in 64 make 64.
    const int rows = (CellCount() + columns - 1) / std::max(1, columns);
    const int across = (width() - 2 * kMargin) / columns;
    // With no cells there are no rows, and only the width decides.
    const int down = rows > 0 ? (height() - 2 * kMargin) / rows : across;
    // Squares stay square and fit both ways: width 226 and height 300 on the small drive give
    // across 224 / 32 = 7 and down 298 / 32 = 9, so 7. Below kLeastCell the grid keeps 3 pixels
    // and runs past the widget.
    return std::max(kLeastCell, std::min(across, down));
}

QRect CDriveMap::CellRect(int cell) const {
    const int size = CellSize();
    // Cell 33 on the small drive is column 1, row 1, so its corner is at (1 + size, 1 + size).
    return {kMargin + (cell % Columns()) * size, kMargin + (cell / Columns()) * size, size, size};
}

// The inverse of CellRect; the margin, anything right of the last column and anything below the
// last cell give -1. CellSize is at least 3, so the divisions below are safe from zero.
int CDriveMap::CellAt(const QPoint& point) const {
    const int size = CellSize();
    if (point.x() < kMargin || point.y() < kMargin)
        return -1;
    const int column = (point.x() - kMargin) / size;
    const int row = (point.y() - kMargin) / size;
    if (column >= Columns())
        return -1;
    const int cell = row * Columns() + column;
    return cell < CellCount() ? cell : -1;
}

QColor CDriveMap::CellColor(int cell) const {
    // The caller passes 0 to CellCount() - 1; the code is not range-checked here.
    const int what = m_cells[static_cast<size_t>(cell)];
    switch (what) {
    case session::kCellFree: return FreeColor();
    case session::kCellFat: return FatColor();
    case session::kCellDirectory: return DirectoryColor();
    case session::kCellNewData: return NewDataColor();
    case session::kCellLost: return LostColor();
    default: return FileColor(m_slots[static_cast<size_t>(what)]);
    }
}

QString CDriveMap::CellText(int cell) const {
    if (cell < 0 || cell >= CellCount())
        return {};
    const int what = m_cells[static_cast<size_t>(cell)];
    // The first data sector is cluster kFirstCluster, the next kFirstCluster + 1, and so on; FAT
    // and directory cells are named by sector instead.
    const int cluster = cell - m_firstDataSector + dorix::kFirstCluster;
    QString text;
    switch (what) {
    case session::kCellFat: text = tr("FAT（セクタ %1）").arg(cell); break;
    case session::kCellDirectory: text = tr("ディレクトリ（セクタ %1）").arg(cell); break;
    case session::kCellFree: text = tr("空き（クラスタ %1）").arg(cluster); break;
    case session::kCellNewData: text = tr("新しいデータ（クラスタ %1）").arg(cluster); break;
    case session::kCellLost: text = tr("どのファイルにも属さない使用中のクラスタ %1").arg(cluster); break;
    default: text = tr("%1（クラスタ %2）").arg(m_names[static_cast<size_t>(what)]).arg(cluster); break;
    }
    // Added after the cell's own words, so the lit cell still says what it holds.
    if (cell == m_lit)
        text = tr("%1：読み書き中").arg(text);
    return text;
}

void CDriveMap::SetCursor(int cell) {
    if (CellCount() == 0)
        return;
    cell = std::clamp(cell, 0, CellCount() - 1);
    // An unchanged cursor sends nothing, so Home at cell 0 emits no cellPointed.
    if (cell == m_cursor)
        return;
    m_cursor = cell;
    const QString text = CellText(cell);
    setAccessibleDescription(text);
    update();
    // The panel puts these words in the label under the map.
    emit cellPointed(text);
}

void CDriveMap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const int size = CellSize();
    // A line between the cells where there is room for one.
    const int gap = size >= 5 ? 1 : 0;
    for (int cell = 0; cell < CellCount(); ++cell) {
        QRect r = CellRect(cell).adjusted(0, 0, -gap, -gap);
        // The lit colour replaces the cell's own, whatever it holds.
        painter.fillRect(r, cell == m_lit ? LitColor() : CellColor(cell));
        if (cell == m_lit) {
            painter.setPen(Qt::black);
            // Shrunk by one because a one-pixel pen draws one pixel past the rectangle's right and
            // bottom.
            painter.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
    if (hasFocus() && CellCount() > 0) {
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(2);
        painter.setPen(pen);
        // The two-pixel pen with the rectangle moved up and left by one frames the cell without
        // covering it.
        painter.drawRect(CellRect(m_cursor).adjusted(-1, -1, 0, 0));
    }
}

bool CDriveMap::event(QEvent* event) {
    // The widget answers tooltips itself, one per cell; the rectangle passed to showText hides the
    // tip once the mouse leaves that cell.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int cell = CellAt(help->pos());
        if (cell >= 0)
            QToolTip::showText(help->globalPos(), CellText(cell), this, CellRect(cell));
        else
            QToolTip::hideText();
        // Consumed in both cases, so the widget's own toolTip property never shows.
        return true;
    }
    return QWidget::event(event);
}

void CDriveMap::keyPressEvent(QKeyEvent* event) {
    const int columns = Columns();
    switch (event->key()) {
    // Moves go through SetCursor's clamp: with 32 columns, Up from cell 5 asks for -27 and lands
    // on 0; Left from a row's first cell goes to the end of the row above.
    case Qt::Key_Left: SetCursor(m_cursor - 1); break;
    case Qt::Key_Right: SetCursor(m_cursor + 1); break;
    case Qt::Key_Up: SetCursor(m_cursor - columns); break;
    case Qt::Key_Down: SetCursor(m_cursor + columns); break;
    // A page is 8 rows: 256 cells on the small drive, 512 on the large one.
    case Qt::Key_PageUp: SetCursor(m_cursor - columns * 8); break;
    case Qt::Key_PageDown: SetCursor(m_cursor + columns * 8); break;
    case Qt::Key_Home: SetCursor(0); break;
    case Qt::Key_End: SetCursor(CellCount() - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // With no cells there is no cursor to read; codes below zero, the drive's own areas,
        // become -1.
        const int what = CellCount() > 0 ? m_cells[static_cast<size_t>(m_cursor)] : session::kCellFree;
        emit fileChosen(what >= 0 ? what : -1);
        break;
    }
    // Other keys go to QWidget and return before accept(), so parents still see them.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void CDriveMap::mousePressEvent(QMouseEvent* event) {
    // A press outside the cells goes to QWidget and leaves focus and cursor alone.
    const int cell = CellAt(event->position().toPoint());
    if (cell < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Focus first, so the frame around the new cursor cell is drawn.
    setFocus(Qt::MouseFocusReason);
    SetCursor(cell);
    const int what = m_cells[static_cast<size_t>(cell)];
    emit fileChosen(what >= 0 ? what : -1);
}
