// The read turnaround of the Windows build under Wine, next to the Linux one: the headless
// command itself on both systems (tembris, and tembris.exe of the mingw build run by Wine), each
// serving TCP on 127.0.0.1, and the same client, this program, timing the same requests against
// both in turn. What Wine adds to a reply (its server, its sockets, its threads) shows as the
// difference.
#include "Bench.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/TestLine.h"

namespace {

constexpr int kWarmUp = 200;
constexpr int kIterations = 2000;
constexpr size_t kReadReply = 129;
constexpr size_t kWriteFrame = 133;
// Wine starts slowly the first time it makes its prefix.
constexpr int kStartTimeoutMs = 120000;

// The command's paths, given by the build; the environment may name others.
std::string Setting(const char* variable, const char* built) {
    const char* value = std::getenv(variable);
    return value && *value ? value : built;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A Linux path as a Windows program under Wine names it: on the drive Z:.
std::string WinePath(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out)
        c = c == '/' ? '\\' : c;
    return out;
}

// One `serve --tcp 0` of the command, its standard output read until it names its port.
class CServer {
public:
    CServer(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 2);
            for (const std::string& e : environment)
                ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
    }
    ~CServer() {
        if (m_fd >= 0) {
            // The handheld's disconnect ends the command as a session ends.
            uint8_t disconnect = 0x44;
            (void)bench::WriteAll(m_fd, &disconnect, 1);
            ::close(m_fd);
        }
        if (m_pid > 0) {
            for (int i = 0; i < 100 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                ::usleep(50000);
            if (::kill(m_pid, 0) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    // Connects to the port it names on its first line; false when it named none in time.
    bool Connect() {
        std::string text;
        char c;
        for (;;) {
            uint8_t byte;
            if (!bench::ReadAll(m_out, &byte, 1, kStartTimeoutMs))
                return false;
            c = static_cast<char>(byte);
            if (c == '\n')
                break;
            text += c;
        }
        while (!text.empty() && text.back() == '\r')
            text.pop_back();
        const std::string prefix = "Line: ";
        if (text.rfind(prefix, 0) != 0)
            return false;
        m_where = text.substr(prefix.size());
        m_fd = ConnectTcp(m_where);
        return m_fd >= 0;
    }
    int Fd() const { return m_fd; }
    const std::string& Where() const { return m_where; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_fd = -1;
    std::string m_where;
};

double TimeRequest(int fd, const uint8_t* request, size_t size, size_t replySize,
                   const uint8_t* expected) {
    uint8_t reply[kReadReply];
    auto start = bench::Clock::now();
    if (!bench::WriteAll(fd, request, size) || !bench::ReadAll(fd, reply, replySize))
        return -1;
    double micros = bench::Micros(bench::Clock::now() - start);
    return std::memcmp(reply, expected, replySize) == 0 ? micros : -1;
}

void PrintRow(const char* what, const std::vector<double>& samples) {
    bench::Spread s = bench::SpreadOf(samples);
    std::printf("  %-40s %9.1f us  %9.1f us\n", what, s.median, s.p99);
}

}  // namespace

bool RunWineSection() {
    const std::string linuxCli = Setting("TEMBRIS_BENCH_CLI", TEMBRIS_BENCH_CLI);
    const std::string windowsCli = Setting("TEMBRIS_BENCH_WINE_CLI", TEMBRIS_BENCH_WINE_CLI);
    const std::string wineRun = Setting("TEMBRIS_BENCH_WINE_RUN", TEMBRIS_BENCH_WINE_RUN);
    const std::string prefix = Setting("TEMBRIS_BENCH_WINE_PREFIX", TEMBRIS_BENCH_WINE_PREFIX);
    if (!IsFile(windowsCli)) {
        std::printf("  %s is not built: cmake --preset mingw && cmake --build --preset mingw\n",
                    windowsCli.c_str());
        return false;
    }
    bench::CTempDir dir;
    if (!dir.Ok())
        return false;
    const std::string linuxEnv[] = {"XDG_CONFIG_HOME=" + dir.Path() + "/config",
                                    "XDG_STATE_HOME=" + dir.Path() + "/state"};
    const std::string wineEnv[] = {"XDG_STATE_HOME=" + WinePath(dir.Path())};
    CServer onLinux({linuxCli, "serve", "--tcp", "0", "--out", dir.Path()},
                    {linuxEnv[0], linuxEnv[1]});
    CServer underWine({"/bin/sh", wineRun, prefix, windowsCli, "serve", "--tcp", "0", "--out",
                       WinePath(dir.Path())},
                      {wineEnv[0]});
    if (!onLinux.Connect()) {
        std::printf("  %s did not start\n", linuxCli.c_str());
        return false;
    }
    if (!underWine.Connect()) {
        std::printf("  %s did not start under Wine (%s)\n", windowsCli.c_str(), wineRun.c_str());
        return false;
    }

    std::vector<double> linuxRead, wineRead, linuxWrite, wineWrite;
    bool ok = true;
    // Both in turn, command by command, so that whatever else the machine does weighs on each.
    for (int i = 0; i < kWarmUp + kIterations && ok; ++i) {
        int sector = 44 + i % 980;
        uint8_t read[3] = {0x52, static_cast<uint8_t>(sector & 0xFF), static_cast<uint8_t>(sector >> 8)};
        uint8_t write[kWriteFrame] = {0x57, read[1], read[2]};
        for (size_t k = 3; k < 3 + 128; ++k)
            write[k] = static_cast<uint8_t>(i + k);
        write[kWriteFrame - 2] = static_cast<uint8_t>(i);
        write[kWriteFrame - 1] = 0xFF;
        const uint8_t ack = 0;
        double lw = TimeRequest(onLinux.Fd(), write, sizeof write, 1, &ack);
        double lr = TimeRequest(onLinux.Fd(), read, sizeof read, kReadReply, write + 3);
        double ww = TimeRequest(underWine.Fd(), write, sizeof write, 1, &ack);
        double wr = TimeRequest(underWine.Fd(), read, sizeof read, kReadReply, write + 3);
        ok = lw >= 0 && lr >= 0 && ww >= 0 && wr >= 0;
        if (i >= kWarmUp) {
            linuxWrite.push_back(lw);
            linuxRead.push_back(lr);
            wineWrite.push_back(ww);
            wineRead.push_back(wr);
        }
    }
    if (!ok) {
        std::printf("  a request went unanswered\n");
        return false;
    }
    std::printf("  %d commands of each kind after %d to warm up, over TCP on 127.0.0.1, from the\n"
                "  start of the request's write to the last reply byte read\n",
                kIterations, kWarmUp);
    std::printf("  %-40s %12s %12s\n", "", "median", "p99");
    PrintRow("read, tembris on Linux", linuxRead);
    PrintRow("read, tembris.exe under Wine", wineRead);
    PrintRow("write, tembris on Linux", linuxWrite);
    PrintRow("write, tembris.exe under Wine", wineWrite);
    bench::Spread l = bench::SpreadOf(linuxRead), w = bench::SpreadOf(wineRead);
    std::printf("  %-40s %9.3f x   %9.3f x\n", "read: under Wine / on Linux",
                l.median > 0 ? w.median / l.median : 0, l.p99 > 0 ? w.p99 / l.p99 : 0);
    return true;
}
