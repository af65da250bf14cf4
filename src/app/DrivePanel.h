// The drive panel beside the log: the drive's files (the name on the drive, the host file it came
// from, size, date, attribute, and what the handheld did to it), the free space and the map of
// the drive; and, in the status bar, the transfer in progress as a progress bar with its text.
// It looks at the session a few times a second (session::CDriveWatch): the server thread only
// counts, and nothing the panel does queues up behind it.
#pragma once

#include "session/DriveWatch.h"

#include <QString>
#include <QWidget>

class CDriveMap;
class CTembrisSession;
class QLabel;
class QProgressBar;
class QTableWidget;
class QTimer;

class CDrivePanel : public QWidget {
    Q_OBJECT
public:
    // How often the panel looks at the session.
    static constexpr int kIntervalMs = 250;
    // The table's columns: what the handheld did to a file comes right after its name, where a
    // narrow panel still shows it.
    enum Column { kName, kState, kHostName, kSize, kDate, kAttribute, kColumns };

    CDrivePanel(CTembrisSession& session, QWidget* parent = nullptr);

    // The status bar's progress bar, which the panel keeps up to date.
    void SetProgressBar(QProgressBar* bar);
    // Looks at the session now (the timer does it too).
    void Refresh();

    const session::DriveView& View() const { return m_watch.View(); }
    QTableWidget* Files() const { return m_files; }
    CDriveMap* Map() const { return m_map; }
    QLabel* FreeSpace() const { return m_free; }
    // The row shown as the file the handheld reads or writes now; -1 for none.
    int HighlightedRow() const { return m_highlighted; }

    // Texts shown for the session's facts, in the window's language.
    static QString StateText(session::FileState state);
    static QString TransferText(const session::Transfer& transfer);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillFiles();
    void ShowTransfer();
    void Highlight(int row);
    void ChooseFile(int file);

    CTembrisSession& m_session;
    session::CDriveWatch m_watch;
    QLabel* m_free = nullptr;
    QTableWidget* m_files = nullptr;
    CDriveMap* m_map = nullptr;
    QLabel* m_pointed = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_timer = nullptr;
    int m_highlighted = -1;
};
