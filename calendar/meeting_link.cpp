/*
 * Finds the link that joins an online meeting, either in a calendar event's properties or in its
 * free text. Each candidate first passes a strict check of its form, which also extracts a plain
 * lower-case host. Places made for a conference link need only that check, while the general URL
 * property and free text must also name a host from the table. Nothing here keeps state, and a
 * missing or refused link is an empty optional rather than an error.
 */
#include "calendar/meeting_link.h"

#include <array>

#include "store/editing.h"

namespace wendo {
namespace {

// Matched on the host name only, subdomains allowed ("us02web.zoom.us").
constexpr std::array<std::string_view, 20> kMeetingHosts = {
    "teams.microsoft.com", "teams.live.com", "teams.microsoft.us",                  // Microsoft Teams
    "zoom.us", "zoom.com", "zoomgov.com",                                          // Zoom
    "meet.google.com",                                                             // Google Meet
    "webex.com",                                                                   // Webex
    "gotomeeting.com", "gotomeet.me", "meet.goto.com",                             // GoTo Meeting
    "meet.jit.si", "8x8.vc",                                                       // Jitsi
    "whereby.com",                                                                 // Whereby
    "bluejeans.com", "chime.aws", "join.skype.com", "meet.lync.com", "around.co",  // others
    "livestorm.co",
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool starts_with_https(std::string_view s) {
    constexpr std::string_view scheme = "https://";
    if (s.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (lower(s[i]) != scheme[i]) return false;
    return true;
}

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Lower-case host of a link that starts with https://, or empty when the
// authority is not a plain host name with an optional port.
std::string host_of(std::string_view url) {
    std::string_view rest = url.substr(8);
    const size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (authority.find('@') != std::string_view::npos) return {};  // credentials
    // The first colon is taken, so a bracketed IPv6 address is refused, either by the port test or
    // by the character test below.
    if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5) return {};
        for (char c : port)
            if (c < '0' || c > '9') return {};
        authority = authority.substr(0, colon);
    }
    std::string host;
    // Refusing everything outside a-z, 0-9, hyphen and dot keeps percent escapes and non-ASCII
    // look-alike letters from reaching the comparison with known hosts.
    for (char c : authority) {
        c = lower(c);
        if (!host_char(c)) return {};
        host += c;
    }
    if (!host.empty() && host.back() == '.') host.pop_back();  // "zoom.us." names zoom.us
    if (host.empty() || host.front() == '.' || host.find("..") != std::string::npos) return {};
    return host;
}

// Bytes from 0x80 up are refused whether char is signed or not: as negative values they fall under
// the first bound, as positive ones over the second.
bool url_char(char c) {
    // Printable ASCII without the characters that never appear unescaped in a
    // link and would let one piece of text pass for two.
    if (c <= 0x20 || c >= 0x7f) return false;
    switch (c) {
        case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
            return false;
        default:
            return true;
    }
}

}  // namespace

std::optional<std::string> acceptable_join_url(std::string_view text) {
    if (text.size() > kMaxJoinUrlChars || !starts_with_https(text)) return std::nullopt;
    for (char c : text)
        if (!url_char(c)) return std::nullopt;
    if (host_of(text).empty()) return std::nullopt;
    return std::string(text);
}

bool is_meeting_host(std::string_view url) {
    if (!starts_with_https(url)) return false;
    const std::string host = host_of(url);
    if (host.empty()) return false;
    for (std::string_view known : kMeetingHosts) {
        if (host == known) return true;
        // The character before the suffix must be a dot: in us02web.zoom.us index 15 - 7 - 1 = 7
        // is one, while in notzoom.us index 2 is "t", so that host does not match.
        if (host.size() > known.size() && host.ends_with(known) && host[host.size() - known.size() - 1] == '.')
            return true;
    }
    return false;
}

std::optional<std::string> find_meeting_link(std::string_view text) {
    size_t from = 0;
    // Adding to the position instead of subtracting from the size keeps texts shorter than eight
    // characters from wrapping the unsigned value.
    while (from + 8 <= text.size()) {
        size_t at = std::string_view::npos;
        for (size_t i = from; i + 8 <= text.size(); ++i)
            if (lower(text[i]) == 'h' && starts_with_https(text.substr(i))) {
                at = i;
                break;
            }
        if (at == std::string_view::npos) return std::nullopt;
        size_t end = at;
        while (end < text.size() && url_char(text[end])) ++end;
        std::string_view link = text.substr(at, end - at);
        // Sentence punctuation and closing brackets around a link are not part of it.
        while (!link.empty() && std::string_view(".,;:!?)]'").find(link.back()) != std::string_view::npos)
            link.remove_suffix(1);
        if (auto ok = acceptable_join_url(link); ok && is_meeting_host(*ok)) return ok;
        // A refused run is skipped whole, so a meeting link inside the query of another site's
        // link is not picked up. The scheme alone makes the run eight characters long, so the
        // search moves forward each time.
        from = end > at ? end : at + 1;
    }
    return std::nullopt;
}

std::optional<std::string> pick_join_link(const JoinLinkPlaces& places) {
    // Gives the first property of that name only; if its value is refused, the search goes on with
    // the next name, not with a second property of the same name.
    auto named = [&](std::string_view wanted) -> std::optional<std::string_view> {
        for (const auto& [name, value] : places.properties)
            if (same_name(name, wanted)) return value;
        return std::nullopt;
    };
    for (const char* name : {"X-MICROSOFT-SKYPETEAMSMEETINGURL", "X-GOOGLE-CONFERENCE"})
        if (auto value = named(name))
            if (auto url = acceptable_join_url(trim_space(*value))) return url;
    // CONFERENCE may occur several times in one event, so each one is tried in the given order
    // until a value passes.
    for (const auto& [name, value] : places.properties)
        if (same_name(name, "CONFERENCE"))
            if (auto url = acceptable_join_url(trim_space(value))) return url;
    // An event's URL often leads to an ordinary web page, so here the host must be a known meeting
    // service.
    if (auto url = acceptable_join_url(trim_space(places.url)); url && is_meeting_host(*url)) return url;
    for (std::string_view text : {places.location, places.description})
        if (auto url = find_meeting_link(text)) return url;
    return std::nullopt;
}

}  // namespace wendo
