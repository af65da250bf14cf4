// Feeds arbitrary byte streams to the sector server over a line in memory and stops at the first
// stream whose answers or stored sectors differ from what the line protocol allows. The same
// check as fuzz_server, without threads or system calls, so it runs thousands of streams a second.
#include "FuzzTarget.h"
#include "ServerFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return StopOnProblem("protocol", CheckServerStreamInMemory(data, size));
}
