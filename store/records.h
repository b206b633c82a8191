#pragma once
// The stored records. Their JSON form lives in records_json.h.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wendo {

struct Settings {
    std::string user_name;
    std::string character = "cat";
    std::string character_mode = "one";
    std::vector<std::string> characters;
    bool quiet_when_busy = true;
    bool quiet_during_calls = true;
    bool quiet_when_away = true;
    uint32_t away_minutes = 5;  // 1 to 120
    uint32_t snooze_minutes = 10;
    std::optional<int64_t> paused_until;
    uint32_t size_percent = 100;
    std::string stop_at = "mouse";
    std::string screen = "mouse";
    uint32_t wait_seconds = 60;
    bool chime = true;
    bool quiet_hours = false;
    std::string quiet_from = "22:00";
    std::string quiet_to = "07:00";

    bool operator==(const Settings&) const = default;
};

struct Once {
    std::string date;
    std::string time;
    bool operator==(const Once&) const = default;
};

struct Daily {
    std::string time;
    std::vector<uint8_t> days;  // 0 Monday .. 6 Sunday; empty means every day
    bool operator==(const Daily&) const = default;
};

struct Every {
    uint32_t minutes = 0;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::vector<uint8_t> days;
    bool operator==(const Every&) const = default;
};

using Schedule = std::variant<Once, Daily, Every>;

struct Reminder {
    std::string id;
    std::string title;
    std::string kind = "custom";
    Schedule schedule;
    bool enabled = true;
    std::optional<int64_t> next_due;
    std::string character;
    std::optional<std::string> source;
    std::optional<int64_t> event_start;
    std::optional<std::string> join_url;  // a meeting's online-meeting link, from its feed

    bool operator==(const Reminder&) const = default;
};

// Where a calendar's meetings come from: a published link, or one of the
// desktop's own calendars (platform/desktop_calendars.h), which has no link.
enum class CalendarSource { link, desktop };

struct Calendar {
    std::string id;
    std::string name;
    std::string url;  // the link itself in memory; protected only in the file; empty for a desktop calendar
    // The link's protected text from the file while this computer cannot read
    // it (key folder missing, another user's key): written back unchanged so
    // that it works again once the key is back; `url` is then empty. Not part
    // of the JSON form, so the page never sees it.
    std::string locked_link;
    uint32_t lead_minutes = 10;
    bool enabled = true;
    std::optional<int64_t> last_sync;
    std::optional<std::string> last_error;
    uint32_t meetings = 0;
    CalendarSource source = CalendarSource::link;
    std::string desktop_id;  // the data server's id of a desktop calendar

    bool operator==(const Calendar&) const = default;
};

struct Data {
    Settings settings;
    std::vector<Reminder> reminders;
    std::vector<Calendar> calendars;

    bool operator==(const Data&) const = default;
};

// First-run data: default settings, the water reminder (on) and the stretch
// reminder (off), no calendars.
Data default_data();

}  // namespace wendo
