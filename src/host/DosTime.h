// MS-DOS file dates and times, which the drive stores in local time.
#pragma once

#include <cstdint>
#include <ctime>

namespace host {

struct DosDateTime {
    uint16_t date; // ((year - 1980) << 9) | (month << 5) | day
    uint16_t time; // (hour << 11) | (minute << 5) | (second / 2)
};

// The calendar fields of t in local time; false when the system cannot convert it. The zone
// is the system's, or TZ where the C library reads it.
bool ToLocalCalendar(std::time_t t, std::tm* out);

// The local time of t in DOS form. Times outside what the format can hold are
// clamped to 1980-01-01 00:00:00 or 2107-12-31 23:59:58.
DosDateTime ToDosDateTime(std::time_t t);

// The time_t of a DOS date and time taken as local time. False when the value
// names no real moment of the calendar (month 0 or above 12, day 0 or past the
// end of its month, hour above 23, minute above 59, seconds above 59).
bool FromDosDateTime(uint16_t date, uint16_t time, std::time_t* out);

} // namespace host
