// The file system in memory that the fuzzers write back into answers as a real POSIX one does,
// where the write-back relies on it: the same steps on both, in a real temporary directory and
// in memory, end the same.
#include "host/MemoryFileSystem.h"
#include "host/posix/PosixFileSystem.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using host::FileKind;
using host::FsStatus;

// What a step did: its status, and the kind of what a name is afterwards.
struct Outcome {
    FsStatus status;
    FileKind kind;
    bool operator==(const Outcome& o) const { return status == o.status && kind == o.kind; }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "status " << static_cast<int>(o.status) << ", kind " << static_cast<int>(o.kind);
}

// The same tree on a file system below `root`: a directory, a file, a link to the file, a link
// to the directory, a link to nowhere.
void MakeTree(host::IFileSystem& fs, const std::string& root) {
    host::FileHandle file;
    ASSERT_TRUE(fs.CreateExclusive(root + "/file", &file).Ok());
    ASSERT_TRUE(fs.Write(file, "data", 4).Ok());
    ASSERT_TRUE(fs.Close(file).Ok());
}

class MemoryFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        real = dir.Path();
        memory.MakeDirectory(kMemoryRoot);
        memory.MakeDirectory(kMemoryRoot + "/dir");
        ASSERT_EQ(::mkdir((real + "/dir").c_str(), 0755), 0);
        MakeTree(posix, real);
        MakeTree(memory, kMemoryRoot);
        for (auto [name, target] : {std::pair<const char*, const char*>{"link", "file"}, {"dirlink", "dir"},
                                    {"dangling", "nowhere"}}) {
            ASSERT_EQ(::symlink(target, (real + "/" + name).c_str()), 0);
            ASSERT_TRUE(memory.PutLink(kMemoryRoot + "/" + name, target));
        }
    }
    // Runs a step on both file systems, each below its own root.
    template <typename Step>
    void ExpectAlike(const char* what, Step step) {
        Outcome onDisk = step(static_cast<host::IFileSystem&>(posix), real);
        Outcome inMemory = step(static_cast<host::IFileSystem&>(memory), kMemoryRoot);
        EXPECT_EQ(inMemory, onDisk) << what;
    }
    static FileKind KindOf(host::IFileSystem& fs, const std::string& path, bool follow = false) {
        host::FileFacts facts;
        fs.GetFacts(path, follow, &facts);
        return facts.kind;
    }

    const std::string kMemoryRoot = "/box";
    testfiles::TempDir dir{"tembris-memfs"};
    std::string real;
    host::CPosixFileSystem posix;
    host::CMemoryFileSystem memory;
};

TEST_F(MemoryFileSystemTest, NamesLinksAndStepsAreAsOnADisk) {
    struct Case {
        const char* path;
        bool follow;
    } facts[] = {{"file", false}, {"link", false}, {"link", true}, {"dirlink/", true}, {"dangling", true},
                 {"dangling", false}, {"missing", false}, {"missing/deeper", false}, {"file/deeper", false},
                 {"dir/../file", false}, {"dirlink/../file", true}, {"./dir/./", false}};
    for (const Case& c : facts) {
        ExpectAlike(c.path, [&](host::IFileSystem& fs, const std::string& root) {
            host::FileFacts f;
            return Outcome{fs.GetFacts(root + "/" + c.path, c.follow, &f).status, f.kind};
        });
    }
    // A new name only where it is free: a link to nowhere takes it too, and nothing is written
    // through a link or into a file as if it were a directory.
    for (const char* name : {"file", "link", "dangling", "dir", "dirlink/new", "file/new", "missing/new", "new"}) {
        ExpectAlike(name, [&](host::IFileSystem& fs, const std::string& root) {
            host::FileHandle file = host::kNoFile;
            host::FsError made = fs.CreateExclusive(root + "/" + name, &file);
            if (made.Ok())
                fs.Close(file);
            return Outcome{made.status, KindOf(fs, root + "/" + name)};
        });
    }
    // A replacement takes the link's name, never its target; a name that is taken stays.
    ExpectAlike("replace a link", [](host::IFileSystem& fs, const std::string& root) {
        host::FsError moved = fs.Replace(root + "/new", root + "/link");
        return Outcome{moved.status, KindOf(fs, root + "/link")};
    });
    ExpectAlike("the file the link named", [](host::IFileSystem& fs, const std::string& root) {
        return Outcome{FsStatus::Ok, KindOf(fs, root + "/file")};
    });
    ExpectAlike("link without replacing", [](host::IFileSystem& fs, const std::string& root) {
        host::FsError moved = fs.LinkWithoutReplace(root + "/dirlink/new", root + "/file");
        return Outcome{moved.status, KindOf(fs, root + "/dir/new")};
    });
    // Only regular files are read; a file held open is not removed as abandoned.
    for (const char* name : {"file", "dir", "dangling", "missing"}) {
        ExpectAlike(name, [&](host::IFileSystem& fs, const std::string& root) {
            host::FileHandle file = host::kNoFile;
            uint64_t size = 0;
            host::FsError opened = fs.OpenForReading(root + "/" + name, &file, &size);
            if (opened.Ok())
                fs.Close(file);
            return Outcome{opened.status, KindOf(fs, root + "/" + name)};
        });
    }
    ExpectAlike("held", [](host::IFileSystem& fs, const std::string& root) {
        host::FileHandle file = host::kNoFile;
        fs.CreateExclusive(root + "/held", &file);
        host::FsError removed = fs.RemoveIfAbandoned(root + "/held");
        fs.Close(file);
        return Outcome{removed.status, KindOf(fs, root + "/held")};
    });
    ExpectAlike("abandoned", [](host::IFileSystem& fs, const std::string& root) {
        host::FsError removed = fs.RemoveIfAbandoned(root + "/held");
        return Outcome{removed.status, KindOf(fs, root + "/held")};
    });
    std::string data;
    ASSERT_TRUE(memory.GetFile(kMemoryRoot + "/file", &data));
    EXPECT_EQ(data, "data");
    EXPECT_EQ(memory.OpenFiles(), 0u);
}

}  // namespace
