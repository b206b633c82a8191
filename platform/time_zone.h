#pragma once
// Port: the local time zone and named zones.
// A "wall" time is the reading of a wall clock as seconds since 1970-01-01 00:00
// on that clock; an instant is seconds since the Unix epoch in UTC.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wendo {

struct Zone;  // owned by the backend, valid for the life of the process

// The machine's zone, looked up anew at each call so that a change of zone is
// seen by the next computation. Never null: falls back to UTC.
const Zone* local_zone();

// A zone by its database name ("Europe/Berlin"); null when unknown. The
// Windows backend also takes Windows zone ids ("W. Europe Standard Time").
const Zone* find_zone(std::string_view name);

std::string zone_name(const Zone* zone);

// The instants whose wall reading in `zone` is `wall`: one normally, two in the
// hour that repeats (earlier first), none in the hour that is skipped.
struct ZoneMatches {
    int count = 0;
    int64_t instants[2] = {0, 0};
};
ZoneMatches zone_instants(const Zone* zone, int64_t wall);

// The wall reading of `instant` in `zone`.
int64_t zone_wall_time(const Zone* zone, int64_t instant);

// CLDR's mapping between Windows zone ids and zone database names, generated
// at build time from CLDR's windowsZones.xml (platform/windows_zones.cmake).
// `names` holds one or more database names separated by spaces; the row of
// territory "001" names the zone that stands for the Windows id.
struct WindowsZoneRow {
    const char* windows_id;
    const char* territory;
    const char* names;
};
extern const WindowsZoneRow kWindowsZoneRows[];
extern const size_t kWindowsZoneRowCount;

// The database name that stands for a Windows zone id (compared without ASCII
// case, as Windows does); none for a name CLDR does not list.
std::optional<std::string_view> zone_name_for_windows_id(std::string_view windows_id);

// The Windows zone id of a database name; none when CLDR maps it nowhere.
std::optional<std::string_view> windows_id_for_zone_name(std::string_view name);

}  // namespace wendo
