// Fuzz target: a repeat rule read and expanded. The first line is the start
// (a DTSTART value), the rest the rule text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calendar/ics_reader.h"
#include "calendar/recurrence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t nl = text.find('\n');
    wendo::LocalDateTime start{1735722000};  // 2025-01-01 09:00
    if (nl != std::string_view::npos) {
        if (auto r = wendo::read_date_time(text.substr(0, nl))) start = r->local;
        text.remove_prefix(nl + 1);
    }
    auto rule = wendo::read_rule(text);
    if (!rule) return 0;
    // About ten years past the start, as a sync's limit lies after a series that began long ago.
    (void)wendo::expand_rule(start, *rule, start.date() + 3650);
    for (int month = 1; month <= 12; ++month) (void)wendo::dates_in_month(2024, month, *rule, start.date(), true);
    return 0;
}
