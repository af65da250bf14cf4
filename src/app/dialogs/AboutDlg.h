// The version box: the program's icon, name, version and credits.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // 1 after OK, 2 after closing the window.
    int DoModal();

private:
    // The line that names the edition: the system it runs on.
    QString Edition() const;
};
