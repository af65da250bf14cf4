// The headless command as a user runs it: a real process, a real pseudo-terminal or TCP port,
// real directories and a real settings file under a temporary XDG_CONFIG_HOME.
#include "CliRun.h"
#include "platform/QtProfile.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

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
    std::string first = run.WaitLine("pty: ");
    ASSERT_FALSE(first.empty()) << run.Err();
    // The pseudo-terminal's path is the first line of output.
    EXPECT_EQ(run.Out().rfind("pty: ", 0), 0u);
    CHandheldSim sim(first.substr(5));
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
}

TEST_F(CliTest, TcpPortAndSignalsEndTheSessionWithWriteBack) {
    for (int sig : {SIGTERM, SIGINT}) {
        CCliRun run({"serve", "--tcp", "0", "--size", "512", "--out", out}, config);
        std::string first = run.WaitLine("tcp: ");
        ASSERT_FALSE(first.empty()) << run.Err();
        std::string where = first.substr(5);
        ASSERT_EQ(where.rfind("127.0.0.1:", 0), 0u);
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

TEST_F(CliTest, HelpAndBadOptions) {
    CCliRun help({"--help"}, config);
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_NE(help.Out().find("usage: tembris serve"), std::string::npos);
    CCliRun bad({"serve", "--baud", "1234"}, config);
    EXPECT_EQ(bad.Wait(), 2);
    EXPECT_NE(bad.Err().find("--baud"), std::string::npos);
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
    size_t at = screen.find("pty: ");
    ASSERT_NE(at, std::string::npos);
    std::string device = screen.substr(at + 5, screen.find_first_of("\r\n", at) - at - 5);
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
