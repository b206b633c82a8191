#include "calendar/zone_convert.h"

#include <algorithm>

#include "calendar/recurrence.h"
#include "calendar/text.h"

namespace wendo {

namespace {

constexpr int64_t kMachineOffsetBound = kZoneOffsetBound;
// The zone database knows years within about ±32767 only.
constexpr int64_t kZoneDbLimit = int64_t{32000} * 366 * 86400;

// Ties between equal transitions go to the first found: observance order,
// then the onset, the RDATE onsets in order, and last the rule's.
struct Found {
    LocalDateTime at;
    uint32_t observance = 0;
    uint32_t order = 0;
};

bool later(const Found& a, const Found& b) {
    if (a.at != b.at) return a.at > b.at;
    return a.observance != b.observance ? a.observance < b.observance : a.order < b.order;
}

constexpr uint32_t kRuleOrder = UINT32_MAX;

std::optional<int64_t> in_system_zone(const Zone* zone, int64_t wall) {
    if (wall < -kZoneDbLimit || wall > kZoneDbLimit) return std::nullopt;
    const ZoneMatches m = zone_instants(zone, wall);
    if (m.count == 0) return std::nullopt;
    return m.instants[0];
}

}  // namespace

// An observance's RRULE: its transitions run from its onset through UNTIL
// or COUNT, with every BYMONTH and BYDAY entry, as any rule's occurrences.
struct RuleTransitions {
    uint32_t observance = 0;
    LocalDateTime onset;
    RuleRecord rule;
    std::optional<LocalDateTime> last;  // UNTIL as the latest local time a transition may have

    struct Year {
        std::vector<LocalDateTime> transitions;  // of that year, in order
        bool before_known = false;
        std::optional<LocalDateTime> before;  // the latest one before that year
    };
    mutable std::unordered_map<int64_t, Year> years;

    Year& year(int64_t y, ExpansionBudget& budget) const {
        auto [it, fresh] = years.try_emplace(y);
        if (fresh) {
            const auto first = make_date(y, 1, 1), next = make_date(y + 1, 1, 1);
            std::vector<LocalDateTime> out;
            if (first && next && expand_rule_from(onset, rule, *first, *next - 1, out, budget)) {
                for (LocalDateTime t : out)
                    if (t.date() >= *first && t.date() < *next && t >= onset) it->second.transitions.push_back(t);
                std::sort(it->second.transitions.begin(), it->second.transitions.end());
            }
        }
        return it->second;
    }

    // The latest transition before 1 January of year y: the n-th, found by
    // halving the dates between the onset and then.
    std::optional<LocalDateTime> before_year(int64_t y, ExpansionBudget& budget) const {
        Year& entry = year(y, budget);
        if (entry.before_known) return entry.before;
        entry.before_known = true;
        const auto jan1 = make_date(y, 1, 1);
        if (!jan1 || *jan1 <= onset.date()) return std::nullopt;
        auto n = occurrences_before(onset, rule, *jan1, budget);
        if (!n || *n == 0) return std::nullopt;
        int64_t lo = onset.date(), hi = *jan1 - 1;  // the n-th lies on a date in [lo, hi]
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            auto m = occurrences_before(onset, rule, mid + 1, budget);
            if (!m) return std::nullopt;
            if (*m >= *n) hi = mid;
            else lo = mid + 1;
        }
        entry.before = at(lo, onset.time_of_day());
        return entry.before;
    }

    // The latest transition not after `local`.
    std::optional<LocalDateTime> latest(LocalDateTime local, ExpansionBudget& budget) const {
        if (last && *last < local) local = *last;
        if (local < onset) return std::nullopt;
        const int64_t y = civil_of_day(local.date()).year;
        for (int64_t yy = y; yy >= y - 1; --yy) {
            const auto& ts = year(yy, budget).transitions;
            auto it = std::upper_bound(ts.begin(), ts.end(), local);
            if (it != ts.begin()) return *(it - 1);
        }
        return before_year(y - 1, budget);
    }
};

struct ZoneConverter::PreparedZone {
    const Zone* system = nullptr;  // a zone of the system's database instead of a definition
    std::vector<Found> fixed;      // onsets and RDATE onsets, latest wins, sorted
    std::vector<RuleTransitions> rules;
    const std::vector<Observance>* observances = nullptr;
    int64_t max_offset = kMachineOffsetBound;
    mutable ExpansionBudget budget;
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

ZoneConverter::ZoneConverter(const ZoneTable& zones, const Zone* machine_zone) : table_(zones), machine_(machine_zone) {
    max_offset_any_ = kMachineOffsetBound;
    for (const auto& [tzid, observances] : zones)
        for (const auto& o : observances)
            max_offset_any_ = std::max({max_offset_any_, o.offset_from < 0 ? -o.offset_from : o.offset_from,
                                        o.offset_to < 0 ? -o.offset_to : o.offset_to});
}

ZoneConverter::~ZoneConverter() = default;

// A definition of the file, prepared when first used; null when the file
// has none under that exact TZID or it holds no usable observance.
const ZoneConverter::PreparedZone* ZoneConverter::defined(std::string_view tzid) const {
    if (auto it = defined_.find(tzid); it != defined_.end()) return it->second.get();
    auto def = table_.find(tzid);
    if (def == table_.end()) return nullptr;
    std::unique_ptr<PreparedZone> z;
    if (!def->second.empty()) {
        z = std::make_unique<PreparedZone>();
        z->observances = &def->second;
        for (uint32_t i = 0; i < def->second.size(); ++i) {
            const Observance& o = def->second[i];
            z->fixed.push_back({o.onset, i, 0});
            for (uint32_t j = 0; j < o.extra_onsets.size(); ++j) z->fixed.push_back({o.extra_onsets[j], i, j + 1});
            // A rule without FREQ still names a yearly change, as zone rules
            // always are.
            if (o.rule) {
                auto rule = read_rule(*o.rule);
                if (!rule) rule = read_rule("FREQ=YEARLY;" + *o.rule);
                if (rule) {
                    RuleTransitions t;
                    t.observance = i;
                    t.onset = o.onset;
                    if (rule->until) {
                        if (auto u = read_date_time(*rule->until)) {
                            // UNTIL in UTC bounds the transition's instant,
                            // read with the offset in force before it.
                            if (u->utc) t.last = LocalDateTime{u->local.wall + o.offset_from};
                            else if (u->date_only) t.last = at(u->local.date(), 86399);
                            else t.last = u->local;
                        }
                    }
                    t.rule = std::move(*rule);
                    z->rules.push_back(std::move(t));
                }
            }
            z->max_offset = std::max({z->max_offset, o.offset_from < 0 ? -o.offset_from : o.offset_from,
                                      o.offset_to < 0 ? -o.offset_to : o.offset_to});
        }
        std::sort(z->fixed.begin(), z->fixed.end(), [](const Found& a, const Found& b) {
            if (a.at != b.at) return a.at < b.at;
            return a.observance != b.observance ? a.observance < b.observance : a.order < b.order;
        });
    }
    const PreparedZone* p = z.get();
    defined_.emplace(def->first, std::move(z));
    return p;
}

const ZoneConverter::PreparedZone* ZoneConverter::system(std::string_view name) const {
    const Zone* zone = find_zone(name);
    if (!zone) {
        if (auto iana = zone_name_for_windows_id(name)) zone = find_zone(*iana);
    }
    if (!zone) return nullptr;
    auto& slot = system_[zone];
    if (!slot) {
        slot = std::make_unique<PreparedZone>();
        slot->system = zone;
    }
    return slot.get();
}

const ZoneConverter::PreparedZone* ZoneConverter::lookup(std::string_view tzid) const {
    if (const PreparedZone* z = defined(tzid)) return z;
    // The same definition under another spelling: quotes, spaces or case.
    std::string_view plain = trim_space(tzid);
    while (!plain.empty() && plain.front() == '"') plain.remove_prefix(1);
    while (!plain.empty() && plain.back() == '"') plain.remove_suffix(1);
    plain = trim_space(plain);
    for (const auto& [name, observances] : table_) {
        std::string_view other = trim_space(name);
        if (other.size() == plain.size() && equals_ignore_case(other, plain) && name != tzid)
            if (const PreparedZone* z = defined(name)) return z;
    }
    if (const PreparedZone* z = system(plain)) return z;
    // Old exports prefix the name with the vendor and a version,
    // "/mozilla.org/20050126_1/Europe/Berlin": try what follows each slash.
    if (!plain.empty() && plain.front() == '/') {
        for (size_t slash = plain.find('/'); slash != std::string_view::npos; slash = plain.find('/', slash + 1)) {
            const std::string_view rest = plain.substr(slash + 1);
            if (rest.empty()) break;
            if (const PreparedZone* z = defined(rest)) return z;
            if (const PreparedZone* z = system(rest)) return z;
        }
    }
    return nullptr;
}

const ZoneConverter::PreparedZone* ZoneConverter::find(const std::optional<std::string>& tzid) const {
    if (!tzid) return nullptr;
    // Neighbouring events mostly share a zone: the last answer saves hashing the name.
    if (last_ && *tzid == last_name_) return last_zone_;
    const PreparedZone* z;
    if (auto it = defined_.find(*tzid); it != defined_.end() && it->second) z = it->second.get();
    else if (auto it = resolved_.find(*tzid); it != resolved_.end()) z = it->second;
    else z = resolved_.emplace(*tzid, lookup(*tzid)).first->second;
    last_name_ = *tzid;
    last_zone_ = z;
    last_ = true;
    return z;
}

int64_t ZoneConverter::max_offset(const PreparedZone* zone) const {
    return zone ? zone->max_offset : kMachineOffsetBound;
}

std::optional<int64_t> ZoneConverter::to_utc(LocalDateTime local, bool utc, const PreparedZone* zone) const {
    if (utc) return local.wall;
    if (!zone) return in_system_zone(machine_, local.wall);
    if (zone->system) return in_system_zone(zone->system, local.wall);

    // The latest transition not after the local time decides (its offset
    // to); before every transition the earliest one does (its offset from).
    // Transitions and the time compare as wall times of the zone.
    std::optional<Found> best;
    const auto& fixed = zone->fixed;
    auto it = std::upper_bound(fixed.begin(), fixed.end(), local, [](LocalDateTime t, const Found& f) { return t < f.at; });
    if (it != fixed.begin()) {
        const LocalDateTime t = (it - 1)->at;
        best = *std::lower_bound(fixed.begin(), it, t, [](const Found& f, LocalDateTime v) { return f.at < v; });
    }
    for (const auto& r : zone->rules) {
        if (auto t = r.latest(local, zone->budget)) {
            const Found f{*t, r.observance, kRuleOrder};
            if (!best || later(f, *best)) best = f;
        }
    }
    const auto& observances = *zone->observances;
    if (best) return local.wall - observances[best->observance].offset_to;
    // Rule transitions never come before their onset: the earliest of all is a fixed one.
    return local.wall - observances[fixed.front().observance].offset_from;
}

std::optional<int64_t> local_to_utc(const ZonedTime& time, const ZoneTable& zones, const Zone* machine_zone) {
    if (time.utc) return time.local.wall;
    ZoneConverter converter(zones, machine_zone);
    return converter.to_utc(time.local, false, converter.find(time.zone));
}

}  // namespace wendo
