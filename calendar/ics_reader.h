#pragma once
// Reading published iCalendar files: a tolerant, line-oriented reader for what
// Outlook and Google Calendar publish. It keeps times local, exactly as
// written; zone_convert turns them into instants and recurrence expands series.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calendar/civil.h"
#include "platform/translate.h"

namespace wendo {

inline constexpr const char* kNotACalendar =
    N_("That link didn't give back a calendar. Use the .ics link from Outlook or Google Calendar.");
inline constexpr size_t kMaxTitleChars = 120;

struct DateTimeReading {
    LocalDateTime local;
    bool utc = false;        // written with a trailing "Z"
    bool date_only = false;  // a date without time: midnight
};

struct ZonedTime {
    LocalDateTime local;
    bool utc = false;
    std::optional<std::string> zone;  // the TZID that applies
};

struct EventRecord {
    std::string uid;
    std::string title;
    ZonedTime start;
    std::optional<std::string> rule;  // RRULE as written
    std::vector<ZonedTime> extra_dates;  // RDATE date-times and period starts (dates alone are all-day)
    std::vector<ZonedTime> exceptions;
    std::optional<ZonedTime> recurrence_id;
    bool this_and_future = false;  // RECURRENCE-ID;RANGE=THISANDFUTURE
    bool cancelled = false;
    std::optional<std::string> join_url;  // online-meeting link (meeting_link.h)
};

struct Observance {
    LocalDateTime onset;
    std::vector<LocalDateTime> extra_onsets;
    std::optional<std::string> rule;
    int64_t offset_from = 0;
    int64_t offset_to = 0;
};

// TZID (exact) to its STANDARD and DAYLIGHT observances in file order.
using ZoneTable = std::map<std::string, std::vector<Observance>, std::less<>>;

struct CalendarContents {
    std::vector<EventRecord> events;
    ZoneTable zones;
};

// Offsets of real zones stay within a day; one more for good measure.
inline constexpr int64_t kZoneOffsetBound = 2 * 86400;

// Fails only when the text has no BEGIN:VCALENDAR line at all.
Result<CalendarContents> read_calendar_file(std::string_view text);

// The same, for meetings between `from` and `to` only: what lies further
// from them in local time than any zone offset is left out, with no record
// made: single events (no RRULE, RDATE or RECURRENCE-ID), overrides that move
// one such occurrence to another, and such EXDATE and RDATE values. A file
// with a zone offset beyond the bound or a THISANDFUTURE range is read whole.
struct ReadWindow {
    int64_t from = 0;
    int64_t to = 0;
};
Result<CalendarContents> read_calendar_file(std::string_view text, const ReadWindow& window);

// "20250101" (date only), "20250101T090000", "20250101T0900", with "Z" for UTC.
std::optional<DateTimeReading> read_date_time(std::string_view value);

// "+0100", "-0500", "+053000": signed seconds; no range is enforced.
std::optional<int64_t> read_utc_offset(std::string_view value);

}  // namespace wendo
