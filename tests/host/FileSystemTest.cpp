// The POSIX file system behind the host layer: the steps whose fallbacks a usual file system
// never takes are driven through them here.
#include "host/posix/PosixFileSystem.h"

#include "HostTestDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using hosttest::ListNames;
using hosttest::ReadFile;
using hosttest::TempDir;
using hosttest::WriteFile;

namespace {

// A file system that refuses the flag, hard links, or both, as some file systems do.
class CRefusingFileSystem : public host::CPosixFileSystem {
public:
    // Each flag swaps one step for a failure code, so the fallback that follows that step is what
    // runs.
    CRefusingFileSystem(bool refuseFlag, bool refuseLink) : m_refuseFlag(refuseFlag), m_refuseLink(refuseLink) {}

protected:
    int RenameNoReplace(const std::string& from, const std::string& to) override {
        return m_refuseFlag ? EINVAL : CPosixFileSystem::RenameNoReplace(from, to);
    }
    int HardLink(const std::string& from, const std::string& to) override {
        return m_refuseLink ? EPERM : CPosixFileSystem::HardLink(from, to);
    }

private:
    bool m_refuseFlag;
    bool m_refuseLink;
};

TEST(HostPosixFileSystem, LinkWithoutReplaceNeverReplacesOnAnyRoad) {
    struct Case {
        const char* label;
        bool refuseFlag;
        bool refuseLink;
    };
    // The three rows refuse nothing, the flag alone, and both, so each labelled road is reached in
    // turn.
    const Case cases[] = {{"rename flag", false, false}, {"hard link", true, false}, {"look, then rename", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        CRefusingFileSystem fs(c.refuseFlag, c.refuseLink);
        WriteFile(dir / "a.tmp", "new");
        WriteFile(dir / "taken", "theirs");
        // On every road an existing target reports Exists, and both files keep their contents.
        EXPECT_EQ(fs.LinkWithoutReplace(dir / "a.tmp", dir / "taken").status, host::FsStatus::Exists);
        EXPECT_EQ(ReadFile(dir / "taken"), "theirs");
        EXPECT_EQ(ReadFile(dir / "a.tmp"), "new");
        ASSERT_TRUE(fs.LinkWithoutReplace(dir / "a.tmp", dir / "free").Ok());
        // After success only the new name remains and the source is gone, so each road ends as a
        // move, not a copy.
        EXPECT_EQ(ListNames(dir.Path()), (std::vector<std::string>{"free", "taken"}));
        EXPECT_EQ(ReadFile(dir / "free"), "new");
    }
}

TEST(HostPosixFileSystem, ErrorsMapToWhatCallersActOn) {
    struct Case {
        int code;
        host::FsStatus status;
    };
    // Quota and file-size errors count as lack of space and a read-only file system as a denial.
    // EINVAL means not supported, and an unlisted code such as EIO is a plain failure.
    const Case cases[] = {
        {0, host::FsStatus::Ok},           {EEXIST, host::FsStatus::Exists},
        {ENOENT, host::FsStatus::NotFound}, {ENOSPC, host::FsStatus::NoSpace},
        {EDQUOT, host::FsStatus::NoSpace},  {EFBIG, host::FsStatus::NoSpace},
        {EROFS, host::FsStatus::Denied},    {EACCES, host::FsStatus::Denied},
        {EINVAL, host::FsStatus::NotSupported}, {EIO, host::FsStatus::Failed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::PosixError(c.code).status, c.status) << c.code;
}

TEST(HostPosixFileSystem, FactsDoNotFollowLinksUnlessAsked) {
    TempDir dir;
    host::CPosixFileSystem fs;
    WriteFile(dir / "file", "12345");
    ASSERT_EQ(chmod((dir / "file").c_str(), 0640), 0);
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    host::FileFacts facts;
    // The second argument chooses whether a symbolic link is followed; false reports the link
    // itself.
    ASSERT_TRUE(fs.GetFacts(dir / "link", false, &facts).Ok());
    EXPECT_EQ(facts.kind, host::FileKind::SymbolicLink);
    ASSERT_TRUE(fs.GetFacts(dir / "link", true, &facts).Ok());
    EXPECT_EQ(facts.kind, host::FileKind::Regular);
    EXPECT_EQ(facts.size, 5u);
    // The mode compared holds the permission bits alone, with no file-type bits.
    EXPECT_EQ(facts.mode, 0640u);
    // A missing file is a successful answer of kind Missing, while a path below a regular file is
    // an error with status NotFound.
    ASSERT_TRUE(fs.GetFacts(dir / "missing", true, &facts).Ok());
    EXPECT_EQ(facts.kind, host::FileKind::Missing);
    EXPECT_EQ(fs.GetFacts(dir / "file/below", true, &facts).status, host::FsStatus::NotFound);
    EXPECT_TRUE(host::IsDirectory(dir.Path()));
    EXPECT_FALSE(host::IsDirectory(dir / "file"));
    EXPECT_FALSE(host::IsDirectory(dir / "missing"));
}

} // namespace
