// Paths kept beyond the moment are absolute and normalized: what a relative one means depends on
// the working directory of the moment, which another program (a recovery run elsewhere) does not
// share.
#include "host/FileSystem.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testfiles::kSeparator;

// Runs with the working directory at `dir`, and puts it back.
class CWorkingDirectory {
public:
    explicit CWorkingDirectory(const std::string& dir) : m_saved(std::filesystem::current_path()) {
        std::filesystem::current_path(testfiles::SystemPath(dir));
    }
    ~CWorkingDirectory() { std::filesystem::current_path(m_saved); }

private:
    std::filesystem::path m_saved;
};

TEST(AbsolutePath, RelativePathsAreTakenFromTheWorkingDirectoryAndNormalized) {
    testfiles::TempDir root;
    std::filesystem::create_directory(testfiles::SystemPath(root / "sub"));
    CWorkingDirectory in(root / "sub");
    const std::string sub = host::FileSystem().CurrentDirectory();
    const std::string parent = sub.substr(0, sub.size() - 4);
    const std::string s(1, kSeparator);
    struct Case {
        std::string path, expected;
        bool absolute;  // means the same wherever the program runs
    } cases[] = {
        {".", sub, false},
        {"." + s, sub, false},
        {"a" + s + "." + s + "b" + s + s + "c" + s, sub + s + "a" + s + "b" + s + "c", false},
        {".." + s + "sub" + s + "..", parent, false},
        {sub + s + ".." + s + "sub", sub, true},
        {"", "", false},
#ifdef _WIN32
        {s + ".." + s + "..", sub.substr(0, 2), false},  // the working directory's drive
        {"C:", "C:", true},                             // a drive's root, as the window shows it
        {"C:/a/./b/../c", "C:\\a\\c", true},            // the system's own separators
        {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y", true},
#else
        {s + ".." + s + "..", s, true},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::AbsolutePath(c.path), c.expected) << c.path;
        EXPECT_EQ(host::IsAbsolutePath(c.path), c.absolute) << c.path;
    }
}

TEST(AbsolutePath, TheNearestExistingDirectoryIsWhereTheWayEnds) {
    testfiles::TempDir root;
    const std::string s(1, kSeparator);
    EXPECT_EQ(host::NearestExistingDirectory(root / "gone" + s + "deeper" + s), root.Path());
    EXPECT_EQ(host::NearestExistingDirectory(root.Path()), root.Path());
    EXPECT_EQ(host::NearestExistingDirectory(""), "");
    EXPECT_NE(host::DirectoryProblem(root / "gone"), "");
    EXPECT_EQ(host::DirectoryProblem(root.Path()), "");
}

}  // namespace
