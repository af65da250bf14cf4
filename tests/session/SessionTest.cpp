// Whole sessions over every kind of real line: import, Connect, the handheld at work through the
// wire protocol (paced like a UART), Disconnect with write-back; and the rules that tie the
// commands together.
#include "common/Ids.h"
#include "host/DosTime.h"
#include "host/FileSystem.h"
#include "platform/LineLink.h"
#include "session/TembrisSession.h"
#include "support/HandheldSim.h"
#include "support/ScriptedUi.h"
#include "support/TestEnv.h"
#include "support/TestFiles.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <sstream>
#include <thread>

namespace {

using testfiles::Join;
using testfiles::ReadAll;
using testfiles::WriteAll;

// The separator the session ends its directory with.
const std::string kSep(1, host::kPathSeparator);

// Whether the name is taken, by a link too.
bool Exists(const std::string& path) {
    host::FileFacts facts;
    return host::FileSystem().GetFacts(path, false, &facts).Ok() && facts.kind != host::FileKind::Missing;
}

std::vector<uint8_t> Data(const std::string& s) { return {s.begin(), s.end()}; }

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The handheld's fastest speed: frames arrive in pieces all the same.
constexpr uint32_t kPaced = 38400;

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = rootDir.Path();
        in = rootDir / "in";
        out = rootDir / "out";
        std::filesystem::create_directory(testfiles::SystemPath(in));
        std::filesystem::create_directory(testfiles::SystemPath(out));
        // Dates in a fixed zone; the pseudo-terminal's default link below the test's own
        // directory.
        testenv::Set("TZ", "JST-9");
        testenv::ReadTimeZone();
        testenv::Set("XDG_STATE_HOME", Join(root, "state"));
        // An emulators' line of the test's own (a pipe of its own name on Windows).
        profile.WriteProfileString("Settings", "Device", PrivateEmulatorLine());
    }
    void TearDown() override {
        session.reset();
        sim.reset();
        line.reset();
        testenv::Unset("TZ");
        testenv::Unset("XDG_STATE_HOME");
        testenv::ReadTimeZone();
    }
    void Create() {
        session = std::make_unique<CTembrisSession>(&ui, &profile);
        ui.SetSession(session.get());
        session->OnCreate();
    }
    // Connects over a new line of the test's kind and attaches the handheld to it.
    void ConnectHandheld(int mode = 0) {
        sim.reset();
        line = std::make_unique<CTestLine>(kind);
        profile.WriteProfileString("Settings", "Device", line->DeviceName());
        size_t started = Count(ui.log, "Dorix server started.");
        session->OnConnect();
        ASSERT_TRUE(session->IsOnline()) << session->Port().OpenError();
        sim = line->Attach(session->Port().Where(), kPaced, ++seed);
        ASSERT_TRUE(sim->IsOpen());
        sim->SetMode(mode);
        ASSERT_TRUE(ui.PumpUntil([&] { return Count(ui.log, "Dorix server started.") > started; }));
    }
    // Runs a handheld action on its own thread while the test's thread keeps the session's
    // requests flowing, as the window's event loop would.
    template <typename F>
    void Handheld(F action) {
        ui.RunWhilePumping(action);
    }

    testfiles::TempDir rootDir{"tembris-session"};
    std::string root, in, out;
    CMemoryProfile profile;
    CScriptedUi ui;
    std::unique_ptr<CTembrisSession> session;
    TestLineKind kind = TestLineKind::Pty;
    std::unique_ptr<CTestLine> line;
    std::unique_ptr<CHandheldSim> sim;
    uint32_t seed = 0;
};

// The end-to-end sessions, over each kind of line.
class SessionLineTest : public SessionTest, public ::testing::WithParamInterface<TestLineKind> {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        kind = GetParam();
    }
};

TEST_P(SessionLineTest, WholeSessionRoundTrip) {
    WriteAll(Join(in, "hello.txt"), "hello from the host\n");
    WriteAll(Join(in, "LongFileName.html"), std::string(300, 'x'));
    profile.WriteProfileString("Settings", "Default Directory", out);
    profile.WriteProfileInt("Settings", "Force Directory", 1);
    Create();
    session->SelectDirectory(in);
    EXPECT_EQ(ui.panes[ids::kPaneDirectory], "124,928 bytes free");
    size_t imported = ui.LogLines().size();
    ConnectHandheld();
    // The session's first line says where the handheld attaches; a pseudo-terminal also has a
    // stable link to it while the session lasts.
    std::string where = session->Port().Where();
    std::string link = Join(Join(Join(root, "state"), "tembrisw32"), "pty");
    auto lines = ui.LogLines();
    ASSERT_GT(lines.size(), imported);
    if (kind == TestLineKind::Pty && LineWantsLink()) {
        EXPECT_EQ(lines[imported], "Line: " + where + " (linked as " + link + ")");
        std::error_code ec;
        EXPECT_EQ(std::filesystem::read_symlink(link, ec).string(), where);
    } else {
        EXPECT_EQ(lines[imported], "Line: " + where);
        EXPECT_FALSE(Exists(link));
    }
    if (kind == TestLineKind::Tcp) {
        EXPECT_EQ(where.rfind("127.0.0.1:", 0), 0u);
    }
    EXPECT_EQ(ui.title, "Online");
    EXPECT_FALSE(ui.acceptDrops);
    EXPECT_EQ(ui.panes[ids::kPaneDirectory], out + kSep);
    EXPECT_EQ(session->SessionFlags(), kSessionRunning);

    host::DosDateTime when{static_cast<uint16_t>((2001 - 1980) << 9 | 2 << 5 | 3),
                           static_cast<uint16_t>(4 << 11 | 5 << 5 | 3)};
    std::vector<uint8_t> longData(300, 'y');
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        auto entries = sim->Directory();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].name, "LONGFI~1.HTM");
        EXPECT_EQ(entries[1].name, "HELLO.TXT");
        EXPECT_EQ(entries[1].attribute, 0x21);
        auto content = sim->ReadFile(entries[1]);
        ASSERT_TRUE(content);
        EXPECT_EQ(std::string(content->begin(), content->end()), "hello from the host\n");
        // A new file and a rewritten imported one.
        ASSERT_TRUE(sim->WriteFile("NEWFILE", "DAT", Data(std::string(200, 'n')), when.date, when.time));
        ASSERT_TRUE(sim->WriteFile("LONGFI~1", "HTM", longData, when.date, when.time));
        ASSERT_TRUE(sim->Disconnect());
    });
    ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    // The handheld's own disconnect asks nothing.
    EXPECT_TRUE(std::find(ui.messages.begin(), ui.messages.end(), ids::kMsgConfirmDisconnect) ==
                ui.messages.end());
    EXPECT_EQ(ReadAll(Join(out, "NEWFILE.DAT")), std::string(200, 'n'));
    // The rewritten file went to the directory it was written back to: out holds no long name.
    EXPECT_EQ(ReadAll(Join(out, "LONGFI~1.HTM")), std::string(300, 'y'));
    std::time_t expected;
    ASSERT_TRUE(host::FromDosDateTime(when.date, when.time, &expected));
    EXPECT_EQ(testfiles::Mtime(Join(out, "NEWFILE.DAT")), expected);
    EXPECT_FALSE(Exists(Join(out, "HELLO.TXT")));  // untouched imports are not written back
    EXPECT_NE(ui.log.find("Writing \"NEWFILE.DAT\" ... done\r\n"), std::string::npos);
    EXPECT_NE(ui.log.find("done.\r\n"), std::string::npos);
    EXPECT_EQ(ui.title, "Offline");
    EXPECT_EQ(ui.panes[ids::kPaneActivity], "*");
    EXPECT_EQ(ui.panes[ids::kPaneDirectory], "");
    EXPECT_TRUE(ui.acceptDrops);
    EXPECT_EQ(session->SessionDirectory(), "");
    EXPECT_EQ(session->Drive().AllocatedBlocks(), 0);  // emptied after the write-back
    // Activity letters were shown while the server worked (coalesced, so not necessarily each).
    EXPECT_GT(ui.activity.size(), 1u);
    EXPECT_FALSE(Exists(link));  // the link goes with the session
}

#ifndef _WIN32
// A session killed with kill -9 leaves its link to the pseudo-terminal behind. The next start
// removes it when the line it points at is gone, or when a line of that name was made after
// the link (another program's now); a link to a line still served stays.
TEST_F(SessionTest, AStaleLinkToAPseudoTerminalGoesAtTheNextStart) {
    const std::string link = Join(Join(Join(root, "state"), "tembrisw32"), "pty");
    std::filesystem::create_directories(Join(Join(root, "state"), "tembrisw32"));
    int master = -1, slave = -1;
    char name[64] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    // A line that is gone: not a closed pseudo-terminal of this test, whose number another
    // program running beside it may take at once, but a name no line has.
    const std::string goneLine = Join(root, "gone-line");
    struct Case {
        const char* label;
        std::string target;
        bool linkOlderThanLine;  // the link was made before its line
        bool removed;
    };
    const Case cases[] = {
        {"served", name, false, false},
        {"gone", goneLine, false, true},
        {"name taken by another line", name, true, true},
    };
    Create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(link);
        std::string error;
        ASSERT_TRUE(MakeLineLink(link, c.target, &error)) << error;
        if (c.linkOlderThanLine) {
            timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
        session->RemoveStaleLineLink();
        EXPECT_EQ(Exists(link), !c.removed);
    }
    // Anything that is no link is never touched.
    std::filesystem::remove(link);
    WriteAll(link, "a file of the user's");
    session->RemoveStaleLineLink();
    EXPECT_EQ(ReadAll(link), "a file of the user's");
    ::close(slave);
    ::close(master);
}
#endif

TEST_P(SessionLineTest, HandheldRewritesTheImportedFileInPlace) {
    WriteAll(Join(in, "LongFileName.html"), "old");
    WriteAll(Join(in, "hello.txt"), "old hello");
    Create();
    session->SelectDirectory(in);
    ConnectHandheld();
    EXPECT_EQ(ui.panes[ids::kPaneDirectory], in + kSep);
    ui.overwriteAnswers = {{true, 0}, {true, 0}};
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("LONGFI~1", "HTM", Data("new long"), 0x2A00, 0));
        ASSERT_TRUE(sim->WriteFile("HELLO", "TXT", Data("new hello"), 0x2A00, 0));
        ASSERT_TRUE(sim->Disconnect());
    });
    ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    // The question named the host's own files, and they were replaced, not doubled.
    ASSERT_EQ(ui.overwriteQuestions.size(), 2u);
    EXPECT_EQ(ui.overwriteQuestions[0].rfind(Join(in, "LongFileName.html\n\r    3 bytes "), 0), 0u);
    EXPECT_EQ(ReadAll(Join(in, "LongFileName.html")), "new long");
    EXPECT_EQ(ReadAll(Join(in, "hello.txt")), "new hello");
    // Under their own names only (on Windows HELLO.TXT would name hello.txt as well).
    std::vector<std::string> names;
    ASSERT_TRUE(host::FileSystem().ListDirectory(in, &names).Ok());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LongFileName.html", "hello.txt"}));
}

TEST_P(SessionLineTest, SizeCommandInTheMiddleOfASession) {
    WriteAll(Join(in, "a.txt"), "imported");
    Create();
    session->SelectDirectory(in);
    ConnectHandheld();
    Handheld([&] {
        ASSERT_TRUE(sim->Size('5'));
        sim->SetMode(1);
        ASSERT_TRUE(sim->LoadSystemArea());  // a read after the size command sees the new drive
        EXPECT_TRUE(sim->Directory().empty());
        ASSERT_TRUE(sim->WriteFile("BIG", "BIN", Data(std::string(1000, 'b')), 0x2A00, 0));
        ASSERT_TRUE(sim->Disconnect());
    });
    ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    EXPECT_EQ(session->DriveMode(), 1);
    EXPECT_EQ(profile.GetProfileInt("Settings", "DORIX Mode", -1), 1);
    EXPECT_EQ(ReadAll(Join(in, "BIG.BIN")), std::string(1000, 'b'));
    EXPECT_EQ(session->Drive().FirstDataSector(), 80);
}

TEST_P(SessionLineTest, MemoryFailureKeepsTheDriveAndWritesNothingBack) {
    WriteAll(Join(in, "a.txt"), "imported");
    profile.WriteProfileInt("Settings", "Auto Exit", 1);
    Create();
    session->SelectDirectory(in);
    int blocks = session->Drive().AllocatedBlocks();
    ConnectHandheld();
    {
        std::unique_lock<std::shared_mutex> lock(session->DriveLock());
        session->Drive().SetBlockAllocator([] { return nullptr; });
    }
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        EXPECT_FALSE(sim->WriteSector(500, std::vector<uint8_t>(128, 1), 0, 0xFF, 500));
    });
    ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    EXPECT_NE(ui.log.find("\r\nCan't get enough memory\r\n"), std::string::npos);
    EXPECT_EQ(ui.messages.back(), ids::kMsgNoMemory);
    EXPECT_EQ(ui.log.find("Syncing"), std::string::npos);
    EXPECT_EQ(session->Drive().AllocatedBlocks(), blocks);  // the drive keeps its content
    EXPECT_EQ(ui.title, "Offline");
    EXPECT_EQ(ui.panes[ids::kPaneActivity], "*");
    EXPECT_EQ(ui.closeRequests, 0);  // Auto Exit does not end the program after a failure
    // Connect works again and starts a new session.
    session->Drive().SetBlockAllocator(nullptr);
    ConnectHandheld();
    EXPECT_EQ(session->SessionFlags(), kSessionRunning);
    Handheld([&] { ASSERT_TRUE(sim->Disconnect()); });
    ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    EXPECT_EQ(ui.closeRequests, 1);  // a clean session with Auto Exit asks to close
}

TEST_P(SessionLineTest, LineFailureKeepsTheSessionUntilTheUserDisconnects) {
    // The handheld goes away in the middle of a frame (an adapter unplugged, an emulator closed):
    // the session stays online, the log says so once, the cut frame is dropped, and serving
    // resumes when the line is back. The user's Disconnect works throughout and writes back.
    if (kind == TestLineKind::Device && !kDevicesCanBeUnplugged)
        GTEST_SKIP() << "the COM port pair is joined outside the test: it cannot be unplugged";
    CUnpluggableDevice device;
    Create();
    session->SetSessionDirectory(out);
    if (kind == TestLineKind::Device) {
        sim = device.PlugIn(kPaced, 7);
        profile.WriteProfileString("Settings", "Device", device.Path());
        session->OnConnect();
        ASSERT_TRUE(session->IsOnline()) << session->Port().OpenError();
    } else {
        ConnectHandheld();
    }
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("KEEP", "TXT", Data("kept"), 0x2A00, 0));
        std::vector<uint8_t> cut{0x57, 0, 0};
        cut.resize(50, 0xEE);  // a rewrite of the FAT, cut off: it must not reach the drive
        ASSERT_TRUE(sim->Send(cut));
    });
    auto goAway = [&] {
        if (kind == TestLineKind::Device)
            device.Unplug(sim.get());
        else
            sim->Hangup();
    };
    goAway();
    ASSERT_TRUE(ui.PumpUntil([&] { return ui.log.find("dropped") != std::string::npos; })) << ui.log;
    const std::string gone = LineGoneText(kind, session->Port().Where());
    EXPECT_NE(ui.log.find(gone), std::string::npos) << ui.log;
    ui.Pump(std::chrono::milliseconds(300));
    EXPECT_TRUE(session->IsOnline());
    EXPECT_EQ(ui.title, "Online");
    EXPECT_EQ(Count(ui.log, gone), 1u);
    // Back: the same device path, the same pseudo-terminal, the next TCP client.
    if (kind == TestLineKind::Device)
        sim = device.PlugIn(kPaced, 8);
    else
        sim = ReattachHandheld(kind, session->Port().Where());
    sim->SetPacing(kPaced, 9);
    if (kind == TestLineKind::Device) {
        ASSERT_TRUE(ui.PumpUntil([&] { return ui.log.find("Line back") != std::string::npos; }));
    }
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());  // the FAT as it was before the cut frame
        ASSERT_EQ(sim->Directory().size(), 1u);
        ASSERT_TRUE(sim->WriteFile("MORE", "TXT", Data("more"), 0x2A00, 0));
    });
    EXPECT_NE(ui.log.find(LineBackText(kind, session->Port().Where())), std::string::npos);
    // Away once more, and the user ends the session meanwhile: Cancel changes nothing, OK ends
    // it with write-back.
    goAway();
    ASSERT_TRUE(ui.PumpUntil([&] { return Count(ui.log, gone) == 2; })) << ui.log;
    ui.messageAnswers = {ids::kIdCancel};
    EXPECT_TRUE(session->OnCommand(ids::kDisconnect));
    EXPECT_TRUE(session->IsOnline());
    ui.messageAnswers = {ids::kIdOk};
    EXPECT_TRUE(session->OnCommand(ids::kDisconnect));
    EXPECT_FALSE(session->IsOnline());
    EXPECT_FALSE(session->ServerRunning());
    EXPECT_EQ(std::count(ui.messages.begin(), ui.messages.end(), ids::kMsgConfirmDisconnect), 2);
    EXPECT_EQ(ReadAll(Join(out, "KEEP.TXT")), "kept");
    EXPECT_EQ(ReadAll(Join(out, "MORE.TXT")), "more");
}

TEST_P(SessionLineTest, UserDisconnectWhileAWriteFrameIsHalfSent) {
    Create();
    session->SetSessionDirectory(out);
    for (int round = 0; round < 5; ++round) {
        ConnectHandheld();
        std::atomic<bool> stop{false};
        // The handheld keeps frames in flight; the last one stops half way.
        std::thread flood([&] {
            std::vector<uint8_t> frame{0x57, 60, 0};
            frame.insert(frame.end(), 128, 0x5A);
            frame.push_back(0);
            frame.push_back(0xFF);
            for (int i = 0; i < 50 && !stop; ++i)
                sim->Send(frame);
            sim->Send({0x57, 61, 0, 1, 2, 3});
        });
        ui.Pump(std::chrono::milliseconds(30));
        ui.messageAnswers = {ids::kIdOk};
        session->OnCommand(ids::kDisconnect);
        stop = true;
        flood.join();
        EXPECT_FALSE(session->IsOnline());
        EXPECT_FALSE(session->ServerRunning());
        // Sector 61's frame never completed: nothing of it reached the drive, and the drive
        // was emptied after the write-back.
        EXPECT_EQ(session->Drive().AllocatedBlocks(), 0);
        sim.reset();
    }
}

TEST_F(SessionTest, WhatTheServerReportsWhileTheSessionIsDestroyedReachesNobody) {
    // A window that closes takes its session with it. What the server still has queued must
    // not reach the half-destroyed window, even when the port was closed before.
    Create();
    ConnectHandheld();
    // The handheld reads while nobody takes the session's requests: its letters wait.
    ASSERT_TRUE(sim->LoadSystemArea());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<std::string> letters = ui.activity;
    const std::string log = ui.log;
    session->Port().Close();
    session.reset();
    EXPECT_EQ(ui.activity, letters);
    EXPECT_EQ(ui.log, log);
}

TEST_F(SessionTest, UpdateRulesOfflineAndOnline) {
    struct Rule {
        int id;
        bool offline, online;
    } rules[] = {
        {ids::kSelectDirectory, true, false}, {ids::kSettings, true, true},
        {ids::kConnect, true, false},         {ids::kDisconnect, false, true},
        {ids::kActivityRead, true, true},     {ids::kActivityWrite, true, true},
        {ids::kActivityIdle, true, true},     {ids::kClearLog, true, true},
        {ids::kFormat, true, false},          {ids::kFileList, true, true},
        {ids::kChooseFont, true, true},       {ids::kLargeDrive, true, true},
        {ids::kSmallDrive, true, true},
    };
    Create();
    for (const Rule& r : rules)
        EXPECT_EQ(session->IsCommandEnabled(r.id), r.offline) << r.id;
    // Offline, a Disconnect does nothing at all.
    EXPECT_FALSE(session->OnCommand(ids::kDisconnect));
    EXPECT_TRUE(ui.messages.empty());
    ConnectHandheld();
    for (const Rule& r : rules)
        EXPECT_EQ(session->IsCommandEnabled(r.id), r.online) << r.id;
    // Online, Format and Connect do nothing, also when invoked directly.
    {
        std::unique_lock<std::shared_mutex> lock(session->DriveLock());
        session->Drive().m_transfer[0] = 7;
        ASSERT_EQ(session->Drive().WriteSector(100), 0);
    }
    EXPECT_FALSE(session->OnCommand(ids::kFormat));
    session->OnFormat();
    {
        std::shared_lock<std::shared_mutex> lock(session->DriveLock());
        EXPECT_EQ(session->Drive().AllocatedBlocks(), 1);
    }
    EXPECT_TRUE(ui.messages.empty());
    // The handheld's disconnect, then a late disconnect request: the second finds its rule false.
    Handheld([&] { ASSERT_TRUE(sim->Disconnect()); });
    ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    size_t syncs = 0;
    for (size_t p = ui.log.find("Syncing"); p != std::string::npos; p = ui.log.find("Syncing", p + 1))
        ++syncs;
    EXPECT_EQ(syncs, 1u);
    EXPECT_FALSE(session->OnCommand(ids::kDisconnect));
}

TEST_F(SessionTest, FormatAsksAndKeepsTheCapacity) {
    profile.WriteProfileInt("Settings", "DORIX Mode", 1);
    WriteAll(Join(in, "a.txt"), "x");
    Create();
    session->SelectDirectory(in);
    ui.messageAnswers = {ids::kIdCancel};
    session->OnCommand(ids::kFormat);
    EXPECT_EQ(session->Drive().AllocatedBlocks(), 1);
    session->OnCommand(ids::kFormat);
    EXPECT_EQ(session->Drive().AllocatedBlocks(), 0);
    EXPECT_EQ(session->Drive().ClusterCount(), 4016);
    EXPECT_EQ(ui.messages, (std::vector<int>{ids::kMsgConfirmFormat, ids::kMsgConfirmFormat,
                                             ids::kMsgFormatted}));
    EXPECT_EQ(ui.panes[ids::kPaneDirectory], "");
}

TEST_F(SessionTest, ConnectReadsSpeedPortAndDeviceEachTime) {
    Create();
    // No "Baud": index 2, 4800 bit/s.
    ConnectHandheld();
    EXPECT_EQ(session->LineSpeed(), 4800u);
    EXPECT_EQ(session->PortIndex(), 0);
    Handheld([&] { ASSERT_TRUE(sim->Disconnect()); });
    ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    profile.WriteProfileInt("Settings", "Baud", 5);
    profile.WriteProfileInt("Settings", "Port", 0x102);
    sim.reset();
    ConnectHandheld();
    EXPECT_EQ(session->LineSpeed(), 38400u);
    EXPECT_EQ(session->PortIndex(), 2);  // the low 8 bits
    Handheld([&] { ASSERT_TRUE(sim->Disconnect()); });
    ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
    profile.WriteProfileString("Settings", "Device", "/nonexistent/tty");
    session->OnConnect();
    EXPECT_FALSE(session->IsOnline());
    EXPECT_EQ(ui.messages.back(), ids::kMsgPortOpenFailed);
    EXPECT_EQ(ui.title, "Offline");
}

TEST_F(SessionTest, SessionDirectoryFallbacks) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(testfiles::SystemPath(out));
    struct Case {
        std::string chosen, defaultDir;
        int force;
        std::string expected;
    } cases[] = {
        {"", "", 0, out + kSep},             // the current directory
        {in, "", 0, in + kSep},              // the chosen one
        {in, root, 1, root + kSep},          // forced to the default directory
        {in, "", 1, out + kSep},             // forced, no default: the current directory
        {"", root + kSep, 0, root + kSep},    // no second separator
        {"", "  " + root + "  ", 0, root + kSep},  // blanks typed around it are trimmed at start
    };
    for (const Case& c : cases) {
        profile.WriteProfileString("Settings", "Default Directory", c.defaultDir);
        profile.WriteProfileInt("Settings", "Force Directory", c.force);
        Create();
        session->SetSessionDirectory(c.chosen);
        session->OnConnect();
        ASSERT_TRUE(session->IsOnline());
        EXPECT_EQ(session->SessionDirectory(), c.expected);
        EXPECT_EQ(ui.panes[ids::kPaneDirectory], c.expected);
        ui.messageAnswers = {ids::kIdOk};
        session->OnCommand(ids::kDisconnect);
        EXPECT_EQ(session->SessionDirectory(), "");
        session.reset();
    }
    std::filesystem::current_path(cwd);
}

TEST_F(SessionTest, AutoConnectAfterSelectAndDrop) {
    WriteAll(Join(in, "a.txt"), "x");
    profile.WriteProfileInt("Settings", "Auto Connect", 1);
    Create();
    ui.chosenDirectories = {in};
    session->OnCommand(ids::kSelectDirectory);
    EXPECT_TRUE(session->IsOnline());
    EXPECT_EQ(ui.recent, std::vector<std::string>{in});
    ui.messageAnswers = {ids::kIdOk};
    session->OnCommand(ids::kDisconnect);
    // Drops are refused while online and start a session when Auto Connect is set.
    session->OnDropFiles({Join(in, "a.txt")});
    EXPECT_TRUE(session->IsOnline());
    EXPECT_EQ(session->SessionDirectory(), in + kSep);
    int entries = session->Drive().NextEntryOffset();
    session->OnDropFiles({Join(in, "a.txt")});
    EXPECT_EQ(session->Drive().NextEntryOffset(), entries);
    ui.messageAnswers = {ids::kIdOk};
    session->OnCommand(ids::kDisconnect);
    // A memory failure of the import: message 103 and no Auto Connect; the chosen directory
    // stays the session directory and in the recently used list.
    Create();
    session->Drive().SetBlockAllocator([] { return nullptr; });
    ui.chosenDirectories = {in};
    session->OnCommand(ids::kSelectDirectory);
    EXPECT_FALSE(session->IsOnline());
    EXPECT_EQ(ui.messages.back(), ids::kMsgNoMemory);
    EXPECT_EQ(session->SessionDirectory(), in);
    EXPECT_EQ(ui.recent.back(), in);
}

TEST_P(SessionLineTest, ListingWhileOnlineSeesTheHandheldsWrites) {
    Create();
    session->SetSessionDirectory(out);
    ConnectHandheld();
    Handheld([&] {
        ASSERT_TRUE(sim->LoadSystemArea());
        ASSERT_TRUE(sim->WriteFile("ONLINE", "TXT", Data(std::string(300, 'o')), 0x2A00, 0));
    });
    session->OnCommand(ids::kFileList);
    EXPECT_NE(ui.log.find(" ONLINE  .TXT  ____       300 2001-00-00 00:00:00"), std::string::npos);
    // Free space as the FAT says: three clusters taken by the handheld.
    EXPECT_NE(ui.log.find("125,056 bytes free"), std::string::npos);
    ui.messageAnswers = {ids::kIdOk};
    session->OnCommand(ids::kDisconnect);
}

TEST_F(SessionTest, SettingsRoundTripThroughTheSheetValues) {
    Create();
    SettingsSheetValues v = session->SheetValues();
    EXPECT_EQ(v.baudIndex, 2);  // what Connect would use
    EXPECT_EQ(v.portIndex, 0);
    EXPECT_EQ(v.overwriteConfirm, 1);
    EXPECT_EQ(v.upperCase, 1);
    WriteAll(Join(in, "a.txt"), "x");
    session->SelectDirectory(in);
    // The same capacity keeps the drive; a stored 2 and a chosen 0 are the same small drive.
    v.driveMode = 0;
    v.defaultDir = "  " + out + "\t";
    v.autoExit = 1;
    ASSERT_TRUE(session->ApplySettings(v, 2));
    EXPECT_EQ(session->Drive().AllocatedBlocks(), 1);
    EXPECT_EQ(session->DefaultDirectory(), out);
    EXPECT_EQ(profile.GetProfileString("Settings", "Default Directory", ""), "  " + out + "\t");
    EXPECT_EQ(profile.GetProfileInt("Settings", "Auto Exit", 0), 1);
    EXPECT_EQ(profile.GetProfileInt("Settings", "Baud", -1), 2);
    v.driveMode = 1;
    ASSERT_TRUE(session->ApplySettings(v, 2));
    EXPECT_EQ(session->Drive().AllocatedBlocks(), 0);
    EXPECT_EQ(session->Drive().ClusterCount(), 4016);
    // Online: a new speed reaches the open line; the capacity is left alone.
    ConnectHandheld(1);
    v.baudIndex = 4;
    v.driveMode = 0;
    ASSERT_TRUE(session->ApplySettings(v, 2));
    EXPECT_EQ(session->Port().m_nSpeed, 19200u);
    EXPECT_EQ(session->Drive().ClusterCount(), 4016);
    EXPECT_EQ(profile.GetProfileInt("Settings", "DORIX Mode", -1), 1);
    ui.messageAnswers = {ids::kIdOk};
    session->OnCommand(ids::kDisconnect);
}

INSTANTIATE_TEST_SUITE_P(Lines, SessionLineTest, TEMBRIS_ALL_TEST_LINES);

}  // namespace
