#pragma once
// A generated calendar feed in the shape Outlook publishes: Windows zone
// names with their VTIMEZONE blocks, long hexadecimal UIDs, folded
// descriptions, attendees, alarms, daily and weekly series that began years
// ago with EXDATEs and moved occurrences, and many single meetings.

#include <cstddef>
#include <cstdint>
#include <string>

namespace wendo::bench {

struct FeedShape {
    size_t target_bytes = 20 * 1024 * 1024;
    int series = 3000;             // half daily, half weekly
    int64_t now = 0;               // instant the feed is "published" at
    uint64_t seed = 1;
};

struct Feed {
    std::string text;
    int events = 0;     // VEVENTs in the file
    int series = 0;     // of which with RRULE
    int overrides = 0;  // of which with RECURRENCE-ID
    int exdates = 0;    // EXDATE values
};

Feed make_outlook_feed(const FeedShape& shape);

}  // namespace wendo::bench
