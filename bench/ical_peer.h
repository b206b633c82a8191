#pragma once
// The established peer for calendar feeds: libical parses the file and its
// icalrecur iterator expands each series, with libical's own VTIMEZONE
// handling. The start, RDATEs, overrides, EXDATEs and cancellations are then
// combined the way a calendar client does (the start and RDATEs join the
// rule's occurrences, an override replaces the occurrence at its
// RECURRENCE-ID instant), so the figures compare reading and expansion.

#include <cstdint>
#include <string>
#include <vector>

namespace wendo::peer {

struct PeerMeeting {
    std::string uid;
    std::string title;
    int64_t start = 0;
};

struct PeerCalendar;  // libical's component tree

PeerCalendar* ical_parse(const std::string& text);
void ical_free(PeerCalendar* calendar);

// Meetings in [window_start, window_end], sorted by start then uid, without
// duplicates. With `skip_ahead`, series without COUNT start iterating near the
// window (icalrecur_iterator_set_start), as a careful libical client would.
std::vector<PeerMeeting> ical_meetings(PeerCalendar* calendar, int64_t window_start, int64_t window_end,
                                       bool skip_ahead);

}  // namespace wendo::peer
