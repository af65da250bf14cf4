// Disk images as another program or a damaged disk may leave them: opened, listed, exported
// and served.
#include "FuzzTarget.h"
#include "ImageFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return StopOnProblem("image", CheckImageExport(data, size));
}
