#pragma once
// JSON form of the records: the same field names, order and types in the data
// file (pretty), in command arguments and results, and in events (compact).
// Reading is strict: a wrong type, a number out of its type's range, a missing
// required field, an unknown schedule type or a key given twice fails the whole
// document with a reason; missing optional fields take their defaults and
// unknown fields are ignored. Times (Unix seconds) outside the years 1970 to
// 9999 UTC are read as the nearest end of that range.

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "store/records.h"

namespace wendo {

inline constexpr int64_t kEarliestTime = 0;             // 1970-01-01T00:00:00Z
inline constexpr int64_t kLatestTime = 253402300799;    // 9999-12-31T23:59:59Z

Json to_json(const Settings& settings);
Json to_json(const Schedule& schedule);
Json to_json(const Reminder& reminder);
Json to_json(const Calendar& calendar);
Json to_json(const Data& data);

// `where` names the value in error reasons ("reminder", "settings").
Result<Settings> settings_from_json(const Json& json, std::string_view where = "settings");
Result<Reminder> reminder_from_json(const Json& json, std::string_view where = "reminder");
Result<Calendar> calendar_from_json(const Json& json, std::string_view where = "calendar");
Result<Data> data_from_json(const Json& json);

}  // namespace wendo
