/*
 * Makes records for the desktop's own calendars and turns their expanded occurrences into
 * meetings. A sync passes the occurrences it read to desktop_meetings, which filters them, gives
 * each a key, cleaned title and join link, then sorts them and drops repeats. The two lookups at
 * the end link stored records with the service's ids: one lists what to watch, the other finds the
 * record for a reported change.
 */
#include "calendar/desktop_calendar.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "calendar/ics_reader.h"
#include "calendar/meeting_link.h"
#include "calendar/meeting_reminders.h"
#include "calendar/text.h"
#include "store/editing.h"

namespace wendo {
namespace {

// Line breaks in a summary are spaces, as in a link's titles.
std::string one_line(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return out;
}

}  // namespace

Calendar new_desktop_calendar(std::string_view desktop_id, std::string_view name, uint32_t lead_minutes,
                              int64_t now_millis) {
    Calendar c;
    // Two records made in the same millisecond get the same id here, so add_desktop_calendar reads
    // the id again after append_calendar.
    c.id = "c" + std::to_string(now_millis);
    c.source = CalendarSource::desktop;
    c.desktop_id = std::string(desktop_id);
    c.name = std::string(utf8_prefix(trim_space(name), kMaxCalendarNameChars));
    if (c.name.empty()) c.name = "Calendar";
    c.lead_minutes = limit_lead_minutes(lead_minutes);
    return c;
}

std::string desktop_instance_key(const DesktopEventInstance& instance) {
    if (instance.recurrence_id.empty()) return instance.uid;
    return instance.uid + "\n" + instance.recurrence_id;  // a uid holds no line break
}

std::vector<Meeting> desktop_meetings(const std::vector<DesktopEventInstance>& instances, int64_t from, int64_t to) {
    std::vector<Meeting> meetings;
    for (const auto& e : instances) {
        // Only the start counts: a meeting that began before the window is left out even if it is
        // still running.
        if (e.all_day || e.cancelled || e.start < from || e.start > to) continue;
        Meeting m;
        m.uid = desktop_instance_key(e);
        // Breaks become spaces before the trim, so those at either end go too and a summary of
        // nothing but breaks ends as "(no title)".
        const std::string title = repair_utf8(one_line(e.summary));
        m.title = std::string(utf8_prefix(trim_space(title), kMaxTitleChars));
        if (m.title.empty()) m.title = "(no title)";
        m.start = e.start;
        JoinLinkPlaces places;
        for (const auto& [name, value] : e.properties) places.properties.emplace_back(name, value);
        places.url = e.url;
        places.location = e.location;
        places.description = e.description;
        m.join_url = pick_join_link(places);
        meetings.push_back(std::move(m));
    }
    // std::unique drops only neighbours, so the sort must use the same two fields. One uid at two
    // different starts stays as two meetings.
    std::sort(meetings.begin(), meetings.end(),
              [](const Meeting& a, const Meeting& b) { return std::tie(a.start, a.uid) < std::tie(b.start, b.uid); });
    meetings.erase(std::unique(meetings.begin(), meetings.end(),
                               [](const Meeting& a, const Meeting& b) { return a.start == b.start && a.uid == b.uid; }),
                   meetings.end());
    return meetings;
}

std::vector<std::string> enabled_desktop_ids(const Data& data) {
    std::vector<std::string> ids;
    for (const auto& c : data.calendars)
        if (c.enabled && c.source == CalendarSource::desktop) ids.push_back(c.desktop_id);
    return ids;
}

// Disabled calendars are found too. The pointer goes into data.calendars, so use it only while
// that list cannot change; follow_desktop_calendars copies the id out under data_lock.
const Calendar* find_desktop_calendar(const Data& data, std::string_view desktop_id) {
    for (const auto& c : data.calendars)
        if (c.source == CalendarSource::desktop && c.desktop_id == desktop_id) return &c;
    return nullptr;
}

}  // namespace wendo
