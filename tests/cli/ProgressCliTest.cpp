// tembris serve's progress line and session summary, as a user and a script meet them: on a
// terminal the transfer in progress is one line on standard error, rewritten in place and taken
// away before the log goes on; without one (a script reading the output) nothing more is
// written unless --progress asks for it; the summary line ends the session either way.
#include "CliRun.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The handheld reads HELLO.TXT; `then` runs before it disconnects.
template <typename F>
void ReadHelloAndLeave(const std::string& link, F then) {
    CHandheldSim sim(link);
    ASSERT_TRUE(sim.IsOpen());
    sim.SetPacing(9600);
    ASSERT_TRUE(sim.LoadSystemArea());
    auto entries = sim.Directory();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(sim.ReadFile(entries[0]));
    then();
    ASSERT_TRUE(sim.Disconnect());
}

class ProgressCliTest : public ::testing::Test {
protected:
    void SetUp() override { testfiles::WriteAll(in + "/hello.txt", std::string(3000, 'h')); }
    CCliDirs dirs{"tembris-progress"};
    const std::string& in = dirs.in;
    const std::string& out = dirs.out;
    const std::string& config = dirs.config;
    const std::string link = config + "-state/tembrisw32/pty";
};

TEST_F(ProgressCliTest, WithoutATerminalTheOutputIsTheLogAloneUnlessAskedFor) {
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        bool progress;
    };
    const Case cases[] = {
        {"standard error is a pipe", {}, false},
        {"--no-progress", {"--no-progress"}, false},
        {"--progress", {"--progress"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"serve", "--pty", "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(in);
        CCliRun run(args, config);
        ASSERT_FALSE(run.WaitLine("Line: ").empty()) << run.Err();
        ReadHelloAndLeave(link, [&] {
            // The line shows the file once it is read, whole, at the line's next look.
            if (c.progress) {
                EXPECT_TRUE(run.WaitErr("R HELLO.TXT  2.9/2.9 KB")) << run.Err();
            }
        });
        ASSERT_EQ(run.Wait(), 0) << run.Err();
        // 44 sectors of the FAT and the directory, then the file's 24 clusters.
        const std::string summary = run.WaitLine("Session: ");
        EXPECT_EQ(summary.rfind("Session: 68 reads, 0 writes, ", 0), 0u) << run.Out();
        // The log's lines are as they always were.
        EXPECT_FALSE(Has(run.Out(), "\r")) << run.Out();
        EXPECT_TRUE(Has(run.Out(), "Dorix server started.\n"));
        if (c.progress) {
            EXPECT_EQ(run.Err().rfind("\rR ", 0), 0u) << run.Err();
            // Taken away again before the session's last lines.
            EXPECT_EQ(run.Err().back(), '\r');
        } else {
            EXPECT_EQ(run.Err(), "");
        }
    }
}

TEST_F(ProgressCliTest, OnATerminalTheLineIsRewrittenAndStepsAsideForTheLog) {
    for (bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "shown" : "--no-progress");
        std::vector<std::string> args{"serve", "--pty", "--out", out};
        if (!asked)
            args.push_back("--no-progress");
        args.push_back(in);
        CTerminalRun run(args, config);
        ASSERT_TRUE(run.WaitFor("Dorix server started.")) << run.Screen();
        ReadHelloAndLeave(link, [&] {
            if (asked) {
                EXPECT_TRUE(run.WaitFor("\rR HELLO.TXT  2.9/2.9 KB")) << run.Screen();
            }
        });
        ASSERT_TRUE(run.WaitFor("Session: ")) << run.Screen();
        EXPECT_EQ(run.Wait(), 0);
        const std::string& screen = run.Screen();
        EXPECT_EQ(Has(screen, "R HELLO.TXT"), asked);
        // The summary starts at the start of an empty line: the progress line went first. The
        // line as a terminal shows it, carriage returns and all, up to the summary:
        const size_t at = screen.find("Session: ");
        const size_t lineStart = screen.rfind('\n', at);
        ASSERT_NE(lineStart, std::string::npos);
        std::string shown;
        size_t column = 0;
        for (size_t i = lineStart + 1; i < at; ++i) {
            if (screen[i] == '\r') {
                column = 0;
                continue;
            }
            if (column < shown.size())
                shown[column] = screen[i];
            else
                shown += screen[i];
            ++column;
        }
        EXPECT_EQ(column, 0u) << "[" << shown << "]";
        EXPECT_EQ(shown.find_first_not_of(' '), std::string::npos) << "[" << shown << "]";
    }
}

}  // namespace
