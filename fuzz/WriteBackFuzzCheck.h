// Runs the write-back over an arbitrary system area (directory and FAT) and arbitrary data
// blocks, as a handheld may leave them, into a private temporary directory. Shared by the fuzz
// target and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Empty when the write-back ended and wrote nothing outside its directory; otherwise what
// went wrong.
std::string CheckWriteBack(const uint8_t* data, size_t size);
