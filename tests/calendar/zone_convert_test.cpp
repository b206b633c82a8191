#include "calendar/zone_convert.h"

#include <gtest/gtest.h>

#include "calendar_fixtures.h"

namespace wendo {
namespace {

using test::local;
using test::utc;

TEST(NthWeekdayOfMonth, Table) {
    struct Row {
        int64_t year;
        int month, weekday, n;
        std::optional<int64_t> day;  // of the month
    };
    const Row rows[] = {
        {2025, 3, 6, -1, 30}, {2025, 3, 6, 2, 9},   {2025, 2, 0, 5, {}},  {2025, 3, 6, 0, {}},
        {2025, 3, 0, 5, 31},  {2025, 3, 5, 1, 1},   {2025, 2, 4, -1, 28}, {2024, 2, 3, -1, 29},
        {2025, 3, 0, -5, 3},  {2025, 3, 0, -6, {}}, {2025, 10, 6, -1, 26}, {2025, 11, 6, 1, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.year << "-" << row.month << " weekday " << row.weekday << " n " << row.n);
        auto d = nth_weekday_of_month(row.year, row.month, row.weekday, row.n);
        ASSERT_EQ(d.has_value(), row.day.has_value());
        if (d) {
            EXPECT_EQ(*d, day_of_civil(row.year, row.month, static_cast<int>(*row.day)));
        }
    }
}

class LocalToUtc : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = read_calendar_file(test::calendar(
            // A zone with only an onset and no rule.
            "BEGIN:VTIMEZONE\r\nTZID:Fixed\r\nBEGIN:STANDARD\r\nDTSTART:20300101T000000\r\nTZOFFSETFROM:+0300\r\n"
            "TZOFFSETTO:+0400\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
            // US Eastern as Outlook writes it, with ordinal weekday rules.
            "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard Time\r\n"
            "BEGIN:STANDARD\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
            "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\nEND:STANDARD\r\n"
            "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
            "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
            // Transitions from a fixed day of the month and from extra onsets.
            "BEGIN:VTIMEZONE\r\nTZID:Days\r\n"
            "BEGIN:STANDARD\r\nDTSTART:20000101T000000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0000\r\n"
            "RRULE:FREQ=YEARLY;BYMONTH=9;BYMONTHDAY=15\r\nEND:STANDARD\r\n"
            "BEGIN:DAYLIGHT\r\nDTSTART:20000101T000000\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0100\r\n"
            "RDATE:20250401T000000\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
            // Defined but with nothing usable inside.
            "BEGIN:VTIMEZONE\r\nTZID:Empty\r\nEND:VTIMEZONE\r\n"));
        ASSERT_TRUE(c.ok());
        zones = c->zones;
        berlin = find_zone("Europe/Berlin");
        ASSERT_NE(berlin, nullptr);
    }
    ZoneTable zones;
    const Zone* berlin = nullptr;
};

TEST_F(LocalToUtc, Table) {
    struct Row {
        const char* name;
        LocalDateTime local;
        bool utc;
        const char* zone;  // null: none
        std::optional<int64_t> instant;
    };
    const char* cet = "W. Europe Standard Time";
    const Row rows[] = {
        {"summer in the file's zone", local(2025, 7, 7, 9), false, cet, utc(2025, 7, 7, 7)},
        {"winter in the file's zone", local(2025, 1, 6, 9), false, cet, utc(2025, 1, 6, 8)},
        {"after the spring change at 02:00, no gap", local(2025, 3, 30, 2, 30), false, cet, utc(2025, 3, 30, 0, 30)},
        {"just before the spring change", local(2025, 3, 30, 1, 59), false, cet, utc(2025, 3, 30, 0, 59)},
        {"the repeated hour reads as winter time", local(2025, 10, 26, 3, 30), false, cet, utc(2025, 10, 26, 2, 30)},
        {"before every transition: offset from", local(2025, 1, 1, 12), false, "Fixed", utc(2025, 1, 1, 9)},
        {"after the only onset: offset to", local(2031, 1, 1, 12), false, "Fixed", utc(2031, 1, 1, 8)},
        {"US summer", local(2025, 7, 4, 9), false, "Eastern Standard Time", utc(2025, 7, 4, 13)},
        {"US day after the second Sunday of March", local(2025, 3, 10, 9), false, "Eastern Standard Time",
         utc(2025, 3, 10, 13)},
        {"US before the second Sunday of March", local(2025, 3, 8, 9), false, "Eastern Standard Time",
         utc(2025, 3, 8, 14)},
        {"fixed-day rule, after it", local(2025, 9, 20), false, "Days", utc(2025, 9, 20)},
        {"extra onset, after it", local(2025, 5, 1), false, "Days", utc(2025, 4, 30, 23)},
        {"trailing Z wins over the TZID", local(2025, 7, 7, 9), true, cet, utc(2025, 7, 7, 9)},
        {"undefined TZID: the computer's zone", local(2025, 7, 7, 9), false, "Europe/Nowhere", utc(2025, 7, 7, 7)},
        {"zone without observances: the computer's zone", local(2025, 1, 6, 9), false, "Empty", utc(2025, 1, 6, 8)},
        {"floating time", local(2025, 1, 6, 9), false, nullptr, utc(2025, 1, 6, 8)},
        {"floating time in the skipped hour", local(2025, 3, 30, 2, 30), false, nullptr, std::nullopt},
        {"floating time in the repeated hour: the earlier", local(2025, 10, 26, 2, 30), false, nullptr,
         utc(2025, 10, 26, 0, 30)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZonedTime time{row.local, row.utc, row.zone ? std::optional<std::string>(row.zone) : std::nullopt};
        EXPECT_EQ(local_to_utc(time, zones, berlin), row.instant);
        ZoneConverter converter(zones, berlin);
        EXPECT_EQ(converter.to_utc(time.local, time.utc, converter.find(time.zone)), row.instant);
    }
}

}  // namespace
}  // namespace wendo
