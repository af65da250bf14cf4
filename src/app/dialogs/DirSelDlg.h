// Chooses a host directory. It opens where it is told, or at the last directory used (the
// user's Documents at first); the directory chosen becomes the last one used. The process's
// working directory is never changed: nothing of the window depends on it.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

class QWidget;

class CDirSelDlg {
    Q_DECLARE_TR_FUNCTIONS(CDirSelDlg)

public:
    explicit CDirSelDlg(QWidget* parent = nullptr);

    // Where the chooser opens: the nearest directory that is there on the way up from it. Not
    // set, or nothing of it there: the last directory used.
    void SetStartDirectory(const QString& directory) { m_strStart = directory; }

    // Shows the chooser. 1 after OK: GetPathName() gives the directory, which has become the
    // last one used. 2 after Cancel or closing the window: nothing has changed.
    int DoModal();

    // The chosen directory without a trailing separator, in the system's form; the root stays
    // "/" (on Windows a drive's root is "C:").
    QString GetPathName() const { return m_strPathName; }

    // Replaces the chooser for tests and headless runs: DoModal calls it instead of showing a
    // window and treats true as OK with *dir as the directory chosen. An empty function puts the
    // window back.
    static void SetTestChooser(std::function<bool(QString* dir)> chooser);

    // path without trailing separators, except that the root stays "/".
    static QString WithoutTrailingSeparator(const QString& path);

private:
    QWidget* m_parent;
    QString m_strPathName;
    QString m_strStart;
};
