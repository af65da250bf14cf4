// The fuzz target's seed streams, run through the same server check in the ordinary test run so
// that a change that breaks one of them shows up without a fuzzing build.
#include "../../fuzz/ServerFuzzCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(FuzzCorpusTest, ServerSeedsMatchTheLineModel) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(TEMBRIS_FUZZ_CORPUS) / "server";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    bool any = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        any = true;
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(CheckServerStream(bytes.data(), bytes.size()), "") << entry.path().filename();
    }
    // An empty folder would let a wrong path pass unnoticed.
    EXPECT_TRUE(any) << "no seed streams in " << folder;
}

}  // namespace
