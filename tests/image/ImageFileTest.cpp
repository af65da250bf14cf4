// Image files on the disk, the write-through that keeps one in step with the drive, and the
// session states with their locks.
#include "image/ImageFile.h"
#include "image/SessionJournal.h"
#include "image/StateStore.h"
#include "image/WriteThrough.h"

#include "ImageTestUtil.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/win32/WideText.h"
#include "platform/win32/WinApi.h"

#include <aclapi.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <csignal>

#include <chrono>
#include <thread>

namespace {

using namespace image;
using imagetest::Export;
using imagetest::Pattern;
using imagetest::PutFile;
using testfiles::ReadAll;
using testfiles::TempDir;
using testfiles::WriteAll;

std::string AsText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

#ifdef _WIN32
// The system's own text for a missing file. Error messages must contain it.
const std::string kNoSuchFile = win32::ErrorText(ERROR_FILE_NOT_FOUND);

// True when nobody but this user and the system has access to path: its access list names no
// one else.
bool OnlyThisUserAndTheSystem(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = testfiles::SystemPath(path).wstring();
    // Only the access list is read. If it cannot be read, the path counts as not private.
    if (::GetNamedSecurityInfoW(&wide[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // A null access list grants everyone access, so it fails the check.
    bool ok = dacl != nullptr;
    HANDLE token = nullptr;
    // The TOKEN_USER holding the user's SID must fit in 256 bytes. If it does not,
    // GetTokenInformation fails and so does the check.
    std::string user(256, '\0');
    DWORD size = 0;
    ok = ok && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) &&
         ::GetTokenInformation(token, TokenUser, &user[0], static_cast<DWORD>(user.size()), &size);
    if (token)
        ::CloseHandle(token);
    // Every entry must allow, and must name the user or LocalSystem. A deny entry, or any other
    // type, fails. An empty list passes.
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ok = ::GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE;
        if (!ok)
            break;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        ok = ::EqualSid(sid, reinterpret_cast<TOKEN_USER*>(&user[0])->User.Sid) ||
             ::IsWellKnownSid(sid, WinLocalSystemSid);
    }
    ::LocalFree(descriptor);
    return ok;
}
#else
// A fragment of the C library's text for ENOENT.
constexpr char kNoSuchFile[] = "No such file";

// The zero-initialised struct stays zero when stat fails. The mode checks then fail instead of
// reading stray bits.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}
#endif

// Each file that is no image must be refused in both access kinds. The message must name the path
// and the reason, and the file must keep both its bytes and its modification time.
TEST(ImageFileTest, RefusesANonImageAndLeavesItAsItWas) {
    TempDir dir;
    CVirtualDrive drive;
    std::string image = AsText(EncodeImage(drive));
    // A file that starts like a FAT boot sector but has the floppy's size. The refusal must name
    // that size.
    std::string floppy(1474560, '\0');
    floppy[0] = static_cast<char>(0xEB);
    floppy[11] = 0x00;
    floppy[12] = 0x02;  // 512-byte sectors
    std::string otherGeometry = image;
    // Same size as a valid image, so only the layout check can refuse it.
    otherGeometry[16] = 2;  // two FATs
    struct Case {
        const char* name;
        std::string content;
        const char* says;
    } cases[] = {
        {"notes.txt", "just some text\n", "it has 15 bytes"},
        {"floppy.img", floppy, "1,474,560 bytes"},
        {"zeros.img", std::string(131200, '\0'), "no FAT boot sector"},
        {"other.img", otherGeometry, "another layout"},
    };
    for (const Case& c : cases) {
        std::string path = dir / c.name;
        WriteAll(path, c.content);
        // An old time shows any write, even one that writes back the same bytes.
        testfiles::SetMtime(path, 1000000);
        for (ImageAccess access : {ImageAccess::Read, ImageAccess::Serve}) {
            OpenedImage opened;
            std::string error;
            EXPECT_FALSE(OpenImageFile(path, access, &opened, &error)) << c.name;
            EXPECT_NE(error.find(path), std::string::npos) << error;
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
        EXPECT_EQ(ReadAll(path), c.content) << c.name;
        EXPECT_EQ(testfiles::Mtime(path), 1000000) << c.name;
    }
    OpenedImage opened;
    std::string error;
    EXPECT_FALSE(OpenImageFile(dir / "missing.img", ImageAccess::Read, &opened, &error));
    EXPECT_NE(error.find(kNoSuchFile), std::string::npos) << error;
    // For a directory only the refusal is checked, not the text.
    EXPECT_FALSE(OpenImageFile(dir.Path(), ImageAccess::Read, &opened, &error));  // a directory
}

TEST(ImageFileTest, AnImageBeingServedIsLockedAgainstServingItTwice) {
    TempDir dir;
    CVirtualDrive drive;
    PutFile(drive, 0, "A       TXT", "served", 2);
    std::string path = dir / "drive.img";
    WriteAll(path, AsText(EncodeImage(drive)));
    OpenedImage first, second, reader;
    std::string error;
    ASSERT_TRUE(OpenImageFile(path, ImageAccess::Serve, &first, &error)) << error;
    // The first Serve still holds the file, so a second Serve is refused.
    EXPECT_FALSE(OpenImageFile(path, ImageAccess::Serve, &second, &error));
    EXPECT_NE(error.find("in use by another program"), std::string::npos) << error;
    // Reading it is allowed meanwhile.
    ASSERT_TRUE(OpenImageFile(path, ImageAccess::Read, &reader, &error)) << error;
    CVirtualDrive copy;
    ASSERT_TRUE(ReadImageFile(reader, copy, &error)) << error;
    EXPECT_EQ(Export(copy, 0), "served");
    // Dropping the first OpenedImage lets a new Serve succeed.
    first = OpenedImage{};
    EXPECT_TRUE(OpenImageFile(path, ImageAccess::Serve, &second, &error)) << error;
}

TEST(ImageFileTest, WritingInPlaceFollowsTheCapacity) {
    TempDir dir;
    CVirtualDrive drive;
    std::string path = dir / "drive.img";
    WriteAll(path, AsText(EncodeImage(drive)));
    OpenedImage opened;
    std::string error;
    ASSERT_TRUE(OpenImageFile(path, ImageAccess::Serve, &opened, &error)) << error;
    drive.SetCapacity(dorix::kLargeMode);
    PutFile(drive, 3, "BIG     BIN", Pattern(3000, 4), 3990);
    ASSERT_TRUE(WriteImageInPlace(*opened.file, drive, &error)) << error;
    EXPECT_EQ(ReadAll(path), AsText(EncodeImage(drive)));
    drive.SetCapacity(dorix::kSmallMode);
    ASSERT_TRUE(WriteImageInPlace(*opened.file, drive, &error)) << error;
    EXPECT_EQ(ReadAll(path).size(), 131200u);
}

// The file as another program sees it right now, without any sync.
std::string SectorInFile(const std::string& path, int sector) {
    // A 128-byte block comes before the 128-byte sectors: sector 44 starts at 128 + 44 × 128 =
    // 5760. A small image of 1024 sectors is 131200 bytes.
    return ReadAll(path).substr(128 + size_t(sector) * 128, 128);
}

// A blank small drive, its image file and a write-through into that file, as a session has them.
class WriteThroughTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAll(path, AsText(EncodeImage(drive)));
        auto file = std::make_shared<io::CFile>();
        ASSERT_TRUE(file->Open(path, io::CFile::Mode::ReadWrite).Ok());
        through.SetFile(file, path);
    }
    // dir must be declared before path, since members are initialised in declaration order and
    // path is built from dir.
    TempDir dir;
    CVirtualDrive drive;
    std::string path = dir / "drive.img";
    CWriteThrough through;
};

TEST_F(WriteThroughTest, EveryStoredSectorIsInTheFileAtOnceAndSyncedSoonAfter) {
    for (int sector : {44, 500, 1023, 0}) {
        std::string data = Pattern(128, sector);
        std::memcpy(drive.m_transfer, data.data(), 128);
        drive.WriteSector(sector);
        through.SectorStored(drive, sector);
        EXPECT_EQ(SectorInFile(path, sector), data) << sector;
    }
    // A sector past the end of the small volume has a slot but no place in the file.
    drive.WriteSector(2000);
    through.SectorStored(drive, 2000);
    EXPECT_EQ(ReadAll(path).size(), 131200u);
    EXPECT_EQ(through.Writes(), 4u);
    // The syncing thread makes it durable once the line has gone quiet.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for the background sync for at most ten seconds.
    while (through.Syncs() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(through.Syncs(), 1u);
    EXPECT_EQ(through.TakeProblem(), "");
}

#ifndef _WIN32
TEST_F(WriteThroughTest, AFailedWriteIsToldOnceAndTheWritesGoOn) {
    // A file size limit makes the system refuse writes past 64 KB, as a full disk refuses
    // them: a real failure of the write, on the very path the server takes.
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Sectors 1000 and 1001 start at 128 000 and 128 128, past the 65 536-byte limit. Sector 0
    // starts at 128, inside it.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<std::string> problems;
    for (int sector : {1000, 1001, 0}) {
        std::memset(drive.m_transfer, sector & 0xFF, 128);
        drive.WriteSector(sector);
        through.SectorStored(drive, sector);
        problems.push_back(through.TakeProblem());
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(problems[0].find(path), std::string::npos) << problems[0];
    // "too large" is part of the C library's text for EFBIG.
    EXPECT_NE(problems[0].find("too large"), std::string::npos) << problems[0];
    EXPECT_EQ(problems[1], "");  // told once
    EXPECT_EQ(problems[2], "");
    EXPECT_TRUE(through.Failed());
    // Sector 0 lies under the limit, yet the file keeps zeros there: after the failure nothing
    // more reaches the file.
    EXPECT_EQ(SectorInFile(path, 0), std::string(128, '\0'));
}
#endif

TEST(StateRecordTest, ValuesComeBackWhateverTheyHold) {
    SessionRecord r;
    // Newline, carriage return, DEL, a percent sign and non-ASCII text: each must survive
    // encoding.
    r.directory = "/home/user/ソフト/100%\nline\r\x7f/";
    r.overwriteConfirm = 0;
    r.upperCase = 0;
    r.device = "tcp:5555";
    r.program = "tembris";
    r.started = "2024-05-06 07:08:09";
    r.pid = 4321;
    SessionRecord back;
    ASSERT_TRUE(DecodeRecord(EncodeRecord(r), &back));
    EXPECT_EQ(back.directory, r.directory);
    EXPECT_EQ(back.overwriteConfirm, 0);
    EXPECT_EQ(back.upperCase, 0);
    EXPECT_EQ(back.device, r.device);
    EXPECT_EQ(back.program, r.program);
    EXPECT_EQ(back.started, r.started);
    EXPECT_EQ(back.pid, 4321);
    // One value a line: a newline in a value never starts a line of its own.
    std::string text = EncodeRecord(r);
    // Eight newlines in the whole encoding, so the newline inside directory is not written raw.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
    // Text that does not open as a record is refused.
    EXPECT_FALSE(DecodeRecord("something else\ndirectory=/x\n", &back));
}

class StateStoreTest : public ::testing::Test {
protected:
    TempDir root{"tembris-states"};
    SessionRecord record;
    void SetUp() override {
        record.directory = "/somewhere/";
        record.started = "2024-01-02 03:04:05";
    }
};

TEST_F(StateStoreTest, AStateIsHeldByItsProgramAndFreeWhenReleased) {
    CVirtualDrive drive;
    PutFile(drive, 0, "SAVED   TXT", "saved by the handheld", 2);
    CState state;
    std::string error;
    ASSERT_TRUE(state.Create(root.Path(), drive, record, &error)) << error;
    EXPECT_TRUE(state.Held());
    // A held state is not listed as free.
    EXPECT_TRUE(FreeStates(root.Path()).empty());
    // Another taker (another program, or another look of this one) finds it busy.
    CState other;
    bool busy = false;
    // busy tells a state held by someone else apart from other failures.
    EXPECT_FALSE(other.Acquire(state.Directory(), &busy, &error));
    EXPECT_TRUE(busy);
    // Private to the user: it holds the user's files.
#ifdef _WIN32
    EXPECT_TRUE(OnlyThisUserAndTheSystem(state.Directory()));
    EXPECT_TRUE(OnlyThisUserAndTheSystem(state.ImagePath()));
#else
    // Owner-only permissions: rwx on the directory, rw on the image.
    EXPECT_EQ(StatOf(state.Directory()).st_mode & 0777, 0700u);
    EXPECT_EQ(StatOf(state.ImagePath()).st_mode & 0777, 0600u);
#endif
    // The state's image is an image like any other.
    EXPECT_EQ(ReadAll(state.ImagePath()), AsText(EncodeImage(drive)));

    std::string dir = state.Directory();
    // Release drops the lock but keeps the directory, so FreeStates lists it for recovery.
    state.Release();
    EXPECT_EQ(FreeStates(root.Path()), std::vector<std::string>{dir});
    ASSERT_TRUE(other.Acquire(dir, &busy, &error)) << error;
    CVirtualDrive back;
    SessionRecord recorded;
    ASSERT_TRUE(other.Load(back, &recorded, &error)) << error;
    EXPECT_EQ(recorded.directory, "/somewhere/");
    EXPECT_EQ(Export(back, 0), "saved by the handheld");
    EXPECT_EQ(CountExportable(back), 1);
    // Remove deletes the whole directory.
    other.Remove();
    EXPECT_FALSE(io::Exists(dir));
    EXPECT_TRUE(FreeStates(root.Path()).empty());
}

TEST_F(StateStoreTest, TwoProgramsNeverShareAState) {
    CVirtualDrive drive;
    CState a, b;
    std::string error;
    ASSERT_TRUE(a.Create(root.Path(), drive, record, &error)) << error;
    // Each Create makes its own directory in the same root.
    ASSERT_TRUE(b.Create(root.Path(), drive, record, &error)) << error;
    EXPECT_NE(a.Directory(), b.Directory());
    a.Release();
    // Only the released state is free; b still holds its own.
    EXPECT_EQ(FreeStates(root.Path()).size(), 1u);
}

TEST_F(StateStoreTest, ReplacingTheImageKeepsTheWriteThroughOnTheNewFile) {
    CVirtualDrive drive;
    CState state;
    std::string error;
    ASSERT_TRUE(state.Create(root.Path(), drive, record, &error)) << error;
    drive.SetCapacity(dorix::kLargeMode);
    ASSERT_TRUE(state.WriteImage(drive, &error)) << error;
    CWriteThrough through;
    // ImageFile() is read after the replacement. The write-through must land in the new file, at
    // 4095, the last sector of the large volume.
    through.SetFile(state.ImageFile(), state.ImagePath());
    std::memset(drive.m_transfer, 0x5A, 128);
    drive.WriteSector(4095);
    through.SectorStored(drive, 4095);
    EXPECT_EQ(SectorInFile(state.ImagePath(), 4095), std::string(128, '\x5A'));
    EXPECT_FALSE(io::Exists(state.ImagePath() + ".new"));
}

TEST_F(StateStoreTest, TheJournalFollowsTheDriveThroughEveryChange) {
    // The journal's own way through a session: the state is made, takes every stored sector,
    // is replaced as a whole when the drive changes (while its old image is still open), and
    // stays for recovery when the session ends unclean.
    CSessionJournal journal;
    std::string error;
    ASSERT_TRUE(journal.SetStateRoot(root.Path(), &error)) << error;
    CVirtualDrive drive;
    PutFile(drive, 0, "FIRST   TXT", "before the change", 2);
    ASSERT_TRUE(journal.BeginSession(drive, record, &error)) << error;
    ASSERT_TRUE(journal.HoldsState());
    const std::string image = host::JoinPath(journal.StateDirectory(), kImageName);
    std::memset(drive.m_transfer, 0x11, 128);
    drive.WriteSector(700);
    journal.SectorStored(drive, 700);
    EXPECT_EQ(SectorInFile(image, 700), std::string(128, '\x11'));

    drive.SetCapacity(dorix::kLargeMode);
    PutFile(drive, 0, "SECOND  TXT", "after the change", 3000);
    // The image is rewritten at the large size: 128 + 4096 × 128 = 524416 bytes.
    ASSERT_TRUE(journal.DriveChanged(drive, &error)) << error;
    EXPECT_EQ(ReadAll(image).size(), 524416u);
    std::memset(drive.m_transfer, 0x22, 128);
    drive.WriteSector(4000);
    journal.SectorStored(drive, 4000);
    EXPECT_EQ(SectorInFile(image, 4000), std::string(128, '\x22'));
    EXPECT_EQ(journal.TakeProblem(), "");

    // An unclean end keeps the state, releases it, and returns its directory.
    const std::string kept = journal.EndSession(false, drive);
    EXPECT_EQ(FreeStates(root.Path()), std::vector<std::string>{kept});
    CState state;
    bool busy = false;
    ASSERT_TRUE(state.Acquire(kept, &busy, &error)) << error;
    CVirtualDrive back;
    SessionRecord recorded;
    ASSERT_TRUE(state.Load(back, &recorded, &error)) << error;
    EXPECT_EQ(Export(back, 0), "after the change");
    state.Remove();
    EXPECT_FALSE(io::Exists(kept));

    // A clean end removes the state at once.
    ASSERT_TRUE(journal.BeginSession(drive, record, &error)) << error;
    const std::string dir = journal.StateDirectory();
    // A clean end returns an empty path and leaves no directory under the root.
    EXPECT_EQ(journal.EndSession(true, drive), "");
    EXPECT_FALSE(io::Exists(dir));
    std::vector<std::string> left;
    ASSERT_TRUE(io::ListDirectory(root.Path(), &left).Ok());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST(StateRootTest, XdgStateHomeWhenItNamesAPlaceElseTheUsersOwnPlace) {
    testfiles::TempDir dir;
#ifdef _WIN32
    // Local application data: the place of a user's state on Windows, not roamed.
    const std::optional<std::string> base = testenv::Get("LOCALAPPDATA");
    ASSERT_TRUE(base);
    const std::string fallback = *base + "\\tembrisw32";
#else
    const std::optional<std::string> home = testenv::Get("HOME");
    ASSERT_TRUE(home);
    const std::string fallback = *home + "/.local/state/tembrisw32";
#endif
    {
        // An absolute XDG_STATE_HOME is used, with "tembrisw32" joined to it.
        testenv::CScopedEnv state("XDG_STATE_HOME", dir / "状態");
        EXPECT_EQ(io::DefaultStateRoot(), dir / "状態" + testfiles::kSeparator + "tembrisw32");
    }
    {
        // A relative value is ignored, and the per-user fallback is used.
        testenv::CScopedEnv state("XDG_STATE_HOME", "relative/state");
        EXPECT_EQ(io::DefaultStateRoot(), fallback);
    }
    testenv::CScopedEnv unset("XDG_STATE_HOME", "");  // puts back what was there
    // Unset entirely, not merely empty, so the lookup finds no variable at all.
    testenv::Unset("XDG_STATE_HOME");
    EXPECT_EQ(io::DefaultStateRoot(), fallback);
}

TEST_F(StateStoreTest, LeftoversOfAStateBeingMadeGoOnlyWhenOld) {
    // A program that ended between making the directory and writing the record.
    std::string young = root / "session-young";
    std::string old = root / "session-old";
    std::string other = root / "other";  // not a state: never touched
    ASSERT_TRUE(io::MakeDirectory(other).Ok());
    // Old, but not named like a state, so it must survive.
    ASSERT_TRUE(testfiles::SetMtime(other, 1000));
    // Both look like a making that stopped before the record: a lock and a partial image, but no
    // record.
    for (const std::string& d : {young, old}) {
        ASSERT_TRUE(io::MakeDirectory(d).Ok());
        WriteAll(d + "/lock", "");
        WriteAll(d + "/drive.img.new", "partial");
    }
    // Only "session-old" gets an old time; "session-young" keeps the time it was made.
    ASSERT_TRUE(testfiles::SetMtime(old, 1000));
    EXPECT_TRUE(FreeStates(root.Path()).empty());  // no record: nothing to recover
    // Only leftovers both unfinished and old are removed.
    RemoveUnfinishedMakings(root.Path());
    EXPECT_FALSE(io::Exists(old));
    EXPECT_TRUE(io::Exists(young));
    EXPECT_TRUE(io::Exists(other));
}

TEST_F(StateStoreTest, ARootThatCannotHoldStatesIsTold) {
    std::string error;
    // Missing parent directories are made as well.
    EXPECT_TRUE(PrepareStateRoot(root / "a/b/tembrisw32", &error)) << error;
    EXPECT_TRUE(io::IsDirectory(root / "a/b/tembrisw32"));
    WriteAll(root / "file", "x");
    // One part of the path is a regular file, so the root is refused with the system's
    // not-a-directory text.
    EXPECT_FALSE(PrepareStateRoot(root / "file/tembrisw32", &error));
#ifdef _WIN32
    EXPECT_NE(error.find(win32::ErrorText(ERROR_DIRECTORY)), std::string::npos) << error;
#else
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
#endif
    CSessionJournal journal;
    EXPECT_FALSE(journal.SetStateRoot(root / "file/tembrisw32", &error));
    // A refused root leaves the journal without any root at all.
    EXPECT_EQ(journal.StateRoot(), "");
}

}  // namespace
