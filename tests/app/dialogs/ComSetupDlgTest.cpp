#include "app/dialogs/ComSetupDlg.h"
#include "ModalHelper.h"
#include "platform/ByteChannel.h"
#include "platform/SerialPorts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#ifdef _WIN32
#include "platform/win32/WinApi.h"
#endif

namespace {

// The emulators' line: a pseudo-terminal, made at Connect, or on Windows the named pipe, whose
// name is known before.
const QString kEmulatorHint = QString::fromStdString(EmulatorLineAddress());
const QString kPty = kEmulatorHint.isEmpty() ? QString::fromUtf8("疑似端末 (pty)")
                                             : QString::fromUtf8("名前付きパイプ (%1)").arg(kEmulatorHint);

// The device that the numbered port COMn opens: /dev/ttyS(n-1), \\.\COMn on Windows.
QString Dev(int n) { return QString::fromStdString(ComPortDevice(n)); }

#ifndef _WIN32
bool Touch(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}
#endif

}  // namespace

class ComSetupDlgTest : public QObject {
    Q_OBJECT

    struct Controls {
        QComboBox* port;
        QLineEdit* path;
        QComboBox* speed;
    };
    static Controls Find(CComSetupDlg& page) {
        return {Child<QComboBox>(&page, "portList"), Child<QLineEdit>(&page, "devicePath"),
                Child<QComboBox>(&page, "speedList")};
    }

private slots:
    // Loading shows the stored line and speed, or the defaults for values that are not in the
    // lists, and reading back unchanged controls never gives -1.
    void loadAndSave_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("shownSpeed");
        QTest::addColumn<QString>("shownPort");
        QTest::addColumn<QString>("shownPath");
        QTest::addColumn<int>("savedBaud");
        QTest::addColumn<int>("savedPort");
        QTest::addColumn<QString>("savedDevice");
        const QString none;
        const QString com1 = QStringLiteral("COM1");
        QTest::newRow("nothing stored") << -1 << -1 << none << "4800" << com1 << none << 2 << 0 << none;
        QTest::newRow("stored") << 4 << 2 << none << "19200" << "COM3" << none << 4 << 2 << none;
        QTest::newRow("first speed, last port") << 0 << 4 << none << "1200" << "COM5" << none << 0 << 4 << none;
        QTest::newRow("last speed") << 5 << 0 << none << "38400" << com1 << none << 5 << 0 << none;
        QTest::newRow("just past the lists") << 6 << 5 << none << "4800" << com1 << none << 2 << 0 << none;
        QTest::newRow("far outside the lists") << 99 << -7 << none << "4800" << com1 << none << 2 << 0 << none;
        QTest::newRow("pty") << 3 << 1 << "pty" << "9600" << kPty << none << 3 << 1 << "pty";
        QTest::newRow("pty, port outside the list") << 1 << 9 << "pty" << "2400" << kPty << none << 1 << 0 << "pty";
        // A typed path is the line Connect opens: the list shows it as the selection.
        QTest::newRow("device not in the list") << 1 << 3 << "/dev/tembris-absent" << "2400" << "/dev/tembris-absent"
                                                << "/dev/tembris-absent" << 1 << 3 << "/dev/tembris-absent";
        QTest::newRow("typed path of a numbered port") << 1 << 0 << Dev(3) << "2400" << "COM3"
                                                       << Dev(3) << 1 << 2 << Dev(3);
        // A TCP address is the TCP entry's, shown in the path box.
        QTest::newRow("tcp") << 2 << 1 << "tcp:5555" << "4800" << "TCP (tcp:ポート番号)" << "tcp:5555" << 2 << 1
                             << "tcp:5555";
    }
    void loadAndSave() {
        QFETCH(int, baud);
        QFETCH(int, port);
        QFETCH(QString, device);
        CComSetupDlg page;
        const Controls c = Find(page);
        QVERIFY(c.port && c.path && c.speed);
        page.m_nBaudIndex = baud;
        page.m_nPortIndex = port;
        page.m_strDevice = device;
        page.UpdateData(false);
        QTEST(c.speed->currentText(), "shownSpeed");
        QTEST(c.port->currentText(), "shownPort");
        QTEST(c.path->text(), "shownPath");
        page.UpdateData(true);
        QTEST(page.m_nBaudIndex, "savedBaud");
        QTEST(page.m_nPortIndex, "savedPort");
        QTEST(page.m_strDevice, "savedDevice");
    }

    void userChoices() {
        CComSetupDlg page;
        const Controls c = Find(page);
        QVERIFY(c.port && c.path && c.speed);
        page.m_nPortIndex = 1;
        page.m_strDevice = QStringLiteral("/dev/ttyS7");
        page.UpdateData(false);
        const int listed = c.port->count() - 1;  // without the typed path's own entry
        QCOMPARE(c.port->currentText(), QStringLiteral("/dev/ttyS7"));

        // A typed path wins over the port list.
        c.speed->setCurrentIndex(5);
        page.UpdateData(true);
        QCOMPARE(page.m_strDevice, QStringLiteral("/dev/ttyS7"));
        QCOMPARE(page.m_nPortIndex, 1);
        QCOMPARE(page.m_nBaudIndex, 5);

        // Picking from the list drops the typed path, or the pick would do nothing; the path
        // box's hint names the device picked.
        QTest::keyClick(c.port, Qt::Key_Home);
        QTest::keyClick(c.port, Qt::Key_Down);
        QCOMPARE(c.port->currentText(), QStringLiteral("COM2"));
        QCOMPARE(c.path->text(), QString());
        QCOMPARE(c.path->placeholderText(), Dev(2));
        QCOMPARE(c.port->count(), listed);
        page.UpdateData(true);
        QCOMPARE(page.m_strDevice, QString());
        QCOMPARE(page.m_nPortIndex, 1);

        // Typing the path of a listed device selects it; another path gets an entry of its own,
        // and an emptied box gives the picked entry back.
        QTest::keyClicks(c.path, Dev(4));
        QCOMPARE(c.port->currentText(), QStringLiteral("COM4"));
        QTest::keyClicks(c.path, QStringLiteral("x"));
        QCOMPARE(c.port->currentText(), Dev(4) + QStringLiteral("x"));
        QCOMPARE(c.port->count(), listed + 1);
        page.UpdateData(true);
        QCOMPARE(page.m_strDevice, Dev(4) + QStringLiteral("x"));
        c.path->selectAll();
        QTest::keyClick(c.path, Qt::Key_Backspace);
        QCOMPARE(c.port->currentText(), QStringLiteral("COM2"));
        QCOMPARE(c.port->count(), listed);

        // The emulators' line keeps the numbered port for later; a pseudo-terminal has no device
        // to hint at before Connect, the named pipe its name.
        c.port->setCurrentIndex(c.port->findText(kPty));
        QCOMPARE(c.path->placeholderText(), kEmulatorHint);
        page.UpdateData(true);
        QCOMPARE(page.m_strDevice, QStringLiteral("pty"));
        QCOMPARE(page.m_nPortIndex, 1);

        // TCP picked from the list wants its port typed: the box starts it.
        const int tcp = c.port->findData(QStringLiteral("tcp:"));
        QVERIFY(tcp > 0);
        c.port->setCurrentIndex(tcp);
        emit c.port->activated(tcp);
        QCOMPARE(c.path->text(), QStringLiteral("tcp:"));
        QTest::keyClicks(c.path, QStringLiteral("7000"));
        QCOMPARE(c.port->currentIndex(), tcp);
        page.UpdateData(true);
        QCOMPARE(page.m_strDevice, QStringLiteral("tcp:7000"));

        c.path->clear();
        c.port->setCurrentIndex(0);
        c.path->setText(QStringLiteral("  ") + Dev(1) + QStringLiteral(" "));
        page.UpdateData(true);
        QCOMPARE(page.m_strDevice, Dev(1));
        QCOMPARE(page.m_nPortIndex, 0);
    }

    // The numbered ports and the speeds keep their names, in their order (the stored values are
    // indexes into them); which device a port opens is told beside it, not in its name.
    void listsKeepTheirNames() {
        CComSetupDlg page;
        const Controls c = Find(page);
        QVERIFY(c.port && c.path && c.speed);
        page.UpdateData(false);
        QStringList ports, speeds;
        for (int i = 0; i < 5; ++i) {
            ports << c.port->itemText(i);
            QVERIFY(c.port->itemData(i, Qt::ToolTipRole).toString().endsWith(Dev(i + 1)));
        }
        for (int i = 0; i < c.speed->count(); ++i)
            speeds << c.speed->itemText(i);
        QCOMPARE(ports, QStringList({"COM1", "COM2", "COM3", "COM4", "COM5"}));
        QCOMPARE(speeds, QStringList({"1200", "2400", "4800", "9600", "19200", "38400"}));
    }

    // Any user may connect over TCP only when the box is checked: off unless stored as 1.
    void tcpAnyUserIsOffUnlessChosen() {
        CComSetupDlg page;
        auto* anyUser = Child<QCheckBox>(&page, "tcpAnyUser");
        QVERIFY(anyUser);
        for (int stored : {0, 1, 5, -1}) {
            page.m_bTcpAnyUser = stored;
            page.UpdateData(false);
            QCOMPARE(anyUser->isChecked(), stored == 1);
            page.UpdateData(true);
            QCOMPARE(page.m_bTcpAnyUser, stored == 1 ? 1 : 0);
        }
        anyUser->setChecked(true);
        page.UpdateData(true);
        QCOMPARE(page.m_bTcpAnyUser, 1);
    }

    // While connected the line cannot change, but the page still shows which one it is.
    void onlineLocksTheLine() {
        CComSetupDlg page;
        const Controls c = Find(page);
        QVERIFY(c.port && c.path && c.speed);
        auto* anyUser = Child<QCheckBox>(&page, "tcpAnyUser");
        page.m_bOnline = 1;
        page.m_nPortIndex = 3;
        page.m_strDevice = QStringLiteral("/dev/tembris-absent");
        page.UpdateData(false);
        QVERIFY(!c.port->isEnabled());
        QVERIFY(!c.path->isEnabled());
        QVERIFY(!anyUser->isEnabled());
        QVERIFY(c.speed->isEnabled());
        QCOMPARE(c.port->currentText(), QStringLiteral("/dev/tembris-absent"));
        QCOMPARE(c.path->text(), QStringLiteral("/dev/tembris-absent"));

        page.m_bOnline = 0;
        page.UpdateData(false);
        QVERIFY(c.port->isEnabled());
        QVERIFY(c.path->isEnabled());
    }

#ifndef _WIN32
    // An adapter named in serial/by-id is listed once, by its name, and opened through the
    // device it links to; other devices follow in number order; dangling links are left out.
    void listsSerialDevices() {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString root = temp.path();
        QVERIFY(QDir(root).mkpath(QStringLiteral("serial/by-id")));
        for (const char* name : {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "tty1"})
            QVERIFY(Touch(root + QLatin1Char('/') + QLatin1String(name)));
        const QString byId = root + QStringLiteral("/serial/by-id/");
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB2"), byId + QStringLiteral("usb-Maker_Cable_42-if00-port0")));
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB7"), byId + QStringLiteral("usb-Gone_Cable-if00-port0")));

        const std::vector<SerialPortInfo> devices = ListSerialPortsUnder(root.toStdString());
        QStringList paths;
        for (const auto& device : devices)
            paths << QString::fromStdString(device.device);
        const QString usb2 = QFileInfo(root + QStringLiteral("/ttyUSB2")).canonicalFilePath();
        QCOMPARE(paths, QStringList({usb2, root + QStringLiteral("/ttyUSB0"),
                                     root + QStringLiteral("/ttyUSB10"),
                                     root + QStringLiteral("/ttyACM0")}));
        QVERIFY(QString::fromStdString(devices.front().label).startsWith(QStringLiteral("usb-Maker_Cable_42-if00-port0")));
    }
#else
    // The COM ports that the system's drivers announce in the registry are listed after the
    // numbered ones, in number order; one of COM1..COM5 is not listed twice. The page lists
    // what the registry says when it is loaded, so a port announced meanwhile appears.
    void listsTheSystemsComPorts() {
        HKEY key = nullptr;
        QCOMPARE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                 REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
                 ERROR_SUCCESS);
        struct Announced {
            const wchar_t* driver;
            const wchar_t* port;
        };
        const Announced announced[] = {{L"\\Device\\TembrisTest12", L"COM12"},
                                       {L"\\Device\\TembrisTest9", L"COM9"},
                                       {L"\\Device\\TembrisTest3", L"COM3"}};
        for (const Announced& a : announced)
            RegSetValueExW(key, a.driver, 0, REG_SZ, reinterpret_cast<const BYTE*>(a.port),
                           static_cast<DWORD>((wcslen(a.port) + 1) * sizeof(wchar_t)));
        CComSetupDlg page;
        const Controls c = Find(page);
        page.UpdateData(false);
        for (const Announced& a : announced)
            RegDeleteValueW(key, a.driver);
        RegCloseKey(key);

        QStringList listed;
        for (int i = 0; i < c.port->count(); ++i)
            listed << c.port->itemText(i);
        QCOMPARE(listed.count(QStringLiteral("COM3")), 1);
        const int com9 = listed.indexOf(QStringLiteral("COM9"));
        const int com12 = listed.indexOf(QStringLiteral("COM12"));
        QVERIFY2(com9 >= 5 && com12 > com9, qPrintable(listed.join(QLatin1Char(','))));
        QCOMPARE(c.port->itemData(com9).toString(), QStringLiteral("\\\\.\\COM9"));
        QVERIFY(listed.indexOf(kPty) > com12);
        // The named pipe keeps its name: there is no pseudo-terminal link to set.
        QVERIFY(!Child<QWidget>(&page, "ptyLink")->isVisibleTo(&page));
    }
#endif
};

int RunComSetupDlgTests(int argc, char** argv) {
    ComSetupDlgTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ComSetupDlgTest.moc"
