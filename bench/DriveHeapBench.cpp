// The heap a full 512 KB drive takes: every data sector of the large mode written once, set
// against the 4016 x 128 data bytes it holds. Measured twice: through the drive's own interface,
// and through the line, where the server and its owner must add nothing per sector.
#include "Bench.h"

#include "drive/Dorix.h"
#include "support/HandheldSim.h"
#include "support/ServerHarness.h"

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

constexpr double kDataBytes = double(dorix::kSlotCount) * dorix::kSectorSize;

// Bytes in use on the heap, large allocations that malloc maps separately included.
double HeapInUse() {
    struct mallinfo2 m = ::mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

void Fill(uint8_t* data, int sector) {
    for (int i = 0; i < dorix::kSectorSize; ++i)
        data[i] = static_cast<uint8_t>(sector * 13 + i);
}

}  // namespace

bool RunDriveHeapSection() {
    const int first = dorix::kLargeGeometry.firstDataSector;
    const int last = first + dorix::kSlotCount;

    double empty = HeapInUse();
    auto drive = std::make_unique<CVirtualDrive>();
    drive->SetCapacity(dorix::kLargeMode);
    double constructed = HeapInUse();
    for (int sector = first; sector < last; ++sector) {
        Fill(drive->m_transfer, sector);
        if (drive->WriteSector(sector) != dorix::kDriveOk) {
            std::printf("  the drive refused sector %d\n", sector);
            return false;
        }
    }
    double full = HeapInUse();
    int blocks = drive->AllocatedBlocks();
    drive.reset();

    std::printf("  %d data sectors written directly (%.0f data bytes)\n", blocks, kDataBytes);
    bench::Figure("heap taken by the data blocks", full - constructed, 0, "B");
    bench::Figure("blocks / data bytes", (full - constructed) / kDataBytes, 3, "x",
                  bench::UpperGoal((full - constructed) / kDataBytes, 1.5));
    bench::Figure("drive object and blocks", full - empty, 0, "B");
    bench::Figure("drive object and blocks / 512 KB", (full - empty) / (512.0 * 1024), 3, "x");

    CServerHarness harness("pty", dorix::kLargeMode);
    if (!harness.Start()) {
        std::printf("  cannot open a pseudo-terminal: %s\n", harness.Port().OpenError().c_str());
        return false;
    }
    CHandheldSim sim(harness.Where());
    std::vector<uint8_t> data(dorix::kSectorSize);
    // One write to the system area first, so that whatever the line allocates once is counted
    // before the measurement starts.
    if (!sim.IsOpen() || sim.WriteSector(0, data) != std::optional<uint8_t>(0)) {
        std::printf("  the server did not answer\n");
        return false;
    }
    double before = HeapInUse();
    for (int sector = first; sector < last; ++sector) {
        Fill(data.data(), sector);
        if (sim.WriteSector(sector, data) != std::optional<uint8_t>(0)) {
            std::printf("  no acknowledgement for sector %d\n", sector);
            return false;
        }
    }
    double after = HeapInUse();
    int wireBlocks = harness.Drive().AllocatedBlocks();
    harness.UserDisconnect();
    std::printf("  %d data sectors written through the line\n", wireBlocks);
    bench::Figure("heap growth", after - before, 0, "B");
    bench::Figure("heap growth / data bytes", (after - before) / kDataBytes, 3, "x",
                  bench::UpperGoal((after - before) / kDataBytes, 1.5));
    return blocks == dorix::kSlotCount && wireBlocks == dorix::kSlotCount;
}
