// Local time zone on Windows: the zone rules of the Windows time-zone API.
// - Zones are Windows zone ids ("W. Europe Standard Time"); zone database
//   names ("Europe/Berlin") map to them through CLDR's windowsZones table,
//   generated at build time, so the core and its tests can name zones the same
//   way on every OS.
// - The rules of a year come from GetTimeZoneInformationForYear (the "Dynamic
//   DST" years where the registry has them); the offsets and both instants of
//   a repeated hour are worked out here, since TzSpecificLocalTimeToSystemTime
//   returns only one instant and says nothing of a skipped hour.
// - The machine's zone is GetDynamicTimeZoneInformation's key, looked up anew
//   each call; with "adjust for daylight saving time automatically" switched
//   off it is read without daylight saving.
// Missing: database names CLDR maps nowhere are unknown (null); transitions whose
// rules change exactly at New Year in local time may be off near midnight of
// 1 January. zone_name of a zone found by IANA name is that IANA name.

#include "platform/time_zone.h"

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/windows/text_windows.h"

struct wendo::Zone {
    std::string name;
    std::wstring key;
    bool no_daylight = false;
    mutable std::mutex years_mutex;
    mutable std::map<int, TIME_ZONE_INFORMATION> years;
};

namespace wendo {
namespace {

std::mutex zones_mutex;
std::map<std::string, std::unique_ptr<Zone>, std::less<>> zones;

// The registry key of a Windows zone id, as Windows spells it; none if absent.
std::optional<std::wstring> installed_key(const std::wstring& id) {
    DYNAMIC_TIME_ZONE_INFORMATION info{};
    for (DWORD i = 0; EnumDynamicTimeZoneInformation(i, &info) == ERROR_SUCCESS; ++i)
        if (lstrcmpiW(info.TimeZoneKeyName, id.c_str()) == 0) return std::wstring(info.TimeZoneKeyName);
    return std::nullopt;
}

// Days from 1970-01-01 to a civil date (Howard Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int civil_year(int64_t seconds) {
    int64_t z = (seconds >= 0 ? seconds : seconds - 86399) / 86400 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// The wall time at which a rule of the TIME_ZONE_INFORMATION form takes
// effect in `year`: either a fixed date (wYear set) or "the wDay-th wDayOfWeek
// of wMonth" with 5 meaning the last.
int64_t rule_wall(const SYSTEMTIME& r, int year) {
    int64_t day;
    if (r.wYear != 0) {
        day = days_from_civil(r.wYear, r.wMonth, r.wDay);
    } else {
        const int64_t first = days_from_civil(year, r.wMonth, 1);
        const int first_weekday = static_cast<int>(((first % 7) + 11) % 7);  // 0 = Sunday
        day = first + (r.wDayOfWeek - first_weekday + 7) % 7 + 7 * (r.wDay - 1);
        const unsigned next_month = r.wMonth == 12 ? 1 : r.wMonth + 1;
        const int64_t month_end = days_from_civil(r.wMonth == 12 ? year + 1 : year, next_month, 1);
        while (day >= month_end) day -= 7;
    }
    return day * 86400 + r.wHour * 3600 + r.wMinute * 60 + r.wSecond;
}

TIME_ZONE_INFORMATION rules_for_year(const Zone* zone, int year) {
    year = year < 1601 ? 1601 : year > 30827 ? 30827 : year;
    std::lock_guard lock(zone->years_mutex);
    if (auto it = zone->years.find(year); it != zone->years.end()) return it->second;
    DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
    lstrcpynW(dynamic.TimeZoneKeyName, zone->key.c_str(), ARRAYSIZE(dynamic.TimeZoneKeyName));
    TIME_ZONE_INFORMATION tzi{};
    if (!GetTimeZoneInformationForYear(static_cast<USHORT>(year), &dynamic, &tzi)) tzi = TIME_ZONE_INFORMATION{};
    if (zone->no_daylight) tzi.DaylightDate.wMonth = 0;
    zone->years.emplace(year, tzi);
    return tzi;
}

int64_t standard_offset(const TIME_ZONE_INFORMATION& r) { return -int64_t{r.Bias + r.StandardBias} * 60; }
int64_t daylight_offset(const TIME_ZONE_INFORMATION& r) { return -int64_t{r.Bias + r.DaylightBias} * 60; }
bool has_daylight(const TIME_ZONE_INFORMATION& r) { return r.DaylightDate.wMonth != 0 && r.StandardDate.wMonth != 0; }

// UTC offset in seconds at `instant`.
int64_t offset_at(const Zone* zone, int64_t instant) {
    const int year = civil_year(instant + standard_offset(rules_for_year(zone, civil_year(instant))));
    const TIME_ZONE_INFORMATION r = rules_for_year(zone, year);
    if (!has_daylight(r)) return standard_offset(r);
    // Daylight time begins at its date on the standard clock and ends at the
    // standard date on the daylight clock.
    const int64_t begins = rule_wall(r.DaylightDate, year) - standard_offset(r);
    const int64_t ends = rule_wall(r.StandardDate, year) - daylight_offset(r);
    const bool daylight = begins < ends ? (instant >= begins && instant < ends) : (instant >= begins || instant < ends);
    return daylight ? daylight_offset(r) : standard_offset(r);
}

Zone* make_zone(std::string name, std::wstring key, bool no_daylight) {
    auto& slot = zones[name];
    if (!slot) {
        slot = std::make_unique<Zone>();
        slot->name = std::move(name);
        slot->key = std::move(key);
        slot->no_daylight = no_daylight;
    }
    return slot.get();
}

}  // namespace

const Zone* find_zone(std::string_view name) {
    std::lock_guard lock(zones_mutex);
    if (auto it = zones.find(name); it != zones.end()) return it->second.get();
    std::string id(name);
    if (auto windows = windows_id_for_zone_name(name)) id = *windows;
    auto key = installed_key(utf16_from_utf8(id));
    if (!key) return nullptr;
    return make_zone(std::string(name), *key, false);
}

const Zone* local_zone() {
    DYNAMIC_TIME_ZONE_INFORMATION info{};
    if (GetDynamicTimeZoneInformation(&info) != TIME_ZONE_ID_INVALID && info.TimeZoneKeyName[0]) {
        std::wstring key = info.TimeZoneKeyName;
        const bool no_daylight = info.DynamicDaylightTimeDisabled != 0;
        std::string name = utf8_from_utf16(key);
        if (no_daylight) name += " (no daylight saving)";
        std::lock_guard lock(zones_mutex);
        // Asked at every scheduler tick: a zone seen before needs no registry walk.
        if (auto it = zones.find(name); it != zones.end()) return it->second.get();
        if (installed_key(key)) return make_zone(name, key, no_daylight);
    }
    if (const Zone* utc = find_zone("UTC")) return utc;
    std::lock_guard lock(zones_mutex);
    return make_zone("UTC", L"UTC", true);
}

std::string zone_name(const Zone* zone) { return zone->name; }

ZoneMatches zone_instants(const Zone* zone, int64_t wall) {
    // Every offset the zone uses around that time is a candidate; an instant
    // counts when the zone really shows `wall` at it.
    std::set<int64_t> offsets;
    const int year = civil_year(wall);
    for (int y = year - 1; y <= year + 1; ++y) {
        const TIME_ZONE_INFORMATION r = rules_for_year(zone, y);
        offsets.insert(standard_offset(r));
        if (has_daylight(r)) offsets.insert(daylight_offset(r));
    }
    std::set<int64_t> found;
    for (int64_t offset : offsets)
        if (offset_at(zone, wall - offset) == offset) found.insert(wall - offset);
    ZoneMatches m;
    for (int64_t instant : found) {
        if (m.count == 2) break;
        m.instants[m.count++] = instant;
    }
    return m;
}

int64_t zone_wall_time(const Zone* zone, int64_t instant) { return instant + offset_at(zone, instant); }

}  // namespace wendo
