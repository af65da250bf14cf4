// Protocol traces as `tembris replay` is given them: any text at all.
#include "FuzzTarget.h"
#include "TraceFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return StopOnProblem("trace", CheckTrace(data, size));
}
