// Runs the real tembris.exe (or tembrisw32.exe) as a Windows user would: its own process, its
// output captured through pipes, no console to type into (standard input is NUL); and the
// files and directories of such a test, by UTF-8 names.
#pragma once

#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace wincli {

namespace fs = std::filesystem;

inline fs::path U8(const std::string& utf8) { return fs::path(win32::Widen(utf8)); }

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(U8(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(U8(path), std::ios::binary | std::ios::trunc) << data;
}

inline bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(U8(path), ec);
}

// A directory of the test's own below the system's temporary directory, removed at the end.
class CTempDir {
public:
    CTempDir() {
        wchar_t base[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH, base);
        static int count = 0;
        m_path = win32::Narrow(base) + "tembris-wincli-" + std::to_string(::GetCurrentProcessId()) +
                 "-" + std::to_string(++count);
        std::error_code ec;
        fs::remove_all(U8(m_path), ec);
        EXPECT_TRUE(fs::create_directories(U8(m_path), ec)) << m_path;
    }
    ~CTempDir() {
        std::error_code ec;
        fs::remove_all(U8(m_path), ec);
    }
    std::string operator/(const std::string& name) const { return m_path + "\\" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A program's path as this process opens it: a build path of the Linux side (under Wine) is on
// the drive Z:, which Wine gives to the Linux root.
inline std::string ProgramPath(std::string path) {
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            c = c == '/' ? '\\' : c;
        path = "Z:" + path;
    }
    return path;
}

// The command's path.
inline std::string CommandPath() { return ProgramPath(TEMBRIS_CLI_PATH); }

// One argument as CommandLineToArgvW and the C runtime read it back.
inline std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

class CWinCliRun {
public:
    // Session states go below `stateHome` (XDG_STATE_HOME, which the command prefers to
    // %LOCALAPPDATA%), never the user's own. `program` is the command unless another is named.
    // A window program (`window` true) writes nothing to read: its output goes to NUL, since a
    // program it starts (Wine's desktop, when it is the first window) would hold the pipes open.
    CWinCliRun(const std::vector<std::string>& args, const std::string& stateHome,
               const std::string& program = CommandPath(), bool window = false) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
        HANDLE outRead = nullptr, outWrite = nul, errRead = nullptr, errWrite = nul;
        if (!window) {
            EXPECT_TRUE(::CreatePipe(&outRead, &outWrite, &inherit, 0));
            EXPECT_TRUE(::CreatePipe(&errRead, &errWrite, &inherit, 0));
            ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
            ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        }
        std::wstring line = Quoted(win32::Widen(program));
        for (const std::string& a : args)
            line += L" " + Quoted(win32::Widen(a));
        ::SetEnvironmentVariableW(L"XDG_STATE_HOME", win32::Widen(stateHome).c_str());
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = nul;
        start.hStdOutput = outWrite;
        start.hStdError = errWrite;
        PROCESS_INFORMATION info{};
        m_started = ::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                     &start, &info) != 0;
        EXPECT_TRUE(m_started) << program << ": " << win32::ErrorText(::GetLastError());
        ::CloseHandle(nul);
        if (m_started) {
            m_process = info.hProcess;
            ::CloseHandle(info.hThread);
        }
        if (window) {
            m_outEnded = true;
            return;
        }
        ::CloseHandle(outWrite);
        ::CloseHandle(errWrite);
        m_outReader = std::thread([this, outRead] { Drain(outRead, &m_out); });
        m_errReader = std::thread([this, errRead] { Drain(errRead, &m_err); });
    }
    ~CWinCliRun() {
        if (m_process && m_status < 0)
            Kill();
        Wait();
        if (m_process)
            ::CloseHandle(m_process);
    }
    CWinCliRun(const CWinCliRun&) = delete;
    CWinCliRun& operator=(const CWinCliRun&) = delete;

    // Waits until a line of standard output starts with `prefix`; the line without its break,
    // or "" after `timeoutMs`.
    std::string WaitLine(const std::string& prefix, int timeoutMs = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                size_t start = 0;
                for (size_t end; (end = m_out.find('\n', start)) != std::string::npos; start = end + 1) {
                    std::string line = m_out.substr(start, end - start);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    if (line.rfind(prefix, 0) == 0)
                        return line;
                }
                if (m_outEnded)
                    return {};
            }
            if (std::chrono::steady_clock::now() > deadline)
                return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The exit status, or -1 when the command is still running after `timeoutMs`.
    int Wait(int timeoutMs = 30000) {
        if (m_process && m_status < 0) {
            if (::WaitForSingleObject(m_process, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
                return -1;
            DWORD code = 0;
            ::GetExitCodeProcess(m_process, &code);
            m_status = static_cast<int>(code);
        }
        if (m_outReader.joinable())
            m_outReader.join();
        if (m_errReader.joinable())
            m_errReader.join();
        return m_status;
    }
    // Ends the command at once, as a crash or the task manager does.
    void Kill() {
        if (m_process)
            ::TerminateProcess(m_process, 137);
    }
    std::string Out() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_out;
    }
    std::string Err() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_err;
    }

private:
    void Drain(HANDLE pipe, std::string* into) {
        char buffer[4096];
        DWORD n = 0;
        while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            into->append(buffer, n);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (into == &m_out)
            m_outEnded = true;
        ::CloseHandle(pipe);
    }

    bool m_started = false;
    HANDLE m_process = nullptr;
    int m_status = -1;
    std::mutex m_mutex;
    std::string m_out, m_err;
    bool m_outEnded = false;
    std::thread m_outReader, m_errReader;
};

// The line's name or address from the first line the command prints.
inline std::string LinePath(const std::string& line) {
    const std::string prefix = "Line: ";
    if (line.rfind(prefix, 0) != 0)
        return {};
    std::string rest = line.substr(prefix.size());
    return rest.substr(0, rest.find(" ("));
}

}  // namespace wincli
