// libFuzzer target: the write-back over whatever directory and FAT a handheld may leave, and
// over whatever a disk image holds.
#include "ImageFuzzCheck.h"
#include "WriteBackFuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string problem = CheckWriteBack(data, size);
    if (problem.empty())
        problem = CheckImageExport(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "write-back check failed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
