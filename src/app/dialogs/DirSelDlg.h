// Chooses a host directory. Choosing one also makes it the process's current directory, so that
// a later chooser, and every relative path, starts from the last directory chosen.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

class QWidget;

class CDirSelDlg {
    Q_DECLARE_TR_FUNCTIONS(CDirSelDlg)

public:
    explicit CDirSelDlg(QWidget* parent = nullptr);

    // Shows the chooser, opening in the current directory. 1 after OK: GetPathName() gives the
    // directory and it has become the current directory. 2 after Cancel or closing the window:
    // nothing has changed.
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
};
