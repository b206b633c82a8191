/*
 * Converts between year, month and day and a count of days from 1970-01-01, checks that a date
 * exists, and derives weekdays from the count.
 */
#include "calendar/civil.h"

namespace wendo {

bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table unchecked, so it must be 1 to 12; make_date tests it before calling.
int days_in_month(int64_t year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    return lengths[month - 1];
}

// Days from civil and back: the era-based algorithms of H. Hinnant's
// "chrono-compatible low-level date algorithms".
int64_t day_of_civil(int64_t y, int m, int d) {
    // January and February count as the end of the previous year, which puts a leap day last:
    // 2024-02-29 becomes year 2023, doy 365, and the result 19782.
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civil_of_day(int64_t z) {
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // The corrections remove leap days before dividing; the era's last day, 146096, gives 145999 /
    // 365 = 399, not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

std::optional<int64_t> make_date(int64_t year, int month, int day) {
    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
    return day_of_civil(year, month, day);
}

int weekday_of(int64_t days) { return static_cast<int>(floor_mod(days + 3, 7)); }  // 1970-01-01 was a Thursday

}  // namespace wendo
