// Feeds arbitrary byte streams to the sector server over a pseudo-terminal and stops at the
// first stream whose answers or stored sectors differ from what the line protocol allows.
#include "ServerFuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error = CheckServerStream(data, size);
    if (!error.empty()) {
        std::fprintf(stderr, "server check failed: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
