// Local time zone on Linux: the OS time-zone database (/usr/share/zoneinfo)
// read through Howard Hinnant's date library, which reads only the
// transitions written out in each zone file (on Debian up to 2037; on slim
// files far less). Beyond the last one, each zone follows the POSIX rule at
// the end of its file (RFC 8536 section 3.3), evaluated with the same
// library's Posix::time_zone (date/ptz.h).
//
// The machine's zone: TZ when set (a zone name, ":name", a zone file's path,
// or a POSIX rule string such as "CET-1CEST,M3.5.0,M10.5.0/3"); else
// /etc/localtime, a link into the database or a copy of one of its files (the
// copy is named by /etc/timezone when that names a file of the same content,
// else by the database file of the same content; a copy matching none follows
// its own rule); else /etc/timezone; else UTC, as the C library does. A
// setting that cannot be used is said once on stderr and read as UTC.
// Missing: rule strings with the RFC 8536 extensions (hours outside 0 to 99,
// negative hours, as America/Nuuk's "M3.5.0/-1") are beyond date/ptz.h; such a
// zone keeps its last written offset after its last transition.

#include "platform/linux/time_zone_linux.h"

#include <date/ptz.h>
#include <date/tz.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include <sys/stat.h>

struct wendo::Zone {
    std::string name;
    const date::time_zone* tz = nullptr;   // the written-out transitions; null for a rule alone
    std::optional<Posix::time_zone> rule;  // governs from rule_from on
    int64_t rule_from = std::numeric_limits<int64_t>::min();
};

namespace wendo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kZoneinfo = "/usr/share/zoneinfo";
constexpr std::uintmax_t kZoneFileLimit = 1 << 20;

std::mutex zones_mutex;
// Guarded by zones_mutex; never freed. Database zones by the name asked for;
// zones of a rule alone by their rule.
std::map<std::string, std::unique_ptr<Zone>, std::less<>> zones;
std::map<std::string, std::unique_ptr<Zone>, std::less<>> rule_zones;

std::string trim(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n");
    auto e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::optional<std::string> read_small_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kZoneFileLimit || ec) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

uint64_t be32(const std::string& b, size_t at) {
    return (uint64_t(uint8_t(b[at])) << 24) | (uint64_t(uint8_t(b[at + 1])) << 16) | (uint64_t(uint8_t(b[at + 2])) << 8) |
           uint64_t(uint8_t(b[at + 3]));
}

// The POSIX rule at the end of a TZif file of version 2 or later.
std::optional<std::string> tzif_footer(const std::string& b) {
    auto block = [&](size_t at, uint64_t time_size, uint64_t leap_size) -> std::optional<uint64_t> {
        if (b.size() < at + 44 || b.compare(at, 4, "TZif") != 0) return std::nullopt;
        uint64_t isut = be32(b, at + 20), isstd = be32(b, at + 24), leap = be32(b, at + 28);
        uint64_t time = be32(b, at + 32), type = be32(b, at + 36), chars = be32(b, at + 40);
        return at + 44 + time * time_size + time + type * 6 + chars + leap * leap_size + isstd + isut;
    };
    if (b.size() < 5 || b[4] < '2') return std::nullopt;
    auto second = block(0, 4, 8);
    if (!second) return std::nullopt;
    auto footer = block(*second, 8, 12);
    if (!footer || *footer >= b.size() || b[*footer] != '\n') return std::nullopt;
    auto end = b.find('\n', *footer + 1);
    if (end == std::string::npos) return std::nullopt;
    return b.substr(*footer + 1, end - *footer - 1);
}

std::optional<Posix::time_zone> parse_rule(const std::string& text) {
    if (text.empty()) return std::nullopt;
    try {
        return Posix::time_zone(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const Zone* keep(std::map<std::string, std::unique_ptr<Zone>, std::less<>>& into, std::string key, Zone zone) {
    auto& slot = into[std::move(key)];
    if (!slot) slot = std::make_unique<Zone>(std::move(zone));
    return slot.get();
}

// A database zone by name, with its file's rule after its last transition.
// Caller holds zones_mutex.
const Zone* database_zone(std::string_view name) {
    if (name.empty()) return nullptr;
    if (auto it = zones.find(name); it != zones.end()) return it->second.get();
    const date::time_zone* tz = nullptr;
    try {
        tz = date::locate_zone(name);  // a lookup in the listed names: outside text never becomes a path
    } catch (const std::exception&) {
        return nullptr;
    }
    Zone zone;
    zone.name = std::string(tz->name());
    zone.tz = tz;
    if (auto bytes = read_small_file(fs::path(kZoneinfo) / zone.name))
        if (auto footer = tzif_footer(*bytes)) zone.rule = parse_rule(*footer);
    if (zone.rule) {
        using namespace date;
        auto last = tz->get_info(sys_days{year{9999} / 1 / 1});
        zone.rule_from = last.begin.time_since_epoch().count();
    }
    return keep(zones, std::string(name), std::move(zone));
}

const Zone* rule_zone(const std::string& text) {
    auto rule = parse_rule(text);
    if (!rule) return nullptr;
    Zone zone;
    zone.name = text;
    zone.rule = std::move(rule);
    return keep(rule_zones, text, std::move(zone));
}

std::string name_below_zoneinfo(const std::string& path) {
    auto pos = path.find("zoneinfo/");
    return pos == std::string::npos ? std::string() : path.substr(pos + 9);
}

// The database file whose bytes are `bytes`: /etc/timezone's name first, then
// the first in name order (aliases share their content, so any one serves).
std::string identify_copy(const std::string& bytes, const fs::path& timezone_file) {
    std::ifstream in(timezone_file);
    std::string named;
    if (std::getline(in, named)) {
        named = trim(named);
        if (!named.empty() && named.find("..") == std::string::npos)
            if (auto other = read_small_file(fs::path(kZoneinfo) / named); other && *other == bytes) return named;
    }
    std::vector<std::string> matches;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(kZoneinfo, ec), end; !ec && it != end; it.increment(ec)) {
        auto rel = it->path().lexically_relative(kZoneinfo).string();
        if (it->is_directory(ec) && (rel == "posix" || rel == "right")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec) || it->file_size(ec) != bytes.size()) continue;
        if (auto other = read_small_file(it->path()); other && *other == bytes) matches.push_back(rel);
    }
    std::sort(matches.begin(), matches.end());
    return matches.empty() ? std::string() : matches.front();
}

std::set<std::string> said;  // guarded by zones_mutex

void say_once(const std::string& key, const std::string& line) {
    if (!said.insert(key).second) return;
    std::string text = "wendo: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// A zone file outside the database's names (a copied /etc/localtime, or a
// path in TZ). Caller holds zones_mutex.
const Zone* file_zone(const fs::path& path, const fs::path& timezone_file) {
    std::error_code ec;
    auto link = fs::read_symlink(path, ec);
    if (!ec) {
        if (const Zone* z = database_zone(name_below_zoneinfo(link.string()))) return z;
    }
    auto target = fs::canonical(path, ec);
    if (!ec) {
        if (const Zone* z = database_zone(name_below_zoneinfo(target.string()))) return z;
    }
    auto bytes = read_small_file(path);
    if (!bytes || bytes->compare(0, 4, "TZif") != 0) return nullptr;
    if (const Zone* z = database_zone(identify_copy(*bytes, timezone_file))) return z;
    // Matches no database file: its own rule still tells the present and future.
    auto footer = tzif_footer(*bytes);
    return footer ? rule_zone(*footer) : nullptr;
}

const Zone* utc() { return database_zone("UTC"); }

const Zone* system_zone_locked(const SystemZoneSources& s) {
    if (s.tz && !s.tz->empty()) {
        std::string value = (*s.tz)[0] == ':' ? s.tz->substr(1) : *s.tz;
        const Zone* z = nullptr;
        if (!value.empty() && value[0] == '/') z = file_zone(value, s.timezone);
        if (!z) z = database_zone(value);
        if (!z) z = rule_zone(value);
        if (z) return z;
        say_once("TZ=" + *s.tz, "cannot tell the time zone from TZ=" + *s.tz + "; using UTC");
        return utc();
    }
    std::error_code ec;
    if (fs::exists(fs::symlink_status(s.localtime, ec))) {
        if (const Zone* z = file_zone(s.localtime, s.timezone)) return z;
        say_once("file:" + s.localtime.string(),
                 "cannot tell the time zone from " + s.localtime.string() + "; using UTC");
        return utc();
    }
    std::ifstream in(s.timezone);
    std::string named;
    if (std::getline(in, named) && !trim(named).empty()) {
        if (const Zone* z = database_zone(trim(named))) return z;
        say_once("file:" + s.timezone.string(),
                 "cannot tell the time zone from " + s.timezone.string() + "; using UTC");
    }
    return utc();  // nothing set: the C library's answer too
}

// What the machine's zone was worked out from, to see a change cheaply.
struct Fingerprint {
    std::optional<std::string> tz;
    std::string link;
    struct stat local {}, named {};
    bool same(const Fingerprint& o) const {
        auto eq = [](const struct stat& a, const struct stat& b) {
            return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
                   a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
        };
        return tz == o.tz && link == o.link && eq(local, o.local) && eq(named, o.named);
    }
};

int64_t offset_at(const Zone* zone, int64_t instant) {
    using namespace std::chrono;
    date::sys_seconds t{seconds(instant)};
    if (zone->rule && instant >= zone->rule_from) return zone->rule->get_info(t).offset.count();
    if (zone->tz) return zone->tz->get_info(t).offset.count();
    return 0;
}

}  // namespace

const Zone* system_zone(const SystemZoneSources& sources) {
    std::lock_guard lock(zones_mutex);
    return system_zone_locked(sources);
}

const Zone* find_zone(std::string_view name) {
    std::lock_guard lock(zones_mutex);
    return database_zone(name);
}

const Zone* local_zone() {
    SystemZoneSources sources;
    if (const char* tz = std::getenv("TZ")) sources.tz = tz;
    Fingerprint now;
    now.tz = sources.tz;
    std::error_code ec;
    now.link = fs::read_symlink(sources.localtime, ec).string();
    ::stat(sources.localtime.c_str(), &now.local);
    ::stat(sources.timezone.c_str(), &now.named);

    static std::mutex cache_mutex;
    static std::optional<Fingerprint> cached_for;
    static const Zone* cached = nullptr;
    std::lock_guard lock(cache_mutex);
    if (!cached_for || !cached_for->same(now)) {
        cached = system_zone(sources);
        cached_for = now;
    }
    return cached;
}

std::string zone_name(const Zone* zone) { return zone->name; }

ZoneMatches zone_instants(const Zone* zone, int64_t wall) {
    // The instants t with t + offset(t) == wall. The offsets a day either
    // side bound every offset near `wall`, so trying each of them finds both
    // instants of a repeated hour and none in a skipped one.
    std::vector<int64_t> offsets = {offset_at(zone, wall - 86400), offset_at(zone, wall + 86400)};
    for (int64_t o : std::vector<int64_t>(offsets)) offsets.push_back(offset_at(zone, wall - o));
    std::vector<int64_t> found;
    for (int64_t o : offsets)
        if (offset_at(zone, wall - o) == o) found.push_back(wall - o);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    ZoneMatches m;
    m.count = static_cast<int>(std::min<size_t>(found.size(), 2));
    for (int i = 0; i < m.count; ++i) m.instants[i] = found[static_cast<size_t>(i)];
    return m;
}

int64_t zone_wall_time(const Zone* zone, int64_t instant) { return instant + offset_at(zone, instant); }

}  // namespace wendo
