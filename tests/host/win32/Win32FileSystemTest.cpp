// The Windows file system behind the host layer: names in UTF-16 at the boundary, binary data,
// times, the steps that replace a file in one piece, and what a killed writer leaves.
#include "host/FileSystem.h"
#include "host/HostDir.h"
#include "host/HostFileSource.h"
#include "host/SafeWrite.h"
#include "host/win32/Win32FileSystem.h"
#include "platform/win32/WinApi.h"

#include "host/HostTestDir.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using host::CSafeFile;
using host::FsStatus;
using hosttest::ListNames;
using hosttest::ReadFile;
using hosttest::TempDir;
using hosttest::WriteFile;

namespace {

// Every byte value, with the line ends and the Ctrl+Z that a text-mode write would change.
std::string EveryByte() {
    std::string data = "line\r\nnext\nlast\x1A after Ctrl+Z\r";
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            data.push_back(static_cast<char>(b));
    return data;
}

DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(testfiles::SystemPath(path).c_str()); }

bool Commit(const std::string& dir, const std::string& name, const std::string& data, std::time_t mtime,
            std::string* error) {
    CSafeFile file;
    if (!file.Create(dir, name, error) || !file.Write(data.data(), data.size(), error))
        return false;
    file.SetTime(mtime);
    return file.Commit(error);
}

TEST(HostWin32FileSystem, ErrorsMapToWhatCallersActOn) {
    struct Case {
        DWORD code;
        FsStatus status;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, FsStatus::Ok},          {ERROR_FILE_EXISTS, FsStatus::Exists},
        {ERROR_ALREADY_EXISTS, FsStatus::Exists}, {ERROR_FILE_NOT_FOUND, FsStatus::NotFound},
        {ERROR_PATH_NOT_FOUND, FsStatus::NotFound}, {ERROR_DISK_FULL, FsStatus::NoSpace},
        {ERROR_HANDLE_DISK_FULL, FsStatus::NoSpace}, {1295, FsStatus::NoSpace},  // quota
        {ERROR_ACCESS_DENIED, FsStatus::Denied},   {ERROR_WRITE_PROTECT, FsStatus::Denied},
        {ERROR_SHARING_VIOLATION, FsStatus::Busy}, {ERROR_LOCK_VIOLATION, FsStatus::Busy},
        {ERROR_NOT_SUPPORTED, FsStatus::NotSupported}, {ERROR_GEN_FAILURE, FsStatus::Failed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::Win32Error(c.code).status, c.status) << c.code;
    EXPECT_FALSE(host::FileSystem().ErrorText(host::Win32Error(ERROR_DISK_FULL)).empty());
}

TEST(HostWin32FileSystem, JapaneseNamesRoundTrip) {
    TempDir dir;
    // Kanji, kana, half-width kana, a trail byte 0x5C in CP932 (表), the WAVE DASH and a
    // character outside the BMP, which UTF-16 holds as a surrogate pair.
    const std::vector<std::string> names = {"日本語のファイル.txt", "ソフト.TXT", "ｶﾀｶﾅ.DAT", "表.txt",
                                            "〜波.txt", "\xF0\x9F\x98\x80.bin"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string error;
        ASSERT_TRUE(Commit(dir.Path(), name, "data of " + name, 1400000000, &error)) << error;
        host::FileFacts facts;
        ASSERT_TRUE(host::FileSystem().GetFacts(dir / name, false, &facts).Ok());
        EXPECT_EQ(facts.kind, host::FileKind::Regular);
        EXPECT_EQ(facts.size, ("data of " + name).size());
        EXPECT_EQ(facts.mtime, 1400000000);
        // Read through the wide C++ library, and through the import's own reader.
        EXPECT_EQ(ReadFile(dir / name), "data of " + name);
        host::CHostFileSource source(dir / name);
        uint64_t size = 0;
        ASSERT_TRUE(source.Open(&size));
        std::string read(static_cast<size_t>(size), '\0');
        size_t got = 0;
        ASSERT_TRUE(source.Read(reinterpret_cast<uint8_t*>(&read[0]), read.size(), &got));
        EXPECT_EQ(read, "data of " + name);
    }
    // The system holds the very names (the wide listing), and the host layer lists them back.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ListNames(dir.Path()), sorted);
    std::vector<std::string> listed;
    ASSERT_TRUE(host::ListDirectoryNames(dir.Path(), &listed));
    EXPECT_EQ(listed, sorted);
}

TEST(HostWin32FileSystem, FilesAreWrittenByteForByteWithTheirTimes) {
    TempDir dir;
    const std::string data = EveryByte();
    struct Case {
        const char* name;
        std::time_t mtime;
    };
    // A time in winter and one in summer of the northern zones, and the DOS range's ends.
    const Case cases[] = {{"WINTER.BIN", 1705316400}, {"SUMMER.BIN", 1719828000},
                          {"EARLY.BIN", 315532800}, {"LATE.BIN", 4354819198}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(Commit(dir.Path(), c.name, data, c.mtime, &error)) << error;
        EXPECT_EQ(ReadFile(dir / c.name), data);
        EXPECT_EQ(hosttest::Mtime(dir / c.name), c.mtime);
    }
    // Replacing keeps the bytes exact as well, and the new time.
    WriteFile(dir / "OLD.BIN", "old\n");
    std::string error;
    ASSERT_TRUE(Commit(dir.Path(), "OLD.BIN", data, 1500000000, &error)) << error;
    EXPECT_EQ(ReadFile(dir / "OLD.BIN"), data);
    EXPECT_EQ(hosttest::Mtime(dir / "OLD.BIN"), 1500000000);
    EXPECT_EQ(ListNames(dir.Path()).size(), std::size(cases) + 1);
}

TEST(HostWin32FileSystem, AReplacedFileKeepsItsAttributesAndAReadOnlyOneStays) {
    TempDir dir;
    WriteFile(dir / "hidden.txt", "old");
    ASSERT_TRUE(::SetFileAttributesW(testfiles::SystemPath(dir / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    std::string error;
    ASSERT_TRUE(Commit(dir.Path(), "hidden.txt", "new", 1500000000, &error)) << error;
    EXPECT_EQ(ReadFile(dir / "hidden.txt"), "new");
    EXPECT_TRUE(AttributesOf(dir / "hidden.txt") & FILE_ATTRIBUTE_HIDDEN);

    // Windows refuses to write a read-only file: so does the write-back, and nothing is left.
    WriteFile(dir / "locked.txt", "old");
    ASSERT_TRUE(::SetFileAttributesW(testfiles::SystemPath(dir / "locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    CSafeFile file;
    EXPECT_FALSE(file.Create(dir.Path(), "locked.txt", &error));
    EXPECT_EQ(file.LastStatus(), FsStatus::Denied);
    EXPECT_EQ(ReadFile(dir / "locked.txt"), "old");
    EXPECT_EQ(ListNames(dir.Path()), (std::vector<std::string>{"hidden.txt", "locked.txt"}));
    ::SetFileAttributesW(testfiles::SystemPath(dir / "locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(HostWin32FileSystem, ATargetHeldByAnotherProgramStaysAsItWas) {
    // A program that holds the file without letting others delete it (as some editors do)
    // keeps it from being replaced: the commit fails and nothing of it is left.
    TempDir dir;
    WriteFile(dir / "open.txt", "old");
    HANDLE holder = ::CreateFileW(testfiles::SystemPath(dir / "open.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    CSafeFile file;
    std::string error;
    ASSERT_TRUE(file.Create(dir.Path(), "open.txt", &error)) << error;
    ASSERT_TRUE(file.Write("new", 3, &error));
    EXPECT_FALSE(file.Commit(&error));
    EXPECT_FALSE(error.empty());
    ::CloseHandle(holder);
    EXPECT_EQ(ReadFile(dir / "open.txt"), "old");
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"open.txt"});
}

TEST(HostWin32FileSystem, ATemporaryFileIsHeldUntilItIsClosed) {
    TempDir dir;
    host::IFileSystem& fs = host::FileSystem();
    const std::string held = dir / ".tembris-HELD00000000.tmp";
    host::FileHandle file = host::kNoFile;
    ASSERT_TRUE(fs.CreateExclusive(held, &file).Ok());
    ASSERT_TRUE(fs.Write(file, "partial", 7).Ok());
    host::FileHandle second = host::kNoFile;
    EXPECT_EQ(fs.CreateExclusive(held, &second).status, FsStatus::Exists);
    EXPECT_EQ(fs.RemoveIfAbandoned(held).status, FsStatus::Busy);
    // Held, it still takes its name: the writer renames it while it holds it.
    ASSERT_TRUE(fs.LinkWithoutReplace(held, dir / "named.txt").Ok());
    EXPECT_EQ(fs.RemoveIfAbandoned(dir / "named.txt").status, FsStatus::Busy);
    ASSERT_TRUE(fs.Close(file).Ok());
    EXPECT_TRUE(fs.RemoveIfAbandoned(dir / "named.txt").Ok());
    EXPECT_TRUE(ListNames(dir.Path()).empty());
    // A directory of that name is no file left by a writer.
    hosttest::MakeDir(held);
    EXPECT_FALSE(fs.RemoveIfAbandoned(held).Ok());
}

TEST(HostWin32FileSystem, AKilledWriterLeavesTheOldFileAndItsTemporaryFileGoesLater) {
    if (std::optional<std::string> dir = testenv::Get("TEMBRIS_HELD_DIR")) {
        // The writer, in a process of its own: it is halfway through replacing data.bin when
        // it is killed. More than the buffer holds, so part of the data is on the disk.
        CSafeFile file;
        std::string error;
        const std::string data(200 * 1024, 'n');
        if (file.Create(*dir, "data.bin", &error) && file.Write(data.data(), data.size(), &error))
            WriteFile(*dir + "\\ready", "");
        std::this_thread::sleep_for(std::chrono::seconds(60));
        ::ExitProcess(3);
    }
    TempDir dir;
    WriteFile(dir / "data.bin", "precious");
    wchar_t self[MAX_PATH * 4];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self))), 0u);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_filter=HostWin32FileSystem.AKilledWriterLeavesTheOldFileAndItsTemporaryFileGoesLater";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    {
        testenv::CScopedEnv held("TEMBRIS_HELD_DIR", dir.Path());
        ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                     &process));
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::GetFileAttributesW(testfiles::SystemPath(dir / "ready").c_str()) == INVALID_FILE_ATTRIBUTES &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::TerminateProcess(process.hProcess, 9);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    hosttest::RemoveFile(dir / "ready");

    // The old file is whole under its name; beside it only the writer's temporary file.
    EXPECT_EQ(ReadFile(dir / "data.bin"), "precious");
    std::vector<std::string> names = ListNames(dir.Path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(host::IsOwnTemporaryName(names[0])) << names[0];
    // Its writer is gone with its lock, so the next session removes it.
    EXPECT_EQ(host::RemoveStaleTemporaryFiles(dir.Path()), 1);
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"data.bin"});
}

TEST(HostWin32FileSystem, PathsLongerThanTheUsualLimit) {
    TempDir dir;
    std::string deep = dir.Path();
    for (int level = 0; deep.size() < 300; ++level) {
        deep += "\\ディレクトリの名前がとても長い" + std::to_string(level);
        ASSERT_TRUE(std::filesystem::create_directory(testfiles::SystemPath(deep))) << deep.size();
    }
    std::string error;
    ASSERT_TRUE(Commit(deep, "FILE.TXT", "deep down", 1500000000, &error)) << error;
    ASSERT_TRUE(Commit(deep, "FILE.TXT", "replaced", 1500000002, &error)) << error;
    std::vector<std::string> names;
    ASSERT_TRUE(host::ListDirectoryNames(deep, &names));
    EXPECT_EQ(names, std::vector<std::string>{"FILE.TXT"});
    uint64_t size = 0;
    std::time_t mtime = 0;
    ASSERT_TRUE(host::StatFile(deep + "\\FILE.TXT", &size, &mtime));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(mtime, 1500000002);
    EXPECT_TRUE(host::IsDirectory(deep));
}

TEST(HostWin32FileSystem, TheCurrentDirectoryInUtf8) {
    TempDir dir;
    const std::string japanese = dir / "作業";
    hosttest::MakeDir(japanese);
    wchar_t saved[MAX_PATH * 4];
    ASSERT_GT(::GetCurrentDirectoryW(static_cast<DWORD>(std::size(saved)), saved), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(testfiles::SystemPath(japanese).c_str()));
    const std::string current = host::FileSystem().CurrentDirectory();
    ::SetCurrentDirectoryW(saved);
    // The temporary directory may be named in its short form; the last part is as made.
    EXPECT_EQ(current.substr(current.size() - std::string("\\作業").size()), "\\作業");
}

}  // namespace
