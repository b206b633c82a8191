#pragma once
// Expanding a calendar's events into the meetings of a window of time: repeat
// rules (a subset of RFC 5545 chosen for meeting series), cancelled dates,
// moved or changed single occurrences and cancellations.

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

struct RuleRecord {
    Frequency freq = Frequency::daily;
    uint32_t interval = 1;
    std::optional<uint32_t> count;
    std::optional<std::string> until;
    std::vector<WeekdayEntry> by_day;
    std::vector<int32_t> by_month_day;
    std::vector<int> by_month;
    int week_start = 0;
};

// None when the text names no usable FREQ (DAILY, WEEKLY, MONTHLY, YEARLY).
std::optional<RuleRecord> read_rule(std::string_view text);

// The local date-times of a series, in the order made, up to the expansion
// limit (a date) and the period cap. COUNT counts from the series' start.
std::vector<LocalDateTime> expand_rule(LocalDateTime start, const RuleRecord& rule, int64_t limit_date);

// The sorted dates of one month that the rule selects.
std::vector<int64_t> dates_in_month(int64_t year, int month, const RuleRecord& rule, int64_t start_date,
                                    bool test_month);

// Meetings starting in [window_start, window_end], sorted by start then uid,
// without duplicates. Never fails: unusable events give no meetings.
std::vector<Meeting> meetings_in_window(const CalendarContents& contents, int64_t window_start, int64_t window_end,
                                        const Zone* machine_zone = local_zone());

}  // namespace wendo
