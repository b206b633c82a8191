#pragma once
// JSON as every floor speaks it: ordered objects, one bounded reader for text
// from outside, and the two layouts Wendo writes.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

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

}  // namespace wendo
