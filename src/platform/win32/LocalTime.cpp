#include "platform/Clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Windows' C library reads TZ only in its own form ("JST-9", "CET-1CEST"). A name of the
// zone database ("Europe/Berlin", which Wine passes on from the Unix side) or a POSIX rule
// with its dates ("CET-1CEST,M3.5.0,M10.5.0/3") it misreads, and every local time would be off
// by hours. Such a TZ is dropped once, before the first conversion: the system's own zone
// applies, which Wine takes from that very TZ.
void DropUnreadableTimeZone() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* tz = std::getenv("TZ");
        if (tz && std::strchr(tz, '/')) {
            ::_putenv_s("TZ", "");
            ::_tzset();
        }
    });
}

}  // namespace

bool LocalCalendar(std::time_t t, std::tm* out) {
    DropUnreadableTimeZone();
    return ::localtime_s(out, &t) == 0;
}

std::time_t FromLocalCalendar(std::tm* fields) {
    DropUnreadableTimeZone();
    return std::mktime(fields);
}

std::string FormatLocalTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    std::time_t seconds = system_clock::to_time_t(when);
    long micros = static_cast<long>(
        duration_cast<microseconds>(when - system_clock::from_time_t(seconds)).count());
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    std::tm local{};
    LocalCalendar(seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micros);
    return text;
}
