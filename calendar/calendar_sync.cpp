#include "calendar/calendar_sync.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "calendar/meeting_reminders.h"
#include "platform/clock.h"

namespace wendo {
namespace {

std::atomic<int> running_syncs{0};

std::vector<std::string> enabled_ids(AppState& state) {
    std::lock_guard lock(state.data_lock);
    std::vector<std::string> ids;
    for (const auto& c : state.inner.data.calendars)
        if (c.enabled) ids.push_back(c.id);
    return ids;
}

}  // namespace

Result<Data> add_calendar(AppState& state, std::string_view url, const std::optional<std::string>& name,
                          uint32_t lead_minutes) {
    auto calendar = new_calendar(url, name, lead_minutes, now_millis());
    if (!calendar) return Error{calendar.error()};
    const std::string id = calendar->id;
    Snapshot copy;
    {
        std::lock_guard lock(state.data_lock);
        auto added = append_calendar(state.inner.data, std::move(*calendar));
        if (!added) return Error{added.error()};
        copy = take_snapshot(state.inner);
    }
    commit_data(state, copy);
    start_calendar_sync(state, id);
    return copy.data;
}

Result<Data> update_calendar(AppState& state, std::string_view id, std::string_view name, uint32_t lead_minutes,
                             bool enabled) {
    Snapshot copy;
    {
        std::lock_guard lock(state.data_lock);
        auto updated = update_calendar_record(state.inner.data, id, name, lead_minutes, enabled);
        if (!updated) return Error{updated.error()};
        copy = take_snapshot(state.inner);
    }
    commit_data(state, copy);
    if (enabled) start_calendar_sync(state, std::string(id));
    return copy.data;
}

Data remove_calendar(AppState& state, std::string_view id) {
    Snapshot copy;
    {
        std::lock_guard lock(state.data_lock);
        remove_calendar_record(state.inner.data, id);
        copy = take_snapshot(state.inner);
    }
    commit_data(state, copy);
    return copy.data;
}

void sync_calendars(AppState& state, const std::optional<std::string>& id) { start_calendar_sync(state, id); }

void sync_calendar(AppState& state, const std::string& id, const SyncSettings& settings) {
    std::string url;
    {
        std::lock_guard lock(state.data_lock);
        const Calendar* found = nullptr;
        for (const auto& c : state.inner.data.calendars)
            if (c.id == id) found = &c;
        if (!found || !found->enabled) return;
        url = found->url;
    }
    const Zone* zone = settings.zone ? settings.zone : local_zone();
    const int64_t began = now_seconds();
    const auto outcome = read_calendar_meetings(url, began, zone, settings.fetch);

    Snapshot copy;
    {
        std::lock_guard lock(state.data_lock);
        if (!apply_sync_outcome(state.inner.data, id, outcome, now_seconds(), zone)) return;
        copy = take_snapshot(state.inner);
    }
    commit_data(state, copy);
}

void start_calendar_sync(AppState& state, std::optional<std::string> id) {
    ++running_syncs;
    std::thread([&state, id = std::move(id)] {
        const std::vector<std::string> ids = id ? std::vector<std::string>{*id} : enabled_ids(state);
        for (const auto& one : ids) sync_calendar(state, one);
        --running_syncs;
    }).detach();
}

void start_calendar_thread(AppState& state) {
    std::thread([&state] {
        std::this_thread::sleep_for(std::chrono::seconds(kFirstPassDelaySeconds));
        for (;;) {
            for (const auto& id : enabled_ids(state)) sync_calendar(state, id);
            std::this_thread::sleep_for(std::chrono::seconds(kPassIntervalSeconds));
        }
    }).detach();
}

int calendar_syncs_running() { return running_syncs.load(); }

}  // namespace wendo
