/*
 * Converts time_t to local calendar fields and back through the C library.
 */
#include "platform/Clock.h"

#include <ctime>

bool LocalCalendar(std::time_t t, std::tm* out) { return ::localtime_r(&t, out) != nullptr; }

std::time_t FromLocalCalendar(std::tm* fields) { return std::mktime(fields); }
