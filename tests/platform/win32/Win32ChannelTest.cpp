// The Windows lines for emulators, a named pipe and TCP, with a client on the other end: bytes
// in order whatever pieces they come in, a reply in one write, Close from another thread waking
// every wait, a client that leaves and the next that comes. The same for both kinds.
#include "platform/InstanceLock.h"
#include "platform/win32/Win32Channels.h"
#include "platform/win32/WideText.h"
#include "support/TestLine.h"

#include <gtest/gtest.h>

#include "platform/win32/WinApi.h"
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Each parameterised test below runs once for each value, named Pipe or Tcp by Name.
enum class Kind { Pipe, Tcp };

// The emulator's end of the line.
class CClient {
public:
    virtual ~CClient() = default;
    // Both implementations report success only when the whole string went out in a single
    // WriteFile or send call.
    virtual bool Send(const std::string& bytes) = 0;
    // Reads exactly `size` bytes, or what came before the line ended.
    virtual std::string Receive(size_t size) = 0;
};

class CPipeClient : public CClient {
public:
    explicit CPipeClient(const std::string& name) {
        const std::wstring wide = win32::Widen(name);
        // Stops at the first successful open or after 100 tries; between failed opens
        // WaitNamedPipeW waits at most 50 ms for an instance of the pipe to come free.
        for (int attempt = 0; attempt < 100 && m_pipe == INVALID_HANDLE_VALUE; ++attempt) {
            m_pipe = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (m_pipe == INVALID_HANDLE_VALUE)
                ::WaitNamedPipeW(wide.c_str(), 50);
        }
    }
    ~CPipeClient() override {
        if (m_pipe != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_pipe);
    }
    // The fixture checks this with EXPECT, so a client that never connected still reaches the test
    // and its reads and writes simply fail.
    bool Connected() const { return m_pipe != INVALID_HANDLE_VALUE; }
    bool Send(const std::string& bytes) override {
        DWORD n = 0;
        return ::WriteFile(m_pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
               n == bytes.size();
    }
    std::string Receive(size_t size) override {
        std::string got;
        // Reads at most 512 bytes per call; a failed ReadFile or a zero-byte read ends the loop,
        // so the result is shorter than `size` when the server side went away.
        while (got.size() < size) {
            char buffer[512];
            DWORD n = 0;
            DWORD want = static_cast<DWORD>(std::min(size - got.size(), sizeof buffer));
            if (!::ReadFile(m_pipe, buffer, want, &n, nullptr) || n == 0)
                break;
            got.append(buffer, n);
        }
        return got;
    }

private:
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
};

class CTcpClient : public CClient {
public:
    explicit CTcpClient(const std::string& where) {
        const size_t colon = where.rfind(':');
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // Only IPv4 is asked for; if resolution fails, the socket stays INVALID_SOCKET and
        // Connected reports false.
        if (::getaddrinfo(where.substr(0, colon).c_str(), where.substr(colon + 1).c_str(), &hints,
                          &found) != 0)
            return;
        // Only the first resolved address is tried.
        m_socket = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
        if (::connect(m_socket, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
            ::closesocket(m_socket);
            m_socket = INVALID_SOCKET;
        }
        ::freeaddrinfo(found);
    }
    ~CTcpClient() override {
        if (m_socket != INVALID_SOCKET)
            ::closesocket(m_socket);
    }
    bool Connected() const { return m_socket != INVALID_SOCKET; }
    bool Send(const std::string& bytes) override {
        return ::send(m_socket, bytes.data(), static_cast<int>(bytes.size()), 0) ==
               static_cast<int>(bytes.size());
    }
    std::string Receive(size_t size) override {
        std::string got;
        while (got.size() < size) {
            char buffer[512];
            int want = static_cast<int>(std::min(size - got.size(), sizeof buffer));
            // recv returns 0 when the server closed the connection and a negative value on error;
            // both end the loop early.
            int n = ::recv(m_socket, buffer, want, 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

private:
    SOCKET m_socket = INVALID_SOCKET;
};

std::string Name(const ::testing::TestParamInfo<Kind>& info) {
    return info.param == Kind::Pipe ? "Pipe" : "Tcp";
}

class Win32LineTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        std::string error;
        if (GetParam() == Kind::Pipe) {
            // The process id in the name keeps test processes running at the same time apart;
            // within one process every SetUp reuses the same name.
            m_where = "\\\\.\\pipe\\tembrisw32-test-" + std::to_string(::GetCurrentProcessId());
            m_channel = OpenNamedPipe(m_where, &error);
        } else {
            // Port 0 lets the system choose a free port, so the address the client needs is taken
            // from Describe, which the TCP client splits at its last colon.
            m_channel = OpenTcpListener("127.0.0.1", 0, &error);
            if (m_channel)
                m_where = m_channel->Describe();
        }
        // An ASSERT in SetUp ends the test here; `error` carries the channel's reason.
        ASSERT_TRUE(m_channel) << error;
        EXPECT_EQ(m_channel->Describe(), m_where);
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void.
    std::unique_ptr<CClient> Connect() {
        if (GetParam() == Kind::Pipe) {
            auto client = std::make_unique<CPipeClient>(m_where);
            EXPECT_TRUE(client->Connected());
            return client;
        }
        auto client = std::make_unique<CTcpClient>(m_where);
        EXPECT_TRUE(client->Connected());
        return client;
    }
    // Waits and reads until `size` bytes have come or the line fails.
    std::string ReadAll(size_t size) {
        std::string got;
        // The 300-byte buffer is smaller than the 5000-byte test message, so ReadAll loops many
        // times.
        uint8_t buffer[300];
        while (got.size() < size) {
            // ReadQueued returns the count read, 0 when nothing is queued, and a negative value
            // once the line is lost or closed.
            int n = m_channel->ReadQueued(buffer, sizeof buffer);
            if (n < 0)
                break;
            got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
            // Blocks only when a pass found nothing; a false WaitForInput ends the read with
            // whatever came so far.
            if (n == 0 && !m_channel->WaitForInput())
                break;
        }
        return got;
    }

    std::string m_where;
    std::unique_ptr<CByteChannel> m_channel;
};

// Having no client yet is not a loss: nothing can be read or written, but IsLost stays false.
TEST_P(Win32LineTest, NothingIsThereBeforeAClient) {
    EXPECT_EQ(m_channel->BytesQueued(), 0);
    uint8_t byte;
    EXPECT_EQ(m_channel->ReadQueued(&byte, 1), 0);
    EXPECT_FALSE(m_channel->WriteByte(0x55));
    EXPECT_FALSE(m_channel->IsLost());
}

TEST_P(Win32LineTest, BytesArriveInOrderAndAReplyLeavesWhole) {
    std::string sent;
    for (int i = 0; i < 5000; ++i)
        sent.push_back(static_cast<char>(i * 7 + i / 256));
    std::unique_ptr<CClient> client;
    // The client comes while the server waits, and sends in pieces of every size.
    std::thread peer([&] {
        // The delay lets the main thread already be blocked in WaitForInput when the client
        // connects.
        std::this_thread::sleep_for(50ms);
        client = Connect();
        size_t at = 0;
        // Piece sizes run 1, 4, 13, 40, 121, 364, 393, 480, 41…, so pieces arrive in many
        // different sizes.
        for (size_t piece = 1; at < sent.size(); piece = piece * 3 % 700 + 1) {
            const size_t n = std::min(piece, sent.size() - at);
            client->Send(sent.substr(at, n));
            at += n;
            if (piece % 5 == 0)
                std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(m_channel->WaitForInput());
    EXPECT_GT(m_channel->BytesQueued(), 0);
    EXPECT_EQ(ReadAll(sent.size()), sent);
    // `client` is set on the peer thread, so the join must come before the main thread uses it.
    peer.join();

    // 129 bytes, from 0xFF down to 0x7F, sent with a single Write and read back exactly.
    std::string reply(129, '\0');
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<char>(0xFF - i);
    ASSERT_TRUE(m_channel->Write(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()));
    EXPECT_EQ(client->Receive(reply.size()), reply);
    EXPECT_FALSE(m_channel->IsLost());
}

TEST_P(Win32LineTest, CloseFromAnotherThreadWakesEveryWait) {
    // Waiting for a client, for bytes from a client, and for a client that left to come back.
    for (int stage = 0; stage < 3; ++stage) {
        // The old channel is dropped first so the pipe name is free again; a second listener on a
        // name in use is refused.
        m_channel.reset();
        SetUp();
        std::unique_ptr<CClient> client;
        if (stage >= 1)
            client = Connect();
        if (stage == 2) {
            // Served first: a client that is gone before it is taken is refused, never lost.
            ASSERT_TRUE(client->Send("x"));
            EXPECT_EQ(ReadAll(1), "x");
            client.reset();
            uint8_t byte;
            // Spins on reads that return 0 until the client's departure makes a read return a
            // negative value or makes WaitForInput return false.
            while (m_channel->ReadQueued(&byte, 1) == 0 && m_channel->WaitForInput()) {
            }
            ASSERT_TRUE(m_channel->IsLost());
        }
        // Stage 0 waits for a client, stage 1 waits for bytes from a silent client, and stage 2
        // waits in WaitForLine for a new client.
        auto wait = std::async(std::launch::async, [&] {
            return stage == 2 ? m_channel->WaitForLine() : m_channel->WaitForInput();
        });
        // The 200 ms timeout shows the wait really blocks before Close is called.
        EXPECT_EQ(wait.wait_for(200ms), std::future_status::timeout) << stage;
        const auto start = std::chrono::steady_clock::now();
        m_channel->Close();
        ASSERT_EQ(wait.wait_for(2s), std::future_status::ready) << stage;
        EXPECT_FALSE(wait.get()) << stage;
        // The 2 s bound only keeps the test from hanging; Close must wake the wait within 1 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << stage;
        // After Close, even a zero-length read with a null buffer reports -1.
        EXPECT_EQ(m_channel->ReadQueued(nullptr, 0), -1);
        EXPECT_FALSE(m_channel->WriteByte(1));
    }
}

TEST_P(Win32LineTest, AClientThatLeavesIsLostAndTheNextOneIsServed) {
    // What the client said just before it left (a disconnect command, say) is read first; then
    // the line is lost.
    auto first = Connect();
    ASSERT_TRUE(first->Send("a"));
    EXPECT_EQ(ReadAll(1), "a");
    ASSERT_TRUE(first->Send("bD"));
    first.reset();
    // The pause lets the disconnect reach the server before anything is read, so the bytes queued
    // before the loss must still come out.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ReadAll(2), "bD");
    uint8_t buffer[8];
    int n = 0;
    while ((n = m_channel->ReadQueued(buffer, sizeof buffer)) == 0 && m_channel->WaitForInput()) {
    }
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(m_channel->IsLost());
    EXPECT_NE(m_channel->LossReason().find("closed"), std::string::npos) << m_channel->LossReason();
    EXPECT_FALSE(m_channel->WaitForInput());
    EXPECT_EQ(m_channel->BytesQueued(), -1);

    // The wait for the next client sleeps: it neither spins nor returns before one comes.
    const uint64_t wakeupsBefore = m_channel->Wakeups();
    std::unique_ptr<CClient> second;
    std::thread peer([&] {
        std::this_thread::sleep_for(300ms);
        second = Connect();
        second->Send("cd");
    });
    // Returns true once the second client connects, which clears the lost state (checked below).
    ASSERT_TRUE(m_channel->WaitForLine());
    peer.join();
    EXPECT_LT(m_channel->Wakeups() - wakeupsBefore, 10u);
    EXPECT_FALSE(m_channel->IsLost());
    EXPECT_EQ(ReadAll(2), "cd");
    ASSERT_TRUE(m_channel->WriteByte(0x00));
    EXPECT_EQ(second->Receive(1), std::string(1, '\0'));
}

TEST_P(Win32LineTest, ASecondListenerOnTheSameNameIsRefused) {
    std::string error;
    std::unique_ptr<CByteChannel> second;
    if (GetParam() == Kind::Pipe) {
        second = OpenNamedPipe(m_where, &error);
    } else {
        // The port is the text after the last colon of the first listener's Describe.
        const std::string port = m_where.substr(m_where.rfind(':') + 1);
        second = OpenTcpListener("127.0.0.1", std::stoi(port), &error);
    }
    EXPECT_FALSE(second);
    // Our own pipe names its holder, here this very program; a port another program holds
    // says so.
    const std::string holder = GetParam() == Kind::Pipe ? ThisProgram().Text() : "another program";
    EXPECT_NE(error.find("in use by " + holder), std::string::npos) << error;
    EXPECT_EQ(error.rfind(m_where, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Lines, Win32LineTest, ::testing::Values(Kind::Pipe, Kind::Tcp), Name);

TEST(Win32Line, NamesOfTheLines) {
    EXPECT_EQ(ComPortDevice(1), "\\\\.\\COM1");
    EXPECT_EQ(ComPortDevice(5), "\\\\.\\COM5");
    std::string error;
    CLineLock lock(kDefaultPipeLock);
    // "pty" opens the fixed default pipe and reports its kind as Pty.
    auto pipe = OpenByteChannel("pty", &error);
    ASSERT_TRUE(pipe) << error;
    EXPECT_EQ(pipe->Describe(), "\\\\.\\pipe\\tembrisw32");
    EXPECT_EQ(pipe->Kind(), LineKind::Pty);
    // A port that does not exist says which one.
    EXPECT_FALSE(OpenByteChannel("COM199", &error));
    // The error begins with the full device path followed by ": ".
    EXPECT_EQ(error.rfind("\\\\.\\COM199: ", 0), 0u) << error;
}

}  // namespace
