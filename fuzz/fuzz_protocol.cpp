// Feeds arbitrary byte streams to the sector server over a line in memory and stops at the first
// stream whose answers or stored sectors differ from what the line protocol allows. The same
// check as fuzz_server, without threads or system calls, so it runs thousands of streams a second.
#include "ServerFuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error = CheckServerStreamInMemory(data, size);
    if (!error.empty()) {
        std::fprintf(stderr, "protocol check failed: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
