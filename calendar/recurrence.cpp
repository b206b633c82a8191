#include "calendar/recurrence.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <unordered_map>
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

// Keeps the first of each run of equal entries, in written order, in
// O(n log n): a rule may repeat an entry thousands of times.
template <class T, class Key>
void keep_first_of_each(std::vector<T>& v, Key key) {
    if (v.size() < 2) return;
    std::vector<size_t> order(v.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(v[a]) < key(v[b]); });
    std::vector<char> keep(v.size(), 0);
    for (size_t i = 0; i < order.size(); ++i)
        keep[order[i]] = i == 0 || key(v[order[i]]) != key(v[order[i - 1]]);
    size_t out = 0;
    for (size_t i = 0; i < v.size(); ++i)
        if (keep[i]) v[out++] = v[i];
    v.resize(out);
}

int month_mask_of(const RuleRecord& r) {
    int mask = 0;
    for (int m : r.by_month) mask |= 1 << m;
    return mask;
}

int day_mask_of(const RuleRecord& r) {
    int mask = 0;
    for (const auto& e : r.by_day) mask |= 1 << e.weekday;
    return mask;
}

// The day of a month that a BYMONTHDAY value names (negative: from the end);
// 0 when the month has no such day.
int month_day(int32_t v, int dim) {
    const int64_t day = v > 0 ? v : int64_t{dim} + v + 1;
    return v == 0 || day < 1 || day > dim ? 0 : static_cast<int>(day);
}

// Appends the sorted dates that the rule selects in one month (BYSETPOS apart).
void month_dates(int64_t year, int month, const RuleRecord& r, int64_t start_date, bool test_month,
                 std::vector<int64_t>& out) {
    if (test_month && !r.by_month.empty() && !(month_mask_of(r) & (1 << month))) return;
    const auto first = make_date(year, month, 1);
    if (!first) return;  // a month that cannot be made has no dates
    const size_t from = out.size();
    const int dim = days_in_month(year, month);
    const int day_mask = day_mask_of(r);
    if (!r.by_month_day.empty()) {
        for (int32_t v : r.by_month_day) {
            const int day = month_day(v, dim);
            if (!day) continue;
            const int64_t date = *first + day - 1;
            if (day_mask && !(day_mask & (1 << weekday_of(date)))) continue;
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

// BYDAY of a YEARLY rule without BYMONTH: every such weekday of the year, or
// the n-th of the year (RFC 5545 section 3.3.10).
void year_weekday_dates(int64_t year, const RuleRecord& r, std::vector<int64_t>& out) {
    const auto jan1 = make_date(year, 1, 1);
    if (!jan1) return;
    const int64_t dec31 = *jan1 + (is_leap_year(year) ? 365 : 364);
    for (const auto& e : r.by_day) {
        const int64_t first = *jan1 + floor_mod(e.weekday - weekday_of(*jan1), 7);
        if (!e.ordinal) {
            for (int64_t d = first; d <= dec31; d += 7) out.push_back(d);
        } else if (*e.ordinal > 0) {
            const int64_t d = first + 7 * (int64_t{*e.ordinal} - 1);
            if (d <= dec31) out.push_back(d);
        } else if (*e.ordinal < 0) {
            const int64_t last = dec31 - floor_mod(weekday_of(dec31) - e.weekday, 7);
            const int64_t d = last + 7 * (int64_t{*e.ordinal} + 1);
            if (d >= *jan1) out.push_back(d);
        }
    }
}

void sort_unique(std::vector<int64_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// BYSETPOS: the n-th dates of the period's set, counted from its end when
// negative (RFC 5545 section 3.3.10).
void apply_set_pos(const std::vector<int32_t>& positions, std::vector<int64_t>& dates) {
    if (positions.empty()) return;
    const auto n = static_cast<int64_t>(dates.size());
    std::vector<int64_t> picked;
    for (int32_t p : positions) {
        const int64_t i = p > 0 ? int64_t{p} - 1 : n + p;
        if (p != 0 && i >= 0 && i < n) picked.push_back(dates[static_cast<size_t>(i)]);
    }
    sort_unique(picked);
    dates.swap(picked);
}

int64_t gcd64(int64_t a, int64_t b) { return std::gcd(a, b); }

// A rule anchored at its start date: the dates of each period k (step
// k × INTERVAL), and how many dates a run of periods holds.
class Series {
public:
    Series(int64_t start_date, const RuleRecord& r)
        : r_(r), S_(start_date), sc_(civil_of_day(start_date)), iv_(r.interval),
          week0_(start_date - floor_mod(weekday_of(start_date) - r.week_start, 7)),
          month0_(sc_.year * 12 + (sc_.month - 1)), month_mask_(month_mask_of(r)), day_mask_(day_mask_of(r)) {}

    // Dates of period k, sorted, BYSETPOS applied, none before the start. P
    // is the period's first day. False when the period lies beyond the
    // dates that can be made, and so does every later one.
    bool period(int64_t k, std::vector<int64_t>& out, int64_t& P) const {
        out.clear();
        const int64_t d = k * iv_;
        switch (r_.freq) {
            case Frequency::daily: {
                const int64_t D = S_ + d;
                if (D > kLastDay) return false;
                P = D;
                if (daily_keeps(D)) out.push_back(D);
                break;
            }
            case Frequency::weekly: {
                const int64_t W = week0_ + 7 * d;
                if (W > kLastDay) return false;
                P = W;
                auto add = [&](int w) {
                    const int64_t date = W + floor_mod(w - r_.week_start, 7);
                    if (!month_mask_ || (month_mask_ & (1 << civil_of_day(date).month))) out.push_back(date);
                };
                if (!day_mask_) add(weekday_of(S_));
                for (int w = 0; w < 7; ++w)
                    if (day_mask_ & (1 << w)) add(w);
                sort_unique(out);
                break;
            }
            case Frequency::monthly: {
                const int64_t mi = month0_ + d;
                const int64_t year = floor_div(mi, 12);
                const int month = static_cast<int>(floor_mod(mi, 12)) + 1;
                const auto first = make_date(year, month, 1);
                if (!first) return false;
                P = *first;
                if (month_mask_ && !(month_mask_ & (1 << month))) break;
                month_dates(year, month, r_, S_, false, out);
                break;
            }
            case Frequency::yearly: {
                const int64_t year = sc_.year + d;
                const auto first = make_date(year, 1, 1);
                if (!first) return false;
                P = *first;
                year_dates(year, out);
                break;
            }
        }
        apply_set_pos(r_.by_set_pos, out);
        if (k == 0) out.erase(out.begin(), std::lower_bound(out.begin(), out.end(), S_));
        return true;
    }

    // The first period whose dates may reach `date`: every earlier period
    // ends before it. Clamped to 0 and the period cap.
    int64_t first_period_reaching(int64_t date) const {
        if (date <= S_) return 0;
        const CivilDate fc = civil_of_day(date);
        int64_t k = 0;
        switch (r_.freq) {
            case Frequency::daily: k = (date - S_) / iv_; break;
            case Frequency::weekly: k = floor_div(date - 6 - week0_, 7 * iv_); break;
            case Frequency::monthly: k = floor_div(fc.year * 12 + (fc.month - 1) - month0_, iv_); break;
            case Frequency::yearly: k = floor_div(fc.year - sc_.year, iv_); break;
        }
        return std::clamp<int64_t>(k, 0, kPeriodCap);
    }

    // The most dates any period can hold.
    uint64_t most_per_period() const {
        uint64_t most = 1;
        auto per_month = [&]() -> uint64_t {
            if (!r_.by_month_day.empty()) return std::min<uint64_t>(31, r_.by_month_day.size());
            uint64_t n = 0;
            for (const auto& e : r_.by_day) n += e.ordinal ? 1 : 5;
            return r_.by_day.empty() ? 1 : std::min<uint64_t>(31, n);
        };
        switch (r_.freq) {
            case Frequency::daily: most = 1; break;
            case Frequency::weekly: most = day_mask_ ? static_cast<uint64_t>(__builtin_popcount(day_mask_)) : 1; break;
            case Frequency::monthly: most = per_month(); break;
            case Frequency::yearly: most = 366; break;
        }
        if (!r_.by_set_pos.empty()) most = std::min<uint64_t>(most, r_.by_set_pos.size());
        return most;
    }

    // Dates in periods [0, k_end), counted without making them where the
    // shape allows; none when the budget ran out.
    std::optional<uint64_t> count_periods(int64_t k_end, ExpansionBudget& budget) const {
        if (k_end <= 0) return 0;
        std::vector<int64_t> dates;
        int64_t P = 0;
        period(0, dates, P);
        uint64_t total = dates.size();
        const int64_t n = k_end - 1;  // periods 1 .. k_end - 1; none of them reaches before the start
        if (n == 0) return total;
        switch (r_.freq) {
            case Frequency::daily:
                if (!month_mask_ && r_.by_month_day.empty()) {
                    auto s = periodic_sum(n, 7, budget);
                    return s ? std::optional<uint64_t>(total + *s) : std::nullopt;
                }
                if (iv_ == 1 && r_.by_set_pos.empty())
                    return total + matching_days(S_ + 1, S_ + k_end, day_mask_ ? day_mask_ : 0x7f, true);
                break;
            case Frequency::weekly:
                if (!month_mask_) return total + static_cast<uint64_t>(n) * count_of(1);
                if (iv_ == 1 && r_.by_set_pos.empty())
                    return total + matching_days(week0_ + 7, week0_ + 7 * k_end,
                                                 day_mask_ ? day_mask_ : 1 << weekday_of(S_), false);
                break;
            case Frequency::monthly:
                if (iv_ == 1) return total + consecutive_months(month0_ + 1, month0_ + k_end);
                // The calendar repeats every 400 years, 4800 months.
                if (auto s = periodic_sum(n, 4800 / gcd64(4800, iv_ % 4800 ? iv_ % 4800 : 4800), budget))
                    return total + *s;
                return std::nullopt;
            case Frequency::yearly:
                if (auto s = periodic_sum(n, 400 / gcd64(400, iv_ % 400 ? iv_ % 400 : 400), budget)) return total + *s;
                return std::nullopt;
        }
        // Unusual shapes walk their periods, within the budget.
        if (budget.steps < static_cast<uint64_t>(n)) {
            budget.steps = 0;
            return std::nullopt;
        }
        budget.steps -= static_cast<uint64_t>(n);
        for (int64_t k = 1; k < k_end; ++k) total += count_of(k);
        return total;
    }

private:
    static constexpr int64_t kLastDay = int64_t{366} * kMaxYear;

    bool daily_keeps(int64_t D) const {
        if (day_mask_ && !(day_mask_ & (1 << weekday_of(D)))) return false;
        if (!month_mask_ && r_.by_month_day.empty()) return true;
        const CivilDate c = civil_of_day(D);
        if (month_mask_ && !(month_mask_ & (1 << c.month))) return false;
        if (r_.by_month_day.empty()) return true;
        const int dim = days_in_month(c.year, c.month);
        for (int32_t v : r_.by_month_day)
            if (month_day(v, dim) == c.day) return true;
        return false;
    }

    void year_dates(int64_t year, std::vector<int64_t>& out) const {
        if (!r_.by_month.empty()) {
            for (int m : r_.by_month) month_dates(year, m, r_, S_, false, out);
        } else if (!r_.by_month_day.empty()) {
            for (int m = 1; m <= 12; ++m) month_dates(year, m, r_, S_, false, out);
        } else if (!r_.by_day.empty()) {
            year_weekday_dates(year, r_, out);
        } else {
            month_dates(year, sc_.month, r_, S_, false, out);
        }
        sort_unique(out);
    }

    uint64_t count_of(int64_t k) const {
        int64_t P = 0;
        if (!period(k, scratch_, P)) return 0;
        return scratch_.size();
    }

    // Sum of the counts of periods 1..n when they repeat every `cycle`
    // periods: one cycle walked, then multiplied.
    std::optional<uint64_t> periodic_sum(int64_t n, int64_t cycle, ExpansionBudget& budget) const {
        const int64_t walk = std::min(n, cycle) + (n > cycle ? n % cycle : 0);
        if (budget.steps < static_cast<uint64_t>(walk)) {
            budget.steps = 0;
            return std::nullopt;
        }
        budget.steps -= static_cast<uint64_t>(walk);
        uint64_t cycle_sum = 0, sum = 0;
        const int64_t first = std::min(n, cycle);
        for (int64_t k = 1; k <= first; ++k) cycle_sum += count_of(k);
        if (n <= cycle) return cycle_sum;
        sum = static_cast<uint64_t>(n / cycle) * cycle_sum;
        for (int64_t k = 1; k <= n % cycle; ++k) sum += count_of(k);
        return sum;
    }

    // Dates a month of `dim` days starting on `first_weekday` holds (month
    // filter apart): the same for every such month, so computed once.
    uint64_t month_count(int dim, int first_weekday) const {
        int& slot = month_memo_[static_cast<size_t>((dim - 28) * 7 + first_weekday)];
        if (slot < 0) {
            // A stand-in month of that shape: 2015 (from Thursday) has months of every length.
            std::vector<int64_t> dates;
            static const std::array<std::pair<int64_t, int>, 4> shapes = {
                std::pair<int64_t, int>{2015, 2}, {2016, 2}, {2015, 4}, {2015, 1}};
            const auto [year, month] = shapes[static_cast<size_t>(dim - 28)];
            // Shift the weekday by moving the stand-in's year until its first day falls right.
            int64_t y = year;
            while (weekday_of(*make_date(y, month, 1)) != first_weekday || days_in_month(y, month) != dim) ++y;
            month_dates(y, month, r_, S_, false, dates);
            apply_set_pos(r_.by_set_pos, dates);
            slot = static_cast<int>(dates.size());
        }
        return static_cast<uint64_t>(slot);
    }

    // Dates in the months [a, b) (month indexes, year × 12 + month − 1), with
    // whole years taken as one step each.
    uint64_t consecutive_months(int64_t a, int64_t b) const {
        uint64_t total = 0;
        int64_t mi = a;
        auto first_weekday = [](int64_t m) { return weekday_of(day_of_civil(floor_div(m, 12), static_cast<int>(floor_mod(m, 12)) + 1, 1)); };
        auto one = [&](int64_t m) -> uint64_t {
            const int64_t year = floor_div(m, 12);
            const int month = static_cast<int>(floor_mod(m, 12)) + 1;
            if (month_mask_ && !(month_mask_ & (1 << month))) return 0;
            return month_count(days_in_month(year, month), first_weekday(m));
        };
        while (mi < b && floor_mod(mi, 12) != 0) total += one(mi++);
        while (mi + 12 <= b) {
            const int64_t year = floor_div(mi, 12);
            int& slot = year_memo_[static_cast<size_t>((is_leap_year(year) ? 7 : 0) + first_weekday(mi))];
            if (slot < 0) {
                uint64_t s = 0;
                for (int64_t m = mi; m < mi + 12; ++m) s += one(m);
                slot = static_cast<int>(s);
            }
            total += static_cast<uint64_t>(slot);
            mi += 12;
        }
        while (mi < b) total += one(mi++);
        return total;
    }

    // Dates in [a, b) whose weekday is in `weekdays`, whose month passes
    // BYMONTH and, with `month_days`, whose day passes BYMONTHDAY: the dates
    // of a DAILY or WEEKLY rule with INTERVAL 1. Whole years are one step.
    uint64_t matching_days(int64_t a, int64_t b, int weekdays, bool month_days) const {
        auto in_month = [&](int64_t year, int month, int lo, int hi) -> uint64_t {  // days lo..hi of the month
            if (month_mask_ && !(month_mask_ & (1 << month))) return 0;
            const int64_t first = day_of_civil(year, month, 1);
            uint64_t n = 0;
            if (month_days && !r_.by_month_day.empty()) {
                const int dim = days_in_month(year, month);
                uint32_t seen = 0;
                for (int32_t v : r_.by_month_day) {
                    const int day = month_day(v, dim);
                    if (!day || day < lo || day > hi || (seen & (1u << day))) continue;
                    seen |= 1u << day;
                    if (weekdays & (1 << weekday_of(first + day - 1))) ++n;
                }
                return n;
            }
            const int wl = weekday_of(first + lo - 1);
            const int span = hi - lo;
            for (int w = 0; w < 7; ++w) {
                if (!(weekdays & (1 << w))) continue;
                const int off = static_cast<int>(floor_mod(w - wl, 7));
                if (off <= span) n += static_cast<uint64_t>((span - off) / 7 + 1);
            }
            return n;
        };
        uint64_t total = 0;
        int64_t d = a;
        auto step_month = [&]() {  // from d to the end of its month or b
            const CivilDate c = civil_of_day(d);
            const int dim = days_in_month(c.year, c.month);
            const int64_t month_end = d + (dim - c.day);  // last day of the month
            const int64_t hi = std::min(month_end, b - 1);
            total += in_month(c.year, c.month, c.day, c.day + static_cast<int>(hi - d));
            d = hi + 1;
        };
        while (d < b && civil_of_day(d).day != 1) step_month();
        while (d < b && civil_of_day(d).month != 1) step_month();
        while (d < b) {
            const CivilDate c = civil_of_day(d);
            const int64_t len = is_leap_year(c.year) ? 366 : 365;
            if (d + len > b) break;
            int& slot = year_memo_[static_cast<size_t>((len == 366 ? 7 : 0) + weekday_of(d))];
            if (slot < 0) {
                uint64_t s = 0;
                for (int m = 1; m <= 12; ++m) s += in_month(c.year, m, 1, days_in_month(c.year, m));
                slot = static_cast<int>(s);
            }
            total += static_cast<uint64_t>(slot);
            d += len;
        }
        while (d < b) step_month();
        return total;
    }

    const RuleRecord& r_;
    int64_t S_;
    CivilDate sc_;
    int64_t iv_;
    int64_t week0_;
    int64_t month0_;
    int month_mask_;
    int day_mask_;
    mutable std::vector<int64_t> scratch_;
    mutable std::array<int, 28> month_memo_ = filled();
    mutable std::array<int, 14> year_memo_ = filled14();

    static std::array<int, 28> filled() {
        std::array<int, 28> a{};
        a.fill(-1);
        return a;
    }
    static std::array<int, 14> filled14() {
        std::array<int, 14> a{};
        a.fill(-1);
        return a;
    }
};

// The occurrences from the first period that can reach `from` (all of them
// without it) up to `limit`. COUNT is applied to what was skipped by
// counting: exactly when it may end the series within the part made, and not
// at all when the skipped periods could never have used it up.
bool expand(LocalDateTime start, const RuleRecord& r, int64_t limit, std::optional<int64_t> from,
            std::vector<LocalDateTime>& out, ExpansionBudget& budget) {
    const int64_t S = start.date();
    const int64_t T = start.time_of_day();
    if (S > limit || (r.count && *r.count == 0)) return true;
    const Series series(S, r);
    std::vector<int64_t> dates;
    int64_t P = 0;
    series.period(0, dates, P);
    // The start is always the first occurrence (RFC 5545 section 3.8.5.3),
    // counted even when the rule would not select it.
    const bool extra_start = dates.empty() || dates.front() != S;
    const size_t first_out = out.size();
    if (extra_start) out.push_back(start);

    const int64_t k0 = from ? series.first_period_reaching(*from) : 0;
    if (k0 >= kPeriodCap) return true;
    std::vector<int64_t> made;  // dates of the periods walked, in order
    for (int64_t k = k0; k < kPeriodCap; ++k) {
        if (k != 0 && !series.period(k, dates, P)) break;
        bool past = false;
        for (int64_t date : dates) {
            if (date > limit) {
                past = true;
                break;
            }
            made.push_back(date);
        }
        if (past || P > limit) break;
    }

    if (r.count) {
        const uint64_t count = *r.count;
        uint64_t before = extra_start ? 1 : 0;  // occurrences ahead of `made`
        // The skipped periods are counted only when they could have held
        // enough to cut into what was made.
        if (k0 > 0 && before + static_cast<uint64_t>(k0) * series.most_per_period() + made.size() > count) {
            auto skipped = series.count_periods(k0, budget);
            if (!skipped) {
                out.resize(first_out);
                return false;
            }
            before += *skipped;
        }
        const uint64_t left = count > before ? count - before : 0;
        if (made.size() > left) made.resize(static_cast<size_t>(left));
    }
    for (int64_t date : made) out.push_back(at(date, T));
    return true;
}

// The uid's hash is worked out once per event, not once per occurrence:
// feeds' uids run to a hundred characters.
struct OverrideKey {
    std::string_view uid;
    size_t uid_hash;
    int64_t start;
    bool operator==(const OverrideKey& o) const { return start == o.start && uid == o.uid; }
};
struct OverrideHash {
    size_t operator()(const OverrideKey& k) const {
        return k.uid_hash ^ (std::hash<int64_t>{}(k.start) * 0x9e3779b97f4a7c15ULL);
    }
};

}  // namespace

std::optional<RuleRecord> read_rule(std::string_view text) {
    std::optional<std::string_view> freq, interval, count, until, by_day, by_month_day, by_month, by_set_pos, wkst;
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
        else if (equals_ignore_case(key, "BYSETPOS")) by_set_pos = value;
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
        int plain_days = 0;  // weekdays already listed without an ordinal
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
            } else {
                if (plain_days & (1 << wd)) return;
                plain_days |= 1 << wd;
            }
            r.by_day.push_back(e);
        });
        keep_first_of_each(r.by_day, [](const WeekdayEntry& e) {
            return std::pair<int64_t, int>(e.ordinal ? int64_t{*e.ordinal} : INT64_MIN, e.weekday);
        });
    }
    auto signed_list = [](std::string_view text, std::vector<int32_t>& into) {
        for_each_piece(text, ',', [&](std::string_view piece) {
            if (auto v = read_i32(trim_space(piece))) into.push_back(*v);
        });
        keep_first_of_each(into, [](int32_t v) { return v; });
    };
    if (by_month_day) signed_list(*by_month_day, r.by_month_day);
    if (by_set_pos) signed_list(*by_set_pos, r.by_set_pos);
    if (by_month) {
        for_each_piece(*by_month, ',', [&](std::string_view piece) {
            if (auto v = read_i32(trim_space(piece)); v && *v >= 1 && *v <= 12) r.by_month.push_back(*v);
        });
        keep_first_of_each(r.by_month, [](int v) { return v; });
    }
    if (wkst) {
        const int wd = wkst->size() == 2 ? weekday_code(*wkst) : -1;
        r.week_start = wd >= 0 ? wd : 0;
    }
    return r;
}

std::vector<LocalDateTime> expand_rule(LocalDateTime start, const RuleRecord& rule, int64_t limit_date) {
    std::vector<LocalDateTime> out;
    ExpansionBudget budget;
    expand(start, rule, limit_date, std::nullopt, out, budget);
    return out;
}

bool expand_rule_from(LocalDateTime start, const RuleRecord& rule, int64_t from_date, int64_t limit_date,
                      std::vector<LocalDateTime>& out, ExpansionBudget& budget) {
    return expand(start, rule, limit_date, from_date, out, budget);
}

std::optional<uint64_t> occurrences_before(LocalDateTime start, const RuleRecord& rule, int64_t date,
                                           ExpansionBudget& budget) {
    const int64_t S = start.date();
    if (date <= S || (rule.count && *rule.count == 0)) return 0;
    const Series series(S, rule);
    std::vector<int64_t> dates;
    int64_t P = 0;
    series.period(0, dates, P);
    const uint64_t extra = dates.empty() || dates.front() != S ? 1 : 0;
    // Whole periods before `date`, then the dates of the one that holds it.
    const int64_t k = series.first_period_reaching(date);
    auto whole = series.count_periods(k, budget);
    if (!whole) return std::nullopt;
    uint64_t n = extra + *whole;
    for (int64_t j = k; j < kPeriodCap; ++j) {
        if (!series.period(j, dates, P) || P >= date) break;
        bool past = false;
        for (int64_t d : dates) {
            if (d >= date) {
                past = true;
                break;
            }
            ++n;
        }
        if (past) break;
    }
    return rule.count ? std::min<uint64_t>(n, *rule.count) : n;
}

std::vector<int64_t> dates_in_month(int64_t year, int month, const RuleRecord& rule, int64_t start_date,
                                    bool test_month) {
    std::vector<int64_t> out;
    month_dates(year, month, rule, start_date, test_month, out);
    return out;
}

}  // namespace wendo

namespace wendo {

std::vector<Meeting> meetings_in_window(const CalendarContents& contents, int64_t window_start, int64_t window_end,
                                        const Zone* machine_zone) {
    const ZoneConverter zones(contents.zones, machine_zone);
    const auto& events = contents.events;
    ExpansionBudget budget;

    // Occurrences that an override replaces or cancels, by uid and instant.
    std::unordered_set<OverrideKey, OverrideHash> overridden;
    std::vector<char> is_override(events.size(), 0);
    // RANGE=THISANDFUTURE: the override's changes (start moved, title) hold
    // for every later occurrence of the series too (RFC 5545 section
    // 3.8.4.4), each moved by the same amount.
    struct Range {
        int64_t from;  // the RECURRENCE-ID's instant
        size_t event;
        std::optional<int64_t> wall_shift;  // in the zone's wall time, when both times are in the event's zone
        int64_t shift;                      // otherwise, between the instants
    };
    std::unordered_map<std::string_view, std::vector<Range>> ranges;
    std::unordered_map<std::string_view, int64_t> range_reach;  // largest shift of a uid, in seconds
    for (size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        const auto& rid = e.recurrence_id;
        if (!rid) continue;
        auto t = zones.to_utc(rid->local, rid->utc, zones.find(rid->zone));
        if (!t) continue;
        overridden.insert({e.uid, std::hash<std::string_view>{}(e.uid), *t});
        is_override[i] = 1;
        if (!e.this_and_future) continue;
        auto s = zones.to_utc(e.start.local, e.start.utc, zones.find(e.start.zone));
        if (!s) continue;
        Range r{*t, i, std::nullopt, *s - *t};
        if (!rid->utc && !e.start.utc && rid->zone == e.start.zone) r.wall_shift = e.start.local.wall - rid->local.wall;
        ranges[e.uid].push_back(r);
        int64_t& reach = range_reach[e.uid];
        reach = std::max(reach, (r.shift < 0 ? -r.shift : r.shift) + 2 * 86400);
    }
    for (auto& [uid, list] : ranges)
        std::stable_sort(list.begin(), list.end(), [](const Range& a, const Range& b) { return a.from < b.from; });

    const int64_t limit = floor_div(window_end, 86400) + 2;
    const int64_t any_offset = zones.max_offset_any();
    std::vector<Meeting> meetings;
    std::vector<LocalDateTime> occurrences;
    struct Candidate {
        int64_t instant;
        std::optional<LocalDateTime> local;  // the wall time in the event's zone, where known
    };
    std::vector<Candidate> candidates;
    std::vector<int64_t> exceptions;
    for (size_t i = 0; i < events.size(); ++i) {
        const EventRecord& e = events[i];
        if (e.cancelled) continue;
        // Most events of a feed are single meetings far from the window:
        // their local time alone rules them out, before any zone is found.
        if ((is_override[i] || (!e.rule && e.extra_dates.empty())) &&
            (e.start.local.wall + any_offset < window_start || e.start.local.wall - any_offset > window_end))
            continue;
        const auto* zone = zones.find(e.start.zone);
        const std::vector<Range>* series_ranges = nullptr;
        int64_t reach = 0;
        if (!is_override[i] && !ranges.empty()) {
            if (auto it = ranges.find(e.uid); it != ranges.end()) {
                series_ranges = &it->second;
                reach = range_reach[e.uid];
            }
        }
        const int64_t from = window_start - reach, to = window_end + reach;
        candidates.clear();
        std::optional<RuleRecord> rule;
        if (!is_override[i] && e.rule) rule = read_rule(*e.rule);
        if (!rule) {
            if (auto t = zones.to_utc(e.start.local, e.start.utc, zone)) candidates.push_back({*t, e.start.local});
        } else {
            std::optional<int64_t> end;
            if (rule->until) {
                // A date alone ends the series at the start of that day, as
                // libical and dateutil read it; a time without "Z" is read in
                // the event's zone, as libical does.
                if (auto u = read_date_time(*rule->until)) end = zones.to_utc(u->local, u->utc, zone);
            }
            // Local times further than any offset of the zone from the window
            // cannot land in it; they are neither made nor converted.
            const int64_t margin = zones.max_offset(zone);
            occurrences.clear();
            const bool ended = end && *end < from && e.start.local.wall + margin < from;
            if (!ended && expand_rule_from(e.start.local, *rule, floor_div(from - margin, 86400) - 1,
                                           limit + floor_div(reach, 86400) + 1, occurrences, budget)) {
                for (LocalDateTime l : occurrences) {
                    if (l.wall + margin < from || l.wall - margin > to) continue;
                    auto t = zones.to_utc(l, e.start.utc, zone);
                    // The start belongs to the series even past UNTIL (RFC 5545 section 3.8.5.3).
                    if (!t || (end && *t > *end && l != e.start.local)) continue;
                    candidates.push_back({*t, l});
                }
            }
        }
        if (!is_override[i]) {
            for (const auto& x : e.extra_dates) {
                const auto* x_zone = zones.find(x.zone);
                if (auto t = zones.to_utc(x.local, x.utc, x_zone))
                    candidates.push_back({*t, x_zone == zone && x.utc == e.start.utc ? std::optional(x.local) : std::nullopt});
            }
        }
        bool exceptions_read = false;
        std::optional<size_t> uid_hash;
        for (const Candidate& c : candidates) {
            if (c.instant < from || c.instant > to) continue;
            if (!exceptions_read) {
                exceptions.clear();
                // One far from the window in local time cannot match an instant in it.
                for (const auto& x : e.exceptions) {
                    if (!x.utc && (x.local.wall + any_offset < from || x.local.wall - any_offset > to)) continue;
                    if (auto xt = zones.to_utc(x.local, x.utc, zones.find(x.zone))) exceptions.push_back(*xt);
                }
                exceptions_read = true;
            }
            if (std::find(exceptions.begin(), exceptions.end(), c.instant) != exceptions.end()) continue;
            if (is_override[i]) {
                if (c.instant >= window_start && c.instant <= window_end)
                    meetings.push_back({e.uid, e.title, c.instant, e.join_url});
                continue;
            }
            if (!uid_hash) uid_hash = std::hash<std::string_view>{}(e.uid);
            if (!overridden.empty() && overridden.count({e.uid, *uid_hash, c.instant})) continue;
            const EventRecord* source = &e;
            int64_t start = c.instant;
            if (series_ranges) {
                auto it = std::lower_bound(series_ranges->begin(), series_ranges->end(), c.instant,
                                           [](const Range& r, int64_t t) { return r.from < t; });
                if (it != series_ranges->begin()) {
                    const Range& r = *(it - 1);
                    source = &events[r.event];
                    if (source->cancelled) continue;
                    std::optional<int64_t> moved;
                    if (r.wall_shift && c.local) moved = zones.to_utc({c.local->wall + *r.wall_shift}, e.start.utc, zone);
                    else moved = c.instant + r.shift;
                    if (!moved) continue;
                    start = *moved;
                }
            }
            if (start >= window_start && start <= window_end)
                meetings.push_back({e.uid, source->title, start, source->join_url});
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
