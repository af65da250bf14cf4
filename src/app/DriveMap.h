// The map of the drive: every sector as a cell of a grid, the FAT and the directory first, then
// the clusters, free ones empty, each file's in a shade of its own, new data and clusters of no
// file marked, and the sector the handheld reads or writes now lit. Pointing at a cell names its
// file; from the keyboard the arrow keys move a cursor over the cells (Home, End, Page Up and
// Page Down too), which says the same, and Enter (or a click) chooses the cell's file.
#pragma once

#include "session/DriveWatch.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

class CDriveMap : public QWidget {
    Q_OBJECT
public:
    explicit CDriveMap(QWidget* parent = nullptr);

    // What the map shows: the cells and files of the view, and the sector lit.
    void SetView(const session::DriveView& view);
    // Cells in a row of the grid.
    int Columns() const;
    // The cell at a point of the widget, -1 for none.
    int CellAt(const QPoint& point) const;
    // What a cell holds, in words: "HELLO.BAS (クラスタ 57)".
    QString CellText(int cell) const;
    // The cell under the keyboard's cursor.
    int Cursor() const { return m_cursor; }
    void SetCursor(int cell);
    int Lit() const { return m_lit; }
    int CellCount() const { return static_cast<int>(m_cells.size()); }
    // The colour a cell is drawn in (the lit one aside).
    QColor CellColor(int cell) const;
    // The colour of a file's cells, by its place in the directory.
    static QColor FileColor(int slot);
    static QColor FreeColor();
    static QColor FatColor();
    static QColor DirectoryColor();
    static QColor NewDataColor();
    static QColor LostColor();
    static QColor LitColor();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The cursor moved to a cell: its words.
    void cellPointed(const QString& text);
    // A cell was chosen (Enter, a click): the index of its file in the view, -1 for none.
    void fileChosen(int file);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int CellSize() const;
    QRect CellRect(int cell) const;

    std::vector<int> m_cells;
    std::vector<QString> m_names;  // of the view's files
    std::vector<int> m_slots;
    int m_fatSectors = 0;
    int m_firstDataSector = 0;
    bool m_large = false;
    int m_lit = -1;
    int m_cursor = 0;
};
