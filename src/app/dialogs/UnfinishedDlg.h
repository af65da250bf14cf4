// The sessions that ended without their write-back (the program was killed, a file could not be
// written, the overwrite question was cancelled): a list of them with when each began, where its
// files go and how many there are, the files of the one selected, and the buttons that write it
// back or discard it. What the buttons do is the caller's: it hears the request and gives the
// dialog the list again.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QTreeWidget;

class CUnfinishedDlg : public QDialog {
    Q_OBJECT
public:
    struct File {
        QString name;
        qint64 size = 0;
        QString written;  // "YYYY-MM-DD HH:MM:SS"
    };
    struct Session {
        QString state;      // where it is kept: what the requests name
        QString started;    // "YYYY-MM-DD HH:MM:SS"
        QString directory;  // where its files go ("" when it has none)
        int files = 0;      // -1 when it cannot be read
        bool own = false;   // the files this window's drive holds unwritten
        QList<File> fileList;
    };

    explicit CUnfinishedDlg(QWidget* parent = nullptr);

    // Shows these sessions; the one selected before stays selected while it is there.
    void SetSessions(const QList<Session>& sessions);
    int SessionCount() const;
    // The state of the session selected, "" for none.
    QString SelectedState() const;

signals:
    void writeBackRequested(const QString& state);
    void discardRequested(const QString& state);
    void helpRequested();

private:
    void ShowFiles();

    QList<Session> m_sessions;
    QTreeWidget* m_list;
    QTreeWidget* m_files;
    QLabel* m_filesLabel;
    QPushButton* m_writeBack;
    QPushButton* m_discard;
};
