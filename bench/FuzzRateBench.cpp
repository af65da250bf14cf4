// How many byte streams a second the protocol check gets through: on a line in memory (what the
// fuzz target uses) and on a real pseudo-terminal with the server on its own thread. The fuzz
// build adds its sanitizers on top; libFuzzer prints its own figure (exec/s) when it runs.
#include "Bench.h"

#include "../fuzz/ServerFuzzCheck.h"

#include <cstdio>
#include <vector>

namespace {

// A mixed set of streams: reads, writes with and without the marker, sizes, stray bytes, and a
// command cut off at the end.
std::vector<std::vector<uint8_t>> Streams() {
    std::vector<std::vector<uint8_t>> streams;
    uint32_t random = 12345;
    auto next = [&] {
        random = random * 1103515245u + 12345u;
        return static_cast<uint8_t>(random >> 16);
    };
    for (int s = 0; s < 64; ++s) {
        std::vector<uint8_t> bytes;
        for (int frame = 0; frame < 4; ++frame) {
            switch (next() % 5) {
            case 0: bytes.insert(bytes.end(), {0x52, next(), static_cast<uint8_t>(next() % 17)}); break;
            case 1: {
                bytes.insert(bytes.end(), {0x57, next(), static_cast<uint8_t>(next() % 17)});
                for (int i = 0; i < 129; ++i)
                    bytes.push_back(next());
                bytes.push_back(next() % 2 ? 0xFF : 0xFE);
                break;
            }
            case 2: bytes.insert(bytes.end(), {0x53, next()}); break;
            case 3: bytes.push_back(next()); break;
            default: bytes.insert(bytes.end(), {0x57, next()}); break;
            }
        }
        streams.push_back(bytes);
    }
    return streams;
}

double Rate(std::string (*check)(const uint8_t*, size_t), const std::vector<std::vector<uint8_t>>& streams,
            double seconds, std::string* failure) {
    auto start = bench::Clock::now();
    size_t runs = 0;
    while (std::chrono::duration<double>(bench::Clock::now() - start).count() < seconds) {
        const auto& s = streams[runs % streams.size()];
        std::string error = check(s.data(), s.size());
        if (!error.empty() && failure->empty())
            *failure = error;
        ++runs;
    }
    return static_cast<double>(runs) / std::chrono::duration<double>(bench::Clock::now() - start).count();
}

}  // namespace

bool RunFuzzRateSection() {
    auto streams = Streams();
    std::string failure;
    double memory = Rate(CheckServerStreamInMemory, streams, 2.0, &failure);
    double pty = Rate(CheckServerStream, streams, 2.0, &failure);
    bench::Figure("streams/s on a line in memory", memory, 0, "/s", bench::UpperGoal(-memory, -5000) + " (>= 5000)");
    bench::Figure("streams/s on a pseudo-terminal", pty, 0, "/s");
    if (!failure.empty())
        std::printf("  a stream FAILED the check: %s\n", failure.c_str());
    return failure.empty();
}
