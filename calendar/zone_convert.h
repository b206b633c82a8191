#pragma once
// Turning the local times of a calendar file into instants: with the zone
// definitions the file carries (VTIMEZONE), else with the system's zone of
// that name (a zone database name, a Windows zone id through CLDR's mapping,
// or either behind a "/vendor/version/" prefix), else in the computer's own
// zone, which also reads floating times.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calendar/civil.h"
#include "calendar/ics_reader.h"
#include "platform/time_zone.h"

namespace wendo {

// The day number of the n-th `weekday` (0 = Monday) of the month, counted
// from the end when n < 0; none for n = 0 or a day the month lacks.
std::optional<int64_t> nth_weekday_of_month(int64_t year, int month, int weekday, int32_t n);

// None when the time does not exist (a skipped hour in the computer's zone).
// A repeated hour of the computer's zone gives the earlier instant.
std::optional<int64_t> local_to_utc(const ZonedTime& time, const ZoneTable& zones,
                                    const Zone* machine_zone = local_zone());

// The same conversion for the many conversions of one sync: each zone is
// prepared once, when first named (its onsets sorted, its rules read), and
// each name the file does not define is looked up once. Not thread-safe.
class ZoneConverter {
public:
    struct PreparedZone;

    ZoneConverter(const ZoneTable& zones, const Zone* machine_zone);
    ~ZoneConverter();
    ZoneConverter(const ZoneConverter&) = delete;
    ZoneConverter& operator=(const ZoneConverter&) = delete;

    // The zone a TZID names; null for the computer's own zone (no TZID, or a
    // name nothing matches).
    const PreparedZone* find(const std::optional<std::string>& tzid) const;
    std::optional<int64_t> to_utc(LocalDateTime local, bool utc, const PreparedZone* zone) const;
    // The largest distance between a local time and its instant in `zone`
    // (the computer's zone included), to skip times far from a window.
    int64_t max_offset(const PreparedZone* zone) const;
    // The same for every zone the converter may use, without looking one up.
    int64_t max_offset_any() const { return max_offset_any_; }

private:
    const PreparedZone* lookup(std::string_view tzid) const;
    const PreparedZone* defined(std::string_view tzid) const;
    const PreparedZone* system(std::string_view name) const;

    const ZoneTable& table_;
    const Zone* machine_;
    int64_t max_offset_any_ = 0;
    mutable std::unordered_map<std::string_view, std::unique_ptr<PreparedZone>> defined_;
    mutable std::unordered_map<std::string, const PreparedZone*> resolved_;
    mutable std::unordered_map<const Zone*, std::unique_ptr<PreparedZone>> system_;
    mutable std::string last_name_;
    mutable const PreparedZone* last_zone_ = nullptr;
    mutable bool last_ = false;
};

}  // namespace wendo
