// The seeds of the fuzz targets for what the session reads from outside (the drive a handheld
// leaves, disk images, the settings file, host names), run through the same checks in the
// ordinary test run.
#include "../../fuzz/ImageFuzzCheck.h"
#include "../../fuzz/NamesFuzzCheck.h"
#include "../../fuzz/SettingsFuzzCheck.h"
#include "../../fuzz/WriteBackFuzzCheck.h"
#include "support/FuzzSeeds.h"

namespace {

TEST(SessionFuzzCorpus, WriteBackSeedsStayInsideTheSessionDirectory) {
    CheckFuzzSeeds("writeback", CheckWriteBack);
}

TEST(SessionFuzzCorpus, ImageSeedsAreRefusedOrExportInsideTheirDirectoryUnchanged) {
    CheckFuzzSeeds("image", CheckImageExport);
    // The drives a handheld leaves, read as the sectors of images.
    CheckFuzzSeeds("writeback", CheckImageExport);
}

TEST(SessionFuzzCorpus, SettingsSeedsStartWithSoundValuesAndSayWhatWasWrong) {
    CheckFuzzSeeds("settings", CheckSettings);
}

TEST(SessionFuzzCorpus, NameSeedsComeBackIntoTheirOwnFiles) { CheckFuzzSeeds("names", CheckNames); }

}  // namespace
