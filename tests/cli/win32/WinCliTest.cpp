// tembris.exe as a Windows user runs it: a real process under Wine, real directories with
// Japanese names, and a handheld on TCP, on the named pipe and on a COM port.
#include "WinCliRun.h"

#include "platform/win32/RegistryProfile.h"
#include "support/HandheldSim.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using wincli::CWinCliRun;
using wincli::LinePath;

std::vector<uint8_t> Data(const std::string& s) { return {s.begin(), s.end()}; }

using wincli::CTempDir;
using wincli::Exists;
using wincli::ReadAll;
using wincli::U8;
using wincli::WriteAll;

class WinCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        in = root / "in";
        out = root / "out";
        states = root / "state";
        std::error_code ec;
        fs::create_directories(U8(in), ec);
        fs::create_directories(U8(out), ec);
    }
    // The handheld on the line the command names first, for the kind it serves.
    std::unique_ptr<CHandheldSim> Attach(CWinCliRun& run, TestLineKind kind) {
        std::string first = run.WaitLine("Line: ");
        EXPECT_FALSE(first.empty()) << run.Out() << run.Err();
        if (first.empty())
            return nullptr;
        auto sim = ReattachHandheld(kind, LinePath(first));
        EXPECT_TRUE(sim->IsOpen()) << first;
        EXPECT_FALSE(run.WaitLine("Dorix server started.").empty()) << run.Out();
        return sim;
    }

    CTempDir root;
    std::string in, out, states;
};

// The whole session over TCP, into the directory it imported: Japanese names both ways, a file
// of the host that the handheld also wrote kept beside the handheld's (nobody to ask), every
// line of the log in UTF-8 with Windows' line breaks.
TEST_F(WinCliTest, ServesADirectoryOverTcpAndWritesTheFilesBackIntoIt) {
    WriteAll(in + "\\hello.txt", "hello from the host\n");
    WriteAll(in + "\\日本語の名前.txt", "日本語");
    WriteAll(in + "\\KEEP.TXT", "the host's own copy");
    CWinCliRun run({"serve", "--tcp", "0", in}, states);
    auto sim = Attach(run, TestLineKind::Tcp);
    ASSERT_TRUE(sim);
    EXPECT_EQ(run.Out().rfind("Line: 127.0.0.1:", 0), 0u) << run.Out();
    ASSERT_TRUE(sim->LoadSystemArea());
    std::vector<std::string> names;
    for (const auto& e : sim->Directory())
        names.push_back(e.name);
    ASSERT_EQ(names.size(), 3u) << run.Out();
    // The Japanese name is on the drive as CP932 bytes, cut to 8.3.
    const std::string cp932Nihongo = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc";
    EXPECT_NE(std::find(names.begin(), names.end(), "HELLO.TXT"), names.end());
    bool japanese = false;
    for (const auto& e : sim->Directory()) {
        if (e.name.rfind(cp932Nihongo.substr(0, 6), 0) == 0) {
            japanese = true;
            EXPECT_EQ(sim->ReadFile(e), Data("日本語"));
        }
    }
    EXPECT_TRUE(japanese) << run.Out();
    ASSERT_TRUE(sim->WriteFile("NEW", "TXT", Data("from the handheld"), 0x2A00, 0));
    ASSERT_TRUE(sim->WriteFile("KEEP", "TXT", Data("the handheld's copy"), 0x2A00, 0));
    ASSERT_TRUE(sim->WriteFile("\x83\x6e\x83\x93\x83\x66\x83\x42", "TXT", Data("ハンディ"), 0x2A00, 0));
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_EQ(ReadAll(in + "\\NEW.TXT"), "from the handheld");
    EXPECT_EQ(ReadAll(in + "\\KEEP.TXT"), "the host's own copy");
    EXPECT_EQ(ReadAll(in + "\\KEEP-1.TXT"), "the handheld's copy");
    EXPECT_EQ(ReadAll(in + "\\ハンディ.TXT"), "ハンディ");
    const std::string log = run.Out();
    EXPECT_NE(log.find("Reading \"日本語の名前.txt\", rename to \"日本語~1.TXT\" ... done\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Writing \"NEW.TXT\" ... done\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("keeping it"), std::string::npos) << log;
    // Nothing is left behind: no temporary file, no unfinished session.
    for (const auto& e : fs::directory_iterator(U8(in)))
        EXPECT_EQ(win32::Narrow(e.path().filename().wstring()).rfind(".tembris-", 0), std::string::npos);
    EXPECT_FALSE(Exists(states + "\\tembrisw32") && !fs::is_empty(U8(states + "\\tembrisw32")));
}

// The named pipe stands in for the pseudo-terminal: by default \\.\pipe\tembrisw32, printed
// first and without a link; another name for a second session at once.
TEST_F(WinCliTest, ServesOnTheNamedPipe) {
    const std::string pipe = "\\\\.\\pipe\\tembrisw32-cli-" + std::to_string(::GetCurrentProcessId());
    CWinCliRun run({"serve", "--device", pipe, "--size", "512", "--out", out}, states);
    auto sim = Attach(run, TestLineKind::Pty);
    ASSERT_TRUE(sim);
    EXPECT_EQ(run.Out().rfind("Line: " + pipe + "\r\n", 0), 0u) << run.Out();
    sim->SetMode(1);
    ASSERT_TRUE(sim->LoadSystemArea());
    ASSERT_TRUE(sim->WriteFile("PIPE", "TXT", Data("over the pipe"), 0x2A00, 0));
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_EQ(ReadAll(out + "\\PIPE.TXT"), "over the pipe");
}

TEST_F(WinCliTest, TheDefaultPipeIsNamedFirst) {
    CLineLock lock(kDefaultPipeLock);
    CWinCliRun run({"serve", "--pty", "--out", out}, states);
    auto sim = Attach(run, TestLineKind::Pty);
    ASSERT_TRUE(sim);
    EXPECT_EQ(run.Out().rfind("Line: \\\\.\\pipe\\tembrisw32\r\n", 0), 0u) << run.Out();
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
}

// A COM port, here the first of a null-modem pair whose other end the handheld holds, paced
// like a UART.
TEST_F(WinCliTest, ServesOnAComPort) {
    WriteAll(in + "\\data.bin", std::string(3000, '\x5A'));
    CTestLine line(TestLineKind::Device);
    CWinCliRun run({"serve", "--device", line.DeviceName(), "--baud", "38400", "--out", out, in}, states);
    auto sim = Attach(run, TestLineKind::Device);
    ASSERT_TRUE(sim);
    EXPECT_EQ(run.Out().rfind("Line: \\\\.\\COM1\r\n", 0), 0u) << run.Out();
    sim->SetPacing(38400, 7);
    ASSERT_TRUE(sim->LoadSystemArea());
    ASSERT_EQ(sim->Directory().size(), 1u);
    EXPECT_EQ(sim->ReadFile(sim->Directory()[0]), Data(std::string(3000, '\x5A')));
    ASSERT_TRUE(sim->WriteFile("COM", "TXT", Data("over the COM port"), 0x2A00, 0));
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Out() << run.Err();
    EXPECT_EQ(ReadAll(out + "\\COM.TXT"), "over the COM port");
}

// What cannot be served is said before anything is: exit status 2.
TEST_F(WinCliTest, APortOrDirectoryThatIsNotThereIsAClearError) {
    CWinCliRun port({"serve", "--device", "COM199", "--out", out}, states);
    EXPECT_EQ(port.Wait(), 2);
    EXPECT_NE(port.Err().find("\\\\.\\COM199"), std::string::npos) << port.Err();
    CWinCliRun dir({"serve", "--tcp", "0", "--out", root / "nowhere"}, states);
    EXPECT_EQ(dir.Wait(), 2);
    EXPECT_NE(dir.Err().find("nowhere: no such directory"), std::string::npos) << dir.Err();
    CWinCliRun link({"serve", "--pty-link", root / "link"}, states);
    EXPECT_EQ(link.Wait(), 2);  // the pipe keeps its name: there is no link on Windows
    CWinCliRun help({"--help"}, states);
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_NE(help.Out().find("HKEY_CURRENT_USER\\Software\\Quorvin\\tembrisw32"), std::string::npos);
    EXPECT_NE(help.Out().find("\\\\.\\pipe\\tembrisw32"), std::string::npos);
}

// --save keeps the options in the registry, where the window keeps its settings too.
TEST_F(WinCliTest, OptionsAreSavedInTheRegistryOnlyWhenAsked) {
    CRegistryProfile registry;
    const int before = registry.GetProfileInt("Settings", "Baud", -1);
    {
        CWinCliRun run({"serve", "--device", "COM199", "--baud", "38400"}, states);
        EXPECT_EQ(run.Wait(), 2);
        EXPECT_EQ(registry.GetProfileInt("Settings", "Baud", -1), before);
    }
    {
        CWinCliRun run({"serve", "--device", "COM199", "--baud", "38400", "--save"}, states);
        EXPECT_EQ(run.Wait(), 2);
        EXPECT_EQ(registry.GetProfileInt("Settings", "Baud", -1), 5);
        EXPECT_EQ(registry.GetProfileString("Settings", "Device", ""), "COM199");
    }
    // Put back as it was, for the tests that run beside this one.
    registry.WriteProfileString("Settings", "Device", "");
    registry.WriteProfileInt("Settings", "Baud", before < 0 ? 2 : before);
}

// A session killed in the middle keeps what the handheld saved; recover writes it back.
TEST_F(WinCliTest, AKilledSessionComesBackByRecover) {
    {
        CWinCliRun run({"serve", "--tcp", "0", "--out", out}, states);
        auto sim = Attach(run, TestLineKind::Tcp);
        ASSERT_TRUE(sim);
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("SAVED", "TXT", Data("saved before the kill"), 0x2A00, 0));
        run.Kill();
        run.Wait();
    }
    EXPECT_FALSE(Exists(out + "\\SAVED.TXT"));
    CWinCliRun recover({"recover"}, states);
    EXPECT_EQ(recover.Wait(), 0) << recover.Out() << recover.Err();
    EXPECT_EQ(ReadAll(out + "\\SAVED.TXT"), "saved before the kill") << recover.Out();
    CWinCliRun again({"recover"}, states);
    EXPECT_EQ(again.Wait(), 0);
    EXPECT_NE(again.Out().find("Nothing to recover."), std::string::npos) << again.Out();
}

// A trace of a session plays back against the same files over a pipe of the replay's own.
TEST_F(WinCliTest, ATraceReplays) {
    WriteAll(in + "\\hello.txt", "hello from the host\n");
    const std::string trace = root / "session.trace";
    {
        CWinCliRun run({"serve", "--tcp", "0", "--trace", trace, "--out", out, in}, states);
        auto sim = Attach(run, TestLineKind::Tcp);
        ASSERT_TRUE(sim);
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("TRACED", "TXT", Data("traced"), 0x2A00, 0));
        ASSERT_TRUE(sim->Disconnect());
        EXPECT_EQ(run.Wait(), 0) << run.Err();
    }
    EXPECT_EQ(ReadAll(trace).rfind("# tembris trace 1\n# line 127.0.0.1:", 0), 0u) << ReadAll(trace);
    CWinCliRun replay({"replay", trace, in}, states);
    EXPECT_EQ(replay.Wait(), 0) << replay.Out() << replay.Err();
    EXPECT_NE(replay.Out().find(" replies matched"), std::string::npos) << replay.Out();
    CWinCliRun fresh({"replay", trace}, states);
    EXPECT_EQ(fresh.Wait(), 1) << fresh.Out() << fresh.Err();
    EXPECT_NE(fresh.Out().find("where the trace has"), std::string::npos) << fresh.Out();
}

// Disk images through the command: made from a directory, listed, and written out again.
TEST_F(WinCliTest, AnImageIsMadeListedAndExported) {
    WriteAll(in + "\\メモ.txt", "memo");
    const std::string image = root / "drive.img";
    CWinCliRun create({"image", "create", image, in}, states);
    EXPECT_EQ(create.Wait(), 0) << create.Out() << create.Err();
    EXPECT_EQ(fs::file_size(U8(image)), 131200u);
    CWinCliRun list({"image", "list", image}, states);
    EXPECT_EQ(list.Wait(), 0);
    EXPECT_NE(list.Out().find("1 file(s)"), std::string::npos) << list.Out();
    CWinCliRun again({"image", "create", image, in}, states);
    EXPECT_EQ(again.Wait(), 2);  // an existing file is never replaced
    CWinCliRun exported({"image", "export", image, "--out", out}, states);
    EXPECT_EQ(exported.Wait(), 0) << exported.Out() << exported.Err();
}

}  // namespace
