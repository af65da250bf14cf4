// The recently used directories between windows and crashes. Each window is a process of its
// own (this program started again with --window, the window on the offscreen platform), and
// they share the user's settings store as two windows of the program do: the settings file
// under a directory of the test's own, on Windows a registry key of the test's own.
#include "app/MainFrm.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32View.h"
#include "session/Settings.h"
#include "platform/UserProfile.h"
#ifdef _WIN32
#include "platform/win32/WinApi.h"
#endif

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWaitMs = 60000;  // generous: several windows start at once on a loaded machine

std::unique_ptr<IProfile> OpenStore(const QString& name) {
#ifdef _WIN32
    return std::make_unique<CRegistryProfile>("Quorvin", name.toStdString());
#else
    (void)name;  // the store is the settings file under XDG_CONFIG_HOME
    return std::make_unique<CQtProfile>();
#endif
}

// The window's side: reads commands on standard input and answers each on standard output.
//   add DIR  the directory chosen with Select directory; answers "added"
//   menu     the File menu opens; answers "menu: ENTRY|ENTRY|..."
//   quit     the window is closed as the user closes it; the process ends
int RunWindow(const QString& storeName) {
    std::unique_ptr<IProfile> store = OpenStore(storeName);
    auto app = std::make_unique<CTembrisw32App>(store.get());
    app->InitInstance();
    std::thread reader([&app] {
        for (std::string line; std::getline(std::cin, line);) {
            QMetaObject::invokeMethod(qApp, [&app, line] {
                CMainFrame* frame = app->MainFrame();
                if (line.rfind("add ", 0) == 0) {
                    frame->View()->Session().SelectDirectory(line.substr(4));
                    std::cout << "added" << std::endl;
                } else if (line == "menu") {
                    emit frame->RecentMenu()->aboutToShow();
                    std::string entries;
                    for (int i = 0; i < app->RecentFiles().Count(); ++i)
                        entries += (i ? "|" : "") + app->RecentFiles()[i];
                    std::cout << "menu: " << entries << std::endl;
                } else if (line == "quit") {
                    frame->close();
                    app->ExitInstance();
                    QApplication::exit(0);
                }
            }, Qt::QueuedConnection);
        }
    });
    reader.detach();
    std::cout << "ready" << std::endl;
    return QApplication::exec();
}

// A window in a process of its own.
class CWindowProcess {
public:
    CWindowProcess(const QString& storeName, const QProcessEnvironment& environment) {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window"), storeName});
    }
    ~CWindowProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }
    // Sends a command and returns the answer's line ("" when none came).
    QString Ask(const QString& command) {
        m_process.write((command + QLatin1Char('\n')).toUtf8());
        return Line();
    }
    // The next line the window writes.
    QString Line() {
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine()) {
            if (timer.elapsed() > kWaitMs || !m_process.waitForReadyRead(1000)) {
                if (timer.elapsed() > kWaitMs || m_process.state() == QProcess::NotRunning)
                    return {};
            }
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    bool Quit() {
        m_process.write("quit\n");
        return Ended() && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    // True once the window's process has ended (also when that was seen already).
    bool Ended() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(kWaitMs); }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
};

}  // namespace

class RecentListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // One store for the whole run (a process finds the settings file's place once); each
        // test begins with its list as init() leaves it.
        m_store = QStringLiteral("tembrisw32-recent-test-%1").arg(QCoreApplication::applicationPid());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
        m_environment.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.path() + QStringLiteral("/state"));
        qputenv("XDG_CONFIG_HOME", m_environment.value(QStringLiteral("XDG_CONFIG_HOME")).toLocal8Bit());
    }
    void init() {
        cleanup();
        for (const char* name : {"older", "first", "second"}) {
            const QString dir = m_dir.path() + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(dir);
            m_dirs[QLatin1String(name)] = QDir::toNativeSeparators(dir).toStdString();
        }
        auto store = OpenStore(m_store);
        store->WriteProfileString(profile::kRecent, "File1", m_dirs[QStringLiteral("older")]);
        store->Sync();
    }
    void cleanup() {
        auto store = OpenStore(m_store);
        store->DeleteSection(profile::kRecent);
        store->Sync();
    }
    void cleanupTestCase() {
#ifdef _WIN32
        // The windows stored their places too: the test's key goes whole.
        ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Quorvin\\" + m_store.toStdWString()).c_str());
#endif
    }

    // A directory chosen is stored at once: a window killed, or ended by SIGTERM, keeps it.
    void aCrashLosesNoEntry() {
        for (bool kill : {true, false}) {
#ifdef _WIN32
            if (!kill)
                continue;  // Windows has no SIGTERM: a window is ended by killing it
#endif
            CWindowProcess window(m_store, m_environment);
            QCOMPARE(window.Line(), QStringLiteral("ready"));
            const std::string chosen = m_dirs[kill ? QStringLiteral("first") : QStringLiteral("second")];
            QCOMPARE(window.Ask(QStringLiteral("add ") + QString::fromStdString(chosen)), QStringLiteral("added"));
            if (kill)
                window.Process().kill();
            else
                window.Process().terminate();
            QVERIFY(window.Ended());
            QCOMPARE(Stored(1), chosen);
        }
        // The entries of both windows (of the one on Windows), the most recent first.
#ifdef _WIN32
        const std::vector<std::string> list{m_dirs[QStringLiteral("first")], m_dirs[QStringLiteral("older")]};
#else
        const std::vector<std::string> list{m_dirs[QStringLiteral("second")], m_dirs[QStringLiteral("first")],
                                            m_dirs[QStringLiteral("older")]};
#endif
        for (size_t i = 0; i <= list.size(); ++i)
            QCOMPARE(Stored(static_cast<int>(i) + 1), i < list.size() ? list[i] : std::string());
    }

    // Two windows: each sees what the other chose as soon as its menu opens, and whichever
    // closes last, the list holds both, the most recent first.
    void twoWindowsKeepEachOthersEntries() {
        CWindowProcess a(m_store, m_environment), b(m_store, m_environment);
        QCOMPARE(a.Line(), QStringLiteral("ready"));
        QCOMPARE(b.Line(), QStringLiteral("ready"));
        const std::string first = m_dirs[QStringLiteral("first")], second = m_dirs[QStringLiteral("second")],
                          older = m_dirs[QStringLiteral("older")];
        QCOMPARE(a.Ask(QStringLiteral("add ") + QString::fromStdString(first)), QStringLiteral("added"));
        QCOMPARE(b.Ask(QStringLiteral("add ") + QString::fromStdString(second)), QStringLiteral("added"));
        QCOMPARE(a.Ask(QStringLiteral("menu")), QString::fromStdString("menu: " + second + "|" + first + "|" + older));
        QVERIFY(b.Quit());
        QVERIFY(a.Quit());
        QCOMPARE(Stored(1), second);
        QCOMPARE(Stored(2), first);
        QCOMPARE(Stored(3), older);
        QCOMPARE(Stored(4), std::string());
    }

private:
    std::string Stored(int n) {
        auto store = OpenStore(m_store);
        store->Sync();
        return store->GetProfileString(profile::kRecent, "File" + std::to_string(n), "");
    }

    QTemporaryDir m_dir;
    QString m_store;
    QProcessEnvironment m_environment;
    std::map<QString, std::string> m_dirs;
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "--window")
        return RunWindow(QString::fromLocal8Bit(argv[2]));
    RecentListTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RecentListTest.moc"
