// Starts a session on arbitrary stored settings, as a settings file that another program, an
// older version or a damaged disk left may hold them: every value missing, no number, out of
// range or huge. Shared by the settings fuzz target and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Empty when the session started with every whole number it uses in range, said in the log
// once for each stored value it could not use and nothing for the others, wrote nothing to the
// store, and its sheet of settings and its listing came out whole. Otherwise what went wrong.
std::string CheckSettings(const uint8_t* data, size_t size);
