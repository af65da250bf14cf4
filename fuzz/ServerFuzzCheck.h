// Runs the real sector server, sends it an arbitrary byte stream as a handheld would, and
// compares every byte it answered and every sector it stored with a small, separate model of the
// line protocol. Shared by the fuzz targets, the corpus test and the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Empty when the server and the model agree; otherwise a description of the first difference.
// Over a real pseudo-terminal, with the server on its own thread:
std::string CheckServerStream(const uint8_t* data, size_t size);
// Over a line in memory, on the calling thread: the fast one, for fuzzing at speed.
std::string CheckServerStreamInMemory(const uint8_t* data, size_t size);
