// The session directory on Windows: Connect completes it with one backslash, whatever form the
// directory came in (a drive's root, a drive letter alone, forward slashes, a Japanese name); it
// is kept in the system's own form.
#include "common/Ids.h"
#include "session/TembrisSession.h"
#include "support/ScriptedUi.h"
#include "support/TestFiles.h"
#include "support/TestLine.h"

#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

TEST(SessionDirectoryWin32, ConnectEndsItInOneBackslash) {
    testfiles::TempDir root;
    const std::string work = root / "作業";
    std::filesystem::create_directory(testfiles::SystemPath(work));
    wchar_t saved[MAX_PATH * 4];
    ASSERT_GT(::GetCurrentDirectoryW(static_cast<DWORD>(std::size(saved)), saved), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(testfiles::SystemPath(work).c_str()));
    const std::string current = std::filesystem::current_path().u8string();

    struct Case {
        std::string chosen, defaultDir;
        int force;
        std::string expected;
    } cases[] = {
        {"", "", 0, current + "\\"},                   // the current directory
        {work, "", 0, work + "\\"},                    // the chosen one
        {work, root.Path(), 1, root.Path() + "\\"},    // forced to the default directory
        {"", root.Path() + "\\", 0, root.Path() + "\\"},  // no second backslash
        {"", root.Path() + "/", 0, root.Path() + "\\"},   // a forward slash becomes the backslash
        {"C:", "", 0, "C:\\"},                         // a drive letter gets its backslash
        {"C:\\", "", 0, "C:\\"},                       // a drive's root keeps its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen + " | " + c.defaultDir);
        CTestLine line(TestLineKind::Pty);
        CMemoryProfile profile;
        CScriptedUi ui;
        profile.WriteProfileString("Settings", "Device", line.DeviceName());
        profile.WriteProfileString("Settings", "Default Directory", c.defaultDir);
        profile.WriteProfileInt("Settings", "Force Directory", c.force);
        CTembrisSession session(&ui, &profile);
        ui.SetSession(&session);
        session.OnCreate();
        session.SetSessionDirectory(c.chosen);
        session.OnConnect();
        ASSERT_TRUE(session.IsOnline()) << session.Port().OpenError();
        EXPECT_EQ(session.SessionDirectory(), c.expected);
        EXPECT_EQ(ui.panes[ids::kPaneDirectory], c.expected);
        ui.messageAnswers = {ids::kIdOk};
        session.OnCommand(ids::kDisconnect);
        EXPECT_FALSE(session.IsOnline());
        EXPECT_EQ(session.SessionDirectory(), "");
    }
    ::SetCurrentDirectoryW(saved);
}

TEST(SessionDirectoryWin32, DroppedPathsSplitAtEitherSeparator) {
    struct Case {
        std::string path, directory, name;
    } cases[] = {
        {"C:\\work\\a.txt", "C:\\work\\", "a.txt"},
        {"C:/work/a.txt", "C:/work/", "a.txt"},
        {"C:\\work/sub\\b.txt", "C:\\work/sub\\", "b.txt"},
        {"C:a.txt", "C:", "a.txt"},
        {"\\\\server\\share\\作業.txt", "\\\\server\\share\\", "作業.txt"},
        {"a.txt", "", "a.txt"},
    };
    for (const Case& c : cases) {
        std::string directory, name;
        CTembrisSession::SplitDirectory(c.path, &directory);
        CTembrisSession::SplitFileName(c.path, &name);
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

}  // namespace
