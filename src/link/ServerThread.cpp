#include "link/ServerThread.h"

#include "common/Ids.h"
#include "common/Texts.h"
#include "link/Trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

enum class Step { Go, End, Cut, NoMemory };

// Non-command bytes in a row that make the log suspect the line speed: a stray byte is noise (a
// cable plugged in), a run of them where commands should start is a handheld at another speed.
constexpr int kNotCommandsToWarn = 3;
// The suspicion is logged once per speed in a session, and never more often than this.
constexpr auto kNotCommandsInterval = std::chrono::minutes(1);
// Non-command bytes shown on one line of the trace.
constexpr size_t kNotCommandsPerTraceLine = 16;

std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool IsCommand(uint8_t byte) {
    return byte == wire::kDisconnect || byte == wire::kRead || byte == wire::kSize ||
           byte == wire::kWrite;
}

class CServer {
public:
    explicit CServer(const CServerContext& c) : m_c(c), m_activity(c.activity ? c.activity : &m_uncounted) {}

    // Told by the line, on this thread, as it takes a client.
    void ClientConnected(const std::string& peer) {
        m_c.host->PostLog(Format(texts::kClientConnected, peer.c_str()));
        TraceEvent("client " + peer + " connected", Clock::now());
    }

    void Run() {
        m_c.host->AppendLog(texts::kServerStarted, 1);
        while (m_c.port->m_bOpen.load()) {
            if (m_c.port->Buffered() == 0)
                TraceNotCommands();
            m_c.host->PostCommand(ids::kActivityIdle);
            if (!m_c.port->WaitForEvent()) {
                if (RideOutLoss())
                    continue;
                return;
            }
            int command = m_c.port->ReadByte();
            if (command < 0) {
                if (RideOutLoss())
                    continue;
                return;
            }
            Step step = Dispatch(static_cast<uint8_t>(command));
            if (step == Step::End)
                return;
            if (step == Step::Cut) {
                if (RideOutLoss())
                    continue;
                return;
            }
            if (step == Step::NoMemory) {
                MemoryFailure();
                return;
            }
        }
    }

private:
    using Clock = CTraceWriter::Clock;

    Step Dispatch(uint8_t command) {
        m_frame[0] = command;
        m_have = 1;
        m_need = 1;
        m_activity->BytesIn(1);
        if (!IsCommand(command)) {
            NotCommand(command);
            return Step::Go;
        }
        TraceNotCommands();
        m_notCommandCount = 0;
        switch (command) {
        case wire::kDisconnect:
            if (m_c.port->Buffered() > 0)
                m_c.host->AppendLog(Format(texts::kAfterDisconnect, static_cast<int>(m_c.port->Buffered())), 1);
            // Traced before the send: the session closes the trace while this thread waits in it.
            TraceFrame(Clock::now());
            m_c.sessionFlags->fetch_and(~kSessionRunning);
            m_c.host->SendCommand(ids::kDisconnect);
            return Step::Go;
        case wire::kRead:
            m_c.host->PostCommand(ids::kActivityRead);
            return ReadCommand();
        case wire::kSize:
            return SizeCommand();
        case wire::kWrite:
            m_c.host->PostCommand(ids::kActivityWrite);
            return WriteCommand();
        default:
            return Step::Go;
        }
    }

    // Reads the next `count` bytes of the frame in progress; false when the line failed.
    bool ReadFrame(int count) {
        m_need = m_have + count;
        const int from = m_have;
        while (m_have < m_need) {
            int b = m_c.port->ReadByte();
            if (b < 0) {
                m_activity->BytesIn(static_cast<uint64_t>(m_have - from));
                return false;
            }
            m_frame[m_have++] = static_cast<uint8_t>(b);
        }
        m_activity->BytesIn(static_cast<uint64_t>(count));
        return true;
    }

    int SectorNumber() const { return m_frame[1] + 256 * m_frame[2]; }

    Step ReadCommand() {
        if (!ReadFrame(2))
            return Step::Cut;
        int sector = SectorNumber();
        Clock::time_point received = Tracing() ? Clock::now() : Clock::time_point();
        uint8_t reply[wire::kReadReplySize];
        {
            std::unique_lock<std::shared_mutex> lock(*m_c.driveLock);
            if (m_c.fence->load())
                return Step::End;
            CVirtualDrive& drive = *m_c.drive;
            if (drive.HasSlot(sector)) {
                if (drive.ReadSector(sector) == dorix::kNoMemory)
                    return Step::NoMemory;
                std::memcpy(reply, drive.m_transfer, wire::kReadReplySize);
                m_activity->SectorDone(sector, false);
            } else {
                // A sector without a slot reads as zero bytes; the drive itself is not touched,
                // and the trailing byte keeps the handheld in step.
                std::memset(reply, 0, dorix::kSectorSize);
                reply[dorix::kSectorSize] = drive.m_transfer[dorix::kTrailingByte];
            }
        }
        // The whole reply in one write: on a UART the driver paces it at the line rate, so the
        // wire carries the same bytes, and every other line gets it without a call per byte.
        m_c.port->Write(reply, wire::kReadReplySize);
        m_activity->ReadServed();
        m_activity->BytesOut(wire::kReadReplySize);
        if (Tracing()) {
            TraceFrame(received);
            TraceOut(trace::kToHandheld, std::to_string(wire::kReadReplySize) + " bytes", reply,
                     sizeof reply, Clock::now());
        }
        return Step::Go;
    }

    Step SizeCommand() {
        if (!ReadFrame(1))
            return Step::Cut;
        if (Tracing())
            TraceFrame(Clock::now());
        m_c.host->SendCommand(m_frame[1] == wire::kSmallSizeByte ? ids::kSmallDrive : ids::kLargeDrive);
        return Step::Go;
    }

    Step WriteCommand() {
        // The sector number, then data, extra byte and marker. They are gathered here first so
        // that the drive is touched only once the whole frame has arrived.
        if (!ReadFrame(2 + dorix::kTransferSize))
            return Step::Cut;
        int sector = SectorNumber();
        const uint8_t* body = m_frame + 3;
        m_activity->WriteReceived();
        Clock::time_point received = Tracing() ? Clock::now() : Clock::time_point();
        bool acknowledge = false;
        {
            std::unique_lock<std::shared_mutex> lock(*m_c.driveLock);
            if (m_c.fence->load())
                return Step::End;
            CVirtualDrive& drive = *m_c.drive;
            std::memcpy(drive.m_transfer, body, dorix::kTransferSize);
            if (!drive.HasSlot(sector)) {
                acknowledge = true;
            } else if (body[dorix::kMarkerByte] == wire::kMarker) {
                if (drive.WriteSector(sector) == dorix::kNoMemory)
                    return Step::NoMemory;
                if (m_c.observer)
                    m_c.observer->SectorStored(drive, sector);
                m_activity->SectorDone(sector, true);
                acknowledge = true;
            }
        }
        const uint8_t ack = wire::kAck;
        if (acknowledge) {
            m_c.port->Write(&ack, 1);
            m_activity->BytesOut(1);
        }
        if (Tracing()) {
            TraceFrame(received);
            if (acknowledge)
                TraceOut(trace::kToHandheld, "ack", &ack, 1, Clock::now());
        }
        return Step::Go;
    }

    // A byte where a command should start that is none: ignored, as always. Several of them
    // usually mean that the handheld runs at another speed, which the log says once.
    void NotCommand(uint8_t byte) {
        m_need = 0;
        if (Tracing()) {
            if (m_notCommands.empty())
                m_notCommandsSince = Clock::now();
            m_notCommands.push_back(byte);
            if (m_notCommands.size() >= kNotCommandsPerTraceLine)
                TraceNotCommands();
        }
        uint32_t speed = m_c.port->SpeedInUse();
        if (speed != m_countedSpeed) {
            m_countedSpeed = speed;
            m_notCommandCount = 0;
        }
        if (++m_notCommandCount < kNotCommandsToWarn)
            return;
        auto now = std::chrono::steady_clock::now();
        bool again = m_warned && (speed == m_warnedSpeed || now - m_lastWarning < kNotCommandsInterval);
        if (again)
            return;
        m_warned = true;
        m_warnedSpeed = speed;
        m_lastWarning = now;
        m_c.host->AppendLog(Format(texts::kNotCommands, speed), 1);
    }

    // The line is lost while the port stays open: the frame in progress is dropped, the log says
    // so once, and the thread waits without spinning until the line is back. A TCP client that
    // leaves is no loss: emulators come and go, and the next one is taken as it connects.
    bool RideOutLoss() {
        if (!m_c.port->LineLost())
            return false;
        TraceNotCommands();
        CByteChannel* channel = m_c.port->Channel();
        const bool client = channel && channel->Kind() == LineKind::Tcp;
        std::string where = m_c.port->Where();
        std::string reason = m_c.port->LossReason();
        std::string peer = channel ? channel->PeerName() : std::string();
        if (client)
            m_c.host->AppendLog(Format(texts::kClientLeft, peer.c_str()), 1);
        else
            m_c.host->AppendLog(Format(texts::kLineLost, where.c_str(), reason.c_str()), 1);
        Clock::time_point now = Tracing() ? Clock::now() : Clock::time_point();
        if (m_have > 0 && m_have < m_need) {
            std::string frame = DescribeFrame(m_frame, static_cast<size_t>(m_have));
            m_c.host->AppendLog(Format(texts::kFrameDropped, frame.c_str(), m_have, m_need), 1);
            TraceOut(trace::kFromHandheld,
                     frame + " " + trace::kCut + " after " + std::to_string(m_have) + " of " +
                         std::to_string(m_need) + " bytes",
                     m_frame, static_cast<size_t>(m_have), now);
        }
        m_have = m_need = 0;
        TraceEvent(client ? "client " + peer + " left" : "line lost: " + reason, now);
        if (!m_c.port->WaitForLine())
            return false;
        // The next client has said that it connected as the line took it.
        if (!client) {
            m_c.host->AppendLog(Format(texts::kLineBack, where.c_str()), 1);
            TraceEvent("line back", Clock::now());
        }
        return true;
    }

    void MemoryFailure() {
        m_c.host->AppendLog(texts::kNoMemoryLine, 1);
        uint32_t flags = m_c.sessionFlags->load();
        m_c.sessionFlags->store((flags & ~kSessionRunning) | kSessionNoMemory);
        m_c.host->PostCommand(ids::kDisconnect);
    }

    bool Tracing() const { return m_c.trace != nullptr && m_c.trace->IsOpen(); }

    // Every line of the trace goes through these two: when the trace stops (its limit, a full
    // disk), the log says why, once, and serving goes on without it.
    void TraceOut(char direction, const std::string& meaning, const uint8_t* bytes, size_t size,
                  Clock::time_point when) {
        if (!Tracing())
            return;
        m_c.trace->Frame(direction, meaning, bytes, size, when);
        ReportTraceStop();
    }
    void TraceEvent(const std::string& text, Clock::time_point when) {
        if (!Tracing())
            return;
        m_c.trace->Event(text, when);
        ReportTraceStop();
    }
    void ReportTraceStop() {
        std::string notice;
        if (m_c.trace->TakeStopNotice(&notice))
            m_c.host->PostLog(notice);
    }

    void TraceFrame(Clock::time_point when) {
        TraceOut(trace::kFromHandheld, DescribeFrame(m_frame, static_cast<size_t>(m_have)), m_frame,
                 static_cast<size_t>(m_have), when);
    }

    void TraceNotCommands() {
        if (m_notCommands.empty())
            return;
        TraceOut(trace::kFromHandheld, DescribeFrame(m_notCommands.data(), m_notCommands.size()),
                 m_notCommands.data(), m_notCommands.size(), m_notCommandsSince);
        m_notCommands.clear();
    }

    CServerContext m_c;
    // What the server counts; its own when nobody looks.
    CServerActivity m_uncounted;
    CServerActivity* m_activity;
    // The frame in progress: its bytes so far and how many it has when complete.
    uint8_t m_frame[wire::kWriteFrameSize] = {};
    int m_have = 0;
    int m_need = 0;
    // Non-command bytes: those not traced yet, and the count that leads to the log's warning.
    std::vector<uint8_t> m_notCommands;
    Clock::time_point m_notCommandsSince;
    int m_notCommandCount = 0;
    uint32_t m_countedSpeed = 0;
    bool m_warned = false;
    uint32_t m_warnedSpeed = 0;
    std::chrono::steady_clock::time_point m_lastWarning;
};

}  // namespace

std::string RefusalText(const ClientRefusal& refusal) {
    if (refusal.owner.empty())
        return Format(texts::kRefusedUnknownOwner, refusal.peer.c_str(), refusal.reason.c_str());
    return Format(texts::kRefusedOtherUser, refusal.peer.c_str(), refusal.owner.c_str(),
                  refusal.ownerId.c_str());
}

int ServerThread(CServerContext context) {
    // A client the line takes or refuses is told while this thread waits on the line: without
    // waiting for the owner, who may be closing it.
    CByteChannel* channel = context.port->Channel();
    IServerHost* host = context.host;
    CServer server(context);
    if (channel) {
        channel->SetRefusalHandler([host](const ClientRefusal& refusal) { host->PostLog(RefusalText(refusal)); });
        channel->SetClientHandler([&server](const std::string& peer) { server.ClientConnected(peer); });
    }
    server.Run();
    if (channel) {
        channel->SetRefusalHandler(nullptr);
        channel->SetClientHandler(nullptr);
    }
    return 1;
}
