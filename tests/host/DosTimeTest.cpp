/*
 * Checks conversion between time_t and the packed DOS date and time, in local time. A fixture pins
 * TZ to a known zone for each test, and two helpers build the expected fields. The tests show four
 * things: odd seconds going down, summer time taken from the zone's rules, out-of-range instants
 * clamped to the first and last DOS values of the local calendar, and impossible fields refused
 * without touching the output.
 */
#include "host/DosTime.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

using host::DosDateTime;
using host::FromDosDateTime;
using host::ToDosDateTime;

namespace {

// Packs years since 1980 into bits 9 to 15, the month into bits 5 to 8 and the day into bits 0 to
// 4; Date(2024, 3, 15) is 44<<9 | 3<<5 | 15 = 22639. Fields are not range-checked, so tests can
// build months such as 13 or 15 that still fit the four bits.
constexpr uint16_t Date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Puts the hour in bits 11 to 15, the minute in bits 5 to 10 and halved seconds in bits 0 to 4, so
// 56 and 57 both give 28; Time(12, 34, 56) is 24576 + 1088 + 28 = 25692.
constexpr uint16_t Time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// Runs each test in a known zone and puts the previous one back afterwards.
class HostDosTime : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept before any change so TearDown can tell a zone that was unset from one that was set.
        m_savedTz = testenv::Get("TZ");
        UseZone("JST-9");
    }
    void TearDown() override {
        if (m_savedTz) {
            testenv::Set("TZ", *m_savedTz);
        } else {
            testenv::Unset("TZ");
        }
        // Called after either branch, so later conversions follow the restored value rather than
        // JST-9.
        testenv::ReadTimeZone();
    }
    static void UseZone(const char* tz) {
        testenv::Set("TZ", tz);
        testenv::ReadTimeZone();
    }

private:
    std::optional<std::string> m_savedTz;
};

TEST_F(HostDosTime, EncodesLocalTimeAndBack) {
    // 2024-03-15 12:34:56 in Japan is 03:34:56 UTC.
    const std::time_t t = 1710473696;
    const DosDateTime dos = ToDosDateTime(t);
    EXPECT_EQ(dos.date, Date(2024, 3, 15));
    EXPECT_EQ(dos.time, Time(12, 34, 56));
    std::time_t back = 0;
    ASSERT_TRUE(FromDosDateTime(dos.date, dos.time, &back));
    EXPECT_EQ(back, t);

    // Odd seconds have no DOS form: they go down to the even second.
    const DosDateTime odd = ToDosDateTime(t + 1);
    EXPECT_EQ(odd.time, Time(12, 34, 56));
    ASSERT_TRUE(FromDosDateTime(odd.date, odd.time, &back));
    EXPECT_EQ(back, t);
}

TEST_F(HostDosTime, FollowsSummerTime) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' C library takes no rules of summer time from TZ";
#endif
    // Central European rules put the zone one hour ahead of UTC, and two hours ahead from the last
    // Sunday of March to the last Sunday of October. Both noons below therefore come from UTC
    // hours one apart.
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        std::time_t t; // noon local time
        uint16_t date;
    };
    const Case cases[] = {
        {1719828000, Date(2024, 7, 1)},  // 10:00 UTC, summer time
        {1705316400, Date(2024, 1, 15)}, // 11:00 UTC, winter time
    };
    for (const Case& c : cases) {
        const DosDateTime dos = ToDosDateTime(c.t);
        EXPECT_EQ(dos.date, c.date);
        EXPECT_EQ(dos.time, Time(12, 0, 0));
        std::time_t back = 0;
        ASSERT_TRUE(FromDosDateTime(dos.date, dos.time, &back));
        EXPECT_EQ(back, c.t);
    }
}

TEST_F(HostDosTime, ClampsToTheRangeInLocalTime) {
    const DosDateTime earliest{Date(1980, 1, 1), Time(0, 0, 0)};
    const DosDateTime latest{Date(2107, 12, 31), Time(23, 59, 58)};
    struct Case {
        std::time_t t;
        DosDateTime dos;
    };
    // The clamp is taken in local time. 315500400 is 15:00 UTC on the last day of 1979, yet it is
    // the first DOS instant. 4354786799 is an odd second that goes down to the last one,
    // 4354786798.
    const Case cases[] = {
        {std::numeric_limits<std::time_t>::min(), earliest},
        {0, earliest},
        {315500399, earliest},                                 // 1979-12-31 23:59:59 JST
        {315500400, earliest},                                 // 1980-01-01 00:00:00 JST
        {315504000, {Date(1980, 1, 1), Time(1, 0, 0)}},        // still 1979 in UTC
        {4354786799, latest},                                  // 2107-12-31 23:59:59 JST
        {4354786798 - 60, {Date(2107, 12, 31), Time(23, 58, 58)}},
        {4354786800, latest},                                  // 2108-01-01 00:00:00 JST
        {std::numeric_limits<std::time_t>::max(), latest},
    };
    for (const Case& c : cases) {
        const DosDateTime dos = ToDosDateTime(c.t);
        EXPECT_EQ(dos.date, c.dos.date) << c.t;
        EXPECT_EQ(dos.time, c.dos.time) << c.t;
    }
    std::time_t t = 0;
    ASSERT_TRUE(FromDosDateTime(earliest.date, earliest.time, &t));
    EXPECT_EQ(t, 315500400);
    ASSERT_TRUE(FromDosDateTime(latest.date, latest.time, &t));
    EXPECT_EQ(t, 4354786798);
}

TEST_F(HostDosTime, RejectsValuesWithNoCalendarMeaning) {
    struct Case {
        uint16_t date;
        uint16_t time;
        bool valid;
    };
    const Case cases[] = {
        {Date(2024, 0, 10), Time(12, 0, 0), false},
        {Date(2024, 13, 10), Time(12, 0, 0), false},
        {Date(2024, 15, 10), Time(12, 0, 0), false},
        {Date(2024, 5, 0), Time(12, 0, 0), false},
        {Date(2024, 4, 31), Time(12, 0, 0), false},
        {Date(2024, 2, 30), Time(12, 0, 0), false},
        {Date(2023, 2, 29), Time(12, 0, 0), false},
        {Date(2024, 2, 29), Time(12, 0, 0), true},
        {Date(2000, 2, 29), Time(12, 0, 0), true},
        {Date(2100, 2, 29), Time(12, 0, 0), false},
        {Date(2024, 5, 31), Time(24, 0, 0), false},
        {Date(2024, 5, 31), Time(31, 0, 0), false},
        {Date(2024, 5, 31), Time(23, 60, 0), false},
        {Date(2024, 5, 31), Time(23, 63, 0), false},
        {Date(2024, 5, 31), static_cast<uint16_t>(Time(23, 59, 0) | 30), false}, // 60 seconds
        {Date(2024, 5, 31), Time(23, 59, 58), true},
    };
    for (const Case& c : cases) {
        // A sentinel: every refused case must leave it as it was.
        std::time_t t = 12345;
        EXPECT_EQ(FromDosDateTime(c.date, c.time, &t), c.valid)
            << std::hex << c.date << " " << c.time;
        if (!c.valid) {
            EXPECT_EQ(t, 12345) << "output changed on failure";
        }
    }
}

} // namespace
