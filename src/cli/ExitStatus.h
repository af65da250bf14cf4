// The headless command's exit status: whether every file was written.
#pragma once

namespace exitstatus {
constexpr int kAllWritten = 0;
constexpr int kNoMemory = 1;
constexpr int kSetupError = 2;  // a wrong command line, a file that is no image, ...
constexpr int kNotAllWritten = 3;
}  // namespace exitstatus
