#pragma once
// iCalendar's UTC date-time ("20260101T090000Z") of a Unix time, for the
// feeds that tests and benchmarks write.

#include <cstdint>
#include <cstdio>
#include <string>

#include "calendar/civil.h"

namespace wendo::test {

inline std::string stamp_utc(int64_t t) {
    const CivilDate d = civil_of_day(floor_div(t, 86400));
    const int64_t s = floor_mod(t, 86400);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld%02d%02dT%02lld%02lld%02lldZ", static_cast<long long>(d.year), d.month,
                  d.day, static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                  static_cast<long long>(s % 60));
    return text;
}

}  // namespace wendo::test
