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
