// The question asked when a file from the drive is about to be written under a name that the
// host directory already holds: overwrite it, overwrite this one and every later one, write the
// file under another name, or leave it out.
#pragma once

#include <QDialog>
#include <QString>

class CElidedLabel;
class QButtonGroup;

class CFileChkDlg : public QDialog {
    Q_OBJECT
public:
    // The answers, in the order of the radio buttons.
    enum Action { kOverwrite = 0, kOverwriteAll = 1, kRename = 2, kSkip = 3 };

    explicit CFileChkDlg(QWidget* parent = nullptr);

    // Shows the question and waits: 1 after OK (m_nAction holds the answer), 2 after Cancel or
    // closing the window (m_nAction is left alone).
    int DoModal();

    // false: the members are shown in the controls; true: the controls are read back.
    void UpdateData(bool save);

    // Name, size and time of the file already on the host, shown above the question.
    QString m_strFileInfo;
    // The checked answer. At showing, a value outside 0..3 checks nothing; after OK with
    // nothing checked it is -1.
    int m_nAction = 0;

public slots:
    void accept() override;

signals:
    void helpRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CElidedLabel* m_fileInfo = nullptr;
    QButtonGroup* m_actions = nullptr;
};
