#include "app/dialogs/ComSetupDlg.h"
#include "ModalHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

namespace {

const QString kPty = QString::fromUtf8("疑似端末 (pty)");

bool Touch(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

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
        QTest::newRow("typed path of a numbered port") << 1 << 0 << "/dev/ttyS2" << "2400" << "COM3"
                                                       << "/dev/ttyS2" << 1 << 2 << "/dev/ttyS2";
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
        QCOMPARE(c.path->placeholderText(), QStringLiteral("/dev/ttyS1"));
        QCOMPARE(c.port->count(), listed);
        page.UpdateData(true);
        QCOMPARE(page.m_strDevice, QString());
        QCOMPARE(page.m_nPortIndex, 1);

        // Typing the path of a listed device selects it; another path gets an entry of its own,
        // and an emptied box gives the picked entry back.
        QTest::keyClicks(c.path, QStringLiteral("/dev/ttyS3"));
        QCOMPARE(c.port->currentText(), QStringLiteral("COM4"));
        QTest::keyClicks(c.path, QStringLiteral("x"));
        QCOMPARE(c.port->currentText(), QStringLiteral("/dev/ttyS3x"));
        QCOMPARE(c.port->count(), listed + 1);
        page.UpdateData(true);
        QCOMPARE(page.m_strDevice, QStringLiteral("/dev/ttyS3x"));
        c.path->selectAll();
        QTest::keyClick(c.path, Qt::Key_Backspace);
        QCOMPARE(c.port->currentText(), QStringLiteral("COM2"));
        QCOMPARE(c.port->count(), listed);

        // The pseudo-terminal keeps the numbered port for later; it has no device to hint at.
        c.port->setCurrentIndex(c.port->findText(kPty));
        QCOMPARE(c.path->placeholderText(), QString());
        page.UpdateData(true);
        QCOMPARE(page.m_strDevice, QStringLiteral("pty"));
        QCOMPARE(page.m_nPortIndex, 1);

        c.port->setCurrentIndex(0);
        c.path->setText(QStringLiteral("  /dev/ttyS0 "));
        page.UpdateData(true);
        QCOMPARE(page.m_strDevice, QStringLiteral("/dev/ttyS0"));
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
            QCOMPARE(c.port->itemData(i, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyS%1").arg(i));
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

        const QList<CComSetupDlg::SerialDevice> devices = CComSetupDlg::ListSerialDevices(root);
        QStringList paths;
        for (const auto& device : devices)
            paths << device.path;
        const QString usb2 = QFileInfo(root + QStringLiteral("/ttyUSB2")).canonicalFilePath();
        QCOMPARE(paths, QStringList({usb2, root + QStringLiteral("/ttyUSB0"),
                                     root + QStringLiteral("/ttyUSB10"),
                                     root + QStringLiteral("/ttyACM0")}));
        QVERIFY(devices.first().label.startsWith(QStringLiteral("usb-Maker_Cable_42-if00-port0")));
    }
};

int RunComSetupDlgTests(int argc, char** argv) {
    ComSetupDlgTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ComSetupDlgTest.moc"
