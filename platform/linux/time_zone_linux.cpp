// Local time zone on Linux: the OS time-zone database (/usr/share/zoneinfo)
// read through the date library. The machine's zone is TZ when it names a
// zone, else the target of /etc/localtime, else /etc/timezone, else UTC.
// Missing: POSIX rule strings in TZ ("CET-1CEST") are not understood and read
// as UTC.

#include "platform/time_zone.h"

#include <date/tz.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

struct wendo::Zone {
    const date::time_zone* tz;
};

namespace wendo {
namespace {

std::mutex zones_mutex;
std::map<std::string, std::unique_ptr<Zone>, std::less<>> zones;

std::string trim(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n");
    auto e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string machine_zone_name() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string name = tz[0] == ':' ? tz + 1 : tz;
        auto pos = name.find("zoneinfo/");
        if (pos != std::string::npos) name = name.substr(pos + 9);
        return name;
    }
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        auto s = target.string();
        auto pos = s.find("zoneinfo/");
        if (pos != std::string::npos) return s.substr(pos + 9);
    }
    std::ifstream in("/etc/timezone");
    std::string line;
    if (std::getline(in, line)) return trim(line);
    return "UTC";
}

}  // namespace

const Zone* find_zone(std::string_view name) {
    std::lock_guard lock(zones_mutex);
    if (auto it = zones.find(name); it != zones.end()) return it->second.get();
    const date::time_zone* tz = nullptr;
    try {
        tz = date::locate_zone(name);
    } catch (const std::exception&) {
        return nullptr;
    }
    auto& slot = zones[std::string(name)];
    slot = std::make_unique<Zone>(Zone{tz});
    return slot.get();
}

const Zone* local_zone() {
    if (const Zone* z = find_zone(machine_zone_name())) return z;
    return find_zone("UTC");
}

std::string zone_name(const Zone* zone) { return std::string(zone->tz->name()); }

ZoneMatches zone_instants(const Zone* zone, int64_t wall) {
    using namespace std::chrono;
    date::local_seconds local{seconds(wall)};
    auto info = zone->tz->get_info(local);
    ZoneMatches m;
    switch (info.result) {
        case date::local_info::unique:
            m.count = 1;
            m.instants[0] = wall - info.first.offset.count();
            break;
        case date::local_info::ambiguous:
            m.count = 2;
            m.instants[0] = wall - info.first.offset.count();
            m.instants[1] = wall - info.second.offset.count();
            break;
        default:
            break;
    }
    return m;
}

int64_t zone_wall_time(const Zone* zone, int64_t instant) {
    using namespace std::chrono;
    date::sys_seconds sys{seconds(instant)};
    return instant + zone->tz->get_info(sys).offset.count();
}

}  // namespace wendo
