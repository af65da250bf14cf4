// A sector server on a real line (or on a channel given to it) with a small owner thread that carries out its
// requests the way the session does: Disconnect fences the drive and closes the port, the size
// commands switch the capacity. For tests and benchmarks of the line and the server.
#pragma once

#include "drive/Dorix.h"
#include "link/ServerBridge.h"
#include "link/comm.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

class CServerHarness : public CServerBridge::Handler {
public:
    explicit CServerHarness(const std::string& device = "pty", int mode = 0);
    ~CServerHarness() override;

    // Opens the port (on `channel` when one is given) and starts the server and the owner thread.
    bool Start(std::unique_ptr<CByteChannel> channel = nullptr);
    // The protocol trace the server writes; set before Start.
    void SetTrace(CTraceWriter* trace) { m_trace = trace; }
    void UserDisconnect();   // as a user's Disconnect: fence, close, wait for the server's end
    bool WaitServerEnd(int timeoutMs = 5000);

    std::string Where() const { return m_port.Where(); }
    CVirtualDrive& Drive() { return m_drive; }
    // Reads of the drive while the server runs take the drive lock, as the listing does.
    int Blocks() {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        return m_drive.AllocatedBlocks();
    }
    int FirstDataSector() {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        return m_drive.FirstDataSector();
    }
    void SetAllocator(CVirtualDrive::BlockAllocator allocator) {
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_drive.SetBlockAllocator(std::move(allocator));
    }
    CComPort& Port() { return m_port; }
    // Ends the session for the server as the user's Disconnect does, for a caller that already
    // holds the drive lock.
    void FenceHeld() { m_fence = true; }
    std::shared_mutex& DriveLock() { return m_lock; }
    uint32_t Flags() const { return m_flags.load(); }
    bool ServerEnded() const { return m_serverDone.load(); }
    CServerBridge& Bridge() { return m_bridge; }

    std::string Log() const;
    std::vector<int> Commands() const;  // every command carried out, activity letters included
    int LastMode() const { return m_mode.load(); }
    int Disconnects() const { return m_disconnects.load(); }

    void OnServerLog(uint64_t generation, const std::string& text, int lineBreak) override;
    void OnServerCommand(uint64_t generation, int id, bool sent) override;

private:
    void Fence();

    CComPort m_port;
    CVirtualDrive m_drive;
    std::shared_mutex m_lock;
    std::atomic<bool> m_fence{false};
    std::atomic<uint32_t> m_flags{0};
    CServerBridge m_bridge;
    std::unique_ptr<IServerHost> m_host;
    std::thread m_server;
    std::thread m_owner;
    std::atomic<bool> m_serverDone{false};
    std::atomic<bool> m_stopOwner{false};
    std::atomic<int> m_mode{-1};
    std::atomic<int> m_disconnects{0};
    std::string m_device;
    CTraceWriter* m_trace = nullptr;
    mutable std::mutex m_recordMutex;
    std::string m_log;
    std::vector<int> m_commands;
};
