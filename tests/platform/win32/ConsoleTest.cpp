// The headless command's console: control events, typed lines and wakes reach the main loop in
// the order the two-step Ctrl+C rule needs, and text goes out as UTF-8.
#include "platform/win32/Console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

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

// Keys as a user types them into a console: each character pressed and released.
void TypeIntoConsole(HANDLE input, const std::wstring& text) {
    std::vector<INPUT_RECORD> records;
    for (wchar_t c : text) {
        for (BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD record{};
            record.EventType = KEY_EVENT;
            record.Event.KeyEvent.bKeyDown = down;
            record.Event.KeyEvent.wRepeatCount = 1;
            record.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
            record.Event.KeyEvent.uChar.UnicodeChar = c;
            records.push_back(record);
        }
    }
    DWORD written = 0;
    ASSERT_TRUE(::WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
}

// The keys typed into a console that nobody has read yet.
DWORD KeysWaiting(HANDLE input) {
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!::PeekConsoleInputW(input, records, 64, &count))
        return 0;
    DWORD keys = 0;
    for (DWORD i = 0; i < count; ++i)
        keys += records[i].EventType == KEY_EVENT;
    return keys;
}

// A console a user types into is read only while a question is asked: a read left pending
// meanwhile disturbs what the console shows. What is typed before waits in the console's
// buffer and answers the question. (A console needs a desktop under Wine: the test runs there
// as console_on_the_desktop.)
TEST(ConsoleOfAUser, IsReadOnlyWhileAQuestionIsAsked) {
    // A console of the test's own, whatever the program was started with.
    ::FreeConsole();
    if (!::AllocConsole())
        GTEST_SKIP() << "no console could be made (" << ::GetLastError() << ")";
    HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) {
        ::FreeConsole();
        GTEST_SKIP() << "the console made has no input (" << ::GetLastError() << "): no desktop";
    }
    {
        CConsole console(input, false);
        ASSERT_TRUE(console.Interactive());
        // Served while no question is asked: nothing is read.
        console.Wake();
        EXPECT_EQ(console.Wait(nullptr), ConsoleEvent::Woken);
        TypeIntoConsole(input, L"\x4e0a\x66f8\x304d\r");  // 上書き
        std::this_thread::sleep_for(300ms);  // time for a reader that should not be reading
        EXPECT_EQ(KeysWaiting(input), 8u) << "keys were taken while no question was asked";
        std::string line;
        auto asked = std::async(std::launch::async, [&] { return console.Wait(&line); });
        ASSERT_EQ(asked.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(asked.get(), ConsoleEvent::Line);
        EXPECT_EQ(line, "\xe4\xb8\x8a\xe6\x9b\xb8\xe3\x81\x8d");
        // Answered: the console is left alone again (the read leaves the Enter key's release).
        const DWORD left = KeysWaiting(input);
        TypeIntoConsole(input, L"n\r");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(KeysWaiting(input), left + 4);
    }
    ::CloseHandle(input);
    ::FreeConsole();
}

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
