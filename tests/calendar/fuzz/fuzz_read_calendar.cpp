// Fuzz target: the calendar reader and the meetings of a window over whatever
// it read, zone definitions and repeat rules included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calendar/ics_reader.h"
#include "calendar/recurrence.h"

// A read for the window must give the meetings a read of everything gives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto contents = wendo::read_calendar_file(text);
    if (!contents) return 0;
    // Monday 2025-03-24 07:00 UTC and eight days on, across Europe's change to summer time.
    const int64_t start = 1742799600, end = start + 691200;
    static const wendo::Zone* zone = wendo::find_zone("Europe/Berlin");
    const auto all = wendo::meetings_in_window(*contents, start, end, zone);
    auto windowed = wendo::read_calendar_file(text, wendo::ReadWindow{start, end});
    if (!windowed || wendo::meetings_in_window(*windowed, start, end, zone) != all) std::abort();
    return 0;
}
