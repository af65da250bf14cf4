/*
 * Runs a sector server on a port in a thread of its own and records what it reports: each log line
 * and each command id reaches the harness through the bridge's handler calls. A second, owner
 * thread sits in the bridge's WaitUntil until m_stopOwner is set. Start opens the port and gives
 * the server thread a context of pointers into the harness: port, drive, drive lock, fence and
 * flags. When ServerThread returns, the thread sets m_serverDone, which WaitServerEnd polls.
 * Teardown runs in a fixed order: fence and close the port, join the server, then stop and join
 * the owner.
 */
#include "support/ServerHarness.h"

#include "common/Ids.h"

#include <chrono>

CServerHarness::CServerHarness(const std::string& device, int mode)
    : m_bridge(this, nullptr), m_device(device) {
    m_drive.SetCapacity(mode);
    m_port.SetDeviceName(device);
}

CServerHarness::~CServerHarness() {
    if (m_port.IsOpen()) {
        Fence();
        m_port.Close();
    }
    if (m_server.joinable()) {
        // The owner thread keeps serving the bridge until the server has ended.
        m_server.join();
    }
    // The flag is set only after the server has been joined, so the owner's wait still runs for
    // anything the server sends while it winds down; Notify wakes the wait so it sees the flag.
    m_stopOwner = true;
    m_bridge.Notify();
    if (m_owner.joinable())
        m_owner.join();
}

bool CServerHarness::Start(std::unique_ptr<CByteChannel> channel) {
    int opened = channel ? m_port.OpenOn(std::move(channel), 4800, 8, 0, 0, 0)
                         : m_port.Open(1, 4800, 8, 0, 0, 0);
    // Both ways of opening take the same line settings; a result of zero means the port did not
    // open and no thread is started.
    if (!opened)
        return false;
    m_flags = kSessionRunning;
    m_host = m_bridge.HostFor(1);
    CServerContext context;
    context.port = &m_port;
    context.drive = &m_drive;
    context.driveLock = &m_lock;
    context.fence = &m_fence;
    context.sessionFlags = &m_flags;
    context.host = m_host.get();
    context.trace = m_trace;
    m_owner = std::thread([this] { m_bridge.WaitUntil([this] { return m_stopOwner.load(); }); });
    // The context is copied into the thread, but its pointers lead into this harness, so the
    // harness must outlive the thread; the destructor joins it.
    m_server = std::thread([this, context] {
        ServerThread(context);
        m_serverDone = true;
        m_bridge.Notify();
    });
    return true;
}

void CServerHarness::Fence() {
    // The lock is exclusive, so the fence is raised only while no reader or writer holds the drive
    // lock, never in the middle of a drive operation.
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_fence = true;
}

void CServerHarness::UserDisconnect() {
    Fence();
    m_port.Close();
    WaitServerEnd();
}

// The flag is polled every 2 ms; with the default 5000 ms, about 2500 polls are made before false
// is returned.
bool CServerHarness::WaitServerEnd(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_serverDone.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string CServerHarness::Log() const {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_log;
}

std::vector<int> CServerHarness::Commands() const {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_commands;
}

void CServerHarness::OnServerLog(uint64_t, const std::string& text, int lineBreak) {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_log += text;
    if (lineBreak == 1)
        m_log += "\r\n";
}

void CServerHarness::OnServerCommand(uint64_t, int id, bool) {
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_commands.push_back(id);
    }
    // The count and the close happen only while the port is open, so a repeated Disconnect is
    // still recorded in m_commands but counts and closes nothing.
    if (id == ids::kDisconnect && m_port.IsOpen()) {
        ++m_disconnects;
        Fence();
        m_port.Close();
    } else if (id == ids::kSmallDrive || id == ids::kLargeDrive) {
        // kLargeDrive gives mode 1 and kSmallDrive mode 0; the capacity is switched under the
        // exclusive drive lock, so Blocks never sees a half-switched drive, and m_mode's starting
        // -1 means no size command yet.
        int mode = id == ids::kLargeDrive ? 1 : 0;
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_drive.SetCapacity(mode);
        m_mode = mode;
    }
}
