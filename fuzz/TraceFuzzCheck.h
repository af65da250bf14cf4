// Reads an arbitrary protocol trace the way `tembris replay` reads the file it is given. Shared
// by the trace fuzz target and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Empty when the text was refused with a message that names the file (and the line, for a line
// that is no trace line), or read into frames that the trace writer writes back as lines that
// read the same. Otherwise what went wrong.
std::string CheckTrace(const uint8_t* data, size_t size);
