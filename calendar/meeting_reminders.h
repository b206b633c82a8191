#pragma once
// Connected calendars as records, and the meeting reminders a sync makes:
// the pure rules, each a function of the data, "now" and a zone, so that they
// are tested without threads. calendar_sync.h runs them under the data lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/recurrence.h"
#include "platform/time_zone.h"
#include "store/records.h"
#include "store/result.h"

namespace wendo {

inline constexpr size_t kMaxCalendars = 5;
inline constexpr size_t kMaxCalendarNameChars = 40;
inline constexpr int64_t kReadBeforeSync = 300;     // seconds before a sync began
inline constexpr int64_t kReadAfterSync = 691200;  // eight days
inline constexpr const char* kAlreadyConnected = "That calendar is already connected.";
inline constexpr const char* kNotConnected = "That calendar isn't connected any more.";
inline constexpr const char* kNoJoinLink = "That meeting has no link to join.";

// "ics:<calendar id>:<16 hex digits of FNV-1a over the uid and the start>".
std::string meeting_reminder_id(std::string_view calendar_id, const Meeting& meeting);

// "Google Calendar", "Outlook calendar" or "Calendar", from the link's host words.
std::string default_calendar_name(std::string_view link);

// 1 to 120 minutes.
uint32_t limit_lead_minutes(uint32_t minutes);

// A new calendar record from the command's arguments: the link normalised,
// the name trimmed and cut or the default, the id from the time in ms.
Result<Calendar> new_calendar(std::string_view pasted_link, const std::optional<std::string>& name,
                              uint32_t lead_minutes, int64_t now_millis);

// Appends the calendar unless the limit is reached or the link is connected.
Result<void> append_calendar(Data& data, Calendar calendar);

// Name (when not empty after trimming), lead time and switch; drops the
// meeting reminders that must be made again.
Result<void> update_calendar_record(Data& data, std::string_view id, std::string_view name, uint32_t lead_minutes,
                                    bool enabled);

// The calendar and all its meeting reminders; an unknown id is no error.
void remove_calendar_record(Data& data, std::string_view id);

// Replaces the calendar's meeting reminders by those of the meetings still
// ahead of `now`; answered ones keep their state.
void merge_meetings(Data& data, std::string_view calendar_id, const std::vector<Meeting>& meetings, int64_t now,
                    const Zone* zone);

// Records a finished sync: on meetings the merge, lastSync, lastError and the
// count; on a sentence lastError alone. False (and nothing changed) when the
// calendar is gone or switched off meanwhile.
bool apply_sync_outcome(Data& data, std::string_view calendar_id, const Result<std::vector<Meeting>>& outcome,
                        int64_t now, const Zone* zone);

// Fetch, read and list: the meetings of a sync that began at `began`, or the
// first sentence of the three steps. No lock, no state.
struct FetchOptions;
Result<std::vector<Meeting>> read_calendar_meetings(std::string_view link, int64_t began, const Zone* zone,
                                                    const FetchOptions& options);

}  // namespace wendo
