#include "ComSetupDlg.h"

#include "platform/ByteChannel.h"
#include "platform/LineLink.h"
#include "platform/SerialPorts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr const char* const kSpeeds[] = {"1200", "2400", "4800", "9600", "19200", "38400"};
constexpr int kSpeedCount = 6;
constexpr const char kPtyName[] = "pty";
constexpr const char kTcpPrefix[] = "tcp:";
// Every entry of the port list also carries the device it opens ("" for the pseudo-terminal,
// which is made at Connect; the pipe's name on Windows): the path box shows it as its hint.
constexpr int kDeviceRole = Qt::UserRole + 1;

// Device names compare as the system compares them: Windows ignores the case (\\.\COM3).
bool SameDevice(const QString& a, const QString& b) {
#ifdef _WIN32
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

}  // namespace

CComSetupDlg::CComSetupDlg(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("comSetupDlg"));
    setWindowTitle(tr("ポートの設定"));

    m_portList = new QComboBox(this);
    m_portList->setObjectName(QStringLiteral("portList"));
    m_devicePath = new QLineEdit(this);
    m_devicePath->setObjectName(QStringLiteral("devicePath"));
    m_speedList = new QComboBox(this);
    m_speedList->setObjectName(QStringLiteral("speedList"));
    for (const char* speed : kSpeeds)
        m_speedList->addItem(QString::fromLatin1(speed));
    m_ptyLink = new QLineEdit(this);
    m_ptyLink->setObjectName(QStringLiteral("ptyLink"));
    m_traceFile = new QLineEdit(this);
    m_traceFile->setObjectName(QStringLiteral("traceFile"));
    m_traceFile->setPlaceholderText(tr("なし"));
    // A trace never fills the disk unasked: it stops at this size.
    m_traceLimit = new QSpinBox(this);
    m_traceLimit->setObjectName(QStringLiteral("traceLimit"));
    m_traceLimit->setRange(0, 1024 * 1024);
    m_traceLimit->setSuffix(QStringLiteral(" MB"));
    m_traceLimit->setSpecialValueText(tr("制限なし"));
    // Off by default: a TCP line then serves only this user's clients on this machine.
    m_tcpAnyUser = new QCheckBox(tr("TCP で他のユーザーの接続も受け付ける(&T)"), this);
    m_tcpAnyUser->setObjectName(QStringLiteral("tcpAnyUser"));
    m_tcpAnyUser->setToolTip(tr("接続できる人は誰でも仮想ドライブを読み書きできます。"
                                "ループバック以外のアドレスで待ち受けるときに必要です。"));
    m_lineNow = new QLabel(this);
    m_lineNow->setObjectName(QStringLiteral("lineNow"));
    m_lineNow->setTextInteractionFlags(Qt::TextSelectableByMouse);

    connect(m_portList, &QComboBox::activated, this, &CComSetupDlg::OnPortPicked);
    connect(m_portList, &QComboBox::currentIndexChanged, this, &CComSetupDlg::ShowDeviceHint);
    connect(m_devicePath, &QLineEdit::textEdited, this, &CComSetupDlg::ShowTypedPath);

    auto* form = m_form = new QFormLayout;
    form->addRow(tr("ポート番号："), m_portList);
    form->addRow(tr("デバイスパス："), m_devicePath);
    form->addRow(tr("通信速度："), m_speedList);
    form->addRow(tr("疑似端末のリンク："), m_ptyLink);
    form->addRow(tr("プロトコルトレース："), m_traceFile);
    form->addRow(tr("トレースの上限："), m_traceLimit);
    form->addRow(QString(), m_tcpAnyUser);
    form->addRow(tr("接続先："), m_lineNow);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();

    FillPortList();
}

void CComSetupDlg::FillPortList() {
    // Adapters come and go, so the list is built again whenever the page is loaded.
    m_typedEntry = -1;
    m_portList->clear();
    const std::vector<SerialPortInfo> ports = ListSerialPorts();
    std::vector<bool> numbered(ports.size(), false);
    for (int i = 0; i < kPortCount; ++i) {
        // The numbered ports keep their names; which device each one opens shows as the path
        // box's hint when it is selected, and beside the entry when the pointer rests on it,
        // with the system's name for the port when it has one.
        const QString device = QString::fromStdString(ComPortDevice(i + 1));
        QString tip = device;
        for (size_t p = 0; p < ports.size(); ++p) {
            if (SameDevice(QString::fromStdString(ports[p].device), device)) {
                numbered[p] = true;
                tip = QString::fromStdString(ports[p].label) + QStringLiteral(": ") + device;
            }
        }
        m_portList->addItem(QStringLiteral("COM%1").arg(i + 1));
        m_portList->setItemData(i, device, kDeviceRole);
        m_portList->setItemData(i, tip, Qt::ToolTipRole);
    }
    for (size_t p = 0; p < ports.size(); ++p) {
        if (numbered[p])
            continue;
        const QString device = QString::fromStdString(ports[p].device);
        m_portList->addItem(QString::fromStdString(ports[p].label), device);
        m_portList->setItemData(m_portList->count() - 1, device, kDeviceRole);
    }
    // The emulators' line: a pseudo-terminal made at Connect, or on Windows the named pipe.
    const QString pipe = QString::fromStdString(EmulatorLineAddress());
    m_portList->addItem(pipe.isEmpty() ? tr("疑似端末 (pty)") : tr("名前付きパイプ (%1)").arg(pipe),
                        QString::fromLatin1(kPtyName));
    m_portList->setItemData(m_portList->count() - 1, pipe, kDeviceRole);
    // TCP: the address is typed into the path box ("tcp:PORT" or "tcp:HOST:PORT").
    m_portList->addItem(tr("TCP (tcp:ポート番号)"), QString::fromLatin1(kTcpPrefix));
    m_portList->setItemData(m_portList->count() - 1, QString(), kDeviceRole);
}

int CComSetupDlg::FindDevice(const QString& path) const {
    for (int i = 0; i < m_portList->count(); ++i) {
        if (i == m_typedEntry)
            continue;
        if (SameDevice(m_portList->itemData(i, kDeviceRole).toString(), path) ||
            SameDevice(m_portList->itemData(i).toString(), path))
            return i;
    }
    // Every TCP address is the TCP entry's.
    if (path.startsWith(QLatin1String(kTcpPrefix)))
        return m_portList->findData(QString::fromLatin1(kTcpPrefix));
    return -1;
}

void CComSetupDlg::RemoveTypedEntry() {
    if (m_typedEntry < 0)
        return;
    const int entry = m_typedEntry;
    m_typedEntry = -1;
    if (m_portList->currentIndex() == entry)
        m_portList->setCurrentIndex(m_pickedEntry);
    m_portList->removeItem(entry);
}

void CComSetupDlg::ShowTypedPath(const QString& text) {
    // A typed path is the line that Connect opens, so the list shows it as the selection: the
    // entry of that device when the list has one, otherwise an entry of its own at the end.
    const QString path = text.trimmed();
    RemoveTypedEntry();
    if (path.isEmpty()) {
        m_portList->setCurrentIndex(m_pickedEntry);
        return;
    }
    int entry = FindDevice(path);
    if (entry < 0) {
        m_portList->addItem(path, path);
        entry = m_portList->count() - 1;
        m_portList->setItemData(entry, path, kDeviceRole);
        m_typedEntry = entry;
    }
    m_portList->setCurrentIndex(entry);
}

void CComSetupDlg::OnPortPicked(int index) {
    if (index == m_typedEntry)
        return;
    // Picking from the list drops a typed path, which would otherwise win over the pick. TCP
    // wants its address typed: the path box is given its start.
    m_pickedEntry = index;
    m_devicePath->clear();
    RemoveTypedEntry();
    if (m_portList->itemData(index).toString() == QLatin1String(kTcpPrefix)) {
        m_devicePath->setText(QString::fromLatin1(kTcpPrefix));
        m_devicePath->setFocus();
    }
}

void CComSetupDlg::ShowDeviceHint() {
    const int entry = m_portList->currentIndex();
    QString hint;
    if (entry >= 0 && m_portList->itemData(entry).toString() == QLatin1String(kTcpPrefix))
        hint = tr("tcp:[ホスト:]ポート番号");  // the form of what is to be typed
    else if (entry >= 0)
        hint = m_portList->itemData(entry, kDeviceRole).toString();
    m_devicePath->setPlaceholderText(hint);
}

void CComSetupDlg::UpdateData(bool save) {
    const int storedPort =
        (m_nPortIndex >= 0 && m_nPortIndex < kPortCount) ? m_nPortIndex : kDefaultPort;
    if (save) {
        m_nBaudIndex = m_speedList->currentIndex();
        const int chosen = m_portList->currentIndex();
        if (chosen >= 0 && chosen < kPortCount) {
            m_nPortIndex = chosen;
            m_strDevice.clear();
        } else {
            // A device is chosen: the numbered port keeps a valid value for when it is not.
            m_nPortIndex = storedPort;
            m_strDevice = m_portList->currentData().toString();
        }
        const QString typed = m_devicePath->text().trimmed();
        if (!typed.isEmpty())
            m_strDevice = typed;
        m_strPtyLink = m_ptyLink->text().trimmed();
        m_strTraceFile = m_traceFile->text().trimmed();
        m_nTraceLimit = m_traceLimit->value();
        m_bTcpAnyUser = m_tcpAnyUser->isChecked() ? 1 : 0;
        return;
    }

    m_ptyLink->setText(m_strPtyLink);
    m_ptyLink->setPlaceholderText(m_strDefaultPtyLink);
    m_traceFile->setText(m_strTraceFile);
    m_traceLimit->setValue(m_nTraceLimit);
    m_tcpAnyUser->setChecked(m_bTcpAnyUser == 1);
    // Where the line is now, so an emulator can be pointed at it; offline there is none.
    m_lineNow->setText(m_strLineNow.isEmpty() ? tr("（未接続）") : m_strLineNow);

    FillPortList();
    const bool speedKnown = m_nBaudIndex >= 0 && m_nBaudIndex < kSpeedCount;
    m_speedList->setCurrentIndex(speedKnown ? m_nBaudIndex : kDefaultSpeed);

    int port = storedPort;
    m_devicePath->clear();
    const int entry = m_strDevice.isEmpty() ? -1 : m_portList->findData(m_strDevice);
    if (entry >= kPortCount)
        port = entry;
    m_pickedEntry = port;
    m_portList->setCurrentIndex(port);
    ShowDeviceHint();
    if (!m_strDevice.isEmpty() && entry < kPortCount) {
        // Not present now, or typed by the user.
        m_devicePath->setText(m_strDevice);
        ShowTypedPath(m_strDevice);
    }

    const bool online = m_bOnline != 0;
    m_portList->setEnabled(!online);
    m_devicePath->setEnabled(!online);
    // The link and the trace are taken at Connect: a change while online waits for the next.
    m_ptyLink->setEnabled(!online);
    // A named pipe keeps its name: no link is made for it.
    m_ptyLink->setVisible(LineWantsLink());
    if (QWidget* label = m_form->labelForField(m_ptyLink))
        label->setVisible(LineWantsLink());
    m_traceFile->setEnabled(!online);
    m_traceLimit->setEnabled(!online);
    m_tcpAnyUser->setEnabled(!online);
    // The page's first control that can be used takes the focus when the page is entered.
    setFocusProxy(online ? m_speedList : m_portList);
}
