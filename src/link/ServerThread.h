// The sector server: the program's side of the serial link. The handheld is the master; it sends
// a one-byte command, sometimes followed by a sector number and data, and the server answers.
#pragma once

#include "drive/Dorix.h"
#include "link/ServerActivity.h"
#include "link/comm.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>

namespace wire {
constexpr uint8_t kDisconnect = 0x44;  // 'D'
constexpr uint8_t kRead = 0x52;        // 'R'
constexpr uint8_t kSize = 0x53;        // 'S'
constexpr uint8_t kWrite = 0x57;       // 'W'
constexpr uint8_t kSmallSizeByte = 0x31;  // '1': the 128 KB drive; any other byte the 512 KB one
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kAck = 0x00;
constexpr int kWriteFrameSize = 133;
constexpr int kReadReplySize = 129;
}  // namespace wire

// Session flags: a 32-bit word shared by the session and its server thread.
constexpr uint32_t kSessionRunning = 0x1;   // a user's Disconnect must be confirmed
constexpr uint32_t kSessionNoMemory = 0x2;  // the drive ran out of memory during the session

// What the server thread needs from the rest of the program. AppendLog and SendCommand return
// only when the user-interface thread has carried them out; PostLog and PostCommand return at
// once (a line told from inside a wait on the line, which a Disconnect may be closing).
class IServerHost {
public:
    virtual ~IServerHost() = default;
    virtual void AppendLog(const std::string& text, int lineBreak) = 0;
    virtual void PostLog(const std::string& text) = 0;
    virtual void PostCommand(int id) = 0;
    virtual void SendCommand(int id) = 0;
};

// Told of every sector the server stores, under the drive lock and before the acknowledgement
// leaves: a copy kept elsewhere then holds whatever the handheld was told was saved.
class ISectorObserver {
public:
    virtual ~ISectorObserver() = default;
    virtual void SectorStored(const CVirtualDrive& drive, int sector) = 0;
};

class CTraceWriter;

struct CServerContext {
    CComPort* port = nullptr;
    CVirtualDrive* drive = nullptr;
    // Sector operations hold it exclusively; a reader on another thread (the listing) shares it.
    std::shared_mutex* driveLock = nullptr;
    // Set, under the drive lock, when the session has ended for this server: it must not touch
    // the drive any more, and it ends at its next sector operation.
    const std::atomic<bool>* fence = nullptr;
    std::atomic<uint32_t>* sessionFlags = nullptr;
    IServerHost* host = nullptr;
    ISectorObserver* observer = nullptr;  // none: the drive alone holds the sectors
    // The protocol trace, or null. Used by the server thread only while it runs.
    CTraceWriter* trace = nullptr;
    // Where the server counts what it does, for whoever shows the session; null: nobody looks.
    CServerActivity* activity = nullptr;
};

// The thread procedure. Returns 1 in every case.
int ServerThread(CServerContext context);

// The log's line for a client that the line refused.
std::string RefusalText(const ClientRefusal& refusal);

