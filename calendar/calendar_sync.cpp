#include "calendar/calendar_sync.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "calendar/desktop_calendar.h"
#include "calendar/meeting_reminders.h"
#include "platform/clock.h"
#include "platform/link_protection.h"
#include "platform/translate.h"

namespace wendo {
namespace {

std::atomic<int> running_syncs{0};

// At most one sync per calendar: a second one waits for the first to end and
// then takes its result instead of fetching again.
std::mutex turns_lock;
std::condition_variable turn_ended;
std::set<std::string> syncing;

class SyncTurn {
public:
    explicit SyncTurn(std::string id) : id_(std::move(id)) {
        std::unique_lock lock(turns_lock);
        mine_ = syncing.insert(id_).second;
        if (!mine_) turn_ended.wait(lock, [this] { return !syncing.count(id_); });
    }
    ~SyncTurn() {
        if (!mine_) return;
        std::lock_guard lock(turns_lock);
        syncing.erase(id_);
        turn_ended.notify_all();
    }
    SyncTurn(const SyncTurn&) = delete;
    SyncTurn& operator=(const SyncTurn&) = delete;
    bool mine() const { return mine_; }

private:
    std::string id_;
    bool mine_ = false;
};

Result<std::vector<Meeting>> read_desktop_meetings(const std::string& desktop_id, int64_t began) {
    const int64_t from = began - kReadBeforeSync, to = began + kReadAfterSync;
    auto instances = desktop_calendar_instances(desktop_id, from, to);
    if (!instances) return Error{instances.error()};
    return desktop_meetings(*instances, from, to);
}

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

Result<Data> add_desktop_calendar(AppState& state, std::string_view desktop_id, std::string_view name,
                                  uint32_t lead_minutes) {
    Calendar calendar = new_desktop_calendar(desktop_id, name, lead_minutes, now_millis());
    std::string id = calendar.id;
    Snapshot copy;
    {
        std::lock_guard lock(state.data_lock);
        auto added = append_calendar(state.inner.data, std::move(calendar));
        if (!added) return Error{added.error()};
        id = state.inner.data.calendars.back().id;  // moved on when the millisecond was taken
        copy = take_snapshot(state.inner);
    }
    commit_data(state, copy);
    follow_desktop_calendars(state);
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
    follow_desktop_calendars(state);
    if (enabled) start_calendar_sync(state, std::string(id));
    return copy.data;
}

Result<Data> reconnect_calendar(AppState& state, std::string_view id, std::string_view url) {
    Snapshot copy;
    bool enabled = false;
    {
        std::lock_guard lock(state.data_lock);
        auto replaced = replace_calendar_link(state.inner.data, id, url);
        if (!replaced) return Error{replaced.error()};
        for (const auto& c : state.inner.data.calendars)
            if (c.id == id) enabled = c.enabled;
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
    follow_desktop_calendars(state);
    return copy.data;
}

void sync_calendars(AppState& state, const std::optional<std::string>& id) { start_calendar_sync(state, id); }

void sync_calendar(AppState& state, const std::string& id, const SyncSettings& settings) {
    SyncTurn turn(id);
    if (!turn.mine()) return;  // the sync that was running has just recorded its result

    std::string url, locked, desktop_id;
    uint32_t lead_minutes = 0;
    CalendarSource source = CalendarSource::link;
    {
        std::lock_guard lock(state.data_lock);
        const Calendar* found = nullptr;
        for (const auto& c : state.inner.data.calendars)
            if (c.id == id) found = &c;
        if (!found || !found->enabled) return;
        url = found->url;
        locked = found->locked_link;
        lead_minutes = found->lead_minutes;
        source = found->source;
        desktop_id = found->desktop_id;
    }
    // A link whose key was missing is tried again at every sync, so that it
    // works as soon as the key folder is back; it is the link from then on.
    if (url.empty() && !locked.empty()) {
        url = unprotect_link(locked);
        if (!url.empty()) {
            std::lock_guard lock(state.data_lock);
            for (auto& c : state.inner.data.calendars)
                if (c.id == id && c.locked_link == locked) {
                    c.url = url;
                    c.locked_link.clear();
                }
        }
    }
    const Zone* zone = settings.zone ? settings.zone : local_zone();
    const int64_t began = now_seconds();
    const auto outcome = source == CalendarSource::desktop ? read_desktop_meetings(desktop_id, began)
                         : url.empty() ? Result<std::vector<Meeting>>(Error{tr(kLinkUnreadable)})
                                       : read_calendar_meetings(url, began, zone, settings.fetch);

    // The reminders are made with no lock held; the lock only swaps them in.
    // A lead time changed meanwhile means making them again.
    for (;;) {
        PreparedSync prepared = prepare_sync(id, lead_minutes, outcome, now_seconds(), zone);
        Snapshot copy;
        {
            std::lock_guard lock(state.data_lock);
            switch (apply_prepared_sync(state.inner.data, id, std::move(prepared), now_seconds())) {
                case SyncApplied::calendar_gone: return;
                case SyncApplied::lead_changed:
                    for (const auto& c : state.inner.data.calendars)
                        if (c.id == id) lead_minutes = c.lead_minutes;
                    continue;
                case SyncApplied::done: break;
            }
            copy = take_snapshot(state.inner);
        }
        commit_data(state, copy);
        return;
    }
}

void start_calendar_sync(AppState& state, std::optional<std::string> id) {
    ++running_syncs;
    std::thread([&state, id = std::move(id)] {
        const std::vector<std::string> ids = id ? std::vector<std::string>{*id} : enabled_ids(state);
        for (const auto& one : ids) sync_calendar(state, one);
        --running_syncs;
    }).detach();
}

void follow_desktop_calendars(AppState& state) {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(state.data_lock);
        ids = enabled_desktop_ids(state.inner.data);
    }
    watch_desktop_calendars(std::move(ids), [&state](const std::string& desktop_id) {
        std::optional<std::string> id;
        {
            std::lock_guard lock(state.data_lock);
            if (const Calendar* c = find_desktop_calendar(state.inner.data, desktop_id)) id = c->id;
        }
        if (id) start_calendar_sync(state, id);
    });
}

void start_calendar_thread(AppState& state) {
    std::thread([&state] {
        follow_desktop_calendars(state);  // here, not on the caller's thread: it may load the service's module
        std::this_thread::sleep_for(std::chrono::seconds(kFirstPassDelaySeconds));
        for (;;) {
            for (const auto& id : enabled_ids(state)) sync_calendar(state, id);
            std::this_thread::sleep_for(std::chrono::seconds(kPassIntervalSeconds));
        }
    }).detach();
}

int calendar_syncs_running() { return running_syncs.load(); }

}  // namespace wendo
