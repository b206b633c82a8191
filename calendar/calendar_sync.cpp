#include "calendar/calendar_sync.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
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

// At most one sync per calendar at a time. A sync asked for while one runs
// is not started beside it: the running one goes round once more when it
// ends, with the calendar as it is then, however many were asked for.
std::mutex turns_lock;
std::condition_variable turn_ended;
std::map<std::string, bool, std::less<>> turns;  // calendar id -> another round asked for

// True when the turn is the caller's; else the running turn was asked for
// another round.
bool claim_turn(const std::string& id) {
    std::lock_guard lock(turns_lock);
    auto [it, fresh] = turns.try_emplace(id, false);
    if (!fresh) it->second = true;
    return fresh;
}

// A round reads the calendar as it is when it starts, which answers every
// request made before.
void begin_round(const std::string& id) {
    std::lock_guard lock(turns_lock);
    turns[id] = false;
}

// Ends a round: true when another was asked for meanwhile (the turn stays),
// false when the turn is given up.
bool another_round(const std::string& id) {
    std::lock_guard lock(turns_lock);
    auto it = turns.find(id);
    if (it->second) return true;
    turns.erase(it);
    turn_ended.notify_all();
    return false;
}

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

namespace {

enum class Round { finished, changed };

// One round of a calendar's sync. A calendar changed under it (another
// link or source) takes nothing from it: the caller goes round again at once,
// so that the old link's meetings are never stored.
Round sync_round(AppState& state, const std::string& id, const SyncSettings& settings) {
    std::string url, locked, desktop_id;
    uint32_t lead_minutes = 0;
    CalendarSource source = CalendarSource::link;
    {
        std::lock_guard lock(state.data_lock);
        const Calendar* found = nullptr;
        for (const auto& c : state.inner.data.calendars)
            if (c.id == id) found = &c;
        if (!found || !found->enabled) return Round::finished;
        url = found->url;
        locked = found->locked_link;
        lead_minutes = found->lead_minutes;
        source = found->source;
        desktop_id = found->desktop_id;
    }
    // A link whose key was missing is tried again at every sync, so that it
    // works as soon as the key folder is back; it is the link from then on.
    if (url.empty() && !locked.empty()) {
        const std::string unlocked = unprotect_link(locked);
        if (!unlocked.empty()) {
            std::lock_guard lock(state.data_lock);
            for (auto& c : state.inner.data.calendars)
                if (c.id == id && c.url.empty() && c.locked_link == locked) {
                    c.url = unlocked;
                    c.locked_link.clear();
                    url = unlocked;
                    locked.clear();
                }
        }
    }
    const Zone* zone = settings.zone ? settings.zone : local_zone();
    const int64_t began = now_seconds();
    const auto outcome = source == CalendarSource::desktop ? read_desktop_meetings(desktop_id, began)
                         : url.empty() ? Result<std::vector<Meeting>>(Error{tr(kLinkUnreadable)})
                                       : read_calendar_meetings(url, began, zone, settings.fetch);

    // The reminders are made with no lock held; the lock only swaps them in.
    // A lead time changed meanwhile makes them again from the same meetings;
    // a failure then is not recorded but synced again, which makes the
    // reminders that the change removed.
    for (;;) {
        PreparedSync prepared = prepare_sync(id, lead_minutes, outcome, now_seconds(), zone);
        Snapshot copy;
        {
            std::lock_guard lock(state.data_lock);
            for (const auto& c : state.inner.data.calendars) {
                if (c.id != id || !c.enabled) continue;
                if (c.url != url || c.locked_link != locked || c.source != source || c.desktop_id != desktop_id)
                    return Round::changed;
                if (prepared.sentence && c.lead_minutes != lead_minutes) return Round::changed;
            }
            switch (apply_prepared_sync(state.inner.data, id, std::move(prepared), now_seconds())) {
                case SyncApplied::calendar_gone: return Round::finished;
                case SyncApplied::lead_changed:
                    for (const auto& c : state.inner.data.calendars)
                        if (c.id == id) lead_minutes = c.lead_minutes;
                    continue;
                case SyncApplied::done: break;
            }
            copy = take_snapshot(state.inner);
        }
        commit_data(state, copy);
        return Round::finished;
    }
}

// The rounds of a turn the caller holds, until none is asked for.
void run_turn(AppState& state, const std::string& id, const SyncSettings& settings) {
    do {
        Round round;
        do {
            begin_round(id);
            round = sync_round(state, id, settings);
        } while (round == Round::changed);
    } while (another_round(id));
}

}  // namespace

void sync_calendar(AppState& state, const std::string& id, const SyncSettings& settings) {
    if (claim_turn(id)) {
        run_turn(state, id, settings);
        return;
    }
    // The running turn goes round once more for this call; its end is this
    // sync's end.
    std::unique_lock lock(turns_lock);
    turn_ended.wait(lock, [&] { return !turns.count(id); });
}

void start_calendar_sync(AppState& state, std::optional<std::string> id) {
    std::vector<std::string> ids = id ? std::vector<std::string>{*id} : enabled_ids(state);
    // Calendars whose sync already runs only get another round: no thread
    // of their own, none waiting.
    std::erase_if(ids, [](const std::string& one) { return !claim_turn(one); });
    if (ids.empty()) return;
    ++running_syncs;
    std::thread([&state, ids = std::move(ids)] {
        for (const auto& one : ids) run_turn(state, one, {});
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
