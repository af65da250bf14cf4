#include "ServerFuzzCheck.h"

#include "common/Ids.h"
#include "drive/Dorix.h"
#include "link/ServerThread.h"
#include "link/comm.h"
#include "platform/MemoryChannel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <shared_mutex>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using SectorBytes = std::array<uint8_t, 128>;

// How long the line may stay without any byte moving before the server counts as stuck. Far
// above anything a working server needs, even under a sanitizer on a loaded machine.
constexpr auto kStallLimit = std::chrono::seconds(5);

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// The line protocol as the handheld knows it, kept apart from the server's code on purpose: the
// server is right when both arrive at the same replies and the same stored sectors.
class CLineModel {
public:
    static constexpr uint8_t kRead = 0x52;
    static constexpr uint8_t kWrite = 0x57;
    static constexpr uint8_t kSize = 0x53;
    static constexpr uint8_t kDisconnect = 0x44;
    static constexpr uint8_t kSmallDriveByte = 0x31;
    static constexpr uint8_t kStoreMarker = 0xFF;
    static constexpr int kSlots = 4016;

    CLineModel() { Format(0); }

    // Follows the stream up to a disconnect or up to a command whose bytes are not all there:
    // an unfinished command must have no effect at all.
    void Run(const uint8_t* data, size_t size) {
        size_t at = 0;
        while (at < size) {
            const uint8_t* frame = data + at;
            size_t length = FrameLength(frame[0]);
            if (size - at < length)
                break;
            m_origin = at;
            at += length;
            switch (frame[0]) {
            case kRead:
                Read(frame[1] + 256 * frame[2]);
                break;
            case kWrite:
                Write(frame[1] + 256 * frame[2], frame + 3);
                break;
            case kSize: {
                bool small = frame[1] == kSmallDriveByte;
                m_sent.push_back(small ? ids::kSmallDrive : ids::kLargeDrive);
                Format(small ? 0 : 1);
                break;
            }
            case kDisconnect:
                m_sent.push_back(ids::kDisconnect);
                m_disconnected = true;
                m_complete = at;
                return;
            default:
                break;
            }
        }
        m_complete = at;
    }

    // A frame after the last complete command that writes to a sector without a slot. Nothing
    // that comes after it can see its effects, and its one-byte answer shows that the server has
    // dealt with everything before it, including the commands that have no answer.
    static std::vector<uint8_t> BarrierFrame() {
        std::vector<uint8_t> frame(FrameLength(kWrite), 0x00);
        frame[0] = kWrite;
        frame[1] = frame[2] = 0xFF;
        return frame;
    }
    void AfterStream(const std::vector<uint8_t>& frame) {
        m_origin = m_complete;
        Write(frame[1] + 256 * frame[2], frame.data() + 3);
    }

    static size_t FrameLength(uint8_t command) {
        switch (command) {
        case kRead: return 3;
        case kWrite: return 3 + 128 + 2;
        case kSize: return 2;
        default: return 1;
        }
    }

    bool HasSlot(int sector) const { return sector < m_firstData + kSlots; }

    // The 128 bytes a sector with a slot holds.
    const uint8_t* Stored(int sector) const {
        static const SectorBytes kNeverWritten {};
        if (sector < m_firstData)
            return m_system.data() + sector * 128;
        auto it = m_data.find(sector);
        return it != m_data.end() ? it->second.data() : kNeverWritten.data();
    }

    // The stream offset of the command that produced the reply byte at `offset`.
    size_t OriginOf(size_t offset) const {
        auto it = m_origins.upper_bound(offset);
        return it == m_origins.begin() ? 0 : std::prev(it)->second;
    }

    const std::vector<uint8_t>& Replies() const { return m_replies; }
    const std::vector<int>& Sent() const { return m_sent; }
    size_t Complete() const { return m_complete; }
    bool Disconnected() const { return m_disconnected; }
    int FirstDataSector() const { return m_firstData; }
    const std::map<int, SectorBytes>& Written() const { return m_data; }
    const std::set<int>& Touched() const { return m_touched; }

private:
    void Read(int sector) {
        m_origins[m_replies.size()] = m_origin;
        if (HasSlot(sector)) {
            const uint8_t* bytes = Stored(sector);
            m_replies.insert(m_replies.end(), bytes, bytes + 128);
            if (sector >= m_firstData)
                m_touched.insert(sector);
        } else {
            m_replies.insert(m_replies.end(), 128, 0x00);
        }
        // Every read ends with the extra byte of the latest write frame, stored or not.
        m_replies.push_back(m_extra);
    }

    void Write(int sector, const uint8_t* body) {
        // Data, the extra byte, the marker. The extra byte is taken even when nothing is stored.
        m_extra = body[128];
        if (!HasSlot(sector)) {
            // A sector beyond the block table is acknowledged so the handheld goes on, but kept
            // nowhere.
            Acknowledge();
            return;
        }
        if (body[129] != kStoreMarker)
            return;
        SectorBytes bytes;
        std::copy_n(body, 128, bytes.begin());
        if (sector < m_firstData) {
            std::copy(bytes.begin(), bytes.end(), m_system.begin() + sector * 128);
        } else {
            m_data[sector] = bytes;
            m_touched.insert(sector);
        }
        Acknowledge();
    }

    void Acknowledge() {
        m_origins[m_replies.size()] = m_origin;
        m_replies.push_back(0x00);
    }

    // Switching the capacity empties the volume: a new FAT that starts with the media byte.
    void Format(int mode) {
        m_firstData = mode == 1 ? 80 : 44;
        m_system.assign(static_cast<size_t>(m_firstData) * 128, 0);
        m_system[0] = 0xF0;
        m_data.clear();
        m_touched.clear();
    }

    int m_firstData = 0;
    std::vector<uint8_t> m_system;
    std::map<int, SectorBytes> m_data;
    std::set<int> m_touched;  // data sectors read or stored since the last format
    uint8_t m_extra = 0;
    std::vector<uint8_t> m_replies;
    std::map<size_t, size_t> m_origins;
    size_t m_origin = 0;
    std::vector<int> m_sent;
    size_t m_complete = 0;
    bool m_disconnected = false;
};

// A server and what its owner saw: the commands it sent and posted, the replies on the line,
// the drive. Compare() holds them against the model.
class CCheckedServer : public IServerHost {
public:
    std::string Compare(const CLineModel& model) {
        std::string error = CompareReplies(model);
        if (!error.empty())
            return error;
        std::vector<int> sent, posted;
        {
            std::lock_guard<std::mutex> lock(m_recordMutex);
            sent = m_sent;
            posted = m_posted;
        }
        if (sent != model.Sent())
            return "the server sent " + Ids(sent) + " to its owner instead of " + Ids(model.Sent());
        for (int id : posted) {
            if (id != ids::kActivityIdle && id != ids::kActivityRead && id != ids::kActivityWrite)
                return "the server posted command " + std::to_string(id) + " to its owner";
        }
        uint32_t flags = m_flags.load();
        uint32_t wanted = model.Disconnected() ? 0 : kSessionRunning;
        if (flags != wanted)
            return "session flags " + Hex(flags) + " instead of " + Hex(wanted);
        return CompareDrive(model);
    }

    // IServerHost, called on the server thread.
    void AppendLog(const std::string&, int) override {}
    void PostLog(const std::string&) override {}

    void PostCommand(int id) override {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_posted.push_back(id);
    }

    void SendCommand(int id) override {
        {
            std::lock_guard<std::mutex> lock(m_recordMutex);
            m_sent.push_back(id);
        }
        if (id == ids::kDisconnect) {
            BeforeDisconnect();
            Fence();
            m_port.Close();
        } else if (id == ids::kSmallDrive || id == ids::kLargeDrive) {
            std::unique_lock<std::shared_mutex> lock(m_lock);
            m_drive.SetCapacity(id == ids::kLargeDrive ? dorix::kLargeMode : dorix::kSmallMode);
        }
    }

protected:
    // A session's owner closes the line at once when the handheld disconnects.
    virtual void BeforeDisconnect() {}

    // As after construction: port closed, an empty small drive, nothing recorded.
    void Reset() {
        m_port.Close();
        {
            std::unique_lock<std::shared_mutex> lock(m_lock);
            if (m_drive.FirstDataSector() == dorix::kSmallGeometry.firstDataSector)
                m_drive.Reset();
            else
                m_drive.SetCapacity(dorix::kSmallMode);
            std::memset(m_drive.m_transfer, 0, sizeof m_drive.m_transfer);
            m_fence = false;
        }
        m_flags = 0;
        m_replies.clear();
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_sent.clear();
        m_posted.clear();
    }

    CServerContext Context() {
        m_flags = kSessionRunning;
        CServerContext context;
        context.port = &m_port;
        context.drive = &m_drive;
        context.driveLock = &m_lock;
        context.fence = &m_fence;
        context.sessionFlags = &m_flags;
        context.host = this;
        return context;
    }

    void Fence() {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_fence = true;
    }

    static std::string Ids(const std::vector<int>& list) {
        std::string text = "[";
        for (size_t i = 0; i < list.size(); ++i)
            text += (i ? " " : "") + std::to_string(list[i]);
        return text + "]";
    }

    std::string CompareReplies(const CLineModel& model) const {
        const std::vector<uint8_t>& want = model.Replies();
        if (m_replies == want)
            return {};
        auto diff = std::mismatch(m_replies.begin(), m_replies.end(), want.begin(), want.end());
        size_t at = static_cast<size_t>(diff.first - m_replies.begin());
        std::string text = "the server answered " + std::to_string(m_replies.size()) +
                           " bytes where " + std::to_string(want.size()) +
                           " were due; first difference at reply byte " + std::to_string(at);
        if (at < want.size())
            text += ", the answer to the command at stream offset " +
                    std::to_string(model.OriginOf(at)) + ", due " + Hex(want[at]);
        if (at < m_replies.size())
            text += ", got " + Hex(m_replies[at]);
        return text;
    }

    std::string CompareDrive(const CLineModel& model) {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        int first = model.FirstDataSector();
        if (m_drive.FirstDataSector() != first)
            return "the drive's first data sector is " + std::to_string(m_drive.FirstDataSector()) +
                   " instead of " + std::to_string(first);
        for (int sector = 0; sector < first; ++sector) {
            if (std::memcmp(m_drive.SystemArea() + sector * 128, model.Stored(sector), 128) != 0)
                return "sector " + std::to_string(sector) + " holds other bytes than were stored";
        }
        // Every data sector the handheld used holds what the model holds...
        int blocks = 0;
        for (int sector : model.Touched()) {
            const uint8_t* have = m_drive.Block(sector - first + dorix::kFirstCluster);
            if (!have) {
                if (model.Written().count(sector))
                    return "sector " + std::to_string(sector) + " was stored but has no block";
                continue;
            }
            ++blocks;
            if (std::memcmp(have, model.Stored(sector), 128) != 0)
                return "sector " + std::to_string(sector) + " holds other bytes than were stored";
        }
        // ...and no other sector has a block: data sent to a sector without a slot, or to the
        // wrong one, would be kept there.
        int allocated = m_drive.AllocatedBlocks();
        if (allocated != blocks)
            return std::to_string(allocated) + " blocks allocated where the " +
                   std::to_string(model.Touched().size()) + " data sectors used hold " +
                   std::to_string(blocks);
        return {};
    }

    CComPort m_port;
    CVirtualDrive m_drive;
    std::shared_mutex m_lock;
    std::atomic<bool> m_fence{false};
    std::atomic<uint32_t> m_flags{0};
    std::vector<uint8_t> m_replies;  // written by the checking thread only

private:
    std::mutex m_recordMutex;
    std::vector<int> m_sent;
    std::vector<int> m_posted;
};

// One server on its own pseudo-terminal, with an owner that does what a session does with the
// server's requests, and the handheld's end of the line.
class CServerRun : public CCheckedServer {
public:
    explicit CServerRun(size_t repliesBeforeDisconnect)
        : m_repliesBeforeDisconnect(repliesBeforeDisconnect) {}

    ~CServerRun() override {
        if (m_line >= 0)
            ::close(m_line);
        if (m_endedEvent >= 0)
            ::close(m_endedEvent);
    }

    std::string Start() {
        m_port.SetDeviceName("pty");
        if (!m_port.Open(1, 4800, 8, 0, 0, 0))
            return "cannot open a pseudo-terminal: " + m_port.OpenError();
        m_line = ::open(m_port.Where().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_line < 0)
            return "cannot open " + m_port.Where() + ": " + std::strerror(errno);
        termios tio {};
        if (::tcgetattr(m_line, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_line, TCSANOW, &tio);
        }
        m_endedEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_endedEvent < 0)
            return std::string("eventfd: ") + std::strerror(errno);
        CServerContext context = Context();
        m_server = std::thread([this, context] {
            ServerThread(context);
            m_ended = true;
            uint64_t one = 1;
            (void)!::write(m_endedEvent, &one, sizeof one);
        });
        return {};
    }
    // Sends `stream` while collecting replies, until the server has answered `expected` bytes
    // (or, after a disconnect, until it has ended). Then sends `unfinished`, the start of a
    // command that the line's closing cuts off.
    std::string Exchange(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& unfinished,
                         bool disconnects, size_t expected) {
        size_t sent = 0;
        bool lineGone = false;
        auto lastProgress = Clock::now();
        for (;;) {
            if (m_ended.load()) {
                if (!disconnects)
                    return "the server ended before the stream was finished" + Progress(sent, stream);
                break;
            }
            if (!disconnects && sent == stream.size() && m_replies.size() >= expected)
                break;
            short events = POLLIN;
            if (sent < stream.size())
                events |= POLLOUT;
            pollfd fds[2] = {{lineGone ? -1 : m_line, events, 0}, {m_endedEvent, POLLIN, 0}};
            int n = ::poll(fds, 2, 100);
            if (n < 0 && errno != EINTR)
                return std::string("poll: ") + std::strerror(errno);
            if (n > 0 && !lineGone) {
                if (fds[0].revents & POLLIN) {
                    uint8_t buffer[4096];
                    ssize_t k = ::read(m_line, buffer, sizeof buffer);
                    if (k > 0) {
                        std::lock_guard<std::mutex> lock(m_progressMutex);
                        m_replies.insert(m_replies.end(), buffer, buffer + k);
                        m_received = m_replies.size();
                        m_progress.notify_all();
                        lastProgress = Clock::now();
                    } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                        lineGone = true;
                    }
                } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                    lineGone = true;
                }
                if (!lineGone && (fds[0].revents & POLLOUT) && sent < stream.size()) {
                    ssize_t k = ::write(m_line, stream.data() + sent, stream.size() - sent);
                    if (k > 0) {
                        sent += static_cast<size_t>(k);
                        lastProgress = Clock::now();
                    } else if (k < 0 && errno != EAGAIN && errno != EINTR) {
                        lineGone = true;
                    }
                }
            }
            if (lineGone && !disconnects)
                return "the line closed before the stream was finished" + Progress(sent, stream);
            if (Clock::now() - lastProgress > kStallLimit)
                return "the line stalled" + Progress(sent, stream);
        }
        if (disconnects)
            return {};
        size_t done = 0;
        while (done < unfinished.size()) {
            ssize_t k = ::write(m_line, unfinished.data() + done, unfinished.size() - done);
            if (k > 0) {
                done += static_cast<size_t>(k);
                continue;
            }
            if (k < 0 && errno != EAGAIN && errno != EINTR)
                return std::string("writing the unfinished command: ") + std::strerror(errno);
            pollfd p{m_line, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kStallLimit).count())) == 0)
                return "the line stalled while sending the unfinished command";
        }
        return {};
    }

    // Ends the session as its owner does: fence the drive, close the line, wait for the server.
    // False when the server does not end.
    bool Stop() {
        if (!m_server.joinable())
            return true;
        Fence();
        m_port.Close();
        auto deadline = Clock::now() + kStallLimit;
        while (!m_ended.load()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_endedEvent, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        }
        m_server.join();
        return true;
    }

    // A server that never ends still uses this object; it is left to the thread.
    void Abandon() { m_server.detach(); }

protected:
    void BeforeDisconnect() override {
        // The hang-up of a pseudo-terminal throws away what the handheld has not read yet, so
        // this owner first lets it collect the replies sent before the disconnect; a server
        // that owes some is caught by the comparison after the wait runs out.
        std::unique_lock<std::mutex> lock(m_progressMutex);
        m_progress.wait_for(lock, kStallLimit, [this] { return m_received >= m_repliesBeforeDisconnect; });
    }

private:
    std::string Progress(size_t sent, const std::vector<uint8_t>& stream) const {
        return " (" + std::to_string(sent) + " of " + std::to_string(stream.size()) +
               " bytes sent, " + std::to_string(m_replies.size()) + " received)";
    }

    std::thread m_server;
    std::atomic<bool> m_ended{false};
    int m_endedEvent = -1;
    int m_line = -1;

    const size_t m_repliesBeforeDisconnect;
    std::mutex m_progressMutex;
    std::condition_variable m_progress;
    size_t m_received = 0;  // guarded by m_progressMutex
};

// The same server on a line in memory, run on the calling thread: the whole stream is waiting
// when it starts, and the handheld hangs up for good after it, which ends the server. No thread,
// no system call: thousands of streams a second.
class CMemoryRun : public CCheckedServer {
public:
    std::string Run(const uint8_t* data, size_t size) {
        Reset();
        auto channel = std::make_unique<CMemoryChannel>();
        CMemoryChannel* line = channel.get();
        if (!m_port.OpenOn(std::move(channel), 4800, 8, 0, 0, 0))
            return "the line in memory could not be opened";
        line->PeerSend(data, size);
        line->PeerHangup(true);
        ServerThread(Context());
        m_replies = line->PeerTake();
        if (m_port.IsOpen() && !m_port.LineLost())
            return "the server ended with its line neither closed nor lost";
        return {};
    }
};

// The fuzzer runs one stream after another: one server, made ready again for each.
CMemoryRun& MemoryRun() {
    static thread_local CMemoryRun run;
    return run;
}

}  // namespace

std::string CheckServerStreamInMemory(const uint8_t* data, size_t size) {
    CLineModel model;
    model.Run(data, size);
    CMemoryRun& run = MemoryRun();
    std::string error = run.Run(data, size);
    if (!error.empty())
        return error;
    return run.Compare(model);
}

std::string CheckServerStream(const uint8_t* data, size_t size) {
    CLineModel model;
    model.Run(data, size);
    std::vector<uint8_t> stream, unfinished;
    if (model.Disconnected()) {
        // The bytes after a disconnect go out as well: the server must leave them unread even
        // when they already sit in its receive buffer.
        stream.assign(data, data + size);
    } else {
        // The barrier frame's answer tells when everything before it has been dealt with; an
        // unfinished command follows it, so that the closing line cuts that one off.
        std::vector<uint8_t> barrier = CLineModel::BarrierFrame();
        stream.assign(data, data + model.Complete());
        stream.insert(stream.end(), barrier.begin(), barrier.end());
        model.AfterStream(barrier);
        unfinished.assign(data + model.Complete(), data + size);
    }

    auto run = std::make_unique<CServerRun>(model.Replies().size());
    std::string error = run->Start();
    if (error.empty())
        error = run->Exchange(stream, unfinished, model.Disconnected(), model.Replies().size());
    if (!run->Stop()) {
        run->Abandon();
        (void)run.release();
        return "the server did not end after its line was closed";
    }
    if (!error.empty())
        return error;
    return run->Compare(model);
}
