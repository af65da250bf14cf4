#include "host/DosTime.h"

#include "platform/Clock.h"

namespace host {

namespace {

constexpr DosDateTime kEarliest{(0u << 9) | (1u << 5) | 1u, 0};
constexpr DosDateTime kLatest{(127u << 9) | (12u << 5) | 31u, (23u << 11) | (59u << 5) | 29u};

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

bool ToLocalCalendar(std::time_t t, std::tm* out) { return LocalCalendar(t, out); }

DosDateTime ToDosDateTime(std::time_t t) {
    std::tm tm{};
    if (!ToLocalCalendar(t, &tm)) {
        // Only a time far beyond either end of the range fails to convert.
        return t < 0 ? kEarliest : kLatest;
    }
    // Clamping on the broken-down local time keeps the bounds exact whatever
    // the zone's offset or summer time.
    const int year = tm.tm_year + 1900;
    if (year < 1980) {
        return kEarliest;
    }
    if (year > 2107) {
        return kLatest;
    }
    const int second = tm.tm_sec > 59 ? 59 : tm.tm_sec; // a leap second has no DOS form
    DosDateTime dos{};
    dos.date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    dos.time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (second / 2));
    return dos;
}

bool FromDosDateTime(uint16_t date, uint16_t time, std::time_t* out) {
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    const int second = (time & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return false;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1; // let the zone rules decide whether summer time applies
    const std::time_t t = FromLocalCalendar(&tm);
    if (t == static_cast<std::time_t>(-1)) {
        return false;
    }
    *out = t;
    return true;
}

} // namespace host
