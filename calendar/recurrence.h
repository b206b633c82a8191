#pragma once
// Expanding a calendar's events into the meetings of a window of time: repeat
// rules (RFC 5545 for FREQ DAILY to YEARLY, without BYWEEKNO, BYYEARDAY and
// the time-of-day parts), RDATE lists, cancelled dates, moved or changed
// occurrences (one, or this and all later ones) and cancellations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/civil.h"
#include "calendar/ics_reader.h"
#include "platform/time_zone.h"

namespace wendo {

inline constexpr uint32_t kPeriodCap = 20000;

struct Meeting {
    std::string uid;
    std::string title;
    int64_t start = 0;  // instant
    std::optional<std::string> join_url;
    friend bool operator==(const Meeting&, const Meeting&) = default;
};

enum class Frequency { daily, weekly, monthly, yearly };

struct WeekdayEntry {
    std::optional<int32_t> ordinal;
    int weekday = 0;  // 0 = Monday
};

// Lists hold each entry once, in the order first written: a rule that repeats
// an entry a thousand times costs what it costs written once.
struct RuleRecord {
    Frequency freq = Frequency::daily;
    uint32_t interval = 1;
    std::optional<uint32_t> count;
    std::optional<std::string> until;
    std::vector<WeekdayEntry> by_day;
    std::vector<int32_t> by_month_day;
    std::vector<int> by_month;
    std::vector<int32_t> by_set_pos;  // positions in each period's set, 1-based, negative from its end
    int week_start = 0;
};

// None when the text names no usable FREQ (DAILY, WEEKLY, MONTHLY, YEARLY).
std::optional<RuleRecord> read_rule(std::string_view text);

// Work allowed for counting the occurrences a series with COUNT had before a
// window, shared by all the series of one sync. Counting is arithmetic for
// the usual shapes; only unusual ones walk their periods, and those walks
// together stop here, so that no feed costs more than this however its rules
// are written. A series whose count is still unknown then gives nothing.
inline constexpr uint64_t kCountingSteps = uint64_t{1} << 22;
struct ExpansionBudget {
    uint64_t steps = kCountingSteps;
};

// The local date-times of a series, in order, up to the expansion limit (a
// date) and the period cap. The start is always the first occurrence and
// counts towards COUNT, as RFC 5545 has it.
std::vector<LocalDateTime> expand_rule(LocalDateTime start, const RuleRecord& rule, int64_t limit_date);

// The same from the first period that can reach `from_date`: the occurrences
// before it are counted, not made (the start may still be listed). False when
// the budget ran out before COUNT could be applied; `out` is then unusable.
bool expand_rule_from(LocalDateTime start, const RuleRecord& rule, int64_t from_date, int64_t limit_date,
                      std::vector<LocalDateTime>& out, ExpansionBudget& budget);

// How many occurrences of the series fall on dates before `date` (at most
// COUNT); none when the budget ran out.
std::optional<uint64_t> occurrences_before(LocalDateTime start, const RuleRecord& rule, int64_t date,
                                           ExpansionBudget& budget);

// The sorted dates of one month that the rule selects.
std::vector<int64_t> dates_in_month(int64_t year, int month, const RuleRecord& rule, int64_t start_date,
                                    bool test_month);

// Meetings starting in [window_start, window_end], sorted by start then uid,
// without duplicates. Never fails: unusable events give no meetings.
std::vector<Meeting> meetings_in_window(const CalendarContents& contents, int64_t window_start, int64_t window_end,
                                        const Zone* machine_zone = local_zone());

}  // namespace wendo
