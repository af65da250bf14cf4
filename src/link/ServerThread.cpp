#include "link/ServerThread.h"

#include "common/Ids.h"
#include "common/Texts.h"

#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace {

enum class Step { Go, End, NoMemory };

class CServer {
public:
    explicit CServer(const CServerContext& c) : m_c(c) {}

    void Run() {
        m_c.host->AppendLog(texts::kServerStarted, 1);
        while (m_c.port->m_bOpen.load()) {
            m_c.host->PostCommand(ids::kActivityIdle);
            if (!m_c.port->WaitForEvent())
                return;
            int command = m_c.port->ReadByte();
            if (command < 0)
                return;
            Step step = Dispatch(static_cast<uint8_t>(command));
            if (step == Step::End)
                return;
            if (step == Step::NoMemory) {
                MemoryFailure();
                return;
            }
        }
    }

private:
    Step Dispatch(uint8_t command) {
        switch (command) {
        case wire::kDisconnect:
            m_c.sessionFlags->fetch_and(~kSessionRunning);
            m_c.host->SendCommand(ids::kDisconnect);
            return Step::Go;
        case wire::kRead:
            m_c.host->PostCommand(ids::kActivityRead);
            return ReadCommand();
        case wire::kSize: {
            int size = m_c.port->ReadByte();
            if (size < 0)
                return Step::End;
            m_c.host->SendCommand(size == wire::kSmallSizeByte ? ids::kSmallDrive : ids::kLargeDrive);
            return Step::Go;
        }
        case wire::kWrite:
            m_c.host->PostCommand(ids::kActivityWrite);
            return WriteCommand();
        default:
            // Anything else is ignored; the next byte is read as a command.
            return Step::Go;
        }
    }

    bool ReadSectorNumber(int* sector) {
        int low = m_c.port->ReadByte();
        if (low < 0)
            return false;
        int high = m_c.port->ReadByte();
        if (high < 0)
            return false;
        *sector = low + 256 * high;
        return true;
    }

    Step ReadCommand() {
        int sector;
        if (!ReadSectorNumber(&sector))
            return Step::End;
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
            } else {
                // A sector without a slot reads as zero bytes; the drive itself is not touched,
                // and the trailing byte keeps the handheld in step.
                std::memset(reply, 0, dorix::kSectorSize);
                reply[dorix::kSectorSize] = drive.m_transfer[dorix::kTrailingByte];
            }
        }
        for (uint8_t byte : reply)
            m_c.port->WriteByte(byte);
        return Step::Go;
    }

    Step WriteCommand() {
        int sector;
        if (!ReadSectorNumber(&sector))
            return Step::End;
        // The 130 bytes after the sector number: data, extra byte, marker. They are gathered
        // here first so that the drive is touched only once the whole frame has arrived.
        uint8_t frame[dorix::kTransferSize];
        for (uint8_t& byte : frame) {
            int b = m_c.port->ReadByte();
            if (b < 0)
                return Step::End;
            byte = static_cast<uint8_t>(b);
        }
        bool acknowledge = false;
        {
            std::unique_lock<std::shared_mutex> lock(*m_c.driveLock);
            if (m_c.fence->load())
                return Step::End;
            CVirtualDrive& drive = *m_c.drive;
            std::memcpy(drive.m_transfer, frame, sizeof frame);
            if (!drive.HasSlot(sector)) {
                acknowledge = true;
            } else if (frame[dorix::kMarkerByte] == wire::kMarker) {
                if (drive.WriteSector(sector) == dorix::kNoMemory)
                    return Step::NoMemory;
                if (m_c.observer)
                    m_c.observer->SectorStored(drive, sector);
                acknowledge = true;
            }
        }
        if (acknowledge)
            m_c.port->WriteByte(wire::kAck);
        return Step::Go;
    }

    void MemoryFailure() {
        m_c.host->AppendLog(texts::kNoMemoryLine, 1);
        uint32_t flags = m_c.sessionFlags->load();
        m_c.sessionFlags->store((flags & ~kSessionRunning) | kSessionNoMemory);
        m_c.host->PostCommand(ids::kDisconnect);
    }

    CServerContext m_c;
};

}  // namespace

void RaiseThreadPriority() {
    // Real-time scheduling where the user's limits allow it, else the best nice value allowed.
    rlimit limit {};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        sched_param param {};
        int highest = sched_get_priority_max(SCHED_RR);
        param.sched_priority =
            static_cast<int>(limit.rlim_cur < static_cast<rlim_t>(highest) ? limit.rlim_cur : highest);
        if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
            return;
    }
    (void)::setpriority(PRIO_PROCESS, 0, -20);
}

int ServerThread(CServerContext context) {
    CServer(context).Run();
    return 1;
}
