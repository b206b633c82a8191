// The Windows zone backend against the zone rules Windows (or Wine) carries.

#include "platform/time_zone.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "store/schedules.h"

namespace wendo {
namespace {

// Counts the seconds from 1970-01-01 00:00 to a date and time without applying a zone, so the
// tables below can write both wall times and UTC instants with it.
int64_t civil_seconds(int y, unsigned mo, unsigned d, int h, int mi) {
    // 1970-01-01 based day count (proleptic Gregorian).
    y -= mo <= 2;
    // The year now starts in March, which puts the leap day last. An era is 400 years, or 146097
    // days; y - 399 makes the division round down for negative years.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since March 1: March 1 gives 2 / 5 = 0, April 1 gives 155 / 5 = 31, January 1 gives
    // 1532 / 5 = 306.
    const unsigned doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Shifts the count from 0000-03-01 to 1970-01-01. For that day era is 4, yoe 369 and doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    const int64_t days = int64_t{era} * 146097 + doe - 719468;
    return days * 86400 + h * 3600 + mi * 60;
}

TEST(FindZone, IanaNamesAndWindowsIds) {
    struct Row {
        const char* name;
        bool found;
    };
    const Row rows[] = {
        {"Europe/Berlin", true},
        {"W. Europe Standard Time", true},
        {"w. europe standard time", true},  // Windows ids compare without case
        {"America/New_York", true},
        {"UTC", true},
        {"Europe/Nowhere", false},
        {"Nowhere Standard Time", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Zone* z = find_zone(row.name);
        EXPECT_EQ(z != nullptr, row.found);
        if (z) {
            // A zone keeps the name it was asked for, so the lower-case Windows id comes back in
            // lower case.
            EXPECT_EQ(zone_name(z), row.name);
        }
    }
    // Asking twice must give the same pointer, not just an equal zone.
    EXPECT_EQ(find_zone("Europe/Berlin"), find_zone("Europe/Berlin"));
}

// Instants of a wall time around the changes of daylight saving time, in
// both hemispheres, and in a year before the US rules of 2007 (the registry's
// "Dynamic DST" years).
TEST(ZoneInstants, RepeatedAndSkippedHours) {
    // wall is local time, first and second are UTC instants with the earlier one first. count is 0
    // for a skipped hour, 2 for a repeated one and 1 otherwise; instants beyond count are written
    // as 0 and not compared.
    struct Row {
        const char* name;
        const char* zone;
        int64_t wall;
        int count;
        int64_t first;
        int64_t second;
    };
    const Row rows[] = {
        {"Berlin summer", "Europe/Berlin", civil_seconds(2026, 7, 1, 12, 0), 1, civil_seconds(2026, 7, 1, 10, 0), 0},
        {"Berlin winter", "W. Europe Standard Time", civil_seconds(2026, 1, 15, 12, 0), 1,
         civil_seconds(2026, 1, 15, 11, 0), 0},
        {"Berlin skipped", "Europe/Berlin", civil_seconds(2026, 3, 29, 2, 30), 0, 0, 0},
        {"Berlin repeated", "Europe/Berlin", civil_seconds(2026, 10, 25, 2, 30), 2, civil_seconds(2026, 10, 25, 0, 30),
         civil_seconds(2026, 10, 25, 1, 30)},
        {"New York repeated", "America/New_York", civil_seconds(2026, 11, 1, 1, 30), 2,
         civil_seconds(2026, 11, 1, 5, 30), civil_seconds(2026, 11, 1, 6, 30)},
        {"New York 2006, March: old rules, not skipped", "America/New_York", civil_seconds(2006, 3, 12, 2, 30), 1,
         civil_seconds(2006, 3, 12, 7, 30), 0},
        {"New York 2006, April: skipped", "America/New_York", civil_seconds(2006, 4, 2, 2, 30), 0, 0, 0},
        {"Sydney repeated in April", "Australia/Sydney", civil_seconds(2026, 4, 5, 2, 30), 2,
         civil_seconds(2026, 4, 4, 15, 30), civil_seconds(2026, 4, 4, 16, 30)},
        {"Sydney skipped in October", "Australia/Sydney", civil_seconds(2026, 10, 4, 2, 30), 0, 0, 0},
        {"Sydney on New Year's Day (summer)", "Australia/Sydney", civil_seconds(2027, 1, 1, 0, 30), 1,
         civil_seconds(2026, 12, 31, 13, 30), 0},
        {"Tokyo has no changes", "Asia/Tokyo", civil_seconds(2026, 3, 29, 2, 30), 1, civil_seconds(2026, 3, 28, 17, 30), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Zone* z = find_zone(row.zone);
        ASSERT_NE(z, nullptr);
        const ZoneMatches m = zone_instants(z, row.wall);
        ASSERT_EQ(m.count, row.count);
        if (m.count > 0) {
            EXPECT_EQ(m.instants[0], row.first);
        }
        if (m.count > 1) {
            EXPECT_EQ(m.instants[1], row.second);
        }
        // The way back must agree too: both instants of a repeated hour read as the same wall
        // time.
        for (int i = 0; i < m.count; ++i) EXPECT_EQ(zone_wall_time(z, m.instants[i]), row.wall);
    }
}

TEST(ZoneWallTime, JumpsAtTheChange) {
    const Zone* z = find_zone("Europe/Berlin");
    ASSERT_NE(z, nullptr);
    const int64_t change = civil_seconds(2026, 3, 29, 1, 0);  // 01:00 UTC
    // The clock goes from UTC+1 to UTC+2 here, so 01:59:59 is followed by 03:00:00.
    EXPECT_EQ(zone_wall_time(z, change - 1), civil_seconds(2026, 3, 29, 1, 59) + 59);
    EXPECT_EQ(zone_wall_time(z, change), civil_seconds(2026, 3, 29, 3, 0));
    // In October the clock returns to UTC+1 at 01:00 UTC, so 02:59:59 is followed by 02:00:00.
    const int64_t back = civil_seconds(2026, 10, 25, 1, 0);
    EXPECT_EQ(zone_wall_time(z, back - 1), civil_seconds(2026, 10, 25, 2, 59) + 59);
    EXPECT_EQ(zone_wall_time(z, back), civil_seconds(2026, 10, 25, 2, 0));
}

// The machine's zone is the one Windows reports; windows_local_zone runs this
// with TZ set for Wine and names the zone Wine should pick from it.
TEST(LocalZone, IsTheSystemsZone) {
    const Zone* z = local_zone();
    ASSERT_NE(z, nullptr);
    DYNAMIC_TIME_ZONE_INFORMATION info{};
    ASSERT_NE(GetDynamicTimeZoneInformation(&info), TIME_ZONE_ID_INVALID);
    char key[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, info.TimeZoneKeyName, -1, key, sizeof key, nullptr, nullptr);
    // rfind from position 0 can match only at the start, so the name must begin with the key
    // Windows reports, but may go on after it.
    EXPECT_EQ(zone_name(z).rfind(key, 0), 0u) << zone_name(z);
    if (const char* expected = std::getenv("WENDO_EXPECT_LOCAL_ZONE")) {
        EXPECT_EQ(zone_name(z), expected);
    }
}

}  // namespace
}  // namespace wendo
