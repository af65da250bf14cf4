// The write-back fuzz target's seeds, run through the same check in the ordinary test run.
#include "../../fuzz/ImageFuzzCheck.h"
#include "../../fuzz/WriteBackFuzzCheck.h"
#include "support/FuzzSeeds.h"

namespace {

TEST(WriteBackFuzzCorpus, SeedsStayInsideTheSessionDirectory) {
    CheckFuzzSeeds("writeback", CheckWriteBack);
}

TEST(WriteBackFuzzCorpus, SeedsReadAsImagesExportInsideTheirDirectory) {
    CheckFuzzSeeds("writeback", CheckImageExport);
}

}  // namespace
