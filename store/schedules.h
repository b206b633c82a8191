#pragma once
// When a reminder comes due: schedules are local wall-clock times, results are
// instants, so every computation crosses daylight-saving changes through the
// zone port. The zone is an argument so that rules are tested in named zones.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/time_zone.h"
#include "store/records.h"

namespace wendo {

struct LocalDate {
    int year = 1970;
    unsigned month = 1;
    unsigned day = 1;
    bool operator==(const LocalDate&) const = default;
};

// Days since 1970-01-01 and back, proleptic Gregorian.
int64_t days_from_civil(const LocalDate& date);
LocalDate civil_from_days(int64_t days);
LocalDate add_days(const LocalDate& date, int64_t days);
unsigned weekday_number(const LocalDate& date);  // 0 Monday .. 6 Sunday

// "%H:%M" after trimming: hours 0-23 and minutes 0-59 of one or two digits,
// nothing after. Result in seconds since midnight.
std::optional<int> parse_clock_time(std::string_view text);

// "%Y-%m-%d" after trimming; the date must exist.
std::optional<LocalDate> parse_date(std::string_view text);

std::string format_date(const LocalDate& date);   // "2026-03-29"
std::string format_clock_time(int seconds);       // "09:30"

bool day_allowed(const std::vector<uint8_t>& days, const LocalDate& date);

// The instant of a local date and time: the earlier one when the hour repeats,
// the same wall time one hour later when it is skipped.
std::optional<int64_t> local_instant(const Zone* zone, const LocalDate& date, int seconds_of_day);

// The local instant of a one-time schedule, past or future.
std::optional<int64_t> once_instant(const Zone* zone, std::string_view date, std::string_view time);

// The next time a schedule comes due strictly after `now`, searched over 8 days.
std::optional<int64_t> next_due(const Schedule& schedule, int64_t now, const Zone* zone);

// A reminder's next-due time `due` after the machine's zone changed from
// `from` to `to` at `now`, so that reminders keep their local times when the
// machine travels. A time that is the schedule's own occurrence in `from`
// moves to the schedule's time in `to`, as if the reminder were saved now
// (a one-time reminder whose time has passed there is due at once). A time
// that an answer or a hold set (snoozed, past quiet hours, a busy spell) is an
// instant and stays, unless an interval reminder's window no longer holds it.
// A time already come (due but held) stays, so the reminder shows when the
// hold ends.
std::optional<int64_t> due_after_zone_change(const Schedule& schedule, int64_t due, int64_t now, const Zone* from,
                                             const Zone* to);

// The local date and time of day of an instant.
struct LocalMoment {
    LocalDate date;
    int seconds = 0;
};
LocalMoment local_moment(const Zone* zone, int64_t instant);

}  // namespace wendo
