#include "platform/Clock.h"

#include <cstdio>

// The same on every system: only the conversion to calendar fields is the system's.
std::string FormatLocalTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    std::time_t seconds = system_clock::to_time_t(when);
    long micros = static_cast<long>(
        duration_cast<microseconds>(when - system_clock::from_time_t(seconds)).count());
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    std::tm local {};
    LocalCalendar(seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micros);
    return text;
}
