// Runs every seed of a fuzz target's corpus through the target's own check, so the seeds are
// also ordinary test cases in builds without the fuzzer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

inline void CheckFuzzSeeds(const std::string& corpus,
                           const std::function<std::string(const uint8_t*, size_t)>& check) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(TEMBRIS_FUZZ_CORPUS) / corpus;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    bool any = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        any = true;
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(check(bytes.data(), bytes.size()), "") << entry.path().filename();
    }
    // An empty folder would let a wrong path pass unnoticed.
    EXPECT_TRUE(any) << "no seeds in " << folder;
}
