// Local time on Windows when TZ holds what only the Unix side reads: Wine passes TZ on from
// Linux ("Asia/Tokyo"), and Windows' C library would misread it and put every file's DOS time
// hours off. The system's zone (which Wine takes from that TZ) must decide instead.
#include "host/DosTime.h"

#include "support/TestEnv.h"

#include "platform/win32/WinApi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 2024-03-15 03:34:56 UTC.
constexpr std::time_t kMoment = 1710473696;

// The hour of kMoment on the clock of the system's zone, as Windows itself converts it.
int SystemZoneHour() {
    const unsigned long long ticks = (static_cast<unsigned long long>(kMoment) + 11644473600ull) * 10000000ull;
    FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME universal{}, local{};
    ::FileTimeToSystemTime(&utc, &universal);
    ::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local);
    return local.wHour;
}

TEST(HostLocalTimeWin32, ATimeZoneOnlyTheUnixSideReadsGivesWayToTheSystemsZone) {
    if (std::optional<std::string> child = testenv::Get("TEMBRIS_ZONE_CHILD")) {
        // In a process of its own, started with that TZ: the first conversion decides.
        const host::DosDateTime dos = host::ToDosDateTime(kMoment);
        std::time_t back = 0;
        const bool roundTrip = host::FromDosDateTime(dos.date, dos.time, &back) && back == kMoment;
        ::ExitProcess(dos.time >> 11 == SystemZoneHour() && roundTrip ? 0 : 10 + (dos.time >> 11));
    }
    wchar_t self[MAX_PATH * 4];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, static_cast<DWORD>(std::size(self))), 0u);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_filter=HostLocalTimeWin32.ATimeZoneOnlyTheUnixSideReadsGivesWayToTheSystemsZone";
    for (const char* zone : {"Asia/Tokyo", "Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        SCOPED_TRACE(zone);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        {
            testenv::CScopedEnv child("TEMBRIS_ZONE_CHILD", "1");
            testenv::CScopedEnv tz("TZ", zone);
            ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                         &startup, &process));
        }
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 1;
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        EXPECT_EQ(code, 0u) << "hour " << (code >= 10 ? static_cast<int>(code) - 10 : -1);
    }
}

}  // namespace
