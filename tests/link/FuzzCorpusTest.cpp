// The server fuzz target's seed streams, run through the same check in the ordinary test run so
// that a change that breaks one of them shows up without a fuzzing build.
#include "../../fuzz/ServerFuzzCheck.h"
#include "../../fuzz/TraceFuzzCheck.h"
#include "support/FuzzSeeds.h"

namespace {

TEST(FuzzCorpusTest, ServerSeedsMatchTheLineModel) { CheckFuzzSeeds("server", CheckServerStream); }

TEST(FuzzCorpusTest, ProtocolSeedsMatchTheLineModelInMemory) {
    CheckFuzzSeeds("protocol", CheckServerStreamInMemory);
    CheckFuzzSeeds("server", CheckServerStreamInMemory);
}

TEST(FuzzCorpusTest, TraceSeedsAreReadOrRefusedWithTheirLine) { CheckFuzzSeeds("trace", CheckTrace); }

}  // namespace
