#include "calendar/zone_convert.h"

#include <algorithm>

#include "calendar/text.h"

namespace wendo {

namespace {

// Offsets of real zones stay within a day; one more for good measure.
constexpr int64_t kMachineOffsetBound = 2 * 86400;

int weekday_code(std::string_view two) {
    static constexpr const char* codes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    for (int i = 0; i < 7; ++i)
        if (equals_ignore_case(two, codes[i])) return i;
    return -1;
}

// How an observance rule places its yearly transition: the month and either
// an ordinal weekday or a fixed day of the month.
struct YearlyOnset {
    int month = 0;  // 0: the rule names no usable month
    bool by_weekday = false;
    int weekday = 0;
    int32_t ordinal = 0;
    int month_day = 0;  // 0: none
};

YearlyOnset read_yearly_onset(std::string_view rule) {
    std::optional<std::string_view> by_month, by_day, by_month_day;
    std::string_view rest = rule;
    while (true) {
        size_t semi = rest.find(';');
        std::string_view piece = rest.substr(0, semi);
        if (size_t eq = piece.find('='); eq != std::string_view::npos) {
            std::string_view key = trim_space(piece.substr(0, eq)), value = trim_space(piece.substr(eq + 1));
            if (equals_ignore_case(key, "BYMONTH")) by_month = value;
            else if (equals_ignore_case(key, "BYDAY")) by_day = value;
            else if (equals_ignore_case(key, "BYMONTHDAY")) by_month_day = value;
        }
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    YearlyOnset y;
    if (!by_month) return y;
    auto month = read_u32(by_month->substr(0, by_month->find(',')));
    if (!month || *month < 1 || *month > 12) return y;
    y.month = static_cast<int>(*month);
    if (by_day) {
        std::string_view entry = trim_space(by_day->substr(0, by_day->find(',')));
        if (entry.size() > 2) {
            int wd = weekday_code(entry.substr(entry.size() - 2));
            auto n = read_i32(entry.substr(0, entry.size() - 2));
            if (wd >= 0 && n) {
                y.by_weekday = true;
                y.weekday = wd;
                y.ordinal = *n;
                return y;
            }
        }
    }
    if (by_month_day) {
        if (auto d = read_u32(*by_month_day); d && *d >= 1 && *d <= 31) y.month_day = static_cast<int>(*d);
    }
    return y;
}

struct PreparedObservance {
    const Observance* o;
    int64_t onset_year;
    YearlyOnset yearly;
};

}  // namespace

struct ZoneConverter::PreparedZone {
    std::vector<PreparedObservance> observances;
    int64_t max_offset = 0;
};

std::optional<int64_t> nth_weekday_of_month(int64_t year, int month, int weekday, int32_t n) {
    if (n == 0 || month < 1 || month > 12) return std::nullopt;
    auto first_day = make_date(year, month, 1);
    if (!first_day) return std::nullopt;
    const int64_t last = days_in_month(year, month);
    int64_t day;
    if (n > 0) {
        day = 1 + floor_mod(weekday - weekday_of(*first_day), 7) + 7 * (int64_t{n} - 1);
        if (day > last) return std::nullopt;
    } else {
        const int64_t last_date = *first_day + last - 1;
        day = last - floor_mod(weekday_of(last_date) - weekday, 7) + 7 * (int64_t{n} + 1);
        if (day < 1) return std::nullopt;
    }
    return *first_day + day - 1;
}

ZoneConverter::ZoneConverter(const ZoneTable& zones, const Zone* machine_zone) : machine_(machine_zone) {
    prepared_.reserve(zones.size());
    for (const auto& [tzid, observances] : zones) {
        PreparedZone z;
        z.max_offset = kMachineOffsetBound;
        for (const auto& o : observances) {
            PreparedObservance p{&o, civil_of_day(o.onset.date()).year, {}};
            if (o.rule) p.yearly = read_yearly_onset(*o.rule);
            z.observances.push_back(p);
            z.max_offset = std::max({z.max_offset, o.offset_from < 0 ? -o.offset_from : o.offset_from,
                                     o.offset_to < 0 ? -o.offset_to : o.offset_to});
        }
        index_.emplace(tzid, prepared_.size());
        prepared_.push_back(std::move(z));
    }
}

ZoneConverter::~ZoneConverter() = default;

const ZoneConverter::PreparedZone* ZoneConverter::find(const std::optional<std::string>& tzid) const {
    if (!tzid) return nullptr;
    auto it = index_.find(*tzid);
    return it == index_.end() ? nullptr : &prepared_[it->second];
}

int64_t ZoneConverter::max_offset(const PreparedZone* zone) const {
    return zone ? zone->max_offset : kMachineOffsetBound;
}

std::optional<int64_t> ZoneConverter::to_utc(LocalDateTime local, bool utc, const PreparedZone* zone) const {
    if (utc) return local.wall;
    if (zone) {
        // The latest transition not after the local time decides (its offset
        // to); before every transition the earliest one does (its offset
        // from). Transitions and the time compare as wall times of the zone.
        const int64_t year = civil_of_day(local.date()).year;
        const Observance* latest = nullptr;
        const Observance* earliest = nullptr;
        LocalDateTime latest_at{}, earliest_at{};
        auto consider = [&](const Observance* o, LocalDateTime t) {
            if (t <= local && (!latest || t > latest_at)) latest = o, latest_at = t;
            if (!earliest || t < earliest_at) earliest = o, earliest_at = t;
        };
        for (const auto& p : zone->observances) {
            consider(p.o, p.o->onset);
            for (LocalDateTime t : p.o->extra_onsets) consider(p.o, t);
            if (p.yearly.month == 0) continue;
            for (int64_t y = year - 1; y <= year + 1; ++y) {
                if (y < p.onset_year) continue;
                std::optional<int64_t> day;
                if (p.yearly.by_weekday) day = nth_weekday_of_month(y, p.yearly.month, p.yearly.weekday, p.yearly.ordinal);
                else if (p.yearly.month_day) day = make_date(y, p.yearly.month, p.yearly.month_day);
                if (day) consider(p.o, at(*day, p.o->onset.time_of_day()));
            }
        }
        if (latest) return local.wall - latest->offset_to;
        if (earliest) return local.wall - earliest->offset_from;
    }
    // The zone database knows years within about ±32767 only.
    constexpr int64_t kZoneDbLimit = int64_t{32000} * 366 * 86400;
    if (local.wall < -kZoneDbLimit || local.wall > kZoneDbLimit) return std::nullopt;
    const ZoneMatches m = zone_instants(machine_, local.wall);
    if (m.count == 0) return std::nullopt;
    return m.instants[0];
}

std::optional<int64_t> local_to_utc(const ZonedTime& time, const ZoneTable& zones, const Zone* machine_zone) {
    if (time.utc) return time.local.wall;
    // Only the zone in question is prepared; a converter over the whole table
    // would read every other zone's rules for nothing.
    ZoneTable one;
    if (time.zone) {
        if (auto it = zones.find(*time.zone); it != zones.end()) one.emplace(it->first, it->second);
    }
    ZoneConverter converter(one, machine_zone);
    return converter.to_utc(time.local, false, converter.find(time.zone));
}

}  // namespace wendo
