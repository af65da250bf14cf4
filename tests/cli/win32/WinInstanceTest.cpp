// Two real tembris.exe at once, as a Windows user may start them: a COM port or a named pipe
// that one serves, the other is told is in use (Wine opens a port twice, and the handheld then
// gets no answer from either); a trace that one writes, the other leaves alone; TCP clients
// that come and go are told calmly.
#include "WinCliRun.h"

#include "support/HandheldSim.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using wincli::CTempDir;
using wincli::CWinCliRun;
using wincli::LinePath;
using wincli::ReadAll;
using wincli::U8;

class WinInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        outA = root / "a";
        outB = root / "b";
        states = root / "state";
        std::error_code ec;
        fs::create_directories(U8(outA), ec);
        fs::create_directories(U8(outB), ec);
    }
    CTempDir root;
    std::string outA, outB, states;
};

// The second program on the same line says who serves it and serves nothing; the first serves
// on undisturbed, and once it has ended the line is free again.
TEST_F(WinInstanceTest, APortOrPipeInUseIsRefusedWithItsHolder) {
    CTestLine com(TestLineKind::Device);
    CTestLine pipe(TestLineKind::Pty);
    struct Case {
        CTestLine* line;
        const char* what;
        const char* file;  // what the handheld saves through it
    };
    for (const Case& c : {Case{&com, "port", "PORT"}, Case{&pipe, "pipe", "PIPE"}}) {
        const std::string name = c.line->DeviceName();
        CWinCliRun a({"serve", "--device", name, "--out", outA}, states);
        const std::string where = LinePath(a.WaitLine("Line: "));
        ASSERT_FALSE(where.empty()) << a.Out() << a.Err();
        ASSERT_FALSE(a.WaitLine("Dorix server started.").empty()) << a.Out();

        CWinCliRun b({"serve", "--device", name, "--out", outB}, states);
        EXPECT_EQ(b.Wait(), 2) << b.Out();
        EXPECT_NE(b.Err().find(where + ": the " + c.what + " is in use by tembris.exe (pid "), std::string::npos)
            << b.Err();
        EXPECT_EQ(b.Out().find("Line: "), std::string::npos) << b.Out();

        auto sim = c.line->Attach(where, c.line->Kind() == TestLineKind::Device ? 38400 : 0, 3);
        ASSERT_TRUE(sim->LoadSystemArea()) << c.what;
        ASSERT_TRUE(sim->WriteFile(c.file, "TXT", Bytes(c.what), 0x2A00, 0));
        ASSERT_TRUE(sim->Disconnect());
        EXPECT_EQ(a.Wait(), 0) << a.Err();
        EXPECT_EQ(ReadAll(outA + "\\" + c.file + ".TXT"), c.what);

        CWinCliRun again({"serve", "--device", name, "--out", outB}, states);
        EXPECT_EQ(LinePath(again.WaitLine("Line: ")), where) << again.Err();
        auto next = c.line->Attach(where, 0, 4);
        ASSERT_TRUE(next->Disconnect());
        EXPECT_EQ(again.Wait(), 0) << again.Err();
    }
}

// A trace that another program writes is not emptied: the second one traces into the next
// free name.
TEST_F(WinInstanceTest, ASecondProgramNeverEmptiesAnotherOnesTrace) {
    const std::string trace = root / "session.trace";
    CTestLine lineA(TestLineKind::Pty), lineB(TestLineKind::Pty);
    CWinCliRun a({"serve", "--device", lineA.DeviceName(), "--trace", trace, "--out", outA}, states);
    ASSERT_EQ(a.WaitLine("Line: protocol trace"), "Line: protocol trace in " + trace) << a.Out() << a.Err();
    auto simA = lineA.Attach(lineA.DeviceName());
    ASSERT_TRUE(simA->LoadSystemArea());
    const std::string before = ReadAll(trace);
    ASSERT_NE(before.find(" > R "), std::string::npos) << before;

    CWinCliRun b({"serve", "--device", lineB.DeviceName(), "--trace", trace, "--out", outB}, states);
    EXPECT_EQ(b.WaitLine("Line: protocol trace"), "Line: protocol trace in " + (root / "session-2.trace") + " (" +
                                                      trace + " is in use by another program)")
        << b.Out() << b.Err();
    EXPECT_EQ(ReadAll(trace).rfind(before, 0), 0u) << "the first program's trace was emptied";
    auto simB = lineB.Attach(lineB.DeviceName());
    ASSERT_TRUE(simB->Disconnect());
    EXPECT_EQ(b.Wait(), 0) << b.Err();
    ASSERT_TRUE(simA->Disconnect());
    EXPECT_EQ(a.Wait(), 0) << a.Err();
    EXPECT_EQ(ReadAll(root / "session-2.trace").rfind("# tembris trace 1\n# line " + lineB.DeviceName(), 0), 0u);
}

// Emulators on TCP come and go: each client is told as it connects and as it leaves, never as
// a line that was lost.
TEST_F(WinInstanceTest, TcpClientsAreToldCalmly) {
    CWinCliRun run({"serve", "--tcp", "0", "--out", outA}, states);
    const std::string where = LinePath(run.WaitLine("Line: "));
    ASSERT_FALSE(where.empty()) << run.Err();
    for (int i = 0; i < 2; ++i) {
        auto sim = std::make_unique<CHandheldSim>(ConnectTcpLine(where));
        ASSERT_TRUE(sim->LoadSystemArea());
        sim.reset();  // the emulator closes its connection
    }
    std::string connected = run.WaitLine("Client ");
    ASSERT_EQ(connected.rfind("Client 127.0.0.1:", 0), 0u) << run.Out();
    ASSERT_EQ(connected.substr(connected.size() - 10), " connected") << connected;
    const std::string client = connected.substr(0, connected.size() - 10);
    EXPECT_EQ(run.WaitLine(client + " left"), client + " left") << run.Out();
    auto last = std::make_unique<CHandheldSim>(ConnectTcpLine(where));
    ASSERT_TRUE(last->Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    const std::string log = run.Out();
    size_t clients = 0;
    for (size_t at = log.find(" connected\r\n"); at != std::string::npos; at = log.find(" connected\r\n", at + 1))
        ++clients;
    EXPECT_EQ(clients, 3u) << log;
    EXPECT_EQ(log.find("Line lost"), std::string::npos) << log;
    EXPECT_EQ(log.find("Line back"), std::string::npos) << log;
}

}  // namespace
