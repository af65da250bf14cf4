// Wall-clock time for the protocol trace.
#pragma once

#include <chrono>
#include <string>

// "2024-05-01 12:34:56.789012" in local time.
std::string FormatLocalTime(std::chrono::system_clock::time_point when);
