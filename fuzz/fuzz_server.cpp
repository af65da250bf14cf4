// Feeds arbitrary byte streams to the sector server over a pseudo-terminal and stops at the
// first stream whose answers or stored sectors differ from what the line protocol allows.
#include "FuzzTarget.h"
#include "ServerFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return StopOnProblem("server", CheckServerStream(data, size));
}
