// The headless command between sessions, as users meet it: a session served from ".", killed,
// and recovered from another directory; a state that a running command holds, which recovery
// names and leaves alone.
#include "CliRun.h"
#include "image/StateStore.h"
#include "support/HandheldSim.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

using testfiles::ReadAll;

class KeptSessionCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tembris-keptcli-XXXXXX";
        root = ::mkdtemp(pattern);
        served = root + "/served";
        elsewhere = root + "/elsewhere";
        config = root + "/config";
        ::mkdir(served.c_str(), 0755);
        ::mkdir(elsewhere.c_str(), 0755);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // Runs in `dir`, as a user who typed the command there.
    static std::function<void()> In(const std::string& dir) {
        return [dir] { (void)!::chdir(dir.c_str()); };
    }

    std::string root, served, elsewhere, config;
};

// "tembris serve --pty ." keeps the directory it means, not "./": killed with the handheld's
// file unwritten, the state names it, and a recovery run from another directory writes the file
// where it belongs. While the command runs, recovery names it as the state's holder and leaves
// the state alone.
TEST_F(KeptSessionCliTest, ASessionServedFromDotIsRecoveredWhereItBelongs) {
    CCliRun serve({"serve", "--pty", "."}, config, In(served));
    const std::string line = serve.WaitLine("Line: ");
    ASSERT_FALSE(line.empty()) << serve.Err();
    CHandheldSim sim(LinePath(line));
    ASSERT_TRUE(sim.IsOpen());
    ASSERT_TRUE(sim.LoadSystemArea());
    ASSERT_TRUE(sim.WriteFile("DOT", "TXT", Bytes("saved from dot"), 0x2A00, 0));
    EXPECT_NE(serve.WaitLine("Files will be written back into " + served + "/"), "") << serve.Out();

    CCliRun held({"recover", "--dry-run"}, config, In(elsewhere));
    EXPECT_EQ(held.Wait(), 0) << held.Out() << held.Err();
    EXPECT_NE(held.Out().find("(1 file(s) for \"" + served + "/\") is in use by tembris (pid "), std::string::npos)
        << held.Out();
    EXPECT_NE(held.Out().find("); it is left alone\n"), std::string::npos) << held.Out();
    EXPECT_EQ(held.Out().find("Nothing to recover."), std::string::npos) << held.Out();

    serve.Signal(SIGKILL);
    serve.Wait();
    const std::string states = config + "-state/tembrisw32";
    ASSERT_EQ(image::FreeStates(states).size(), 1u);
    image::SessionRecord record;
    ASSERT_TRUE(image::DecodeRecord(ReadAll(image::FreeStates(states)[0] + "/session"), &record));
    EXPECT_EQ(record.directory, served + "/");

    CCliRun recover({"recover"}, config, In(elsewhere));
    EXPECT_EQ(recover.Wait(), 0) << recover.Out() << recover.Err();
    EXPECT_NE(recover.Out().find("into \"" + served + "/\""), std::string::npos) << recover.Out();
    EXPECT_EQ(ReadAll(served + "/DOT.TXT"), "saved from dot");
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/DOT.TXT"));
    EXPECT_TRUE(image::FreeStates(states).empty());
}

}  // namespace
