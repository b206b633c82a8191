#pragma once
// Port: the local time zone and named zones.
// A "wall" time is the reading of a wall clock as seconds since 1970-01-01 00:00
// on that clock; an instant is seconds since the Unix epoch in UTC.

#include <cstdint>
#include <string>
#include <string_view>

namespace wendo {

struct Zone;  // owned by the backend, valid for the life of the process

// The machine's zone, looked up anew at each call so that a change of zone is
// seen by the next computation. Never null: falls back to UTC.
const Zone* local_zone();

// A zone by its database name ("Europe/Berlin"); null when unknown.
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

}  // namespace wendo
