#include "calendar/recurrence.h"

#include <algorithm>
#include <unordered_set>

#include "calendar/text.h"
#include "calendar/zone_convert.h"

namespace wendo {
namespace {

int weekday_code(std::string_view two) {
    static constexpr const char* codes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    for (int i = 0; i < 7; ++i)
        if (equals_ignore_case(two, codes[i])) return i;
    return -1;
}

template <class F>
void for_each_piece(std::string_view text, char sep, F&& f) {
    while (true) {
        size_t cut = text.find(sep);
        f(text.substr(0, cut));
        if (cut == std::string_view::npos) return;
        text.remove_prefix(cut + 1);
    }
}

bool holds(const std::vector<int>& months, int month) {
    return std::find(months.begin(), months.end(), month) != months.end();
}

bool weekday_listed(const RuleRecord& r, int weekday) {
    for (const auto& e : r.by_day)
        if (e.weekday == weekday) return true;
    return false;
}

// Appends the sorted dates that the rule selects in one month.
void month_dates(int64_t year, int month, const RuleRecord& r, int64_t start_date, bool test_month,
                 std::vector<int64_t>& out) {
    if (test_month && !r.by_month.empty() && !holds(r.by_month, month)) return;
    const auto first = make_date(year, month, 1);
    if (!first) return;  // a month that cannot be made has no dates
    const size_t from = out.size();
    const int dim = days_in_month(year, month);
    if (!r.by_month_day.empty()) {
        for (int32_t v : r.by_month_day) {
            const int64_t day = v > 0 ? v : int64_t{dim} + v + 1;
            if (v == 0 || day < 1 || day > dim) continue;
            const int64_t date = *first + day - 1;
            if (!r.by_day.empty() && !weekday_listed(r, weekday_of(date))) continue;
            out.push_back(date);
        }
    } else if (!r.by_day.empty()) {
        const int first_weekday = weekday_of(*first);
        for (const auto& e : r.by_day) {
            if (e.ordinal) {
                if (auto d = nth_weekday_of_month(year, month, e.weekday, *e.ordinal)) out.push_back(*d);
            } else {
                for (int64_t day = 1 + floor_mod(e.weekday - first_weekday, 7); day <= dim; day += 7)
                    out.push_back(*first + day - 1);
            }
        }
    } else {
        const int start_day = civil_of_day(start_date).day;
        if (start_day <= dim) out.push_back(*first + start_day - 1);
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
    out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(from), out.end()), out.end());
}

// The expansion with one shortcut: without COUNT, periods whose dates all lie
// before `first_useful` cannot matter and are stepped over arithmetically.
// A series that began years ago then costs a few periods, not thousands.
void expand(LocalDateTime start, const RuleRecord& r, int64_t limit, std::optional<int64_t> first_useful,
            std::vector<LocalDateTime>& out) {
    const int64_t S = start.date();
    const int64_t T = start.time_of_day();
    const CivilDate sc = civil_of_day(S);
    const int64_t iv = r.interval;
    const int64_t week0 = S - floor_mod(weekday_of(S) - r.week_start, 7);
    const int64_t month0 = sc.year * 12 + (sc.month - 1);

    int64_t k0 = 0;
    if (!r.count && first_useful && *first_useful > S && *first_useful <= limit) {
        const int64_t F = *first_useful;
        const CivilDate fc = civil_of_day(F);
        switch (r.freq) {
            case Frequency::daily: k0 = (F - S) / iv; break;
            case Frequency::weekly: k0 = floor_div(F - 6 - week0, 7 * iv); break;
            case Frequency::monthly: k0 = floor_div(fc.year * 12 + (fc.month - 1) - month0, iv); break;
            case Frequency::yearly: k0 = floor_div(fc.year - sc.year, iv); break;
        }
        k0 = std::clamp<int64_t>(k0, 0, kPeriodCap);
    }

    std::vector<int64_t> dates;
    uint64_t count_so_far = 0;
    for (int64_t k = k0; k < kPeriodCap; ++k) {
        const int64_t d = k * iv;
        int64_t P = S;
        dates.clear();
        switch (r.freq) {
            case Frequency::daily: {
                const int64_t D = S + d;
                P = D;
                bool keep = true;
                if (!r.by_day.empty()) keep = weekday_listed(r, weekday_of(D));
                if (keep && (!r.by_month.empty() || !r.by_month_day.empty())) {
                    const CivilDate c = civil_of_day(D);
                    if (!r.by_month.empty()) keep = holds(r.by_month, c.month);
                    if (keep && !r.by_month_day.empty())
                        keep = std::find(r.by_month_day.begin(), r.by_month_day.end(), c.day) != r.by_month_day.end();
                }
                if (keep) dates.push_back(D);
                break;
            }
            case Frequency::weekly: {
                const int64_t W = week0 + 7 * d;
                P = W;
                auto add = [&](int w) {
                    const int64_t date = W + floor_mod(w - r.week_start, 7);
                    if (r.by_month.empty() || holds(r.by_month, civil_of_day(date).month)) dates.push_back(date);
                };
                if (r.by_day.empty()) add(weekday_of(S));
                for (const auto& e : r.by_day) add(e.weekday);
                std::sort(dates.begin(), dates.end());
                dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
                break;
            }
            case Frequency::monthly: {
                const int64_t mi = month0 + d;
                const int64_t year = floor_div(mi, 12);
                const int month = static_cast<int>(floor_mod(mi, 12)) + 1;
                if (auto first = make_date(year, month, 1)) P = *first;
                if (!r.by_month.empty() && !holds(r.by_month, month)) break;
                month_dates(year, month, r, S, true, dates);
                break;
            }
            case Frequency::yearly: {
                const int64_t year = sc.year + d;
                if (auto first = make_date(year, 1, 1)) P = *first;
                if (r.by_month.empty()) {
                    month_dates(year, sc.month, r, S, false, dates);
                } else {
                    for (int m : r.by_month) month_dates(year, m, r, S, false, dates);
                    // Walked in written order, BYMONTH=12,3 would meet December
                    // first, pass the limit and end the series before March's
                    // date, losing a meeting in the window; so the year's dates
                    // are walked in calendar order, as RFC 5545 has them.
                    std::sort(dates.begin(), dates.end());
                    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
                }
                break;
            }
        }
        for (int64_t date : dates) {
            if (date < S) continue;
            if (date > limit) return;
            ++count_so_far;
            if (r.count && count_so_far > *r.count) return;
            out.push_back(at(date, T));
        }
        if (P > limit) return;
    }
}

struct OverrideKey {
    std::string_view uid;
    int64_t start;
    bool operator==(const OverrideKey&) const = default;
};
struct OverrideHash {
    size_t operator()(const OverrideKey& k) const {
        return std::hash<std::string_view>{}(k.uid) ^ (std::hash<int64_t>{}(k.start) * 0x9e3779b97f4a7c15ULL);
    }
};

}  // namespace

std::optional<RuleRecord> read_rule(std::string_view text) {
    std::optional<std::string_view> freq, interval, count, until, by_day, by_month_day, by_month, wkst;
    for_each_piece(text, ';', [&](std::string_view piece) {
        const size_t eq = piece.find('=');
        if (eq == std::string_view::npos) return;
        const std::string_view key = trim_space(piece.substr(0, eq));
        const std::string_view value = trim_space(piece.substr(eq + 1));
        if (equals_ignore_case(key, "FREQ")) freq = value;
        else if (equals_ignore_case(key, "INTERVAL")) interval = value;
        else if (equals_ignore_case(key, "COUNT")) count = value;
        else if (equals_ignore_case(key, "UNTIL")) until = value;
        else if (equals_ignore_case(key, "BYDAY")) by_day = value;
        else if (equals_ignore_case(key, "BYMONTHDAY")) by_month_day = value;
        else if (equals_ignore_case(key, "BYMONTH")) by_month = value;
        else if (equals_ignore_case(key, "WKST")) wkst = value;
    });
    if (!freq) return std::nullopt;
    RuleRecord r;
    if (equals_ignore_case(*freq, "DAILY")) r.freq = Frequency::daily;
    else if (equals_ignore_case(*freq, "WEEKLY")) r.freq = Frequency::weekly;
    else if (equals_ignore_case(*freq, "MONTHLY")) r.freq = Frequency::monthly;
    else if (equals_ignore_case(*freq, "YEARLY")) r.freq = Frequency::yearly;
    else return std::nullopt;

    if (interval) {
        auto v = read_u32(*interval);
        r.interval = v && *v > 0 ? *v : 1;
    }
    if (count) r.count = read_u32(*count);
    if (until) r.until = std::string(*until);
    if (by_day) {
        for_each_piece(*by_day, ',', [&](std::string_view piece) {
            piece = trim_space(piece);
            if (piece.size() < 2) return;
            const int wd = weekday_code(piece.substr(piece.size() - 2));
            if (wd < 0) return;
            WeekdayEntry e;
            e.weekday = wd;
            if (piece.size() > 2) {
                e.ordinal = read_i32(piece.substr(0, piece.size() - 2));
                if (!e.ordinal) return;
            }
            r.by_day.push_back(e);
        });
    }
    if (by_month_day) {
        for_each_piece(*by_month_day, ',', [&](std::string_view piece) {
            if (auto v = read_i32(trim_space(piece))) r.by_month_day.push_back(*v);
        });
    }
    if (by_month) {
        for_each_piece(*by_month, ',', [&](std::string_view piece) {
            if (auto v = read_i32(trim_space(piece)); v && *v >= 1 && *v <= 12) r.by_month.push_back(*v);
        });
    }
    if (wkst) {
        const int wd = wkst->size() == 2 ? weekday_code(*wkst) : -1;
        r.week_start = wd >= 0 ? wd : 0;
    }
    return r;
}

std::vector<LocalDateTime> expand_rule(LocalDateTime start, const RuleRecord& rule, int64_t limit_date) {
    std::vector<LocalDateTime> out;
    expand(start, rule, limit_date, std::nullopt, out);
    return out;
}

std::vector<int64_t> dates_in_month(int64_t year, int month, const RuleRecord& rule, int64_t start_date,
                                    bool test_month) {
    std::vector<int64_t> out;
    month_dates(year, month, rule, start_date, test_month, out);
    return out;
}

std::vector<Meeting> meetings_in_window(const CalendarContents& contents, int64_t window_start, int64_t window_end,
                                        const Zone* machine_zone) {
    const ZoneConverter zones(contents.zones, machine_zone);
    const auto& events = contents.events;

    // Occurrences that an override replaces or cancels, by uid and instant.
    std::unordered_set<OverrideKey, OverrideHash> overridden;
    std::vector<char> is_override(events.size(), 0);
    for (size_t i = 0; i < events.size(); ++i) {
        const auto& rid = events[i].recurrence_id;
        if (!rid) continue;
        if (auto t = zones.to_utc(rid->local, rid->utc, zones.find(rid->zone))) {
            overridden.insert({events[i].uid, *t});
            is_override[i] = 1;
        }
    }

    const int64_t limit = floor_div(window_end, 86400) + 2;
    std::vector<Meeting> meetings;
    std::vector<LocalDateTime> occurrences;
    std::vector<int64_t> candidates;
    std::vector<int64_t> exceptions;
    for (size_t i = 0; i < events.size(); ++i) {
        const EventRecord& e = events[i];
        if (e.cancelled) continue;
        const auto* zone = zones.find(e.start.zone);
        candidates.clear();
        std::optional<RuleRecord> rule;
        if (!is_override[i] && e.rule) rule = read_rule(*e.rule);
        if (!rule) {
            if (auto t = zones.to_utc(e.start.local, e.start.utc, zone)) candidates.push_back(*t);
        } else {
            std::optional<int64_t> end;
            if (rule->until) {
                if (auto u = read_date_time(*rule->until)) {
                    LocalDateTime local = u->date_only ? at(u->local.date(), 82800 + 3540) : u->local;
                    end = zones.to_utc(local, u->utc, zone);
                }
            }
            // Local times further than any offset of the zone from the window
            // cannot land in it; they are neither converted nor kept.
            const int64_t margin = zones.max_offset(zone);
            occurrences.clear();
            expand(e.start.local, *rule, limit, floor_div(window_start - margin, 86400) - 1, occurrences);
            for (LocalDateTime l : occurrences) {
                if (l.wall + margin < window_start || l.wall - margin > window_end) continue;
                auto t = zones.to_utc(l, e.start.utc, zone);
                if (!t || (end && *t > *end)) continue;
                candidates.push_back(*t);
            }
        }
        bool exceptions_read = false;
        for (int64_t t : candidates) {
            if (t < window_start || t > window_end) continue;
            if (!exceptions_read) {
                exceptions.clear();
                for (const auto& x : e.exceptions)
                    if (auto xt = zones.to_utc(x.local, x.utc, zones.find(x.zone))) exceptions.push_back(*xt);
                exceptions_read = true;
            }
            if (std::find(exceptions.begin(), exceptions.end(), t) != exceptions.end()) continue;
            if (!is_override[i] && overridden.count({e.uid, t})) continue;
            meetings.push_back({e.uid, e.title, t, e.join_url});
        }
    }

    std::stable_sort(meetings.begin(), meetings.end(), [](const Meeting& a, const Meeting& b) {
        return a.start != b.start ? a.start < b.start : a.uid < b.uid;
    });
    meetings.erase(std::unique(meetings.begin(), meetings.end(),
                               [](const Meeting& a, const Meeting& b) { return a.uid == b.uid && a.start == b.start; }),
                   meetings.end());
    return meetings;
}

}  // namespace wendo
