// Who reaches the drive over TCP, on real sockets: a loopback line serves only the clients of
// the user that runs the program; another user's client is closed before it gets a byte and the
// log names it, and the line stays open for the user's own. A listener beyond loopback needs
// leave to serve any user, and says at Connect that anyone who reaches it reaches the drive.
#include "common/Ids.h"
#include "session/TembrisSession.h"
#include "support/HandheldSim.h"
#include "support/ScriptedUi.h"
#include "support/TestEnv.h"
#include "support/TestFiles.h"
#include "support/TestLine.h"
#include "support/posix/OtherUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <unistd.h>

namespace {

using testfiles::Join;
using testfiles::ReadAll;
using testfiles::WriteAll;

const std::vector<uint8_t> kReadSectorZero = {'R', 0, 0};
constexpr size_t kReadReply = 129;
constexpr int kClientWaitMs = 5000;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The loopback addresses a user's emulator connects to: IPv4 and IPv6.
struct Loopback {
    const char* name;
    const char* host;  // as a line names it, an IPv6 address in brackets
};
const Loopback kLoopbacks[] = {{"IPv4", "127.0.0.1"}, {"IPv6", "[::1]"}};

class TcpUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        in = root / "in";
        out = root / "out";
        std::filesystem::create_directory(in);
        std::filesystem::create_directory(out);
        WriteAll(Join(in, "hello.txt"), "for the user alone\n");
        testenv::Set("XDG_STATE_HOME", Join(root.Path(), "state"));
        profile.WriteProfileString("Settings", "Default Directory", out);
        profile.WriteProfileInt("Settings", "Force Directory", 1);
    }
    void TearDown() override {
        session.reset();
        testenv::Unset("XDG_STATE_HOME");
    }
    // Imports the files and connects on `device`; false when the line did not open.
    bool Connect(const std::string& device) {
        profile.WriteProfileString("Settings", "Device", device);
        session = std::make_unique<CTembrisSession>(&ui, &profile);
        ui.SetSession(session.get());
        session->OnCreate();
        session->SelectDirectory(in);
        session->OnConnect();
        return session->IsOnline();
    }
    // A client of another user, run while this thread goes on carrying out the session's
    // requests.
    OtherUserClient OtherUser(const std::string& where, size_t wanted) {
        auto client = std::async(std::launch::async, [&] {
            return RunClientAsOtherUser(where, kReadSectorZero, wanted, kClientWaitMs);
        });
        EXPECT_TRUE(ui.PumpUntil([&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return client.get();
    }
    // The user's own handheld: it finds the imported file, saves one and disconnects; the
    // session writes it back.
    void ServeOwnHandheld(const std::string& where) {
        CHandheldSim sim(ConnectTcp(where));
        ASSERT_TRUE(sim.IsOpen());
        ui.RunWhilePumping([&] {
            ASSERT_TRUE(sim.LoadSystemArea());
            auto entries = sim.Directory();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].name, "HELLO.TXT");
            ASSERT_TRUE(sim.WriteFile("SAVED", "TXT", {'o', 'k'}, 0, 0));
            ASSERT_TRUE(sim.Disconnect());
        });
        ASSERT_TRUE(ui.PumpUntil([&] { return !session->IsOnline(); }));
        EXPECT_EQ(ReadAll(Join(out, "SAVED.TXT")), "ok");
    }
    std::vector<std::string> LinesStartingWith(const std::string& start) {
        std::vector<std::string> found;
        for (const std::string& line : ui.LogLines())
            if (line.rfind(start, 0) == 0)
                found.push_back(line);
        return found;
    }

    testfiles::TempDir root{"tembris-tcpuser"};
    std::string in, out;
    CMemoryProfile profile;
    CScriptedUi ui;
    std::unique_ptr<CTembrisSession> session;
};

class TcpLoopbackTest : public TcpUserTest, public ::testing::WithParamInterface<Loopback> {
protected:
    // Connects on the loopback address of the parameter; false (with the test skipped) where
    // the machine has no such address.
    bool ConnectLoopback() {
        if (Connect(std::string("tcp:") + GetParam().host + ":0"))
            return true;
        if (std::string(GetParam().name) == "IPv6" &&
            session->Port().OpenError().find("Cannot assign requested address") != std::string::npos)
            return false;
        ADD_FAILURE() << session->Port().OpenError();
        return false;
    }
};

TEST_P(TcpLoopbackTest, AnotherUsersClientGetsNoByteAndTheUsersOwnIsServedRightAfter) {
    std::string why;
    if (!CanRunAsOtherUser(&why))
        GTEST_SKIP() << why;
    if (!ConnectLoopback())
        GTEST_SKIP() << "this machine has no " << GetParam().name << " loopback address";
    const std::string where = session->Port().Where();
    ASSERT_EQ(where.rfind(std::string(GetParam().host) + ":", 0), 0u) << where;

    OtherUserClient other = OtherUser(where, 1);
    ASSERT_TRUE(other.connected) << other.error;
    EXPECT_TRUE(other.received.empty()) << other.received.size() << " bytes reached the other user";
    EXPECT_TRUE(other.closedByServer) << "the other user's connection was left open";
    ASSERT_TRUE(ui.PumpUntil([&] { return Count(ui.log, "Refused a connection") > 0; }));
    auto refused = LinesStartingWith("Refused a connection from " + std::string(GetParam().host) + ":");
    ASSERT_EQ(refused.size(), 1u) << ui.log;
    const std::string owner = ": it belongs to user " + SystemUserName(kOtherUid) + " (uid 65534)";
    EXPECT_EQ(refused[0].substr(refused[0].size() - std::min(refused[0].size(), owner.size())), owner);

    ServeOwnHandheld(where);
    EXPECT_EQ(Count(ui.log, "Refused a connection"), 1u);
}

TEST_P(TcpLoopbackTest, AClientThatLeftBeforeItWasAcceptedIsRefusedWithTheReason) {
    if (!ConnectLoopback())
        GTEST_SKIP() << "this machine has no " << GetParam().name << " loopback address";
    const std::string where = session->Port().Where();
    auto first = std::make_unique<CHandheldSim>(ConnectTcp(where));
    ui.RunWhilePumping([&] { EXPECT_TRUE(first->ReadSector(0)); });
    // While the first client is served, the next waits; it asks for the end of the session
    // and is gone before its turn. Nobody is there to take a reply: its request is not served.
    int gone = ConnectTcp(where);
    ASSERT_GE(gone, 0);
    const uint8_t disconnect = 'D';
    ASSERT_EQ(::write(gone, &disconnect, 1), 1);
    ::close(gone);
    first.reset();
    ASSERT_TRUE(ui.PumpUntil([&] { return Count(ui.log, "Refused a connection") > 0; })) << ui.log;
    auto refused = LinesStartingWith("Refused a connection from " + std::string(GetParam().host) + ":");
    ASSERT_EQ(refused.size(), 1u) << ui.log;
    EXPECT_NE(refused[0].find(": its owner cannot be found (the client has already closed its socket)"),
              std::string::npos)
        << refused[0];
    EXPECT_TRUE(session->IsOnline());
    ServeOwnHandheld(where);
}

INSTANTIATE_TEST_SUITE_P(Loopbacks, TcpLoopbackTest, ::testing::ValuesIn(kLoopbacks),
                         [](const ::testing::TestParamInfo<Loopback>& loopback) { return std::string(loopback.param.name); });

TEST_F(TcpUserTest, AListenerBeyondLoopbackNeedsLeaveToServeAnyUserAndWarnsAtConnect) {
    ASSERT_FALSE(Connect("tcp:0.0.0.0:0"));
    EXPECT_EQ(std::count(ui.messages.begin(), ui.messages.end(), ids::kMsgPortOpenFailed), 1);
    const std::string error = session->Port().OpenError();
    EXPECT_NE(error.find("0.0.0.0:0: not a loopback address"), std::string::npos) << error;
    EXPECT_NE(error.find("--tcp-any-user"), std::string::npos) << error;

    profile.WriteProfileInt("Settings", "TCP Any User", 1);
    ASSERT_TRUE(Connect("tcp:0.0.0.0:0")) << session->Port().OpenError();
    const std::string where = session->Port().Where();
    auto warnings = LinesStartingWith("Warning: any user may connect");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Warning: any user may connect: anyone who can reach " + where +
                               " can read and change the drive.");
    const std::string loopback = "127.0.0.1" + where.substr(where.rfind(':'));
    std::string why;
    if (CanRunAsOtherUser(&why)) {
        // Every user is served now, as the setting says.
        OtherUserClient other = OtherUser(loopback, kReadReply);
        ASSERT_TRUE(other.connected) << other.error;
        EXPECT_EQ(other.received.size(), kReadReply);
        EXPECT_EQ(Count(ui.log, "Refused a connection"), 0u);
    }
    ServeOwnHandheld(loopback);
}

}  // namespace
