// The "general" page of the settings sheet: the default directory, the switches, and the size
// of the virtual drive.
#pragma once

#include <QString>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

class CGeneralSetupDlg : public QWidget {
    Q_OBJECT
public:
    // The languages of the window, as the setting "Language" names them.
    static constexpr const char kJapanese[] = "ja";
    static constexpr const char kEnglish[] = "en";

    explicit CGeneralSetupDlg(QWidget* parent = nullptr);

    // false: every control is set from the members. A switch shows checked for 1 or 2 and
    // unchecked otherwise; a value below 0 or above 2 is reset to 0 on the way. The drive size
    // shows 512KB for mode 1 and 128KB for anything else. true: the controls are read back; the
    // switches give 0/1 and the drive mode 0/1.
    void UpdateData(bool save);

    int m_bAutoExit = 0;          // quit when the line is disconnected
    QString m_strDefaultDir;      // the directory offered at start
    int m_bAutoConnect = 0;       // connect as soon as a directory is chosen
    int m_nDriveMode = -1;        // 0: 128KB drive, 1: 512KB drive
    int m_bForceDirectory = 0;    // always write the handheld's files into the default directory
    int m_bUpperCase = 0;         // upper-case the names of the files put on the drive
    int m_bOverwriteConfirm = 0;  // ask before replacing a file on the host
    int m_bReviewWriteBack = 0;   // show what the write-back would do before it writes
    int m_bOnline = 0;            // 1 while connected: the drive size cannot be changed
    QString m_strLanguage;        // the window's language from the next start: "ja" or "en"

public slots:
    // Chooses the default directory. On OK the path goes into m_strDefaultDir and every control
    // is loaded again from the members, so changes not yet read back are dropped; on Cancel
    // nothing changes.
    void OnBrowse();

private:
    QLineEdit* m_defaultDir = nullptr;
    QCheckBox* m_forceDirectory = nullptr;
    QCheckBox* m_autoExit = nullptr;
    QCheckBox* m_autoConnect = nullptr;
    QCheckBox* m_overwriteConfirm = nullptr;
    QCheckBox* m_reviewWriteBack = nullptr;
    QCheckBox* m_upperCase = nullptr;
    QRadioButton* m_mode0 = nullptr;
    QRadioButton* m_mode1 = nullptr;
    QButtonGroup* m_driveMode = nullptr;
    QComboBox* m_language = nullptr;
};
