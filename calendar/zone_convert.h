#pragma once
// Turning the local times of a calendar file into instants with the zone
// definitions the file carries (VTIMEZONE), falling back to the computer's
// own zone for floating times and zones the file does not define.

#include <cstdint>
#include <optional>
#include <string_view>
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

// The same conversion with each zone's observance rules read once; what
// meetings_in_window uses for the many conversions of one sync.
class ZoneConverter {
public:
    struct PreparedZone;

    ZoneConverter(const ZoneTable& zones, const Zone* machine_zone);
    ~ZoneConverter();
    ZoneConverter(const ZoneConverter&) = delete;
    ZoneConverter& operator=(const ZoneConverter&) = delete;

    // The prepared definition of a TZID, null when the file does not define it.
    const PreparedZone* find(const std::optional<std::string>& tzid) const;
    std::optional<int64_t> to_utc(LocalDateTime local, bool utc, const PreparedZone* zone) const;
    // The largest distance between a local time and its instant in `zone`
    // (the computer's zone included), to skip times far from a window.
    int64_t max_offset(const PreparedZone* zone) const;

private:
    std::vector<PreparedZone> prepared_;
    std::map<std::string_view, size_t, std::less<>> index_;
    const Zone* machine_;
};

}  // namespace wendo
