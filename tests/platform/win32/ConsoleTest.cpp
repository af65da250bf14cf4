// The headless command's console: control events, typed lines and wakes reach the main loop in
// the order the two-step Ctrl+C rule needs, and text goes out as UTF-8.
#include "platform/win32/Console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using win32::CConsole;
using win32::ConsoleEvent;

// Standard input as a pipe the test types into.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(::CreatePipe(&m_read, &m_write, nullptr, 0)); }
    void TearDown() override {
        if (m_write)
            ::CloseHandle(m_write);
        ::CloseHandle(m_read);
    }
    void Type(const std::string& text) {
        DWORD n = 0;
        ASSERT_TRUE(::WriteFile(m_write, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    }

    HANDLE m_read = nullptr;
    HANDLE m_write = nullptr;
};

TEST_F(ConsoleTest, ATypedAnswerComesBeforeACtrlCThatCameWithIt) {
    CConsole console(m_read);
    EXPECT_FALSE(console.Interactive());
    // 上書き (a Japanese answer) and then a Ctrl+C, both before the question is asked.
    Type("\xe4\xb8\x8a\xe6\x9b\xb8\xe3\x81\x8d \r\n");
    std::string line;
    EXPECT_EQ(console.Wait(&line), ConsoleEvent::Line);
    EXPECT_EQ(line, "\xe4\xb8\x8a\xe6\x9b\xb8\xe3\x81\x8d");
    Type("2\n");
    EXPECT_TRUE(CConsole::OnControl(CTRL_C_EVENT));
    std::this_thread::sleep_for(100ms);  // both are there when the question looks
    EXPECT_EQ(console.Wait(&line), ConsoleEvent::Line);
    EXPECT_EQ(line, "2");
    EXPECT_EQ(console.Wait(&line), ConsoleEvent::Interrupt);
    ::CloseHandle(m_write);
    m_write = nullptr;
    EXPECT_EQ(console.Wait(&line), ConsoleEvent::InputEnded);
}

TEST_F(ConsoleTest, WithoutAQuestionLinesWaitAndWakesArrive) {
    CConsole console(m_read);
    Type("x\n");
    auto woken = std::async(std::launch::async, [&] { return console.Wait(nullptr); });
    EXPECT_EQ(woken.wait_for(200ms), std::future_status::timeout);
    console.Wake();
    ASSERT_EQ(woken.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(woken.get(), ConsoleEvent::Woken);
    // The line typed meanwhile is the next question's answer.
    std::string line;
    EXPECT_EQ(console.Wait(&line), ConsoleEvent::Line);
    EXPECT_EQ(line, "x");
}

TEST_F(ConsoleTest, ControlEventsInOrderAndACloseWaitsForTheWriteBack) {
    CConsole console(m_read);
    EXPECT_TRUE(CConsole::OnControl(CTRL_C_EVENT));
    EXPECT_TRUE(CConsole::OnControl(CTRL_BREAK_EVENT));
    EXPECT_FALSE(CConsole::OnControl(0x7F));  // not one of ours: the next handler's
    EXPECT_EQ(console.Wait(nullptr), ConsoleEvent::Interrupt);
    EXPECT_EQ(console.Wait(nullptr), ConsoleEvent::Interrupt);

    // The system ends the process when the handler returns from a close: it must not return
    // before the session says it has finished.
    auto handler = std::async(std::launch::async, [] { return CConsole::OnControl(CTRL_CLOSE_EVENT); });
    EXPECT_EQ(console.Wait(nullptr), ConsoleEvent::Terminate);
    EXPECT_EQ(handler.wait_for(300ms), std::future_status::timeout);
    console.Finished();
    ASSERT_EQ(handler.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(handler.get());
}

TEST(Console, NoConsoleNoHandling) { EXPECT_FALSE(CConsole::OnControl(CTRL_C_EVENT)); }

TEST_F(ConsoleTest, TextLeavesAsUtf8Bytes) {
    HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_TRUE(::SetStdHandle(STD_OUTPUT_HANDLE, m_write));
    const std::string text = "Writing \xe6\x97\xa5\xe6\x9c\xac.TXT ... Done\n";
    const bool written = CConsole::Write(text);
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
    ASSERT_TRUE(written);
    std::string got(text.size(), '\0');
    DWORD n = 0;
    ASSERT_TRUE(::ReadFile(m_read, &got[0], static_cast<DWORD>(got.size()), &n, nullptr));
    EXPECT_EQ(got.substr(0, n), text);
}

}  // namespace
