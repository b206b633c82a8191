/*
 * Lists the coming entries of the enabled reminders. agenda turns now into a local day number,
 * sets the span of days, lets one helper per kind of schedule append its entries, and sorts them
 * by time. The day-by-day helpers count whole dates and convert each through the zone, instead of
 * adding a fixed day length to an instant.
 */
#include "store/agenda.h"

#include <algorithm>

#include "store/schedules.h"

namespace wendo {
namespace {

// A once reminder or meeting stays listed this long after its moment.
constexpr int64_t kOnceGrace = 300;

struct Span {
    // The range is half open: with today = 20000 and 14 days, end is 20014 and the last day walked
    // is 20013.
    int64_t today;  // days since the epoch
    int64_t end;    // first day past the agenda
};

int64_t day_of(const Zone* zone, int64_t instant) { return days_from_civil(local_moment(zone, instant).date); }

AgendaItem entry(const Reminder& r, int64_t ts) {
    AgendaItem item;
    item.reminder_id = r.id;
    item.title = r.title;
    item.kind = r.kind;
    item.ts = ts;
    item.meeting = r.event_start.has_value();
    return item;
}

void add_daily(const Reminder& r, const Daily& d, int64_t now, const Zone* zone, Span span,
               std::vector<AgendaItem>& out) {
    auto time = parse_clock_time(d.time);
    if (!time) return;
    for (int64_t day = span.today; day < span.end; ++day) {
        LocalDate date = civil_from_days(day);
        if (!day_allowed(d.days, date)) continue;
        auto at = local_instant(zone, date, *time);
        // A time earlier today has passed and is left out; one equal to now still counts.
        if (at && *at >= now) out.push_back(entry(r, *at));
    }
}

// Gives at most one entry per day, not one per repetition. With a window from 09:00 to 17:00 and
// next_due today at 14:30, today's entry runs from 14:30 to 17:00 and tomorrow's from 09:00 to
// 17:00.
void add_every(const Reminder& r, const Every& e, int64_t now, const Zone* zone, Span span,
               std::vector<AgendaItem>& out) {
    // A window needs both ends readable and in order; else the day runs from midnight.
    int day_start = 0, window_end = 0;
    bool window = false;
    if (e.from && e.to) {
        auto from = parse_clock_time(*e.from), to = parse_clock_time(*e.to);
        // Equal ends or a window across midnight, such as 22:00 to 06:00, count as no window.
        window = from && to && *from < *to;
        if (window) day_start = *from, window_end = *to;
    }
    for (int64_t day = span.today; day < span.end; ++day) {
        LocalDate date = civil_from_days(day);
        if (!day_allowed(e.days, date)) continue;
        std::optional<int64_t> end;
        if (window) {
            end = local_instant(zone, date, window_end);
            if (end && *end <= now) continue;  // that day's window is over
        }
        std::optional<int64_t> ts;
        if (day == span.today) {
            // Today starts at the reminder's own next_due, which is not compared with now; without
            // one that falls today, the day gets no entry.
            if (r.next_due && day_of(zone, *r.next_due) == span.today) ts = r.next_due;
        } else {
            ts = local_instant(zone, date, day_start);
        }
        if (!ts) continue;
        AgendaItem item = entry(r, *ts);
        item.end_ts = end;
        item.every_minutes = e.minutes;
        out.push_back(std::move(item));
    }
}

void add_once(const Reminder& r, int64_t now, const Zone* zone, Span span, std::vector<AgendaItem>& out) {
    std::optional<int64_t> at = r.event_start ? r.event_start : r.next_due;
    // With now = 1000, a moment of 700 is still listed and 699 is not. The day is tested only
    // against the end, so just after midnight an entry may lie on the day before.
    if (!at || *at < now - kOnceGrace || day_of(zone, *at) >= span.end) return;
    out.push_back(entry(r, *at));
}

}  // namespace

uint32_t agenda_days(std::optional<uint32_t> days) {
    if (!days) return 14;
    return std::clamp<uint32_t>(*days, 1, 60);
}

std::vector<AgendaItem> agenda(const Data& data, int64_t now, const Zone* zone, uint32_t days) {
    int64_t today = day_of(zone, now);
    // Clamping here lets a caller pass a raw count; one already clamped stays the same.
    Span span{today, today + agenda_days(days)};
    std::vector<AgendaItem> out;
    for (const Reminder& r : data.reminders) {
        if (!r.enabled) continue;
        if (auto* d = std::get_if<Daily>(&r.schedule)) add_daily(r, *d, now, zone, span, out);
        else if (auto* e = std::get_if<Every>(&r.schedule)) add_every(r, *e, now, zone, span, out);
        else add_once(r, now, zone, span, out);
    }
    std::stable_sort(out.begin(), out.end(), [](const AgendaItem& a, const AgendaItem& b) { return a.ts < b.ts; });
    return out;
}

Json to_json(const AgendaItem& item) {
    Json j = Json::object();
    j["reminderId"] = item.reminder_id;
    j["title"] = item.title;
    j["kind"] = item.kind;
    j["ts"] = item.ts;
    // Absent values are written as null, so the key is there in either case.
    j["endTs"] = item.end_ts ? Json(*item.end_ts) : Json(nullptr);
    j["everyMinutes"] = item.every_minutes ? Json(*item.every_minutes) : Json(nullptr);
    j["meeting"] = item.meeting;
    return j;
}

Json to_json(const std::vector<AgendaItem>& items) {
    Json j = Json::array();
    for (const AgendaItem& item : items) j.push_back(to_json(item));
    return j;
}

}  // namespace wendo
