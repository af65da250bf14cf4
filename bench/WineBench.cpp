// The read turnaround of the Windows build under Wine, next to the Linux one: the headless
// command itself on both systems (tembris, and tembris.exe of the mingw build run by Wine) and,
// when the mingw build has it, the window (tembrisw32.exe under Wine, offscreen, with its log and
// status bar following every command), each serving TCP on 127.0.0.1, and the same client, this
// program, timing the same requests against each in turn. What Wine adds to a reply (its server,
// its sockets, its threads) shows as the difference, and what the window adds beside it.
#include "Bench.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// Runs a program to its end; its exit status, or -1.
int Run(const std::vector<std::string>& argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// One server: `serve --tcp 0` of the command, whose standard output names its port, or the window,
// which serves where its settings say.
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
    // Connects to `where` once the server listens there; false when it did not in time.
    bool ConnectTo(const std::string& where) {
        m_where = where;
        for (int waited = 0; waited < kStartTimeoutMs; waited += 100) {
            m_fd = ConnectTcp(m_where);
            if (m_fd >= 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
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
                   const uint8_t* expected, size_t compared = 0) {
    uint8_t reply[kReadReply];
    auto start = bench::Clock::now();
    if (!bench::WriteAll(fd, request, size) || !bench::ReadAll(fd, reply, replySize))
        return -1;
    double micros = bench::Micros(bench::Clock::now() - start);
    return std::memcmp(reply, expected, compared ? compared : replySize) == 0 ? micros : -1;
}

void PrintRow(const char* what, const std::vector<double>& samples) {
    bench::Spread s = bench::SpreadOf(samples);
    std::printf("  %-40s %9.1f us  %9.1f us\n", what, s.median, s.p99);
}

// The window of the mingw build under Wine, serving on TCP at a free port with its log and status
// bar following every command: its own Wine prefix (its settings are that prefix's registry),
// the offscreen platform, an empty directory named on its command line, and Auto Connect. Auto
// Exit ends it when the client disconnects. Null when it is not built.
std::unique_ptr<CServer> StartWindow(const std::string& wineRun, const std::string& dir) {
    const std::string window = Setting("TEMBRIS_BENCH_WINE_WINDOW", TEMBRIS_BENCH_WINE_WINDOW);
    const std::string prefix = Setting("TEMBRIS_BENCH_WINE_WINDOW_PREFIX", TEMBRIS_BENCH_WINE_WINDOW_PREFIX);
    if (!IsFile(window)) {
        std::printf("  %s is not built (it needs Qt for mingw-w64: scripts/build-qt-mingw)\n",
                    window.c_str());
        return nullptr;
    }
    const std::string where = "127.0.0.1:" + std::to_string(FreePort());
    const std::string key = "HKCU\\Software\\Quorvin\\tembrisw32\\Settings";
    const std::vector<std::vector<std::string>> settings = {
        {"Device", "REG_SZ", "tcp:" + where}, {"Auto Connect", "REG_DWORD", "1"}, {"Auto Exit", "REG_DWORD", "1"}};
    for (const auto& value : settings) {
        if (Run({"/bin/sh", wineRun, prefix, "reg", "add", key, "/v", value[0], "/t", value[1], "/d", value[2],
                 "/f"}) != 0) {
            std::printf("  the window's settings could not be written into %s\n", prefix.c_str());
            return nullptr;
        }
    }
    const std::string fonts = Setting("TEMBRIS_BENCH_WINE_FONTS", TEMBRIS_BENCH_WINE_FONTS);
    auto server = std::make_unique<CServer>(
        std::vector<std::string>{"/bin/sh", wineRun, prefix, window, WinePath(dir)},
        std::vector<std::string>{"WINEQT_QPA_PLATFORM=offscreen", "WINEQT_QPA_FONTDIR=" + WinePath(fonts),
                                 "XDG_STATE_HOME=" + WinePath(dir + "/window-state")});
    if (!server->ConnectTo(where)) {
        std::printf("  %s did not serve under Wine (%s)\n", window.c_str(), wineRun.c_str());
        return nullptr;
    }
    return server;
}

// Processes that keep every processor busy while they live, one per processor, as other
// programs' work does: the load average climbs by their number.
class CLoad {
public:
    explicit CLoad(long count) {
        for (long i = 0; i < count; ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                for (volatile unsigned long spin = 0;; spin = spin + 1) {
                }
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~CLoad() {
        for (pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    CLoad(const CLoad&) = delete;
    CLoad& operator=(const CLoad&) = delete;

private:
    std::vector<pid_t> m_pids;
};

// The one-minute load average; -1 where the system does not say.
double LoadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

// Reads of sectors that `Prepare` filled, from each server in turn, `count` of each.
class CReadRun {
public:
    static constexpr int kSectors = 100;
    static constexpr int kFirstSector = 44;

    // Writes a pattern of its own into the sectors on the server behind `fd`.
    static bool Prepare(int fd) {
        for (int i = 0; i < kSectors; ++i) {
            uint8_t write[kWriteFrame] = {0x57, static_cast<uint8_t>((kFirstSector + i) & 0xFF),
                                          static_cast<uint8_t>((kFirstSector + i) >> 8)};
            Pattern(i, write + 3);
            write[kWriteFrame - 2] = static_cast<uint8_t>(i);
            write[kWriteFrame - 1] = 0xFF;
            const uint8_t ack = 0;
            if (TimeRequest(fd, write, sizeof write, 1, &ack) < 0)
                return false;
        }
        return true;
    }
    // Times `count` reads on each of `fds`, alternating; false when one went unanswered.
    static bool Time(const std::vector<int>& fds, int count, std::vector<std::vector<double>>* samples) {
        samples->assign(fds.size(), {});
        for (int n = 0; n < count; ++n) {
            const int i = n % kSectors;
            const uint8_t read[3] = {0x52, static_cast<uint8_t>((kFirstSector + i) & 0xFF),
                                     static_cast<uint8_t>((kFirstSector + i) >> 8)};
            uint8_t expected[128];
            Pattern(i, expected);
            for (size_t s = 0; s < fds.size(); ++s) {
                // The sector's 128 bytes; the byte after them is the line's last trailing byte,
                // not the sector's.
                const double micros = TimeRequest(fds[s], read, sizeof read, kReadReply, expected, sizeof expected);
                if (micros < 0)
                    return false;
                (*samples)[s].push_back(micros);
            }
        }
        return true;
    }

private:
    static void Pattern(int sector, uint8_t* data) {
        for (int k = 0; k < 128; ++k)
            data[k] = static_cast<uint8_t>(sector * 7 + k);
    }
};

void PrintRatio(const char* what, const std::vector<double>& part, const std::vector<double>& whole,
                const std::string& note = {}) {
    const bench::Spread p = bench::SpreadOf(part), w = bench::SpreadOf(whole);
    std::printf("  %-40s %9.3f x   %9.3f x  %s\n", what, w.median > 0 ? p.median / w.median : 0,
                w.p99 > 0 ? p.p99 / w.p99 : 0, note.c_str());
}

// The mingw build's tembris.exe, the runner and its Wine prefix, as the build names them (or the
// environment); false, with what to do, when tembris.exe is not built.
struct CWineCli {
    std::string cli = Setting("TEMBRIS_BENCH_WINE_CLI", TEMBRIS_BENCH_WINE_CLI);
    std::string run = Setting("TEMBRIS_BENCH_WINE_RUN", TEMBRIS_BENCH_WINE_RUN);
    std::string prefix = Setting("TEMBRIS_BENCH_WINE_PREFIX", TEMBRIS_BENCH_WINE_PREFIX);

    bool Built() const {
        if (IsFile(cli))
            return true;
        std::printf("  %s is not built: cmake --preset mingw && cmake --build --preset mingw\n", cli.c_str());
        return false;
    }
};

}  // namespace

bool RunWineLoadSection() {
    constexpr int kReads = 1000;
    constexpr int kWarmUpReads = 200;
    const CWineCli wine;
    if (!wine.Built())
        return false;
    const std::string& windowsCli = wine.cli;
    const std::string& wineRun = wine.run;
    const std::string& prefix = wine.prefix;
    bench::CTempDir dir;
    if (!dir.Ok())
        return false;
    CServer headless({"/bin/sh", wineRun, prefix, windowsCli, "serve", "--tcp", "0", "--out", WinePath(dir.Path())},
                     {"XDG_STATE_HOME=" + WinePath(dir.Path())});
    if (!headless.Connect()) {
        std::printf("  %s did not start under Wine (%s)\n", windowsCli.c_str(), wineRun.c_str());
        return false;
    }
    const std::string windowDir = dir.Path() + "/window";
    ::mkdir(windowDir.c_str(), 0700);
    std::unique_ptr<CServer> window = StartWindow(wineRun, windowDir);
    if (!window)
        return false;
    const std::vector<int> fds = {headless.Fd(), window->Fd()};
    std::vector<std::vector<double>> warm, idle, loaded;
    if (!CReadRun::Prepare(fds[0])) {
        std::printf("  tembris.exe left a write of the sectors to read unanswered\n");
        return false;
    }
    if (!CReadRun::Prepare(fds[1])) {
        std::printf("  the window left a write of the sectors to read unanswered\n");
        return false;
    }
    if (!CReadRun::Time(fds, kWarmUpReads, &warm)) {
        std::printf("  a read went unanswered while warming up\n");
        return false;
    }
    const long processors = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
    const double loadBefore = LoadAverage();
    bool ok = CReadRun::Time(fds, kReads, &idle);
    double loadDuring = -1;
    {
        CLoad load(processors);
        // The load average follows over a minute; the processors are busy at once.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ok = ok && CReadRun::Time(fds, kReads, &loaded);
        loadDuring = LoadAverage();
    }
    if (!ok) {
        std::printf("  a request went unanswered\n");
        return false;
    }
    std::printf("  %d reads from each, alternating, over TCP on 127.0.0.1, without and then with %ld\n"
                "  busy processes of our own (one per processor); load average %.2f before, %.2f at the end\n",
                kReads, processors, loadBefore, loadDuring);
    std::printf("  %-40s %12s %12s\n", "", "median", "p99");
    PrintRow("tembris.exe, machine as it is", idle[0]);
    PrintRow("tembrisw32.exe, machine as it is", idle[1]);
    PrintRow("tembris.exe, loaded", loaded[0]);
    PrintRow("tembrisw32.exe, loaded", loaded[1]);
    PrintRatio("window / headless, as it is", idle[1], idle[0]);
    const bench::Spread w = bench::SpreadOf(loaded[1]), h = bench::SpreadOf(loaded[0]);
    PrintRatio("window / headless, loaded", loaded[1], loaded[0],
               bench::UpperGoal(h.median > 0 ? w.median / h.median : 0, 1.2));
    return true;
}

bool RunWineSection() {
    const std::string linuxCli = Setting("TEMBRIS_BENCH_CLI", TEMBRIS_BENCH_CLI);
    const CWineCli wine;
    if (!wine.Built())
        return false;
    const std::string& windowsCli = wine.cli;
    const std::string& wineRun = wine.run;
    const std::string& prefix = wine.prefix;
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
    const std::string windowDir = dir.Path() + "/window";
    ::mkdir(windowDir.c_str(), 0700);
    std::unique_ptr<CServer> window = StartWindow(wineRun, windowDir);

    std::vector<double> linuxRead, wineRead, windowRead, linuxWrite, wineWrite;
    bool ok = true;
    // Each in turn, command by command, so that whatever else the machine does weighs on each.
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
        double gr = 0;
        if (window) {
            ok = TimeRequest(window->Fd(), write, sizeof write, 1, &ack) >= 0;
            gr = TimeRequest(window->Fd(), read, sizeof read, kReadReply, write + 3);
        }
        ok = ok && lw >= 0 && lr >= 0 && ww >= 0 && wr >= 0 && gr >= 0;
        if (i >= kWarmUp) {
            linuxWrite.push_back(lw);
            linuxRead.push_back(lr);
            wineWrite.push_back(ww);
            wineRead.push_back(wr);
            windowRead.push_back(gr);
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
    if (window)
        PrintRow("read, tembrisw32.exe under Wine", windowRead);
    PrintRow("write, tembris on Linux", linuxWrite);
    PrintRow("write, tembris.exe under Wine", wineWrite);
    bench::Spread l = bench::SpreadOf(linuxRead), w = bench::SpreadOf(wineRead);
    std::printf("  %-40s %9.3f x   %9.3f x\n", "read: under Wine / on Linux",
                l.median > 0 ? w.median / l.median : 0, l.p99 > 0 ? w.p99 / l.p99 : 0);
    if (window) {
        bench::Spread g = bench::SpreadOf(windowRead);
        std::printf("  %-40s %9.3f x   %9.3f x\n", "read: window / headless, both under Wine",
                    w.median > 0 ? g.median / w.median : 0, w.p99 > 0 ? g.p99 / w.p99 : 0);
    }
    return true;
}
