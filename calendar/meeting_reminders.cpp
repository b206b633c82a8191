/*
 * Keeps the records of connected calendars and turns the meetings read from them into reminders. A
 * sync runs in three steps: read_calendar_meetings fetches and lists, prepare_sync builds
 * reminders without touching the data, and apply_prepared_sync merges them into it. Reminder ids
 * derived from calendar, uid and start let the merge recognise what an earlier sync made. The
 * functions that change the data take it by reference and do no locking, so the caller must keep
 * other threads out meanwhile.
 */
#include "calendar/meeting_reminders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "calendar/fetch.h"
#include "calendar/ics_reader.h"
#include "calendar/link.h"
#include "calendar/text.h"
#include "platform/translate.h"
#include "store/schedules.h"

namespace wendo {
namespace {

// Takes the running hash as its start value, so several pieces can be chained into one hash by
// passing each result on.
uint64_t fnv1a(uint64_t h, const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}

// A reminder without a source belongs to no calendar, so syncs and removals leave it alone.
bool belongs(const Reminder& r, std::string_view calendar_id) { return r.source && *r.source == calendar_id; }

// The pointer leads into the vector, so it holds only until calendars are added or removed.
Calendar* find_calendar(Data& data, std::string_view id) {
    for (auto& c : data.calendars)
        if (c.id == id) return &c;
    return nullptr;
}

std::string cut_name(std::string_view name) {
    // Trimming first keeps leading spaces from using up the allowed length. A blank name comes
    // back empty, which callers take as "no name given".
    return std::string(utf8_prefix(trim_space(name), kMaxCalendarNameChars));
}

}  // namespace

std::string meeting_reminder_id(std::string_view calendar_id, const Meeting& meeting) {
    uint64_t h = 0xcbf29ce484222325ULL;
    // Only uid and start are hashed: a new title keeps the id, while a meeting moved to another
    // time gets a new one and counts as a new reminder.
    h = fnv1a(h, reinterpret_cast<const unsigned char*>(meeting.uid.data()), meeting.uid.size());
    unsigned char start[8];
    const auto u = static_cast<uint64_t>(meeting.start);
    for (int i = 0; i < 8; ++i) start[i] = static_cast<unsigned char>(u >> (8 * i));  // little-endian on every host
    h = fnv1a(h, start, sizeof start);
    // Sixteen digits and the terminating zero; the padding in the format keeps the length fixed.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return "ics:" + std::string(calendar_id) + ":" + hex;
}

std::string default_calendar_name(std::string_view link) {
    std::string lower(link);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
    if (has("google.com")) return "Google Calendar";
    if (has("outlook") || has("office365") || has("live.com") || has("office.com")) return tr("Outlook calendar");
    return tr("Calendar");
}

uint32_t limit_lead_minutes(uint32_t minutes) { return std::clamp<uint32_t>(minutes, 1, 120); }

Result<Calendar> new_calendar(std::string_view pasted_link, const std::optional<std::string>& name,
                              uint32_t lead_minutes, int64_t now_millis) {
    auto link = normalize_calendar_link(pasted_link);
    if (!link) return Error{link.error()};
    Calendar c;
    // This id is provisional: append_calendar may raise it when another calendar already has it.
    c.id = "c" + std::to_string(now_millis);
    c.url = *link;
    c.name = name ? cut_name(*name) : std::string();
    if (c.name.empty()) c.name = default_calendar_name(*link);
    c.lead_minutes = limit_lead_minutes(lead_minutes);
    c.enabled = true;
    c.last_sync.reset();
    c.last_error.reset();
    c.meetings = 0;
    return c;
}

Result<void> append_calendar(Data& data, Calendar calendar) {
    if (data.calendars.size() >= kMaxCalendars)
        return Error{fill(tr("You can connect up to {count} calendars."), {{"count", std::to_string(kMaxCalendars)}})};
    for (const auto& c : data.calendars)
        if (c.source == calendar.source &&
            (c.source == CalendarSource::desktop ? c.desktop_id == calendar.desktop_id : c.url == calendar.url))
            return Error{tr(kAlreadyConnected)};
    // Two calendars added within one millisecond would share an id, and every
    // later lookup would find the first; the next free millisecond keeps ids apart.
    auto taken = [&](const std::string& id) {
        return std::any_of(data.calendars.begin(), data.calendars.end(), [&](const Calendar& c) { return c.id == id; });
    };
    if (taken(calendar.id)) {
        // Skips the leading "c" to read the number. With c1000 and c1001 taken, a new c1000
        // becomes c1002.
        int64_t millis = std::strtoll(calendar.id.c_str() + 1, nullptr, 10);
        do calendar.id = "c" + std::to_string(++millis);
        while (taken(calendar.id));
    }
    data.calendars.push_back(std::move(calendar));
    return {};
}

Result<void> replace_calendar_link(Data& data, std::string_view id, std::string_view pasted_link) {
    auto link = normalize_calendar_link(pasted_link);
    if (!link) return Error{link.error()};
    Calendar* c = find_calendar(data, id);
    if (!c || c->source != CalendarSource::link) return Error{tr(kNotConnected)};
    // The calendar itself is left out of the comparison, so pasting its own link again is
    // accepted. All checks come before the first write, so a refusal changes nothing.
    for (const auto& other : data.calendars)
        if (other.id != c->id && other.source == CalendarSource::link && other.url == *link)
            return Error{tr(kAlreadyConnected)};
    c->url = *link;
    c->locked_link.clear();
    c->last_error.reset();
    return {};
}

Result<void> update_calendar_record(Data& data, std::string_view id, std::string_view name, uint32_t lead_minutes,
                                    bool enabled) {
    Calendar* c = find_calendar(data, id);
    if (!c) return Error{tr(kNotConnected)};
    if (std::string n = cut_name(name); !n.empty()) c->name = std::move(n);
    const uint32_t lead = limit_lead_minutes(lead_minutes);
    // Must be worked out before the next line overwrites the old lead time. Limited values are
    // compared, so asking for 500 when 120 is stored is no change.
    const bool lead_changed = lead != c->lead_minutes;
    c->lead_minutes = lead;
    c->enabled = enabled;
    auto& rs = data.reminders;
    // Existing reminders keep their time when a sync merges, so a new lead time takes effect only
    // if they are deleted and made again. Switching off deletes the answered ones too; those still
    // ahead return as new after switching on and syncing.
    if (!enabled) {
        std::erase_if(rs, [&](const Reminder& r) { return belongs(r, id); });
    } else if (lead_changed) {
        // Answered meetings stay switched off, so they do not come back.
        std::erase_if(rs, [&](const Reminder& r) { return belongs(r, id) && r.enabled; });
    }
    return {};
}

void remove_calendar_record(Data& data, std::string_view id) {
    // The id is read again after this erase, so it must not be a view into the calendar record
    // being removed.
    std::erase_if(data.calendars, [&](const Calendar& c) { return c.id == id; });
    std::erase_if(data.reminders, [&](const Reminder& r) { return belongs(r, id); });
}

PreparedSync prepare_sync(std::string_view calendar_id, uint32_t lead_minutes,
                          const Result<std::vector<Meeting>>& outcome, int64_t now, const Zone* zone) {
    PreparedSync prepared;
    prepared.lead_minutes = lead_minutes;
    if (!outcome.ok()) {
        prepared.sentence = outcome.error();
        return prepared;
    }
    // Counts everything read in the window, including meetings already begun, so it can exceed the
    // number of reminders made.
    prepared.meetings = static_cast<uint32_t>(std::min<size_t>(outcome->size(), UINT32_MAX));
    const int64_t lead_seconds = int64_t{lead_minutes} * 60;
    std::unordered_set<std::string> made;
    for (const auto& m : *outcome) {  // sorted by start: the earliest are kept
        if (prepared.ahead.size() == kMaxMeetingReminders) break;
        if (m.start <= now) continue;
        std::string id = meeting_reminder_id(calendar_id, m);
        if (made.count(id)) continue;
        // A meeting nearer than the lead time is due at once: with now 1000, start 1300 and a lead
        // of 600 seconds, 700 is raised to 1000.
        const int64_t fire = std::max(m.start - lead_seconds, now);
        const LocalMoment local = local_moment(zone, fire);
        if (local.date.year < 1 || local.date.year > 9999) continue;  // not a date the schedule can hold
        // The set needs its copy before the id is moved into the reminder below.
        made.insert(id);
        Reminder r;
        r.id = std::move(id);
        r.title = m.title;
        r.kind = "meeting";
        // The schedule holds the due moment as local date and clock time, next_due the same moment
        // as an instant.
        r.schedule = Once{format_date(local.date), format_clock_time(local.seconds)};
        r.enabled = true;
        r.next_due = fire;
        r.character = "";
        r.source = std::string(calendar_id);
        r.event_start = m.start;
        r.join_url = m.join_url;
        prepared.ahead.push_back(std::move(r));
    }
    return prepared;
}

SyncApplied apply_prepared_sync(Data& data, std::string_view calendar_id, PreparedSync prepared, int64_t now) {
    Calendar* c = find_calendar(data, calendar_id);
    if (!c || !c->enabled) return SyncApplied::calendar_gone;
    // A failed sync records only its sentence; the last sync time, the count and the reminders
    // stay, so earlier meetings are still announced.
    if (prepared.sentence) {
        c->last_error = std::move(prepared.sentence);
        return SyncApplied::done;
    }
    // Tested before anything is written, so the caller can prepare again with the current lead
    // time and retry.
    if (c->lead_minutes != prepared.lead_minutes) return SyncApplied::lead_changed;
    c->last_sync = now;
    c->last_error.reset();
    c->meetings = prepared.meetings;

    // The set holds views of the ids in prepared.ahead, so it may be used only until those
    // reminders are moved away further down.
    std::unordered_set<std::string_view> ahead_ids;
    for (const auto& r : prepared.ahead) ahead_ids.insert(r.id);
    // Reminders of meetings that have begun go here too, because prepare_sync leaves those out of
    // the list.
    std::erase_if(data.reminders, [&](const Reminder& r) { return belongs(r, calendar_id) && !ahead_ids.count(r.id); });

    // Built after the erase, which shifts elements. New reminders wait in a separate vector
    // because growing data.reminders inside the loop could invalidate these pointers and views.
    std::unordered_map<std::string_view, Reminder*> by_id;
    for (auto& r : data.reminders) by_id.emplace(r.id, &r);
    std::vector<Reminder> added;
    for (auto& made : prepared.ahead) {
        if (auto it = by_id.find(made.id); it != by_id.end()) {
            it->second->title = std::move(made.title);  // its time and state stay as they are
            it->second->join_url = std::move(made.join_url);
        } else {
            added.push_back(std::move(made));
        }
    }
    data.reminders.insert(data.reminders.end(), std::make_move_iterator(added.begin()),
                          std::make_move_iterator(added.end()));
    return SyncApplied::done;
}

bool apply_sync_outcome(Data& data, std::string_view calendar_id, const Result<std::vector<Meeting>>& outcome,
                        int64_t now, const Zone* zone) {
    const Calendar* c = find_calendar(data, calendar_id);
    if (!c || !c->enabled) return false;
    // The lead time comes from the same record within one call, so lead_changed cannot occur. A
    // failed outcome also gives true, since its sentence was stored.
    return apply_prepared_sync(data, calendar_id, prepare_sync(calendar_id, c->lead_minutes, outcome, now, zone),
                               now) == SyncApplied::done;
}

Result<std::vector<Meeting>> read_calendar_meetings(std::string_view link, int64_t began, const Zone* zone,
                                                    const FetchOptions& options) {
    auto text = fetch_calendar_text(link, options);
    if (!text) return Error{text.error()};
    // Reader and lister share one window: for a sync begun at 1000000 it runs from 999700 to
    // 1691200. The short stretch before the start keeps meetings that have only just begun in the
    // list.
    const ReadWindow window{began - kReadBeforeSync, began + kReadAfterSync};
    auto contents = read_calendar_file(*text, window);
    if (!contents) return Error{contents.error()};
    return meetings_in_window(*contents, window.from, window.to, zone);
}

}  // namespace wendo
