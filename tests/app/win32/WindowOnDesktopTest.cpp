// tembrisw32.exe as a Windows user runs it: its own process on a desktop (Wine on a virtual
// display with a window manager, Qt's Windows platform), a folder with a Japanese name given on
// its command line as a shortcut or a drop on its icon gives it, and a handheld on TCP.
#include "cli/win32/WinCliRun.h"

#include "platform/win32/RegistryProfile.h"
#include "support/HandheldSim.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

namespace fs = std::filesystem;
using wincli::CTempDir;
using wincli::CWinCliRun;
using wincli::ReadAll;
using wincli::U8;
using wincli::WriteAll;

std::vector<uint8_t> Data(const std::string& s) { return {s.begin(), s.end()}; }

// A TCP port that nothing listens on now.
int FreePort() {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        int size = sizeof address;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ::closesocket(s);
    return port;
}

// The programs under test: those of the build, or with TEMBRIS_TEST_INSTALL_DIR those of an
// installation (the installer's test).
std::string Program(const char* name, const char* built) {
    const char* installed = std::getenv("TEMBRIS_TEST_INSTALL_DIR");
    if (installed && *installed)
        return std::string(installed) + "\\" + name;
    return wincli::ProgramPath(built);
}

// The handheld, once the program listens at `where`: it tries until then.
std::unique_ptr<CHandheldSim> Connect(const std::string& where, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto line = ConnectTcpLine(where);
        if (line && line->IsOpen())
            return std::make_unique<CHandheldSim>(std::move(line));
        if (std::chrono::steady_clock::now() > deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The titles of the windows on the desktop: what the window shows when it does not do what it
// should (a message box waits for the user).
std::string ShownWindows() {
    std::string titles;
    ::EnumWindows(
        [](HWND window, LPARAM into) -> BOOL {
            wchar_t title[256] = {};
            // The title as the system keeps it: asking the window could wait for a hung one.
            if (::IsWindowVisible(window) && ::InternalGetWindowText(window, title, 256) > 0)
                *reinterpret_cast<std::string*>(into) += "[" + win32::Narrow(title) + "] ";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&titles));
    return titles;
}

}  // namespace

// The line is the one that tembris.exe saved (both programs keep their settings in the same
// registry key); the window imports the folder named on its command line, connects by itself
// (Auto Connect), writes the handheld's file back into that folder and closes (Auto Exit).
TEST(WindowOnDesktop, OpensTheFolderOfItsCommandLineServesAndWritesBack) {
    // A user of the test's own Wine prefix: no settings of an earlier run.
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quorvin\\tembrisw32");
    CTempDir root;
    const std::string states = root / "state";
    const std::string saved = root / "saved";
    const std::string folder = root / "ハンドヘルド";
    std::error_code ec;
    fs::create_directories(U8(saved), ec);
    fs::create_directories(U8(folder), ec);
    WriteAll(folder + "\\メモ.txt", "from the host");
    const std::string where = "127.0.0.1:" + std::to_string(FreePort());

    // tembris.exe serves a folder once on that port and keeps the port as the line (--save).
    {
        CWinCliRun command({"serve", "--tcp", where, "--save", saved}, states,
                           Program("tembris.exe", TEMBRIS_CLI_PATH));
        ASSERT_EQ(command.WaitLine("Line: "), "Line: " + where) << command.Out() << command.Err();
        auto sim = Connect(where, 20000);
        ASSERT_TRUE(sim);
        ASSERT_TRUE(sim->Disconnect());
        ASSERT_EQ(command.Wait(), 0) << command.Out() << command.Err();
    }
    CRegistryProfile registry;
    ASSERT_EQ(registry.GetProfileString("Settings", "Device", ""), "tcp:" + where);
    // The window's own switches, as its settings sheet stores them.
    registry.WriteProfileInt("Settings", "Auto Connect", 1);
    registry.WriteProfileInt("Settings", "Auto Exit", 1);

    CWinCliRun window({folder}, states, Program("tembrisw32.exe", TEMBRIS_WINDOW_PATH), true);
    auto sim = Connect(where, 60000);
    ASSERT_TRUE(sim) << "the window never listened on " << where << "; on the desktop: " << ShownWindows();
    ASSERT_TRUE(sim->LoadSystemArea());
    std::vector<CHandheldSim::Entry> entries = sim->Directory();
    ASSERT_EQ(entries.size(), 1u);
    // メモ.txt on the drive under its short name in code page 932: "ﾒﾓ" would be half-width;
    // these are the double-byte letters of メモ.
    EXPECT_EQ(entries[0].name, "\x83\x81\x83\x82.TXT");
    EXPECT_EQ(sim->ReadFile(entries[0]), Data("from the host"));
    ASSERT_TRUE(sim->WriteFile("NEWFILE", "TXT", Data("made on the handheld"), 0x5B91, 0x6000));
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(window.Wait(60000), 0) << "the window did not close by itself; on the desktop: " << ShownWindows();
    EXPECT_EQ(ReadAll(folder + "\\NEWFILE.TXT"), "made on the handheld");
    EXPECT_EQ(ReadAll(folder + "\\メモ.txt"), "from the host");
    // Closing, the window kept its place in the same key.
    EXPECT_TRUE(registry.Has("Settings\\Window", "Right"));
}

// The end of the Windows session (Wine's wineboot sends every window the system's end-session
// messages): the window closes without a question, its session ends with the write-back, which
// needs none here, and its settings are saved.
TEST(WindowOnDesktop, TheEndOfTheWindowsSessionWritesBackAndCloses) {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quorvin\\tembrisw32");
    CTempDir root;
    const std::string states = root / "state";
    const std::string folder = root / "folder";
    std::error_code ec;
    fs::create_directories(U8(folder), ec);
    const std::string where = "127.0.0.1:" + std::to_string(FreePort());
    CRegistryProfile registry;
    registry.WriteProfileString("Settings", "Device", "tcp:" + where);
    registry.WriteProfileInt("Settings", "Auto Connect", 1);

    CWinCliRun window({folder}, states, Program("tembrisw32.exe", TEMBRIS_WINDOW_PATH), true);
    auto sim = Connect(where, 60000);
    ASSERT_TRUE(sim) << "the window never listened on " << where << "; on the desktop: " << ShownWindows();
    ASSERT_TRUE(sim->LoadSystemArea());
    ASSERT_TRUE(sim->WriteFile("ATEND", "TXT", Data("written at the end"), 0x5B91, 0x6000));

    CWinCliRun ending({"--end-session"}, states, "wineboot.exe", true);
    EXPECT_EQ(window.Wait(60000), 0) << "the window did not end; on the desktop: " << ShownWindows();
    ending.Wait(60000);
    EXPECT_EQ(ReadAll(folder + "\\ATEND.TXT"), "written at the end");
    EXPECT_TRUE(registry.Has("Settings\\Window", "Right"));
}
