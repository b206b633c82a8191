#pragma once
// JSON form of the records: the same field names, order and types in the data
// file (pretty), in command arguments and results, and in events (compact).
// Reading is strict: a wrong type, a number out of its type's range, a missing
// required field, an unknown schedule type or a key given twice fails the whole
// document with a reason; missing optional fields take their defaults and
// unknown fields are ignored.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "store/records.h"
#include "store/result.h"

namespace wendo {

using Json = nlohmann::ordered_json;

// Deeper than anything Wendo writes (five levels), far below what the stack holds.
inline constexpr size_t kMaxJsonDepth = 64;

// The reader for every JSON text from outside: one value, no text after it,
// no key given twice, at most kMaxJsonDepth arrays and objects inside each
// other; time and memory linear in the text's length.
Result<Json> parse_json(std::string_view text);

// What a value is, for reasons: "a string", "the number -5", "null".
std::string describe_json(const Json& value);

std::string dump_pretty(const Json& json);   // the data file's layout
std::string dump_compact(const Json& json);  // commands and events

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
