#pragma once

// Port: the desktop's own calendars (the accounts and local calendars a
// desktop's calendar service keeps). Optional: a backend without such a
// service answers with no calendars and an error sentence, and calls never
// wait on the service without a deadline. Blocking: call off the main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/translate.h"

namespace wendo {

inline constexpr const char* kNoDesktopCalendars = N_("The calendars on this computer can't be read right now.");
inline constexpr const char* kDesktopCalendarGone = N_("This calendar isn't on this computer any more.");

struct DesktopCalendarInfo {
    std::string id;       // the service's own id for it, stable across sessions
    std::string name;     // display name ("Work")
    std::string account;  // the account or place that holds it ("you@example.com", "On This Computer")
    friend bool operator==(const DesktopCalendarInfo&, const DesktopCalendarInfo&) = default;
};

// One occurrence of an event, recurrences, exceptions and zones already
// expanded by the service. Texts are plain (no iCalendar escapes).
struct DesktopEventInstance {
    std::string uid;
    std::string recurrence_id;  // of this occurrence; empty for a single event
    int64_t start = 0;          // instant
    int64_t end = 0;
    bool all_day = false;
    bool cancelled = false;
    std::string summary, location, description, url;
    // CONFERENCE and X- properties as (name in upper case, value), in order.
    std::vector<std::pair<std::string, std::string>> properties;
};

// The enabled event calendars. An error when no service answers.
Result<std::vector<DesktopCalendarInfo>> list_desktop_calendars();

// Occurrences starting in [from, to] of one calendar.
Result<std::vector<DesktopEventInstance>> desktop_calendar_instances(std::string_view id, int64_t from, int64_t to);

// Watches exactly these calendars (replacing the set watched before; empty
// stops watching) and calls `changed` with a calendar's id, on a thread of the
// backend, soon after an event of it is added, changed or removed.
using DesktopCalendarChanged = std::function<void(const std::string& id)>;
void watch_desktop_calendars(std::vector<std::string> ids, DesktopCalendarChanged changed);

}  // namespace wendo
