// The write-back fuzz target's seeds, run through the same check in the ordinary test run.
#include "../../fuzz/WriteBackFuzzCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(WriteBackFuzzCorpus, SeedsStayInsideTheSessionDirectory) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(TEMBRIS_FUZZ_CORPUS) / "writeback";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    bool any = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        any = true;
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(CheckWriteBack(bytes.data(), bytes.size()), "") << entry.path().filename();
    }
    EXPECT_TRUE(any) << "no seeds in " << folder;
}

}  // namespace
