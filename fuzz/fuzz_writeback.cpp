// The write-back over whatever directory and FAT a handheld may leave, into a host directory
// in memory.
#include "FuzzTarget.h"
#include "WriteBackFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return StopOnProblem("write-back", CheckWriteBack(data, size));
}
