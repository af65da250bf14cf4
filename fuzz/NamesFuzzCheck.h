// Imports a host directory of arbitrary names, as a host file system may hold them (any bytes
// but '/' and NUL, in UTF-8 or not), and writes the drive's files back into it. Shared by the
// names fuzz target and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Empty when every name converts to CP932 and back into valid UTF-8 (exactly where the
// conversion says so), every name on the drive is a valid 8.3 name of its own, unique ignoring
// case, and a write-back of every imported file puts each one's data back into the very host
// file it came from, adding and removing nothing. Otherwise what went wrong.
std::string CheckNames(const uint8_t* data, size_t size);
