#pragma once
// The desktop's own calendars as connected calendars: making the record when
// the user switches one on, and turning the occurrences the calendar service
// expanded into the meetings a link's sync would list, so that the same merge
// (meeting_reminders.h) makes their reminders.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calendar/recurrence.h"
#include "platform/desktop_calendars.h"
#include "store/records.h"

namespace wendo {

// A new desktop calendar record: the display name trimmed and cut, the id
// from the time in ms, the lead time limited, switched on and not yet synced.
Calendar new_desktop_calendar(std::string_view desktop_id, std::string_view name, uint32_t lead_minutes,
                              int64_t now_millis);

// The key the meeting-reminder id is made from: the event's uid, and for one
// occurrence of a series its recurrence id too, so each occurrence keeps its id.
std::string desktop_instance_key(const DesktopEventInstance& instance);

// The meetings among the occurrences: starting in [from, to], timed (all-day
// events are no meetings), not cancelled; titles and join links by the rules
// of a link's events; sorted by start then key, each key and start once.
std::vector<Meeting> desktop_meetings(const std::vector<DesktopEventInstance>& instances, int64_t from, int64_t to);

// The enabled desktop calendars' service ids, in stored order.
std::vector<std::string> enabled_desktop_ids(const Data& data);

// The connected calendar for that service id, if any.
const Calendar* find_desktop_calendar(const Data& data, std::string_view desktop_id);

}  // namespace wendo
