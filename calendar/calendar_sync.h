#pragma once
// The calendar commands and the threads that sync connected calendars. Each
// follows the change protocol: lock, check, change, copy, unlock, then
// commit_data; the fetch, the reading and the making of meeting reminders run
// with no lock held, which is taken only to swap the result in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "calendar/fetch.h"
#include "platform/time_zone.h"
#include "state/app_state.h"

namespace wendo {

inline constexpr int kFirstPassDelaySeconds = 20;
inline constexpr int kPassIntervalSeconds = 1800;

struct SyncSettings {
    FetchOptions fetch;
    const Zone* zone = nullptr;  // null: the computer's zone, looked up at each sync
};

Result<Data> add_calendar(AppState& state, std::string_view url, const std::optional<std::string>& name,
                          uint32_t lead_minutes);
Result<Data> update_calendar(AppState& state, std::string_view id, std::string_view name, uint32_t lead_minutes,
                             bool enabled);
// Pastes a link calendar's link again, then syncs it.
Result<Data> reconnect_calendar(AppState& state, std::string_view id, std::string_view url);
Data remove_calendar(AppState& state, std::string_view id);
// Connects one of the desktop's own calendars by the calendar service's id.
Result<Data> add_desktop_calendar(AppState& state, std::string_view desktop_id, std::string_view name,
                                  uint32_t lead_minutes);
// Starts the sync and returns at once.
void sync_calendars(AppState& state, const std::optional<std::string>& id);

// One complete sync of one calendar on the calling thread. A calendar's syncs
// never run at once: while one runs, it is asked to go round once more and
// this call waits for it to end. A sync whose calendar changed meanwhile (a
// link pasted again, another lead time) records nothing and goes round again
// at once with the calendar as it is then.
void sync_calendar(AppState& state, const std::string& id, const SyncSettings& settings = {});

// A one-off thread that syncs that calendar, or every enabled one in stored
// order. A calendar whose sync already runs is not synced beside it: that sync
// goes round once more (however often this is asked meanwhile), and no thread
// is started for it.
void start_calendar_sync(AppState& state, std::optional<std::string> id);

// Watches the enabled desktop calendars for changes, each of which starts a
// sync of its calendar; called again whenever the calendars change.
void follow_desktop_calendars(AppState& state);

// The calendar sync thread: a pass 20 s after start, then 1800 s after each
// pass ends. Started once; never joined.
void start_calendar_thread(AppState& state);

// Syncs started by start_calendar_sync that have not ended; tests wait for 0.
int calendar_syncs_running();

}  // namespace wendo
