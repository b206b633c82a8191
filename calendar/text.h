#pragma once
// Small text helpers shared by the calendar readers: Unicode white space,
// ASCII letter case, strict decimal numbers and UTF-8 repair.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "store/editing.h"

namespace wendo {

// trim_space comes from store/editing.h: one rule for every trimmed text.

// True when `text` holds a White_Space character anywhere.
bool has_space(std::string_view text);

// equals_ignore_case and starts_with_ignore_case come from base/ascii.h.
std::string ascii_upper(std::string_view text);

// Whole-text decimal numbers: an optional "+" (and "-" for signed), then at
// least one ASCII digit and nothing else; none when out of range.
std::optional<uint32_t> read_u32(std::string_view text);
std::optional<int32_t> read_i32(std::string_view text);

// The text as UTF-8 with every ill-formed sequence replaced by U+FFFD (one
// replacement per maximal ill-formed subpart, as Unicode recommends).
std::string repair_utf8(std::string text);

// The first `count` characters (Unicode scalar values) of valid UTF-8 text.
std::string_view utf8_prefix(std::string_view text, size_t count);

}  // namespace wendo
