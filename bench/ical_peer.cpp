/*
 * Turns calendar text into a libical component tree and lists the timed meetings that fall within
 * a window. ical_parse returns a handle that owns the tree, ical_meetings borrows it for any
 * number of queries, and ical_free ends its life. A query makes two passes over the events: the
 * first notes which occurrences are overridden, the second gathers candidate starts for each event
 * and filters them by window, exclusions and overrides. Sorting then brings duplicates together
 * for removal. libical keeps its iteration position inside the components, so one calendar must
 * not be queried from two threads at once.
 */
#include "ical_peer.h"

#include <libical/ical.h>

#include <algorithm>
#include <set>
#include <utility>

namespace wendo::peer {

// Owns the tree under `root`; the two are created and released together.
struct PeerCalendar {
    icalcomponent* root;
};

namespace {

// Reduces a time to epoch seconds so that times written in different zones can be compared. A time
// with no zone attached is read as UTC.
int64_t instant_of(icaltimetype t) {
    const icaltimezone* zone = t.zone ? t.zone : icaltimezone_get_utc_timezone();
    return static_cast<int64_t>(icaltime_as_timet_with_zone(t, zone));
}

// libical returns null for a property that is absent, and a std::string must not be built from
// null.
std::string text_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

// Returns null when libical yields no component; otherwise the caller owns the result and must
// pass it to ical_free.
PeerCalendar* ical_parse(const std::string& text) {
    icalcomponent* root = icalparser_parse_string(text.c_str());
    if (!root) return nullptr;
    return new PeerCalendar{root};
}

void ical_free(PeerCalendar* calendar) {
    if (!calendar) return;
    icalcomponent_free(calendar->root);
    delete calendar;
}

std::vector<PeerMeeting> ical_meetings(PeerCalendar* calendar, int64_t window_start, int64_t window_end,
                                       bool skip_ahead) {
    std::vector<PeerMeeting> out;
    if (!calendar) return out;
    icalcomponent* root = calendar->root;
    // A feed parsed whole is a VCALENDAR; a lone component is its own root.
    std::vector<icalcomponent*> events;
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT) {
        events.push_back(root);
    } else {
        // The list is gathered once for both passes below. The pointers belong to the tree and are
        // not freed here.
        for (icalcomponent* e = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
            events.push_back(e);
    }

    // Pairs of uid and original instant, gathered from all events before any is expanded, because
    // an override may stand before or after its series in the text. Cancelled overrides are
    // entered too: the second pass skips them, so their occurrence disappears altogether.
    std::set<std::pair<std::string, int64_t>> overridden;
    for (icalcomponent* e : events) {
        icalproperty* p = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
        if (!p) continue;
        // icalcomponent_get_recurrenceid leaves the TZID unresolved; this resolves it.
        icaltimetype rid = icalproperty_get_datetime_with_component(p, e);
        if (icaltime_is_null_time(rid)) continue;
        overridden.insert({text_or_empty(icalcomponent_get_uid(e)), instant_of(rid)});
    }

    for (icalcomponent* e : events) {
        if (icalcomponent_get_status(e) == ICAL_STATUS_CANCELLED) continue;
        icaltimetype start = icalcomponent_get_dtstart(e);
        // All-day events carry a date without a time and are left out.
        if (icaltime_is_null_time(start) || start.is_date) continue;
        const std::string uid = text_or_empty(icalcomponent_get_uid(e));
        // An override stands for one occurrence, so only its own start becomes a candidate; RDATE
        // and RRULE are expanded for the series alone.
        const bool is_override = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        icalproperty* rrule = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY);

        std::vector<int64_t> candidates;
        // The start is always an occurrence, as icalcomponent_foreach_recurrence
        // has it (RFC 5545 section 3.8.5.3); the iterator below may repeat it.
        candidates.push_back(instant_of(start));
        if (!is_override) {
            // RDATE date-times and period starts; dates alone are all-day.
            for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY); p;
                 p = icalcomponent_get_next_property(e, ICAL_RDATE_PROPERTY)) {
                const icaldatetimeperiodtype r = icalproperty_get_rdate(p);
                // An RDATE holds either a date-time or a period, and the unused one is a null
                // time.
                icaltimetype t = icaltime_is_null_time(r.time) ? r.period.start : r.time;
                if (icaltime_is_null_time(t) || t.is_date) continue;
                if (!icaltime_is_utc(t)) {
                    // A local RDATE takes the zone of the start unless it names its own. The
                    // feed's VTIMEZONE is tried before libical's built-in zones, as the feed may
                    // define names the built-in list lacks.
                    t.zone = start.zone;
                    if (icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
                        const char* name = icalparameter_get_tzid(tzid);
                        icaltimezone* z = icalcomponent_get_timezone(root, name);
                        if (!z) z = icaltimezone_get_builtin_timezone(name);
                        t.zone = z;
                    }
                }
                candidates.push_back(instant_of(t));
            }
        }
        if (!is_override && rrule) {
            icalrecurrencetype rule = icalproperty_get_rrule(rrule);
            icalrecur_iterator* it = icalrecur_iterator_new(rule, start);
            if (!it) continue;
            // COUNT is counted from the first occurrence, so such a series has to be walked from
            // its start. Others may jump to two days before the window, which leaves room for zone
            // offsets. A start later than that point is not skipped past.
            if (skip_ahead && rule.count == 0 && window_start - 2 * 86400 > instant_of(start)) {
                icaltimetype from = icaltime_from_timet_with_zone(window_start - 2 * 86400, 0, start.zone);
                icalrecur_iterator_set_start(it, from);
            }
            // A finite rule ends with a null time; an endless one is stopped by the break below,
            // which relies on occurrences coming in ascending order.
            for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
                t.zone = start.zone;
                const int64_t at = instant_of(t);
                if (at > window_end) break;
                if (at >= window_start) candidates.push_back(at);
            }
            icalrecur_iterator_free(it);
        }
        std::vector<int64_t> exdates;
        for (icalproperty* p = icalcomponent_get_first_property(e, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(e, ICAL_EXDATE_PROPERTY)) {
            // Exclusions are compared as instants, so one written in UTC removes an occurrence
            // given in local time.
            icaltimetype x = icalproperty_get_datetime_with_component(p, e);
            if (!icaltime_is_null_time(x)) exdates.push_back(instant_of(x));
        }
        const char* summary = icalcomponent_get_summary(e);
        const std::string title = summary && *summary ? summary : "(no title)";
        for (int64_t t : candidates) {
            // The start and RDATEs were added without a window check, so it is made here, with
            // both ends included.
            if (t < window_start || t > window_end) continue;
            if (std::find(exdates.begin(), exdates.end(), t) != exdates.end()) continue;
            // Overrides are exempt, or one that only changes the title and keeps its time would
            // remove itself.
            if (!is_override && overridden.count({uid, t})) continue;
            out.push_back({uid, title, t});
        }
    }
    // Ordering by start and then uid puts equal pairs side by side, which std::unique needs. A
    // start that the rule repeats is merged here, and stability keeps the entry that was found
    // first.
    std::stable_sort(out.begin(), out.end(), [](const PeerMeeting& a, const PeerMeeting& b) {
        return a.start != b.start ? a.start < b.start : a.uid < b.uid;
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const PeerMeeting& a, const PeerMeeting& b) { return a.uid == b.uid && a.start == b.start; }),
              out.end());
    return out;
}

}  // namespace wendo::peer
