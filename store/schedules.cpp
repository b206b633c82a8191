/*
 * Finds when a schedule next comes due: its texts are read into a local date and time of day,
 * local days are stepped through, and the zone turns the chosen day and time into an instant.
 * Instants become local in local_moment and come back through local_instant; between the two the
 * code counts whole days since 1970-01-01, so a day that a clock change shortens or lengthens
 * needs no special case. next_due picks the rule by schedule type, and due_after_zone_change runs
 * the same rules in the old and the new zone. Unreadable text gives an empty optional, which
 * next_due reports as no due time for Once and Daily, while Every then runs without its window.
 */
#include "store/schedules.h"

#include <algorithm>
#include <cstdio>

namespace wendo {
namespace {

constexpr int64_t kDay = 86400;
// Today and the seven days after it. A schedule for one weekday whose time has passed today is
// found on the last step, a week on; seven steps would miss it.
constexpr int kHorizonDays = 8;

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Reads `min_digits` to `max_digits` decimal digits at `pos`.
std::optional<int> read_number(std::string_view s, size_t& pos, size_t min_digits, size_t max_digits) {
    size_t start = pos;
    int value = 0;
    // Stopping at max_digits keeps value far from overflow and leaves a surplus digit for the
    // caller's separator check to reject, as in "123:00".
    while (pos < s.size() && pos - start < max_digits && s[pos] >= '0' && s[pos] <= '9')
        value = value * 10 + (s[pos++] - '0');
    if (pos - start < min_digits) return std::nullopt;
    return value;
}

// Plain division rounds towards zero, which would put times before 1970 on the wrong day: -1 /
// 86400 is 0, but the floor is -1.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

unsigned days_in_month(int year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 is a leap year and 1900 is not. The month indexes the table, so callers must have
    // checked that it is 1 to 12.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

int64_t days_from_civil(const LocalDate& date) {
    // Years are counted from March so that the leap day comes last. 1970-01-01 becomes year 1969
    // with mp 10, giving era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is
    // 0.
    int64_t y = date.year - (date.month <= 2);
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - era * 400;
    int64_t mp = (date.month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

LocalDate civil_from_days(int64_t z) {
    z += 719468;
    int64_t era = floor_div(z, 146097);
    int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 is 145999, which gives year 399, where 146000 would give 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    return {static_cast<int>(y + (m <= 2)), m, d};
}

LocalDate add_days(const LocalDate& date, int64_t days) { return civil_from_days(days_from_civil(date) + days); }

unsigned weekday_number(const LocalDate& date) {
    // 1970-01-01 was a Thursday (3).
    int64_t w = (days_from_civil(date) + 3) % 7;
    // The remainder is negative for dates before 1970: 1969-12-28 is day -4, so -1 becomes 6, a
    // Sunday.
    return static_cast<unsigned>(w < 0 ? w + 7 : w);
}

std::optional<int> parse_clock_time(std::string_view text) {
    auto s = trim(text);
    size_t pos = 0;
    auto h = read_number(s, pos, 1, 2);
    // The length is tested before s[pos++], so text that ends after the hour is refused without
    // reading past its end.
    if (!h || pos >= s.size() || s[pos++] != ':') return std::nullopt;
    auto m = read_number(s, pos, 1, 2);
    if (!m || pos != s.size() || *h > 23 || *m > 59) return std::nullopt;
    return *h * 3600 + *m * 60;
}

std::optional<LocalDate> parse_date(std::string_view text) {
    auto s = trim(text);
    size_t pos = 0;
    auto y = read_number(s, pos, 4, 4);
    if (!y || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    auto m = read_number(s, pos, 1, 2);
    if (!m || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    auto d = read_number(s, pos, 1, 2);
    if (!d || pos != s.size()) return std::nullopt;
    // The order matters: days_in_month may run only once the month is known to be in range, and
    // the cast only once the day is positive.
    if (*m < 1 || *m > 12 || *d < 1 || static_cast<unsigned>(*d) > days_in_month(*y, *m)) return std::nullopt;
    return LocalDate{*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d)};
}

std::string format_date(const LocalDate& date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", date.year, date.month, date.day);
    return buf;
}

std::string format_clock_time(int seconds) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 3600, seconds / 60 % 60);
    return buf;
}

bool day_allowed(const std::vector<uint8_t>& days, const LocalDate& date) {
    if (days.empty()) return true;
    unsigned w = weekday_number(date);
    for (uint8_t d : days)
        if (d == w) return true;
    return false;
}

std::optional<int64_t> local_instant(const Zone* zone, const LocalDate& date, int seconds_of_day) {
    int64_t wall = days_from_civil(date) * kDay + seconds_of_day;
    // A wall time that the clocks skip has no match, so a second try looks one hour later: 02:30
    // becomes 03:30. If that has no match either, the result is empty.
    for (int attempt = 0; attempt < 2; ++attempt, wall += 3600) {
        ZoneMatches m = zone_instants(zone, wall);
        if (m.count > 0) return m.instants[0];
    }
    return std::nullopt;
}

std::optional<int64_t> once_instant(const Zone* zone, std::string_view date, std::string_view time) {
    auto d = parse_date(date);
    auto t = parse_clock_time(time);
    if (!d || !t) return std::nullopt;
    return local_instant(zone, *d, *t);
}

LocalMoment local_moment(const Zone* zone, int64_t instant) {
    int64_t wall = zone_wall_time(zone, instant);
    // Floored so that the seconds stay within 0 to 86399: wall time -1 is day -1 at 86399.
    int64_t days = floor_div(wall, kDay);
    return {civil_from_days(days), static_cast<int>(wall - days * kDay)};
}

namespace {

std::optional<int64_t> next_once(const Once& o, int64_t now, const Zone* zone) {
    auto at = once_instant(zone, o.date, o.time);
    if (at && *at > now) return at;
    return std::nullopt;
}

std::optional<int64_t> next_daily(const Daily& d, int64_t now, const Zone* zone) {
    auto time = parse_clock_time(d.time);
    if (!time) return std::nullopt;
    LocalDate day = local_moment(zone, now).date;
    // Each day is resolved by itself instead of adding 86400 seconds, which keeps the wall time
    // across clock changes. Today's time may already be past, and then the search goes on.
    for (int i = 0; i < kHorizonDays; ++i, day = add_days(day, 1)) {
        if (!day_allowed(d.days, day)) continue;
        auto at = local_instant(zone, day, *time);
        if (at && *at > now) return at;
    }
    return std::nullopt;
}

std::optional<int64_t> next_every(const Every& e, int64_t now, const Zone* zone) {
    // Zero minutes counts as one, so the candidate lies after now.
    int64_t step = static_cast<int64_t>(e.minutes == 0 ? 1 : e.minutes) * 60;
    int64_t candidate = now + step;

    std::optional<int> from = e.from ? parse_clock_time(*e.from) : std::nullopt;
    std::optional<int> to = e.to ? parse_clock_time(*e.to) : std::nullopt;
    // The window needs both ends readable and in order; 22:00 to 06:00 counts as no window, and
    // days then start at midnight.
    bool window = from && to && *from < *to;
    int day_start = window ? *from : 0;

    // With 09:00 to 17:00 and 60 minutes, 16:30 gives 17:30 and moves to 09:00 the next day, while
    // 07:00 gives 08:00 and moves to 09:00 the same day. The end itself is outside.
    if (window) {
        LocalMoment at = local_moment(zone, candidate);
        std::optional<int64_t> moved = candidate;
        if (at.seconds < *from) moved = local_instant(zone, at.date, *from);
        else if (at.seconds >= *to) moved = local_instant(zone, add_days(at.date, 1), *from);
        if (!moved) return std::nullopt;
        candidate = *moved;
    }

    // A day that isn't allowed is left for the start of the next one, so the interval's own time
    // of day is kept only if its first day is allowed.
    for (int i = 0; i < kHorizonDays; ++i) {
        LocalDate date = local_moment(zone, candidate).date;
        if (day_allowed(e.days, date)) return candidate;
        auto next = local_instant(zone, add_days(date, 1), day_start);
        if (!next) return std::nullopt;
        candidate = *next;
    }
    return std::nullopt;
}

}  // namespace

namespace {

// Whether an interval reminder may come due at `t`: an allowed day, inside its window.
bool inside_every(const Every& e, int64_t t, const Zone* zone) {
    LocalMoment m = local_moment(zone, t);
    if (!day_allowed(e.days, m.date)) return false;
    std::optional<int> from = e.from ? parse_clock_time(*e.from) : std::nullopt;
    std::optional<int> to = e.to ? parse_clock_time(*e.to) : std::nullopt;
    // Must agree with the window test in next_every, or a due time made there could be judged
    // outside here.
    if (!from || !to || *from >= *to) return true;
    return m.seconds >= *from && m.seconds < *to;
}

}  // namespace

std::optional<int64_t> due_after_zone_change(const Schedule& schedule, int64_t due, int64_t now, const Zone* from,
                                             const Zone* to) {
    // Already due (held by a lock, a call or quiet hours): it still shows
    // when the hold ends. Only times still ahead are local times to move.
    if (due <= now) return due;
    if (auto* o = std::get_if<Once>(&schedule)) {
        // A due time that differs from the schedule's own instant in the old zone was set by
        // something else and stays.
        if (once_instant(from, o->date, o->time) != due) return due;
        auto at = once_instant(to, o->date, o->time);
        if (!at) return due;
        return std::max(*at, now);
    }
    if (auto* d = std::get_if<Daily>(&schedule)) {
        // next_daily looks strictly after its argument, so starting at due - 1 asks whether due
        // itself is an occurrence.
        if (next_daily(*d, due - 1, from) != due) return due;
        return next_daily(*d, now, to);
    }
    const Every& e = std::get<Every>(schedule);
    // An interval counts elapsed time, which no zone changes; only a time
    // that waited for the window's start, or that the window now excludes,
    // follows the new local time.
    std::optional<int> start = e.from ? parse_clock_time(*e.from) : std::nullopt;
    bool at_start = start && local_moment(from, due).seconds == *start;
    if (!at_start && inside_every(e, due, to)) return due;
    return next_every(e, now, to);
}

std::optional<int64_t> next_due(const Schedule& schedule, int64_t now, const Zone* zone) {
    if (auto* o = std::get_if<Once>(&schedule)) return next_once(*o, now, zone);
    if (auto* d = std::get_if<Daily>(&schedule)) return next_daily(*d, now, zone);
    // std::get throws for a type other than Every, so a further schedule type needs its own branch
    // here and in due_after_zone_change.
    return next_every(std::get<Every>(schedule), now, zone);
}

}  // namespace wendo
