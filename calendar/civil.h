#pragma once
// Proleptic Gregorian dates as day numbers (0 = 1970-01-01) and local
// date-times as "wall" seconds counted the same way, so that local times
// compare and step with plain integer arithmetic.

#include <cstdint>
#include <optional>

namespace wendo {

struct CivilDate {
    int64_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};

// Years that a date may have; beyond them a date "cannot be made", which keeps
// every day and second count far away from integer overflow.
inline constexpr int64_t kMinYear = -1000000;
inline constexpr int64_t kMaxYear = 1000000;

bool is_leap_year(int64_t year);
int days_in_month(int64_t year, int month);

// Day number of a valid date; none when the date does not exist or its year is
// outside the representable range.
std::optional<int64_t> make_date(int64_t year, int month, int day);
// Day number without checks, for dates known to be valid.
int64_t day_of_civil(int64_t year, int month, int day);
CivilDate civil_of_day(int64_t days);

// 0 = Monday ... 6 = Sunday.
int weekday_of(int64_t days);

inline int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
inline int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// A local date and time of day to the second, as wall seconds since 1970-01-01T00:00.
struct LocalDateTime {
    int64_t wall = 0;
    int64_t date() const { return floor_div(wall, 86400); }
    int64_t time_of_day() const { return floor_mod(wall, 86400); }
    friend bool operator==(LocalDateTime, LocalDateTime) = default;
    friend auto operator<=>(LocalDateTime, LocalDateTime) = default;
};

inline LocalDateTime at(int64_t date, int64_t seconds_of_day) { return {date * 86400 + seconds_of_day}; }

}  // namespace wendo
