// tembris replay: plays the handheld's side of a protocol trace against a fresh session over a
// line of its own (a pseudo-terminal; a named pipe on Windows) and compares every reply with the
// one the trace holds. A user's trace becomes a test: it passes when every reply matches, and
// otherwise names the first that does not.
#include "cli/CliReplay.h"

#include "cli/CliMain.h"
#include "common/Ids.h"
#include "host/FileSystem.h"
#include "link/ServerThread.h"
#include "link/Trace.h"
#include "platform/ByteChannel.h"
#include "platform/Profile.h"
#include "session/Settings.h"
#include "session/TembrisSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the player waits for a reply before it counts as missing. A server answers in well
// under a millisecond; this leaves room for a loaded machine.
constexpr auto kReplyTimeout = std::chrono::seconds(3);

// One frame of the handheld and the reply the trace holds for it (empty when none came).
struct CExchange {
    int line = 0;
    std::string meaning;
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;
};

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// A session user that asks nobody: every question gets the answer that writes everything, into
// the replay's own directory that is removed afterwards.
class CReplayUi : public ISessionUi {
public:
    void SetSession(CTembrisSession* session) { m_session = session; }
    void AppendLog(const std::string& text, int lineBreak) override {
        m_log += text;
        if (lineBreak == 1)
            m_log += "\n";
    }
    void SetStatusPane(const std::string&, int) override {}
    int ShowMessage(int id) override {
        m_messages.push_back(id);
        return ids::kIdOk;
    }
    bool AskOverwrite(const std::string&, int* action) override {
        *action = 1;  // overwrite all
        return true;
    }
    bool AskName(const NameQuestion&, std::string*) override { return false; }  // never asked: all are overwritten
    void SetTitle(const std::string&) override {}
    void SetAcceptDrops(bool) override {}
    void RequestClose() override {}
    void WakeForServer() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wake = true;
        m_woken.notify_all();
    }
    // Carries out the server's requests; returns after `timeout` at the latest.
    void Pump(std::chrono::milliseconds timeout) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_woken.wait_for(lock, timeout, [this] { return m_wake; });
            m_wake = false;
        }
        if (m_session)
            m_session->ProcessServerRequests();
    }
    const std::string& Log() const { return m_log; }
    const std::vector<int>& Messages() const { return m_messages; }

private:
    CTembrisSession* m_session = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wake = false;
    std::string m_log;
    std::vector<int> m_messages;
};

std::vector<CExchange> Exchanges(const std::vector<TraceRecord>& records) {
    std::vector<CExchange> out;
    for (const TraceRecord& r : records) {
        if (r.direction == trace::kFromHandheld) {
            // A frame the line cut off never reached the drive: there is nothing to play.
            if (r.cut || r.bytes.empty())
                continue;
            CExchange e;
            e.line = r.lineNumber;
            e.meaning = r.meaning;
            e.request = r.bytes;
            out.push_back(std::move(e));
        } else if (r.direction == trace::kToHandheld && !out.empty()) {
            out.back().reply.insert(out.back().reply.end(), r.bytes.begin(), r.bytes.end());
        }
    }
    return out;
}

// The handheld's side: sends each frame whole and reads the reply the trace says is due.
class CPlayer {
public:
    CPlayer(std::shared_ptr<CByteChannel> line, const std::vector<CExchange>& exchanges)
        : m_line(std::move(line)), m_exchanges(exchanges) {}

    void Run() {
        for (size_t i = 0; i < m_exchanges.size(); ++i) {
            const CExchange& e = m_exchanges[i];
            m_played = i + 1;
            m_progress.fetch_add(1);
            if (!m_line->Write(e.request.data(), e.request.size())) {
                m_failure = Where(e) + ": the frame could not be sent";
                break;
            }
            m_replies += e.reply.empty() ? 0 : 1;
            std::vector<uint8_t> got;
            uint8_t buffer[256];
            while (got.size() < e.reply.size()) {
                if (!m_line->WaitForInput())
                    break;
                int want = static_cast<int>(std::min(sizeof buffer, e.reply.size() - got.size()));
                int n = m_line->ReadQueued(buffer, want);
                if (n < 0)
                    break;
                got.insert(got.end(), buffer, buffer + n);
                m_progress.fetch_add(1);
            }
            if (got != e.reply) {
                m_failure = Compare(e, got);
                break;
            }
            // The session ends with the handheld's disconnect; nothing after it reaches a drive.
            if (e.request[0] == wire::kDisconnect) {
                if (i + 1 < m_exchanges.size())
                    m_rest = m_exchanges.size() - i - 1;
                break;
            }
        }
        m_done = true;
    }

    bool Done() const { return m_done.load(); }
    uint64_t Progress() const { return m_progress.load(); }
    const std::string& Failure() const { return m_failure; }
    size_t Played() const { return m_played; }
    size_t Replies() const { return m_replies; }
    size_t Unplayed() const { return m_rest; }

private:
    static std::string Where(const CExchange& e) {
        return "line " + std::to_string(e.line) + " (" + e.meaning + ")";
    }

    static std::string Compare(const CExchange& e, const std::vector<uint8_t>& got) {
        for (size_t k = 0; k < got.size() && k < e.reply.size(); ++k) {
            if (got[k] != e.reply[k])
                return Where(e) + ": reply byte " + std::to_string(k) + " is " + Hex2(got[k]) +
                       " where the trace has " + Hex2(e.reply[k]);
        }
        return Where(e) + ": " + std::to_string(got.size()) + " reply bytes came where the trace has " +
               std::to_string(e.reply.size());
    }

    std::shared_ptr<CByteChannel> m_line;
    const std::vector<CExchange>& m_exchanges;
    std::atomic<bool> m_done{false};
    std::atomic<uint64_t> m_progress{0};
    std::string m_failure;
    size_t m_played = 0;
    size_t m_replies = 0;
    size_t m_rest = 0;
};

int DriveModeOf(const std::string& heading) {
    return heading.find("512 KB") != std::string::npos ? dorix::kLargeMode : dorix::kSmallMode;
}

// The system's directory for temporary files, in UTF-8.
std::string TempDirectory() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    return ec ? std::string() : dir.u8string();
}

// A directory of the replay's own: the write-back of the played session goes there.
std::string MakeWorkDirectory() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path dir = fs::u8path(TempDirectory()) / ("tembris-replay-" + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(dir, ec))
            return dir.u8string();
    }
    return {};
}

}  // namespace

int RunReplay(const std::vector<std::string>& args) {
    std::string tracePath;
    std::vector<std::string> paths;
    int mode = -1;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            Print(CliHelp());
            return 0;
        } else if (a == "--size") {
            if (i + 1 >= args.size() || (args[i + 1] != "128" && args[i + 1] != "512"))
                return UsageError("replay", "--size must be 128 or 512");
            mode = args[++i] == "512" ? dorix::kLargeMode : dorix::kSmallMode;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("replay", "unknown option '" + a + "'");
        } else if (tracePath.empty()) {
            tracePath = a;
        } else {
            paths.push_back(a);
        }
    }
    if (tracePath.empty())
        return UsageError("replay", "replay needs a trace file");
    std::vector<TraceRecord> records;
    std::string heading, error;
    if (!ReadTrace(tracePath, &records, &heading, &error)) {
        Complain(error);
        return 2;
    }
    std::vector<CExchange> exchanges = Exchanges(records);
    std::string work = MakeWorkDirectory();
    if (work.empty()) {
        Complain("no directory for the replay under " + TempDirectory());
        return 2;
    }

    CMemoryProfile settings;
    settings.WriteProfileString(profile::kSettings, profile::kDevice, PrivateEmulatorLine());
    settings.WriteProfileString(profile::kSettings, profile::kPtyLink, work + "/pty");
    settings.WriteProfileString(profile::kSettings, profile::kDefaultDirectory, work);
    settings.WriteProfileInt(profile::kSettings, profile::kForceDirectory, 1);
    settings.WriteProfileInt(profile::kSettings, profile::kOverwriteConfirm, 0);
    settings.WriteProfileInt(profile::kSettings, profile::kDriveMode, mode >= 0 ? mode : DriveModeOf(heading));

    int status = 0;
    {
        CReplayUi ui;
        CTembrisSession session(&ui, &settings);
        ui.SetSession(&session);
        session.OnCreate();
        if (paths.size() == 1 && host::IsDirectory(paths[0]))
            session.SelectDirectory(paths[0]);
        else if (!paths.empty())
            session.OnDropFiles(paths);
        session.OnConnect();
        std::shared_ptr<CByteChannel> line;
        if (session.IsOnline())
            line = OpenPeerChannel(session.Port().Where(), &error);
        if (!line) {
            Complain(session.IsOnline() ? error : session.Port().OpenError());
            status = 2;
        } else {
            LineSettings raw;
            line->Configure(raw);
            CPlayer player(line, exchanges);
            std::thread handheld([&] { player.Run(); });
            // The session's requests are carried out here while the handheld plays; a reply
            // that does not come ends the handheld's wait.
            uint64_t seen = player.Progress();
            auto since = Clock::now();
            while (!player.Done()) {
                ui.Pump(std::chrono::milliseconds(50));
                if (player.Progress() != seen) {
                    seen = player.Progress();
                    since = Clock::now();
                } else if (Clock::now() - since > kReplyTimeout) {
                    line->Close();
                }
            }
            handheld.join();
            line->Close();
            ui.Pump(std::chrono::milliseconds(0));
            if (session.IsOnline())
                session.OnCommand(ids::kDisconnect);
            if (!player.Failure().empty()) {
                Print("tembris replay: " + player.Failure() + "\n");
                status = 1;
            } else {
                Print("tembris replay: all " + std::to_string(player.Replies()) + " replies matched (" +
                      std::to_string(player.Played()) + " frames played)\n");
                if (player.Unplayed() > 0)
                    Print("tembris replay: " + std::to_string(player.Unplayed()) +
                          " frames after the disconnect were not played\n");
            }
        }
    }
    std::error_code ec;
    fs::remove_all(fs::u8path(work), ec);
    return status;
}
