// A real temporary directory for the host tests, removed with everything in it.
#pragma once

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace hosttest {

using TempDir = testfiles::TempDir;
using testfiles::SystemPath;

// Opens with binary and trunc, so an existing file is emptied first and no line ends are
// translated. The ASSERT sits in a void helper, so on failure it returns only from this helper and
// the calling test goes on running.
inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(SystemPath(path), std::ios::binary | std::ios::trunc);
    f << data;
    ASSERT_TRUE(f.good()) << path;
}

// A file that cannot be opened gives an empty string, because the failed stream yields no
// characters.
inline std::string ReadFile(const std::string& path) {
    std::ifstream f(SystemPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void SetMtime(const std::string& path, std::time_t t) { ASSERT_TRUE(testfiles::SetMtime(path, t)) << path; }

using testfiles::Mtime;

inline void MakeDir(const std::string& path) {
    ASSERT_TRUE(std::filesystem::create_directory(SystemPath(path))) << path;
}

inline void RemoveFile(const std::string& path) {
    ASSERT_TRUE(std::filesystem::remove(SystemPath(path))) << path;
}

// Entry names of dir, sorted.
inline std::vector<std::string> ListNames(const std::string& dir) {
    // Names come back as UTF-8, and directory_iterator never lists "." or "..". A directory that
    // does not exist throws rather than giving an empty list.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(SystemPath(dir))) {
        names.push_back(e.path().filename().u8string());
    }
    // Sorting makes the result independent of the order the system delivers entries in, so tests
    // can compare whole vectors.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace hosttest
