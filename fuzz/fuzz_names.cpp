// Host names of any bytes: converted to CP932, given short names, imported and written back.
#include "FuzzTarget.h"
#include "NamesFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return StopOnProblem("names", CheckNames(data, size));
}
