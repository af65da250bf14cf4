// The headless command as a user runs it: a real process, a real pseudo-terminal or TCP port,
// real directories and a real settings file under a temporary XDG_CONFIG_HOME.
#include "CliRun.h"
#include "common/Version.h"
#include "platform/QtProfile.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testfiles::ReadAll;
using testfiles::WriteAll;

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tembris-cli-XXXXXX";
        root = ::mkdtemp(pattern);
        in = root + "/in";
        out = root + "/out";
        config = root + "/config";
        ::mkdir(in.c_str(), 0755);
        ::mkdir(out.c_str(), 0755);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + root + "'";
        (void)!std::system(cmd.c_str());
    }
    std::string root, in, out, config;
};

TEST_F(CliTest, ServesOnAPseudoTerminalAndWritesBack) {
    WriteAll(in + "/hello.txt", "hello\n");
    WriteAll(out + "/KEEP.TXT", "the host's own copy");
    CCliRun run({"serve", "--pty", "--out", out, in}, config);
    std::string first = run.WaitLine("Line: ");
    ASSERT_FALSE(first.empty()) << run.Err();
    // Where the line is, and its stable link, is the first line of output.
    std::string link = config + "-state/tembrisw32/pty";
    std::string device = LinePath(first);
    EXPECT_EQ(run.Out().rfind("Line: " + device + " (linked as " + link + ")\n", 0), 0u) << run.Out();
    // The emulator attaches through the link.
    CHandheldSim sim(link);
    ASSERT_TRUE(sim.IsOpen());
    ASSERT_TRUE(sim.LoadSystemArea());
    auto entries = sim.Directory();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "HELLO.TXT");
    ASSERT_TRUE(sim.WriteFile("NEW", "TXT", Bytes("from the handheld"), 0x2A00, 0));
    ASSERT_TRUE(sim.WriteFile("KEEP", "TXT", Bytes("the handheld's copy"), 0x2A00, 0));
    ASSERT_TRUE(sim.Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_EQ(ReadAll(out + "/NEW.TXT"), "from the handheld");
    // Without a terminal nobody can be asked: both files are kept.
    EXPECT_EQ(ReadAll(out + "/KEEP.TXT"), "the host's own copy");
    EXPECT_EQ(ReadAll(out + "/KEEP-1.TXT"), "the handheld's copy");
    EXPECT_NE(run.Out().find("Reading \"hello.txt\" ... done\n"), std::string::npos);
    EXPECT_NE(run.Out().find("Starting File Listing."), std::string::npos);
    EXPECT_NE(run.Out().find("Dorix server started.\n"), std::string::npos);
    EXPECT_NE(run.Out().find("Writing \"NEW.TXT\" ... done\n"), std::string::npos);
    EXPECT_NE(run.Out().find("keeping it"), std::string::npos);
    EXPECT_NE(run.Out().find("done.\n"), std::string::npos);
    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0);  // the link went with the session
}

TEST_F(CliTest, TcpPortAndSignalsEndTheSessionWithWriteBack) {
    for (int sig : {SIGTERM, SIGINT}) {
        CCliRun run({"serve", "--tcp", "0", "--size", "512", "--out", out}, config);
        std::string first = run.WaitLine("Line: ");
        ASSERT_FALSE(first.empty()) << run.Err();
        std::string where = LinePath(first);
        ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u);
        EXPECT_EQ(run.Out().rfind("Line: " + where + "\n", 0), 0u);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(std::stoi(where.substr(10))));
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        CHandheldSim sim(fd);
        sim.SetMode(1);
        ASSERT_TRUE(sim.LoadSystemArea());  // the 512 KB drive's 80 system sectors
        ASSERT_TRUE(sim.WriteFile("SIG" + std::to_string(sig), "TXT", Bytes("x"), 0x2A00, 0));
        run.Signal(sig);
        EXPECT_EQ(run.Wait(), 0) << run.Err();
        EXPECT_NE(run.Out().find("Syncing..."), std::string::npos);
        EXPECT_EQ(ReadAll(out + "/SIG" + std::to_string(sig) + ".TXT"), "x");
    }
}

TEST_F(CliTest, DeviceThatCannotBeOpenedIsAClearError) {
    CCliRun run({"serve", "--device", "/dev/does-not-exist-tty"}, config);
    EXPECT_NE(run.Wait(), 0);
    EXPECT_NE(run.Err().find("/dev/does-not-exist-tty"), std::string::npos);
    EXPECT_NE(run.Err().find("No such file or directory"), std::string::npos);
}

TEST_F(CliTest, OptionsAreSavedOnlyWhenAsked) {
    {
        CCliRun run({"serve", "--device", "/dev/does-not-exist-tty", "--baud", "9600"}, config);
        run.Wait();
    }
    EXPECT_FALSE(std::ifstream(config + "/Quorvin/tembrisw32.conf").good());
    {
        CCliRun run({"serve", "--device", "/dev/does-not-exist-tty", "--baud", "19200", "--size",
                     "512", "--no-upper-case", "--save"},
                    config);
        run.Wait();
    }
    std::string file = ReadAll(config + "/Quorvin/tembrisw32.conf");
    EXPECT_NE(file.find("[Settings]"), std::string::npos) << file;
    EXPECT_NE(file.find("Baud=4"), std::string::npos) << file;
    EXPECT_NE(file.find("Device=/dev/does-not-exist-tty"), std::string::npos) << file;
    EXPECT_NE(file.find("DORIX%20Mode=1"), std::string::npos) << file;
    // The stored device is used by the next run without options.
    CCliRun run({"serve"}, config);
    EXPECT_NE(run.Wait(), 0);
    EXPECT_NE(run.Err().find("/dev/does-not-exist-tty"), std::string::npos);
}

TEST_F(CliTest, HelpAndVersion) {
    CCliRun help({"--help"}, config);
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_EQ(help.Out().rfind("usage: tembris serve", 0), 0u) << help.Out();
    EXPECT_TRUE(help.Err().empty()) << help.Err();
    // -h is --help, at the top and in every command.
    for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"help"}, {"serve", "-h"},
                                          {"image", "create", "-h"}, {"recover", "--help"},
                                          {"replay", "-h"}}) {
        CCliRun run(args, config);
        EXPECT_EQ(run.Wait(), 0) << args[0];
        EXPECT_EQ(run.Out(), help.Out()) << args[0];
    }
    CCliRun version({"--version"}, config);
    EXPECT_EQ(version.Wait(), 0);
    EXPECT_EQ(version.Out(), std::string("tembris ") + kProgramVersion + "\n");
    EXPECT_TRUE(version.Err().empty()) << version.Err();
}

// A command line that cannot be run: the problem, the synopsis of its command and a pointer to
// --help on standard error, nothing on standard output, exit status 2; never the whole help.
TEST_F(CliTest, UsageErrorsAreShortAndPointToHelp) {
    struct Case {
        std::vector<std::string> args;
        const char* problem;   // "" when there is none to name
        const char* synopsis;  // the first line of the usage shown
    };
    const Case cases[] = {
        {{}, "", "usage: tembris serve [options] [PATH...]"},
        {{"serv"}, "tembris: unknown command 'serv'", "usage: tembris serve [options] [PATH...]"},
        {{"serve", "--bogus"}, "tembris: unknown option '--bogus'", "usage: tembris serve [options]"},
        {{"serve", "--baud", "1234"}, "--baud must be 1200, 2400", "usage: tembris serve"},
        {{"serve", "--size", "256"}, "--size must be 128 or 512", "usage: tembris serve"},
        {{"serve", "--device"}, "--device needs a device path", "usage: tembris serve"},
        {{"image"}, "image needs create, list or export", "usage: tembris image create"},
        {{"image", "list"}, "image list needs the name of the image", "usage: tembris image create"},
        {{"recover", "--bogus"}, "unknown argument '--bogus'", "usage: tembris recover"},
        {{"replay"}, "replay needs a trace file", "usage: tembris replay"},
    };
    for (const Case& c : cases) {
        std::string line = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
        CCliRun run(c.args, config);
        EXPECT_EQ(run.Wait(), 2) << line;
        EXPECT_TRUE(run.Out().empty()) << line << "\n" << run.Out();
        EXPECT_NE(run.Err().find(c.problem), std::string::npos) << line << "\n" << run.Err();
        EXPECT_NE(run.Err().find(c.synopsis), std::string::npos) << line << "\n" << run.Err();
        EXPECT_NE(run.Err().find("Try 'tembris --help' for more information.\n"), std::string::npos)
            << line << "\n" << run.Err();
        EXPECT_EQ(run.Err().find("exit status:"), std::string::npos) << line << ": the whole help";
    }
}

TEST_F(CliTest, CtrlCOnATerminalAsksFirst) {
    // The command on a terminal of its own: Ctrl+C asks message 105; "n" keeps the session,
    // and a second Ctrl+C while asking ends it, with write-back.
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_STATE_HOME", (config + "-state").c_str(), 1);
        std::string path = TEMBRIS_CLI_PATH;
        std::string outDir = out;
        char* argv[] = {&path[0], const_cast<char*>("serve"), const_cast<char*>("--pty"),
                        const_cast<char*>("--out"), &outDir[0], nullptr};
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    std::string screen;
    auto waitFor = [&](const std::string& text, size_t from = 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (screen.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buffer[1024];
                ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                screen.append(buffer, static_cast<size_t>(n));
            }
        }
        return true;
    };
    ASSERT_TRUE(waitFor("Dorix server started.")) << screen;
    size_t at = screen.find("Line: ");
    ASSERT_NE(at, std::string::npos);
    std::string device = LinePath(screen.substr(at, screen.find_first_of("\r\n", at) - at));
    CHandheldSim sim(device);
    ASSERT_TRUE(sim.LoadSystemArea());
    ASSERT_TRUE(sim.WriteFile("TTY", "TXT", Bytes("asked"), 0x2A00, 0));

    ::kill(pid, SIGINT);
    ASSERT_TRUE(waitFor("強制切断します。よろしいですか？")) << screen;
    ASSERT_EQ(::write(master, "n\r", 2), 2);
    // Still serving: the handheld is answered.
    ASSERT_TRUE(sim.ReadSector(0));
    size_t asked = screen.size();
    ::kill(pid, SIGINT);
    ASSERT_TRUE(waitFor("強制切断します。よろしいですか？", asked)) << screen;
    ::kill(pid, SIGINT);  // a second Ctrl+C while asking: no more questions
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    waitFor("done.");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_EQ(ReadAll(out + "/TTY.TXT"), "asked");
    ::close(master);
}

TEST_F(CliTest, ARequestToEndWhileAskingKeepsBothFiles) {
    // SIGTERM (or the terminal hanging up) while the overwrite question waits: nobody will
    // answer it any more, so the files are kept as without a terminal, the handheld's under a
    // free name; nothing is left unwritten.
    WriteAll(out + "/BOTH.TXT", "the host's own copy");
    CTerminalRun run({"serve", "--pty", "--out", out}, config);
    ASSERT_TRUE(run.WaitFor("Dorix server started.")) << run.Screen();
    size_t at = run.Screen().find("Line: ");
    ASSERT_NE(at, std::string::npos);
    CHandheldSim sim(LinePath(run.Screen().substr(at, run.Screen().find_first_of("\r\n", at) - at)));
    ASSERT_TRUE(sim.LoadSystemArea());
    ASSERT_TRUE(sim.WriteFile("BOTH", "TXT", Bytes("the handheld's copy"), 0x2A00, 0));
    ASSERT_TRUE(sim.WriteFile("AFTER", "TXT", Bytes("written after it"), 0x2A00, 0));
    ASSERT_TRUE(sim.Disconnect());
    ASSERT_TRUE(run.WaitFor("上書きしますか？")) << run.Screen();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 0) << run.Screen();
    run.WaitFor("done.");
    EXPECT_EQ(ReadAll(out + "/BOTH.TXT"), "the host's own copy");
    EXPECT_EQ(ReadAll(out + "/BOTH-1.TXT"), "the handheld's copy");
    EXPECT_EQ(ReadAll(out + "/AFTER.TXT"), "written after it");
}

TEST_F(CliTest, RenameOnATerminalKeepsTheHostsFile) {
    // 2 (rename) offers a free name; a typed name that exists asks the question again, and a
    // name that cannot be a file is asked for again with the reason. Enter takes the proposal.
    WriteAll(out + "/FILE2.TXT", "the host's own copy");
    CTerminalRun run({"serve", "--pty", "--out", out}, config);
    ASSERT_TRUE(run.WaitFor("Dorix server started.")) << run.Screen();
    size_t at = run.Screen().find("Line: ");
    ASSERT_NE(at, std::string::npos);
    CHandheldSim sim(LinePath(run.Screen().substr(at, run.Screen().find_first_of("\r\n", at) - at)));
    ASSERT_TRUE(sim.LoadSystemArea());
    ASSERT_TRUE(sim.WriteFile("FILE2", "TXT", Bytes("the handheld's copy"), 0x2A00, 0));
    ASSERT_TRUE(sim.Disconnect());
    size_t seen = 0;
    auto answer = [&](const std::string& prompt, const std::string& line) {
        ASSERT_TRUE(run.WaitFor(prompt, seen)) << run.Screen();
        seen = run.Screen().find(prompt, seen) + prompt.size();
        run.Type(line + "\r");
    };
    answer("ｷｬﾝｾﾙ [0]: ", "2");
    answer("ファイル名 [FILE2-1.TXT]: ", "FILE2.TXT");
    answer("ｷｬﾝｾﾙ [2]: ", "");  // the question again, for the name typed; Enter renames once more
    answer("ファイル名 [FILE2-1.TXT]: ", "sub/x.txt");
    answer("この名前はファイル名に使えません。\r\nファイル名 [FILE2-1.TXT]: ", "");
    EXPECT_EQ(run.Wait(), 0) << run.Screen();
    run.WaitFor("done.");
    EXPECT_EQ(ReadAll(out + "/FILE2.TXT"), "the host's own copy");
    EXPECT_EQ(ReadAll(out + "/FILE2-1.TXT"), "the handheld's copy");
    EXPECT_NE(run.Screen().find("Writing \"FILE2.TXT\" as \"FILE2-1.TXT\" ... done"), std::string::npos) << run.Screen();
}

// The address of our end of a TCP connection, as the server names its client.
std::string LocalAddress(int fd) {
    sockaddr_in self{};
    socklen_t length = sizeof self;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length);
    return "127.0.0.1:" + std::to_string(ntohs(self.sin_port));
}

// Emulators on TCP come and go: each client is told calmly as it connects and leaves, never as a
// line that was lost.
TEST_F(CliTest, TcpClientsComeAndGoAndAPortInUseIsAnError) {
    CCliRun run({"serve", "--tcp", "127.0.0.1:0", "--out", out}, config);
    std::string where = LinePath(run.WaitLine("Line: "));
    ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u) << run.Err();
    std::string firstClient;
    {
        int fd = ConnectTcp(where);
        firstClient = LocalAddress(fd);
        CHandheldSim first(fd);
        first.SetPacing(38400, 3);
        ASSERT_TRUE(first.LoadSystemArea());
        ASSERT_TRUE(first.WriteFile("FIRST", "TXT", Bytes("one"), 0x2A00, 0));
    }  // the emulator closes its connection
    EXPECT_EQ(run.WaitLine("Client "), "Client " + firstClient + " connected") << run.Out();
    EXPECT_EQ(run.WaitLine("Client " + firstClient + " left"), "Client " + firstClient + " left") << run.Out();
    // A second program asking for the same port is told that it is taken.
    CCliRun second({"serve", "--tcp", where}, config);
    EXPECT_EQ(second.Wait(), 2);
    EXPECT_NE(second.Err().find(where + ": the port is in use"), std::string::npos) << second.Err();
    // The next client finds the drive as the first left it.
    int fd = ConnectTcp(where);
    const std::string nextClient = LocalAddress(fd);
    CHandheldSim next(fd);
    ASSERT_TRUE(next.LoadSystemArea());
    ASSERT_EQ(next.Directory().size(), 1u);
    EXPECT_EQ(next.Directory()[0].name, "FIRST.TXT");
    ASSERT_TRUE(next.Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_EQ(ReadAll(out + "/FIRST.TXT"), "one");
    EXPECT_NE(run.Out().find("\nClient " + nextClient + " connected\n"), std::string::npos) << run.Out();
    EXPECT_EQ(run.Out().find("Line lost"), std::string::npos) << run.Out();
    EXPECT_EQ(run.Out().find("Line back"), std::string::npos) << run.Out();
}

TEST_F(CliTest, AListenerBeyondLoopbackNeedsTcpAnyUserAndWarns) {
    CCliRun refused({"serve", "--tcp", "0.0.0.0:0", "--out", out}, config);
    EXPECT_EQ(refused.Wait(), 2);
    EXPECT_NE(refused.Err().find("0.0.0.0:0: not a loopback address"), std::string::npos) << refused.Err();
    EXPECT_NE(refused.Err().find("--tcp-any-user"), std::string::npos) << refused.Err();

    CCliRun run({"serve", "--tcp", "0.0.0.0:0", "--tcp-any-user", "--out", out}, config);
    std::string where = LinePath(run.WaitLine("Line: "));
    ASSERT_EQ(where.rfind("0.0.0.0:", 0), 0u) << run.Err();
    EXPECT_EQ(run.WaitLine("Warning: any user may connect"),
              "Warning: any user may connect: anyone who can reach " + where + " can read and change the drive.");
    CHandheldSim sim(ConnectTcp("127.0.0.1" + where.substr(where.rfind(':'))));
    ASSERT_TRUE(sim.Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Err();
}

TEST_F(CliTest, AnUnpluggedDeviceKeepsTheSessionAndSigtermStillWritesBack) {
    CUnpluggableDevice device;
    auto sim = device.PlugIn(38400, 4);
    CCliRun run({"serve", "--device", device.Path(), "--baud", "38400", "--out", out}, config);
    ASSERT_EQ(run.WaitLine("Line: "), "Line: " + device.Path()) << run.Err();
    ASSERT_FALSE(run.WaitLine("Dorix server started.").empty());
    ASSERT_TRUE(sim->LoadSystemArea());
    ASSERT_TRUE(sim->WriteFile("UNPLUG", "TXT", Bytes("saved before"), 0x2A00, 0));
    device.Unplug(sim.get());
    std::string lost = run.WaitLine("Line lost: ");
    EXPECT_EQ(lost.rfind("Line lost: " + device.Path() + " (", 0), 0u) << run.Out();
    // Back under the same path: serving resumes by itself.
    sim = device.PlugIn(38400, 5);
    ASSERT_FALSE(run.WaitLine("Line back: " + device.Path()).empty()) << run.Out();
    ASSERT_TRUE(sim->LoadSystemArea());
    ASSERT_TRUE(sim->WriteFile("AGAIN", "TXT", Bytes("saved after"), 0x2A00, 0));
    // Gone again, and the user ends the session meanwhile.
    device.Unplug(sim.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_EQ(ReadAll(out + "/UNPLUG.TXT"), "saved before");
    EXPECT_EQ(ReadAll(out + "/AGAIN.TXT"), "saved after");
    size_t lines = 0;
    for (size_t at = run.Out().find("Line lost"); at != std::string::npos; at = run.Out().find("Line lost", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << run.Out();  // once for each time it went
}

TEST_F(CliTest, DevicesThatAreNoSerialLinesAreClearErrors) {
    CCliRun run({"serve", "--device", "/dev/null"}, config);
    EXPECT_EQ(run.Wait(), 2);
    EXPECT_NE(run.Err().find("/dev/null: not a serial line"), std::string::npos) << run.Err();
    CCliRun bad({"serve", "--tcp", "localhost:99999"}, config);
    EXPECT_EQ(bad.Wait(), 2);
    EXPECT_NE(bad.Err().find("[HOST:]PORT"), std::string::npos) << bad.Err();
}

TEST_F(CliTest, ATraceReplaysAndAChangedReplyIsNamed) {
    WriteAll(in + "/hello.txt", "hello from the host\n");
    std::string trace = root + "/session.trace";
    std::string link = root + "/my-pty";
    {
        CCliRun run({"serve", "--pty", "--pty-link", link, "--trace", trace, "--out", out, in}, config);
        std::string first = run.WaitLine("Line: ");
        EXPECT_NE(first.find("(linked as " + link + ")"), std::string::npos) << first;
        CHandheldSim sim(link);
        ASSERT_TRUE(sim.IsOpen());
        ASSERT_TRUE(sim.LoadSystemArea());
        ASSERT_TRUE(sim.WriteFile("TRACED", "TXT", Bytes("traced"), 0x2A00, 0));
        ASSERT_TRUE(sim.Send({0x7F, 0x53}));  // a stray byte, then a size command: 128 KB again
        ASSERT_TRUE(sim.Send({0x31}));
        ASSERT_TRUE(sim.ReadSector(0));
        ASSERT_TRUE(sim.Disconnect());
        EXPECT_EQ(run.Wait(), 0) << run.Err();
        EXPECT_NE(run.Out().find("Line: protocol trace in " + trace), std::string::npos);
    }
    std::string text = ReadAll(trace);
    EXPECT_EQ(text.rfind("# tembris trace 1\n# line /dev/pts/", 0), 0u) << text;
    EXPECT_NE(text.find(" > R 0000 | 52 00 00\n"), std::string::npos);
    EXPECT_NE(text.find(" > ?? 7F | 7F\n"), std::string::npos);
    EXPECT_NE(text.find(" > S 31 | 53 31\n"), std::string::npos);
    EXPECT_NE(text.find(" > D | 44\n"), std::string::npos);
    // The same directory, played again: every reply matches.
    CCliRun replay({"replay", trace, in}, config);
    EXPECT_EQ(replay.Wait(), 0) << replay.Out() << replay.Err();
    EXPECT_NE(replay.Out().find("all "), std::string::npos) << replay.Out();
    EXPECT_NE(replay.Out().find(" replies matched"), std::string::npos);
    // Against a fresh drive the first read of the directory differs, and the replay says where.
    CCliRun fresh({"replay", trace}, config);
    EXPECT_EQ(fresh.Wait(), 1) << fresh.Out() << fresh.Err();
    EXPECT_NE(fresh.Out().find("(R 00"), std::string::npos) << fresh.Out();
    EXPECT_NE(fresh.Out().find("where the trace has"), std::string::npos) << fresh.Out();
    // A trace whose reply was changed by hand names that reply's line.
    size_t ack = text.find(" < ack | 00\n");
    ASSERT_NE(ack, std::string::npos);
    std::string changed = text;
    changed.replace(ack, 12, " < ack | 01\n");
    WriteAll(root + "/changed.trace", changed);
    int line = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(ack), '\n')) + 1;
    CCliRun mismatch({"replay", root + "/changed.trace", in}, config);
    EXPECT_EQ(mismatch.Wait(), 1);
    EXPECT_NE(mismatch.Out().find("line " + std::to_string(line - 1) + " (W "), std::string::npos) << mismatch.Out();
    EXPECT_NE(mismatch.Out().find("reply byte 0 is 00 where the trace has 01"), std::string::npos) << mismatch.Out();
    // Not a trace at all.
    CCliRun notTrace({"replay", in + "/hello.txt"}, config);
    EXPECT_EQ(notTrace.Wait(), 2);
    EXPECT_NE(notTrace.Err().find("not a trace"), std::string::npos);
}

// The settings file as the window and the command keep it.
TEST(QtProfileTest, ValuesRoundTripInTheirSections) {
    char pattern[] = "/tmp/tembris-profile-XXXXXX";
    std::string home = ::mkdtemp(pattern);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    {
        CQtProfile p;
        EXPECT_EQ(p.FileName(), home + "/Quorvin/tembrisw32.conf");
        EXPECT_EQ(p.GetProfileInt("Settings", "Baud", 2), 2);  // missing: the reader's default
        EXPECT_EQ(p.GetProfileString("Settings", "Default Directory", "d"), "d");
        p.WriteProfileInt("Settings", "Baud", 3);
        p.WriteProfileInt("Settings\\Font", "Height", -16);
        p.WriteProfileString("Settings\\Font", "FaceName", "Noto Sans CJK JP");
        p.WriteProfileInt("Settings\\Window", "Show", 3);
        p.WriteProfileString("Recent File List", "File1", "/home/user/ソフト");
        p.WriteProfileString("Settings", "Upper Case", "not a number");
        p.Sync();
    }
    {
        CQtProfile p;
        EXPECT_EQ(p.GetProfileInt("Settings", "Baud", 0), 3);
        EXPECT_EQ(p.GetProfileInt("Settings\\Font", "Height", 0), -16);  // signed numbers come back
        EXPECT_EQ(p.GetProfileString("Settings\\Font", "FaceName", ""), "Noto Sans CJK JP");
        EXPECT_EQ(p.GetProfileInt("Settings\\Window", "Show", 0), 3);
        EXPECT_EQ(p.GetProfileString("Recent File List", "File1", ""), "/home/user/ソフト");
        EXPECT_EQ(p.GetProfileInt("Settings", "Upper Case", 1), 1);  // unreadable: the default
        p.DeleteSection("Recent File List");
        EXPECT_FALSE(p.Has("Recent File List", "File1"));
        std::string file = ReadAll(home + "/Quorvin/tembrisw32.conf");
        EXPECT_NE(file.find("[Settings]"), std::string::npos);
        EXPECT_NE(file.find("Font\\Height=-16"), std::string::npos) << file;
    }  // the store writes its file when it goes; only then is the directory removed
    std::string cmd = "rm -rf '" + home + "'";
    (void)!std::system(cmd.c_str());
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
