/*
 * Tests the host directory search. First takes a pattern, either a wildcard in a directory or a
 * single path, and Next walks the rest; each delivered entry carries a name, full path, kind and
 * modification time. Entries come in byte order, directories and links to them are passed over,
 * and DirectoryNames gives every name in the searched directory. Collect drains a search into a
 * vector, and on POSIX MakeSocket adds a socket file so special kinds can be checked.
 */
#include "host/HostDir.h"

#include "HostTestDir.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using host::CHostSearch;
using host::EntryKind;
using host::HostEntry;
using hosttest::TempDir;

namespace {

#ifndef _WIN32
// Binds a Unix socket at path; the socket file stays after the descriptor is closed.
void MakeSocket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The strict bound leaves room for the terminating null, which the copy below takes with it.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
}
#endif

std::vector<HostEntry> Collect(CHostSearch& search, const std::string& pattern) {
    std::vector<HostEntry> entries;
    HostEntry entry{};
    // Next is called only after a First or Next that returned true, so an empty or unreadable
    // search gives an empty vector.
    for (bool more = search.First(pattern, &entry); more; more = search.Next(&entry)) {
        entries.push_back(entry);
    }
    return entries;
}

TEST(HostSearch, DeliversFilesInByteOrderAndPassesOverDirectories) {
    TempDir dir;
    hosttest::WriteFile(dir / "b.txt", "b");
    hosttest::WriteFile(dir / "a.txt", "a");
    hosttest::WriteFile(dir / "Z.TXT", "Z");
    hosttest::WriteFile(dir / "\xc3\xa9.txt", "e"); // é sorts after every ASCII name
    hosttest::WriteFile(dir / "\xe6\x97\xa5\xe6\x9c\xac.txt", "j"); // 日本.txt after é
    hosttest::SetMtime(dir / "a.txt", 1000000000);
    hosttest::MakeDir(dir / "sub");

    struct Expected {
        std::string name;
        EntryKind kind;
    };
    // The order is by byte, not case-folded: 'Z' is 0x5A and sorts before 'a' at 0x61, and the
    // lead bytes 0xC3 and 0xE6 of the UTF-8 names put them after every ASCII name.
    std::vector<Expected> expected = {
        {"Z.TXT", EntryKind::Regular},
        {"a.txt", EntryKind::Regular},
        {"b.txt", EntryKind::Regular},
        {"\xc3\xa9.txt", EntryKind::Regular},
        {"\xe6\x97\xa5\xe6\x9c\xac.txt", EntryKind::Regular},
    };
    std::vector<std::string> all = {"Z.TXT", "a.txt", "b.txt", "sub", "\xc3\xa9.txt",
                                    "\xe6\x97\xa5\xe6\x9c\xac.txt"};
#ifndef _WIN32
    ASSERT_EQ(symlink("sub", (dir / "linkdir").c_str()), 0);
    ASSERT_EQ(symlink("a.txt", (dir / "link.txt").c_str()), 0);
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    MakeSocket(dir / "sock");
    // dangling, fifo, link.txt and sock all sort after b.txt, so they go in at index 3; the
    // directory link linkdir is passed over like sub.
    expected.insert(expected.begin() + 3, {{"dangling", EntryKind::Other},
                                           {"fifo", EntryKind::Other},
                                           {"link.txt", EntryKind::Regular},
                                           {"sock", EntryKind::Other}});
    // DirectoryNames holds the directories and links too, but no dot entries.
    all = {"Z.TXT", "a.txt", "b.txt", "dangling", "fifo", "link.txt", "linkdir", "sock", "sub",
           "\xc3\xa9.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt"};
#endif

    CHostSearch search;
    const std::vector<HostEntry> entries = Collect(search, dir / "*.*");
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].path, dir / expected[i].name);
        EXPECT_EQ(entries[i].kind, expected[i].kind) << entries[i].name;
    }
    EXPECT_EQ(entries[1].mtime, 1000000000);
#ifndef _WIN32
    // Index 5 is link.txt once the POSIX entries are inserted, and it carries the time set on
    // a.txt above.
    EXPECT_EQ(entries[5].mtime, 1000000000) << "a link reports its target's time";
#endif
    EXPECT_EQ(search.DirectoryNames(), all);

    HostEntry entry{};
    EXPECT_FALSE(search.Next(&entry)) << "stays exhausted";
    // A new search starts over.
    ASSERT_TRUE(search.First(dir / "*.*", &entry));
    EXPECT_EQ(entry.name, "Z.TXT");
    // Close drops the names as well as ending the search.
    search.Close();
    EXPECT_FALSE(search.Next(&entry));
    EXPECT_TRUE(search.DirectoryNames().empty());
}

TEST(HostSearch, SinglePathDeliversThatEntryAlone) {
    TempDir dir;
    hosttest::WriteFile(dir / "file.txt", "x");
    hosttest::SetMtime(dir / "file.txt", 1200000000);
    hosttest::MakeDir(dir / "sub");

    struct Case {
        std::string name;
        bool delivered;
        EntryKind kind;
    };
    std::vector<Case> cases = {
        {"file.txt", true, EntryKind::Regular},
        {"sub", false, EntryKind::Other},
        {"missing.txt", false, EntryKind::Other},
        {"file.txt/", false, EntryKind::Other},
        {"file.txt/x", false, EntryKind::Other},
    };
#ifdef _WIN32
    // Both separators end a directory; '*' cannot be in a name, so no name is taken for it.
    cases.push_back({"file.txt\\", false, EntryKind::Other});
    // Only file.txt and sub are in the directory here.
    const size_t names = 2;
#else
    // A file whose name looks like a pattern shows that a path naming an existing entry is
    // delivered as that entry rather than matched.
    hosttest::WriteFile(dir / "*.TXT", "literal");
    ASSERT_EQ(symlink("file.txt", (dir / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("sub", (dir / "linkdir").c_str()), 0);
    cases.push_back({"link", true, EntryKind::Regular});
    cases.push_back({"fifo", true, EntryKind::Other});
    cases.push_back({"*.TXT", true, EntryKind::Regular}); // a name, not a wildcard
    cases.push_back({"linkdir", false, EntryKind::Other});
    // The six are file.txt, sub, *.TXT, link, fifo and linkdir.
    const size_t names = 6;
#endif
    for (const Case& c : cases) {
        CHostSearch search;
        const std::vector<HostEntry> entries = Collect(search, dir / c.name);
        if (!c.delivered) {
            EXPECT_TRUE(entries.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(entries.size(), 1u) << c.name;
        EXPECT_EQ(entries[0].name, c.name);
        EXPECT_EQ(entries[0].path, dir / c.name);
        EXPECT_EQ(entries[0].kind, c.kind) << c.name;
        EXPECT_EQ(search.DirectoryNames().size(), names) << "names of the directory holding it";
    }

    CHostSearch search;
    HostEntry entry{};
#ifdef _WIN32
    ASSERT_TRUE(search.First(dir / "file.txt", &entry));
#else
    ASSERT_TRUE(search.First(dir / "link", &entry));
#endif
    // When the path is a link, the time is the target's.
    EXPECT_EQ(entry.mtime, 1200000000);
}

TEST(HostSearch, DirectoryThatCannotBeReadDeliversNothing) {
    TempDir dir;
    hosttest::WriteFile(dir / "file.txt", "x");
    // A missing directory and a regular file used as one both fail to be read.
    const std::string patterns[] = {testfiles::Join(dir / "missing", "*.*"), testfiles::Join(dir / "file.txt", "*.*")};
    for (const std::string& pattern : patterns) {
        CHostSearch search;
        HostEntry entry{};
        EXPECT_FALSE(search.First(pattern, &entry)) << pattern;
        EXPECT_FALSE(search.Next(&entry));
        // A failed First leaves no names behind and keeps Next false.
        EXPECT_TRUE(search.DirectoryNames().empty());
    }
}

} // namespace
