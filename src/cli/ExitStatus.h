// The headless command's exit status: whether every file was written.
#pragma once

constexpr int kExitAllWritten = 0;
constexpr int kExitNoMemory = 1;
constexpr int kExitUsage = 2;  // a wrong command line or set-up: a file that is no image, ...
constexpr int kExitNotWrittenBack = 3;
