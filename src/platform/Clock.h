// Wall-clock time in local time: the protocol trace's stamps, the DOS times of files, the start
// of a session. Each system converts to calendar fields in its own file.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

// "2024-05-01 12:34:56.789012" in local time.
std::string FormatLocalTime(std::chrono::system_clock::time_point when);

// The calendar fields of t in local time; false when the system cannot convert it.
bool LocalCalendar(std::time_t t, std::tm* out);
// The moment that calendar fields name in local time (tm_isdst -1 lets the zone's rules say
// whether summer time applies); -1 when there is none. The fields are normalised as mktime does.
std::time_t FromLocalCalendar(std::tm* fields);
