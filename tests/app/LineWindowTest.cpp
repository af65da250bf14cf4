// The window beside a real `tembris serve`: what the other program holds (the link to its
// pseudo-terminal, a serial port) the window's Connect never takes from it, and the window says
// why it took another name or stayed offline.
#include "common/Ids.h"
#include "dialogs/ModalHelper.h"
#include "support/HandheldSim.h"
#include "support/TestLine.h"
#include "WindowFixture.h"

#include <QMessageBox>
#include <QProcess>
#include <QtTest>

#include <filesystem>

namespace {

constexpr int kWaitMs = 20000;

QString U8(const char* text) { return QString::fromUtf8(text); }

std::string LinkTarget(const std::string& link) {
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(link, ec);
    return ec ? std::string() : target.string();
}

// `tembris serve` with the window's settings and states, in a process of its own.
class CServeProcess {
public:
    CServeProcess(const QStringList& arguments, const QString& root) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(TEMBRIS_CLI_PATH), QStringList{QStringLiteral("serve")} + arguments);
    }
    ~CServeProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }
    // The first line of output that starts with `prefix`; "" after the time-out.
    QString WaitLine(const QString& prefix) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                m_out += line + QLatin1Char('\n');
                if (line.startsWith(prefix))
                    return line;
            }
            if (timer.elapsed() > kWaitMs || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(100);
        }
    }
    int Wait() {
        // The window's event loop may have seen it end already.
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(kWaitMs))
            return -1;
        if (m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_process.exitCode();
    }
    qint64 Pid() const { return m_process.processId(); }
    const QString& Out() const { return m_out; }

private:
    QProcess m_process;
    QString m_out;
};

QString LinePath(const QString& line) {
    QString rest = line.mid(QStringLiteral("Line: ").size());
    return rest.left(rest.indexOf(QStringLiteral(" (")));
}

}  // namespace

class LineWindowTest : public QObject, public CWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() { KeepStatesInTheTestsDirectory(); }
    void init() { FreshSettings(); }
    void cleanup() {
        ForgetModalAnswers();
        app.reset();
    }

    // The window connects while `tembris serve` serves on the link: the window's line is linked
    // as pty-2, the log says why, and neither its Connect nor its Disconnect touches the link of
    // the program that holds it.
    void theWindowTakesALinkOfItsOwn() {
        const QString out = dir.path() + QStringLiteral("/out");
        QDir().mkpath(out);
        CServeProcess serve({QStringLiteral("--pty"), QStringLiteral("--out"), out}, dir.path());
        const QString served = LinePath(serve.WaitLine(QStringLiteral("Line: ")));
        QVERIFY2(!served.isEmpty(), qPrintable(serve.Out()));
        QVERIFY(!serve.WaitLine(QStringLiteral("Dorix server started.")).isEmpty());
        const std::string link = (dir.path() + QStringLiteral("/state/tembrisw32/pty")).toStdString();
        QCOMPARE(LinkTarget(link), served.toStdString());

        Start();
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        QVERIFY(View()->IsOnline());
        const QString mine = QString::fromStdString(View()->Session().Port().Where());
        const QString log = View()->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("Line: %1 (linked as %2-2)\n").arg(mine, QString::fromStdString(link))),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("Line: %1 is held by tembris (pid %2), so this line's link is %1-2\n")
                                  .arg(QString::fromStdString(link))
                                  .arg(serve.Pid())),
                 qPrintable(log));
        QCOMPARE(LinkTarget(link), served.toStdString());
        QCOMPARE(LinkTarget(link + "-2"), mine.toStdString());

        OnModal(QStringLiteral("msg105"), [](QWidget* box) { Click(box, "ok"); });
        QVERIFY(Frame()->RunCommand(ids::kDisconnect));
        QVERIFY(!View()->IsOnline());
        QCOMPARE(LinkTarget(link + "-2"), std::string());
        QCOMPARE(LinkTarget(link), served.toStdString());

        // The program that holds the link serves on through it.
        CHandheldSim sim(link);
        QVERIFY(Handheld([&] {
            QVERIFY(sim.LoadSystemArea());
            QVERIFY(sim.WriteFile("SERVED", "TXT", Bytes("through the link"), 0x2A00, 0));
            QVERIFY(sim.Disconnect());
        }));
        QCOMPARE(serve.Wait(), 0);
        QVERIFY(QFile::exists(out + QStringLiteral("/SERVED.TXT")));
    }

    // A serial port that `tembris serve` holds: Connect says who holds it and stays offline.
    void aPortInUseIsNamedAndStaysOffline() {
        CTestLine line(TestLineKind::Device);
        const QString device = QString::fromStdString(line.DeviceName());
        CServeProcess serve({QStringLiteral("--device"), device}, dir.path());
        QCOMPARE(serve.WaitLine(QStringLiteral("Line: ")), QStringLiteral("Line: ") + device);
        QVERIFY(!serve.WaitLine(QStringLiteral("Dorix server started.")).isEmpty());

        profile->WriteProfileString("Settings", "Device", device.toStdString());
        Start();
        QString shown;
        OnModal(QStringLiteral("msg104"), [&](QWidget* box) {
            shown = static_cast<QMessageBox*>(box)->text() + QLatin1Char('\n') +
                    static_cast<QMessageBox*>(box)->informativeText();
            Click(box, "ok");
        });
        QVERIFY(Frame()->RunCommand(ids::kConnect));
        QVERIFY(!View()->IsOnline());
        QCOMPARE(shown, U8("COMポートのオープンに失敗しました\n") +
                            QStringLiteral("%1: the port is in use by tembris (pid %2)").arg(device).arg(serve.Pid()));
    }
};

QTEST_MAIN(LineWindowTest)
#include "LineWindowTest.moc"
