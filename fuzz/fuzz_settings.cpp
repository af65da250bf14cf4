// The settings file's values as another program, an older version or a damaged disk may leave
// them: a session starts on them.
#include "FuzzTarget.h"
#include "SettingsFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return StopOnProblem("settings", CheckSettings(data, size));
}
