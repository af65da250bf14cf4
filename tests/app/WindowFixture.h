// What each window test starts from: the program's window of its own, its settings in memory
// with the emulators' line as the line (a pseudo-terminal, on Windows a named pipe of the test's
// own), and its session states in the test's own directory, never the user's.
#pragma once

#include "app/MainFrm.h"
#include "app/tembrisw32.h"
#include "app/tembrisw32View.h"
#include "platform/Profile.h"
#include "WindowHandheld.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class CWindowFixture {
protected:
    std::unique_ptr<CMemoryProfile> profile;
    std::unique_ptr<CTembrisw32App> app;
    QTemporaryDir dir;

    // Once, before the first window: where the states go.
    void KeepStatesInTheTestsDirectory() {
        qputenv("XDG_STATE_HOME", (dir.path() + QStringLiteral("/state")).toLocal8Bit());
    }
    // Before each test: settings that hold nothing but the line.
    void FreshSettings() {
        profile = std::make_unique<CMemoryProfile>();
        profile->WriteProfileString("Settings", "Device", TestEmulatorLine());
    }
    // `arguments`: the command line, without the program.
    void Start(const QStringList& arguments = {}) {
        app = std::make_unique<CTembrisw32App>(profile.get());
        app->InitInstance(arguments);
        QVERIFY(QTest::qWaitForWindowExposed(Frame()));
    }
    CMainFrame* Frame() { return app->MainFrame(); }
    CTembrisw32View* View() { return Frame()->View(); }
};
