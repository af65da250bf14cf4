#include "ComSetupDlg.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* const kSpeeds[] = {"1200", "2400", "4800", "9600", "19200", "38400"};
constexpr int kSpeedCount = 6;
constexpr const char kPtyName[] = "pty";

// Device names in the order of their numbers: ttyUSB2 before ttyUSB10.
void SortByNumber(QStringList* names) {
    std::sort(names->begin(), names->end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
}

// The path a device is known by, for spotting the same device under two names.
QString Identity(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

}  // namespace

CComSetupDlg::CComSetupDlg(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("comSetupDlg"));
    setWindowTitle(QString::fromUtf8("ポートの設定"));

    m_portList = new QComboBox(this);
    m_portList->setObjectName(QStringLiteral("portList"));
    m_devicePath = new QLineEdit(this);
    m_devicePath->setObjectName(QStringLiteral("devicePath"));
    m_devicePath->setPlaceholderText(QStringLiteral("/dev/ttyS0"));
    m_speedList = new QComboBox(this);
    m_speedList->setObjectName(QStringLiteral("speedList"));
    for (const char* speed : kSpeeds)
        m_speedList->addItem(QString::fromLatin1(speed));

    // A typed path wins over the list, so picking from the list clears it: otherwise the pick
    // would silently do nothing.
    connect(m_portList, &QComboBox::activated, m_devicePath, &QLineEdit::clear);

    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8("ポート番号："), m_portList);
    form->addRow(QString::fromUtf8("デバイスパス："), m_devicePath);
    form->addRow(QString::fromUtf8("通信速度："), m_speedList);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();

    FillPortList();
}

QList<CComSetupDlg::SerialDevice> CComSetupDlg::ListSerialDevices(const QString& devRoot) {
    QList<SerialDevice> devices;
    QSet<QString> seen;

    const QDir byId(devRoot + QStringLiteral("/serial/by-id"));
    const QStringList links = byId.entryList(QDir::System | QDir::Files, QDir::Name);
    for (const QString& link : links) {
        const QString device = QFileInfo(byId.filePath(link)).canonicalFilePath();
        if (device.isEmpty())  // a link left behind by an adapter that has gone
            continue;
        devices.append({link + QStringLiteral(" (") + device + QLatin1Char(')'), device});
        seen.insert(device);
    }

    const QDir dev(devRoot);
    for (const char* pattern : {"ttyUSB*", "ttyACM*"}) {
        QStringList names = dev.entryList({QString::fromLatin1(pattern)},
                                          QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        SortByNumber(&names);
        for (const QString& name : names) {
            const QString path = dev.filePath(name);
            if (seen.contains(Identity(path)))
                continue;
            devices.append({path, path});
            seen.insert(Identity(path));
        }
    }
    return devices;
}

void CComSetupDlg::FillPortList() {
    // Adapters come and go, so the list is built again whenever the page is loaded.
    m_portList->clear();
    for (int i = 0; i < kPortCount; ++i)
        m_portList->addItem(QStringLiteral("COM%1").arg(i + 1));
    for (const SerialDevice& device : ListSerialDevices())
        m_portList->addItem(device.label, device.path);
    m_portList->addItem(QString::fromUtf8("疑似端末 (pty)"), QString::fromLatin1(kPtyName));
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
        return;
    }

    FillPortList();
    const bool speedKnown = m_nBaudIndex >= 0 && m_nBaudIndex < kSpeedCount;
    m_speedList->setCurrentIndex(speedKnown ? m_nBaudIndex : kDefaultSpeed);

    int port = storedPort;
    m_devicePath->clear();
    if (!m_strDevice.isEmpty()) {
        const int entry = m_portList->findData(m_strDevice);
        if (entry >= kPortCount)
            port = entry;
        else
            m_devicePath->setText(m_strDevice);  // not present now, or typed by the user
    }
    m_portList->setCurrentIndex(port);

    const bool online = m_bOnline != 0;
    m_portList->setEnabled(!online);
    m_devicePath->setEnabled(!online);
}
