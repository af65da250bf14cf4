// Runs the real headless command as a user would: its own process, its output captured.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The directories of one test of the command, removed with everything in it at the end: `in` to
// import, `out` to write back into, and `config`, the settings' home (the states go beside it).
struct CCliDirs {
    explicit CCliDirs(const char* prefix) {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        root = ::mkdtemp(&pattern[0]) ? pattern : std::string();
        in = root + "/in";
        out = root + "/out";
        config = root + "/config";
        ::mkdir(in.c_str(), 0755);
        ::mkdir(out.c_str(), 0755);
    }
    ~CCliDirs() {
        if (!root.empty())
            (void)!std::system(("rm -rf '" + root + "'").c_str());
    }
    CCliDirs(const CCliDirs&) = delete;
    CCliDirs& operator=(const CCliDirs&) = delete;
    std::string root, in, out, config;
};

// One run of the command with its standard output and error captured.
class CCliRun {
public:
    // `inChild` runs in the new process just before the command starts (limits, signals,
    // variables). The settings live under `configHome`, the session states under
    // `configHome`-state (never the user's own). `wrapper` runs the command: it is given the
    // command's path and arguments after its own.
    CCliRun(const std::vector<std::string>& args, const std::string& configHome,
            const std::function<void()>& inChild = {}, const std::vector<std::string>& wrapper = {}) {
        int out[2], err[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            int devnull = ::open("/dev/null", O_RDONLY);
            ::dup2(devnull, 0);  // no terminal: nobody to ask
            ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
            ::setenv("TZ", "JST-9", 1);
            ::setenv("XDG_STATE_HOME", (configHome + "-state").c_str(), 1);
            if (inChild)
                inChild();
            std::vector<char*> argv;
            std::vector<std::string> copy(wrapper);
            copy.push_back(TEMBRIS_CLI_PATH);
            copy.insert(copy.end(), args.begin(), args.end());
            for (auto& a : copy)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~CCliRun() {
        if (m_pid > 0 && m_status < 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        ::close(m_out);
        ::close(m_err);
    }
    // Reads standard output until a line starting with `prefix` has arrived.
    std::string WaitLine(const std::string& prefix, int timeoutMs = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t start = 0;
            while (true) {
                size_t end = m_stdout.find('\n', start);
                if (end == std::string::npos)
                    break;
                std::string line = m_stdout.substr(start, end - start);
                if (line.rfind(prefix, 0) == 0)
                    return line;
                start = end + 1;
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || !ReadSome(m_out, &m_stdout, left))
                return {};
        }
    }
    // Reads standard error until it holds `text`; false after `timeoutMs`.
    bool WaitErr(const std::string& text, int timeoutMs = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_stderr.find(text) == std::string::npos) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0)
                return false;
            ReadSome(m_err, &m_stderr, left);
        }
        return true;
    }
    int Wait(int timeoutMs = 15000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_status < 0) {
            int status;
            pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            ReadSome(m_out, &m_stdout, 20);
            ReadSome(m_err, &m_stderr, 1);
        }
        while (ReadSome(m_out, &m_stdout, 50)) {
        }
        while (ReadSome(m_err, &m_stderr, 50)) {
        }
        return m_status;
    }
    void Signal(int sig) { ::kill(m_pid, sig); }
    const std::string& Out() const { return m_stdout; }
    const std::string& Err() const { return m_stderr; }

private:
    static bool ReadSome(int fd, std::string* into, int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        into->append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    int m_status = -1;
    std::string m_stdout, m_stderr;
};

// The line's path or address from the first line the command prints:
// "Line: /dev/pts/5 (linked as ...)" gives "/dev/pts/5", "Line: 127.0.0.1:5555" the address.
inline std::string LinePath(const std::string& line) {
    const std::string prefix = "Line: ";
    if (line.rfind(prefix, 0) != 0)
        return {};
    std::string rest = line.substr(prefix.size());
    return rest.substr(0, rest.find(" ("));
}

// The command on a terminal of its own (the test holds the terminal's master side).
class CTerminalRun {
public:
    CTerminalRun(const std::vector<std::string>& args, const std::string& config) {
        m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::setenv("XDG_STATE_HOME", (config + "-state").c_str(), 1);
            std::vector<std::string> copy{TEMBRIS_CLI_PATH};
            copy.insert(copy.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : copy)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~CTerminalRun() {
        if (m_pid > 0 && m_status < 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    // Reads the screen until `text` shows after `from`; false after ten seconds.
    bool WaitFor(const std::string& text, size_t from = 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_screen.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[1024];
                ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                m_screen.append(buffer, static_cast<size_t>(n));
            }
        }
        return true;
    }
    void Signal(int sig) { ::kill(m_pid, sig); }
    // Types on the terminal, as the user at its keyboard.
    void Type(const std::string& text) { EXPECT_EQ(::write(m_master, text.data(), text.size()), ssize_t(text.size())); }
    int Wait() {
        int status = 0;
        if (::waitpid(m_pid, &status, 0) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status;
    }
    const std::string& Screen() const { return m_screen; }

private:
    pid_t m_pid = -1;
    int m_master = -1;
    int m_status = -1;
    std::string m_screen;
};
