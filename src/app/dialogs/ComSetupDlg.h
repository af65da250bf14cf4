// The "port" page of the settings sheet: which line the handheld is on and how fast it runs.
//
// The line is one of the numbered ports COM1..COM5 (m_nPortIndex 0..4) or a device: a serial
// port the system has now, the emulators' line ("pty": a pseudo-terminal, on Windows the named
// pipe), TCP ("tcp:[HOST:]PORT"), or a path typed by the user. m_strDevice names the device and is empty when a numbered port is used.
// The page also names the pseudo-terminal's stable link (where an emulator finds the line in
// every session), the file of the protocol trace and how much it may hold, and whether a TCP
// line serves every user.
#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

class CComSetupDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPortCount = 5;    // COM1..COM5
    static constexpr int kDefaultPort = 0;  // COM1
    static constexpr int kDefaultSpeed = 2; // 4800 bps

    explicit CComSetupDlg(QWidget* parent = nullptr);

    // false: the members are shown. An index outside its list shows the default entry (4800 bps,
    // COM1), so that reading back never gives -1; a device that is not in the list is shown in
    // the path box. true: the controls are read back into the members.
    void UpdateData(bool save);

    int m_bOnline = 0;      // 1 while connected: the line cannot be changed
    int m_nBaudIndex = -1;  // 0..5: 1200, 2400, 4800, 9600, 19200, 38400 bps
    int m_nPortIndex = -1;  // 0..4: COM1..COM5
    QString m_strDevice;    // device path, "pty", or empty for the numbered port
    QString m_strPtyLink;   // the pseudo-terminal's link; empty for the default
    QString m_strTraceFile; // the protocol trace; empty for none
    int m_nTraceLimit = 256; // the most the trace may hold, in MB; 0 for no limit
    int m_bTcpAnyUser = 0;  // 1: a TCP line serves clients of every user, also beyond loopback
    QString m_strDefaultPtyLink;  // shown while m_strPtyLink is empty
    QString m_strLineNow;   // while online: where the line is now ("/dev/pts/5", an address)

private slots:
    void OnPortPicked(int index);
    void ShowTypedPath(const QString& text);
    void ShowDeviceHint();

private:
    void FillPortList();
    int FindDevice(const QString& path) const;  // the listed entry that opens path, or -1
    void RemoveTypedEntry();

    QFormLayout* m_form = nullptr;
    QComboBox* m_portList = nullptr;
    QLineEdit* m_devicePath = nullptr;
    QComboBox* m_speedList = nullptr;
    QLineEdit* m_ptyLink = nullptr;
    QLineEdit* m_traceFile = nullptr;
    QSpinBox* m_traceLimit = nullptr;
    QCheckBox* m_tcpAnyUser = nullptr;
    QLabel* m_lineNow = nullptr;
    int m_pickedEntry = 0;   // the entry last loaded or picked from the list
    int m_typedEntry = -1;   // the entry that shows a typed path not otherwise listed, or -1
};
