#pragma once
// Online-meeting links: which feed properties carry one, which hosts count as
// meeting services, and what a link must look like before Wendo would ever
// hand it to the desktop to open.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendo {

inline constexpr size_t kMaxJoinUrlChars = 2048;

// The link itself when `text` is exactly one acceptable link: https, at most
// kMaxJoinUrlChars, printable ASCII only, a host name and no user name or
// password part.
std::optional<std::string> acceptable_join_url(std::string_view text);

// True when the host of an acceptable link is a known meeting service or one
// of its subdomains.
bool is_meeting_host(std::string_view url);

// The first acceptable link in free text (already unescaped) whose host is a
// known meeting service.
std::optional<std::string> find_meeting_link(std::string_view text);

// Where an event may carry its online link, as plain text (escapes undone).
struct JoinLinkPlaces {
    // The event's properties as (name, value); the X- and CONFERENCE ones are read.
    std::vector<std::pair<std::string_view, std::string_view>> properties;
    std::string_view url, location, description;
};

// The event's online link, from the places meeting tools write it, most
// specific first; free text counts only for known meeting hosts.
std::optional<std::string> pick_join_link(const JoinLinkPlaces& places);

}  // namespace wendo
