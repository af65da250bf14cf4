// Two real `tembris serve` at once: what one of them holds (its pty link, its trace, its serial
// port) the other never re-points, empties or shares; and a trace that never fills the disk.
#include "CliRun.h"
#include "link/Trace.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testfiles::ReadAll;

std::string LinkTarget(const std::string& link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.string();
}

bool IsThere(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

uint64_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

class InstanceCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tembris-instance-XXXXXX";
        root = ::mkdtemp(pattern);
        outA = root + "/a";
        outB = root + "/b";
        config = root + "/config";
        link = config + "-state/tembrisw32/pty";
        ::mkdir(outA.c_str(), 0755);
        ::mkdir(outB.c_str(), 0755);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A handheld that saves one file and disconnects, on the line at `path`.
    static void SaveAndDisconnect(const std::string& path, const std::string& name, const std::string& data) {
        CHandheldSim sim(path);
        ASSERT_TRUE(sim.IsOpen()) << path;
        ASSERT_TRUE(sim.LoadSystemArea());
        ASSERT_TRUE(sim.WriteFile(name, "TXT", Bytes(data), 0x2A00, 0));
        ASSERT_TRUE(sim.Disconnect());
    }

    std::string root, outA, outB, config, link;
};

// The second program on the emulators' line links its own pseudo-terminal as pty-2 and says so;
// the first one's link keeps pointing at the first one's line, whoever ends first; a link is
// removed only by its owner, and a killed owner's link is cleaned up at the next start.
TEST_F(InstanceCliTest, EachProgramHasALinkOfItsOwn) {
    CCliRun a({"serve", "--pty", "--out", outA}, config);
    const std::string lineA = LinePath(a.WaitLine("Line: "));
    ASSERT_FALSE(lineA.empty()) << a.Err();
    ASSERT_FALSE(a.WaitLine("Dorix server started.").empty());
    ASSERT_EQ(LinkTarget(link), lineA);

    CCliRun b({"serve", "--pty", "--out", outB}, config);
    const std::string firstB = b.WaitLine("Line: ");
    const std::string lineB = LinePath(firstB);
    ASSERT_FALSE(lineB.empty()) << b.Err();
    EXPECT_EQ(firstB, "Line: " + lineB + " (linked as " + link + "-2)") << b.Out();
    const std::string held = b.WaitLine("Line: " + link + " is held by");
    EXPECT_EQ(held.rfind("Line: " + link + " is held by tembris (pid ", 0), 0u) << b.Out();
    EXPECT_EQ(held.substr(held.find(')')), "), so this line's link is " + link + "-2") << b.Out();
    EXPECT_EQ(LinkTarget(link), lineA) << "the first program's link was re-pointed";
    EXPECT_EQ(LinkTarget(link + "-2"), lineB);

    // The second one ends first: its own link goes, the first one's stays.
    SaveAndDisconnect(link + "-2", "BEE", "from b");
    EXPECT_EQ(b.Wait(), 0) << b.Out() << b.Err();
    EXPECT_EQ(ReadAll(outB + "/BEE.TXT"), "from b");
    EXPECT_FALSE(IsThere(link + "-2"));
    EXPECT_EQ(LinkTarget(link), lineA);

    // A program that starts meanwhile cleans up nothing that a running one holds.
    CCliRun c({"serve", "--pty", "--out", outB}, config);
    const std::string firstC = c.WaitLine("Line: ");
    EXPECT_EQ(firstC, "Line: " + LinePath(firstC) + " (linked as " + link + "-2)") << c.Out();
    EXPECT_EQ(LinkTarget(link), lineA);
    c.Signal(SIGTERM);
    EXPECT_EQ(c.Wait(), 0) << c.Err();

    // The first one killed: its link is left behind, pointing at a line that is gone; the next
    // program removes it and takes the name.
    a.Signal(SIGKILL);
    a.Wait();
    CCliRun d({"serve", "--pty", "--out", outA}, config);
    const std::string firstD = d.WaitLine("Line: ");
    EXPECT_EQ(firstD, "Line: " + LinePath(firstD) + " (linked as " + link + ")") << d.Out();
    SaveAndDisconnect(link, "DEE", "from d");
    EXPECT_EQ(d.Wait(), 0) << d.Out() << d.Err();
    EXPECT_EQ(ReadAll(outA + "/DEE.TXT"), "from d");
    EXPECT_FALSE(IsThere(link));
    EXPECT_FALSE(IsThere(link + ".lock"));
}

// A trace that another program writes is neither emptied nor written into: the second program
// traces into the next free name and says whose the first one is.
TEST_F(InstanceCliTest, ASecondProgramNeverEmptiesAnotherOnesTrace) {
    const std::string trace = root + "/session.trace";
    CCliRun a({"serve", "--pty", "--trace", trace, "--out", outA}, config);
    const std::string lineA = LinePath(a.WaitLine("Line: "));
    ASSERT_FALSE(lineA.empty()) << a.Err();
    ASSERT_EQ(a.WaitLine("Line: protocol trace"), "Line: protocol trace in " + trace) << a.Out();
    CHandheldSim simA(lineA);
    ASSERT_TRUE(simA.LoadSystemArea());
    const std::string before = ReadAll(trace);
    ASSERT_NE(before.find(" > R "), std::string::npos) << before;

    CCliRun b({"serve", "--pty", "--trace", trace, "--out", outB}, config);
    const std::string lineB = LinePath(b.WaitLine("Line: "));
    ASSERT_FALSE(lineB.empty()) << b.Err();
    const std::string tracing = b.WaitLine("Line: protocol trace");
    EXPECT_EQ(tracing.rfind("Line: protocol trace in " + root + "/session-2.trace (" + trace +
                                " is in use by tembris (pid ", 0),
              0u)
        << b.Out();
    EXPECT_EQ(ReadAll(trace).rfind(before, 0), 0u) << "the first program's trace was emptied";

    SaveAndDisconnect(lineB, "BEE", "from b");
    EXPECT_EQ(b.Wait(), 0) << b.Err();
    ASSERT_TRUE(simA.WriteFile("AAA", "TXT", Bytes("from a"), 0x2A00, 0));
    ASSERT_TRUE(simA.Disconnect());
    EXPECT_EQ(a.Wait(), 0) << a.Err();

    // Each trace holds its own session whole, and nothing of the other's.
    for (const auto& [path, line] : {std::pair{trace, lineA}, std::pair{root + "/session-2.trace", lineB}}) {
        std::vector<TraceRecord> records;
        std::string heading, error;
        ASSERT_TRUE(ReadTrace(path, &records, &heading, &error)) << error;
        EXPECT_EQ(heading.rfind("line " + line + ",", 0), 0u) << path << ": " << heading;
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().meaning, "D") << path;
    }
}

// The same serial device twice: the second program is told who holds it and serves nothing,
// also as root, whom the kernel's exclusive mode lets through.
TEST_F(InstanceCliTest, ASerialPortInUseIsRefusedWithItsHolder) {
    CTestLine line(TestLineKind::Device);
    const std::string device = line.DeviceName();
    CCliRun a({"serve", "--device", device, "--out", outA}, config);
    ASSERT_EQ(a.WaitLine("Line: "), "Line: " + device) << a.Err();
    ASSERT_FALSE(a.WaitLine("Dorix server started.").empty());

    CCliRun b({"serve", "--device", device, "--out", outB}, config);
    EXPECT_EQ(b.Wait(), 2) << b.Out();
    EXPECT_NE(b.Err().find(device + ": the port is in use by tembris (pid "), std::string::npos) << b.Err();
    EXPECT_EQ(b.Out().find("Line: "), std::string::npos) << b.Out();

    // The first one serves on, undisturbed; once it has ended the port is free again.
    auto sim = line.Attach(device, 38400, 5);
    ASSERT_TRUE(sim->LoadSystemArea());
    ASSERT_TRUE(sim->WriteFile("AAA", "TXT", Bytes("from a"), 0x2A00, 0));
    ASSERT_TRUE(sim->Disconnect());
    EXPECT_EQ(a.Wait(), 0) << a.Err();
    EXPECT_EQ(ReadAll(outA + "/AAA.TXT"), "from a");
    CCliRun c({"serve", "--device", device, "--out", outB}, config);
    EXPECT_EQ(c.WaitLine("Line: "), "Line: " + device) << c.Err();
    c.Signal(SIGTERM);
    EXPECT_EQ(c.Wait(), 0) << c.Err();
}

// A trace stops at its limit with a log line, and the session goes on to its write-back.
TEST_F(InstanceCliTest, ATraceStopsAtItsLimitAndTheSessionGoesOn) {
    const std::string trace = root + "/limited.trace";
    CCliRun run({"serve", "--pty", "--trace", trace, "--trace-limit", "1", "--out", outA}, config);
    const std::string line = LinePath(run.WaitLine("Line: "));
    ASSERT_FALSE(line.empty()) << run.Err();
    CHandheldSim sim(line);
    ASSERT_TRUE(sim.LoadSystemArea());
    // Each read is some 500 bytes of trace: a megabyte is reached after about 2,000 of them.
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(sim.ReadSector(i % 900)) << i;
    EXPECT_EQ(run.WaitLine("Trace stopped: "),
              "Trace stopped: " + trace + " has reached its limit of 1 MB; serving goes on without it.")
        << run.Out();
    ASSERT_TRUE(sim.WriteFile("AFTER", "TXT", Bytes("written after the trace stopped"), 0x2A00, 0));
    ASSERT_TRUE(sim.Disconnect());
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_EQ(ReadAll(outA + "/AFTER.TXT"), "written after the trace stopped");
    EXPECT_LE(SizeOf(trace), 1024u * 1024u);
    EXPECT_GT(SizeOf(trace), 1000u * 1000u);
    std::vector<TraceRecord> records;
    std::string error;
    EXPECT_TRUE(ReadTrace(trace, &records, nullptr, &error)) << error;
    EXPECT_NE(ReadAll(trace).find(" ! trace stopped: limit of 1 MB reached\n"), std::string::npos);
}

TEST_F(InstanceCliTest, ATraceLimitMustBeAWholeNumberOfMegabytes) {
    CCliRun run({"serve", "--pty", "--trace-limit", "lots"}, config);
    EXPECT_EQ(run.Wait(), 2);
    EXPECT_NE(run.Err().find("--trace-limit must be a whole number of MB from 0 (no limit) to 1048576"),
              std::string::npos)
        << run.Err();
}

}  // namespace
