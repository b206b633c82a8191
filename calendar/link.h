#pragma once
// Calendar links: what the user pasted, checked and normalised into the link
// that is stored, and split into the parts of a request. The link is a
// secret (it lets anyone read the calendar): nothing here echoes it.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/translate.h"

namespace wendo {

inline constexpr const char* kLinkRefused = N_("Paste the full calendar link, starting with https://");
inline constexpr const char* kLinkUnsplittable = N_("That doesn't look like a calendar link.");
inline constexpr size_t kMaxLinkBytes = 2000;

struct LinkParts {
    bool secure = true;
    std::string host;  // as typed, user information dropped
    uint16_t port = 443;
    std::string path = "/";  // request target, query included
};

// Trims, turns webcal:// and webcals:// into https://, then accepts only an
// http(s) link of at most 2000 bytes without white space.
Result<std::string> normalize_calendar_link(std::string_view pasted);

Result<LinkParts> split_calendar_link(std::string_view link);

}  // namespace wendo
