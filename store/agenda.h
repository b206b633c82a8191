#pragma once
// What is coming up: one entry for each time a reminder will walk out, as far
// as its schedule tells in advance, and one for each meeting at its start.
// Computed on demand; nothing of it is stored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/time_zone.h"
#include "store/records.h"
#include "store/records_json.h"

namespace wendo {

struct AgendaItem {
    std::string reminder_id;
    std::string title;
    std::string kind;
    int64_t ts = 0;
    std::optional<int64_t> end_ts;           // end of that day's window
    std::optional<uint32_t> every_minutes;   // repeating reminders only
    bool meeting = false;

    bool operator==(const AgendaItem&) const = default;
};

// Days asked for, today included: none means 14, 0 counts as 1, at most 60.
uint32_t agenda_days(std::optional<uint32_t> days);

// The entries of `days` local days from today, by time, ties in stored order.
std::vector<AgendaItem> agenda(const Data& data, int64_t now, const Zone* zone, uint32_t days);

Json to_json(const AgendaItem& item);
Json to_json(const std::vector<AgendaItem>& items);

}  // namespace wendo
