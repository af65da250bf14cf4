// The command's session and Windows' console events: Ctrl+C and the console's close arrive
// through the handler the command installs (delivered here as the system delivers them), while
// the command runs in this process with its output in a pipe and no console to ask.
#include "WinCliRun.h"

#include "cli/CliMain.h"
#include "platform/win32/Console.h"
#include "platform/win32/WideText.h"
#include "support/HandheldSim.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using wincli::ReadAll;
using wincli::U8;

// The command in this process: its standard output goes into a pipe read here, its input is
// NUL (nobody at a console).
class CInProcessCommand {
public:
    explicit CInProcessCommand(const std::vector<std::string>& args) {
        wchar_t base[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH, base);
        m_states = win32::Narrow(base) + "tembris-console-" + std::to_string(::GetCurrentProcessId());
        ::SetEnvironmentVariableW(L"XDG_STATE_HOME", win32::Widen(m_states).c_str());
        m_savedOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
        m_savedIn = ::GetStdHandle(STD_INPUT_HANDLE);
        ::CreatePipe(&m_read, &m_write, nullptr, 0);
        m_nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
        ::SetStdHandle(STD_OUTPUT_HANDLE, m_write);
        ::SetStdHandle(STD_INPUT_HANDLE, m_nul);
        m_reader = std::thread([this] {
            char buffer[1024];
            DWORD n = 0;
            while (::ReadFile(m_read, buffer, sizeof buffer, &n, nullptr) && n > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_out.append(buffer, n);
            }
        });
        m_status = std::async(std::launch::async, [args] { return RunCli(args); });
    }
    ~CInProcessCommand() {
        if (m_status.valid())
            m_status.wait();
        ::SetStdHandle(STD_OUTPUT_HANDLE, m_savedOut);
        ::SetStdHandle(STD_INPUT_HANDLE, m_savedIn);
        ::CloseHandle(m_write);
        m_reader.join();
        ::CloseHandle(m_read);
        ::CloseHandle(m_nul);
        std::error_code ec;
        fs::remove_all(U8(m_states), ec);
    }
    std::string WaitLine(const std::string& prefix) {
        for (auto deadline = Clock::now() + 20s; Clock::now() < deadline;
             std::this_thread::sleep_for(10ms)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            size_t at = m_out.find(prefix);
            size_t end = at == std::string::npos ? at : m_out.find('\n', at);
            if (end != std::string::npos) {
                std::string line = m_out.substr(at, end - at);
                return line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
            }
        }
        return {};
    }
    // The exit status, or -1 when the command still runs after `timeout`.
    int Status(std::chrono::milliseconds timeout = 20s) {
        if (m_status.wait_for(timeout) != std::future_status::ready)
            return -1;
        return m_status.get();
    }
    std::string Out() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_out;
    }

private:
    std::string m_states;
    HANDLE m_savedOut = nullptr, m_savedIn = nullptr;
    HANDLE m_read = nullptr, m_write = nullptr, m_nul = nullptr;
    std::thread m_reader;
    std::mutex m_mutex;
    std::string m_out;
    std::future<int> m_status;
};

class WinCliConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t base[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH, base);
        out = win32::Narrow(base) + "tembris-console-out-" + std::to_string(::GetCurrentProcessId());
        std::error_code ec;
        fs::create_directories(U8(out), ec);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(U8(out), ec);
    }
    // Serves on TCP and has the handheld save one file.
    std::unique_ptr<CHandheldSim> SaveAFile(CInProcessCommand& command, const std::string& name) {
        std::string where = command.WaitLine("Line: ");
        EXPECT_FALSE(where.empty()) << command.Out();
        auto sim = ReattachHandheld(TestLineKind::Tcp, where.substr(6));
        EXPECT_FALSE(command.WaitLine("Dorix server started.").empty());
        EXPECT_TRUE(sim->LoadSystemArea());
        EXPECT_TRUE(sim->WriteFile(name, "TXT", {'s', 'a', 'v', 'e', 'd'}, 0x2A00, 0));
        return sim;
    }
    std::string out;
};

// Without a console to ask, Ctrl+C ends the session at once, and the files are written back.
TEST_F(WinCliConsoleTest, CtrlCWithoutAConsoleEndsTheSessionWithWriteBack) {
    CInProcessCommand command({"serve", "--tcp", "0", "--out", out});
    auto sim = SaveAFile(command, "CTRLC");
    ASSERT_TRUE(win32::CConsole::OnControl(CTRL_C_EVENT));
    EXPECT_EQ(command.Status(), 0) << command.Out();
    EXPECT_EQ(ReadAll(out + "\\CTRLC.TXT"), "saved");
}

// Closing the console window (or logging off) ends the session at once; the system may end the
// process as soon as the handler returns, so the handler returns only once the files are written.
TEST_F(WinCliConsoleTest, ClosingTheConsoleWaitsUntilTheFilesAreWritten) {
    for (DWORD event : {DWORD(CTRL_CLOSE_EVENT), DWORD(CTRL_LOGOFF_EVENT)}) {
        CInProcessCommand command({"serve", "--tcp", "0", "--out", out});
        const std::string name = "CLOSE" + std::to_string(event);
        auto sim = SaveAFile(command, name);
        const auto start = Clock::now();
        ASSERT_TRUE(win32::CConsole::OnControl(event));
        // Back from the handler: what the system would end now is already on the disk.
        EXPECT_EQ(ReadAll(out + "\\" + name + ".TXT"), "saved") << command.Out();
        EXPECT_LT(Clock::now() - start, 4s);
        EXPECT_EQ(command.Status(), 0) << command.Out();
        EXPECT_NE(command.Out().find("Writing \"" + name + ".TXT\" ... done"), std::string::npos);
    }
}

}  // namespace
