#pragma once
// Connected calendars as records, and the meeting reminders a sync makes:
// the pure rules, each a function of the data, "now" and a zone, so that they
// are tested without threads. calendar_sync.h runs them under the data lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "calendar/recurrence.h"
#include "platform/time_zone.h"
#include "platform/translate.h"
#include "store/records.h"

namespace wendo {

inline constexpr size_t kMaxCalendars = 5;
inline constexpr size_t kMaxCalendarNameChars = 40;
inline constexpr int64_t kReadBeforeSync = 300;     // seconds before a sync began
inline constexpr int64_t kReadAfterSync = 691200;  // eight days
// Far above any real calendar's eight days; a flood keeps its earliest meetings.
inline constexpr size_t kMaxMeetingReminders = 1000;
inline constexpr const char* kAlreadyConnected = N_("That calendar is already connected.");
inline constexpr const char* kNotConnected = N_("That calendar isn't connected any more.");
inline constexpr const char* kNoJoinLink = N_("That meeting has no link to join.");
inline constexpr const char* kLinkUnreadable =
    N_("This calendar's link can't be read on this computer. Connect it again, or restore the key folder.");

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

// A link calendar's link pasted again (one this computer cannot read, or one
// its provider replaced): the calendar keeps its id, name, lead time and
// meetings, and its last error goes.
Result<void> replace_calendar_link(Data& data, std::string_view id, std::string_view pasted_link);

// Name (when not empty after trimming), lead time and switch; drops the
// meeting reminders that must be made again.
Result<void> update_calendar_record(Data& data, std::string_view id, std::string_view name, uint32_t lead_minutes,
                                    bool enabled);

// The calendar and all its meeting reminders; an unknown id is no error.
void remove_calendar_record(Data& data, std::string_view id);

// What a finished sync brings to the data, made outside the data lock so that
// the lock is held only to swap it in.
struct PreparedSync {
    std::optional<std::string> sentence;  // the sync failed with it
    uint32_t lead_minutes = 0;            // the lead time the reminders were made with
    uint32_t meetings = 0;                // meetings read in the window
    // Meeting reminders of the meetings ahead, earliest first, at most
    // kMaxMeetingReminders, each id once.
    std::vector<Reminder> ahead;
};

PreparedSync prepare_sync(std::string_view calendar_id, uint32_t lead_minutes,
                          const Result<std::vector<Meeting>>& outcome, int64_t now, const Zone* zone);

enum class SyncApplied {
    done,
    calendar_gone,  // removed or switched off meanwhile: nothing changed
    lead_changed,   // prepare again with the calendar's lead time: nothing changed
};

// The swap under the data lock, linear in the reminders and the meetings:
// the calendar's reminders of meetings no longer ahead go, a reminder that
// already has a meeting's id gets its title (an answered one stays answered),
// the others are appended; then lastSync, lastError and the count.
SyncApplied apply_prepared_sync(Data& data, std::string_view calendar_id, PreparedSync prepared, int64_t now);

// Prepare and apply in one step with the calendar's lead time. False (and
// nothing changed) when the calendar is gone or switched off.
bool apply_sync_outcome(Data& data, std::string_view calendar_id, const Result<std::vector<Meeting>>& outcome,
                        int64_t now, const Zone* zone);

// Fetch, read and list: the meetings of a sync that began at `began`, or the
// first sentence of the three steps. No lock, no state.
struct FetchOptions;
Result<std::vector<Meeting>> read_calendar_meetings(std::string_view link, int64_t began, const Zone* zone,
                                                    const FetchOptions& options);

}  // namespace wendo
