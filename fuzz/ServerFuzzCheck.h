// Runs the real sector server on a pseudo-terminal, sends it an arbitrary byte stream as a
// handheld would, and compares every byte it answered and every sector it stored with a small,
// separate model of the line protocol. Shared by the fuzz target and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Empty when the server and the model agree; otherwise a description of the first difference.
std::string CheckServerStream(const uint8_t* data, size_t size);
