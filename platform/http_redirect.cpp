/*
 * Resolves a Location against the address asked and chains single GETs into one that follows
 * redirects. follow_redirects calls the backend's get_once for each hop; at a redirect the backend
 * calls back with the Location, and redirect_target turns it into the next request or refuses it.
 * The callback only records its verdict in `next` or `refused`, which the loop reads once get_once
 * has returned. The addresses already asked and the time spent are kept across the hops of one
 * call; nothing outlives it.
 */
#include "platform/http_redirect.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include "base/ascii.h"

namespace wendo {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Spaces and bytes outside ASCII, which servers do send, percent-encoded as
// clients do; any other control character makes the Location unusable.
std::optional<std::string> encoded(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that a byte from 0x80 up compares and shifts as a positive number. Byte 0xC3
    // becomes "%C3": 0xC3 >> 4 is 12, "C", and 0xC3 & 15 is 3. A "%" already there passes
    // unchanged, so existing escapes are not encoded twice.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
        if (c == ' ' || c >= 0x80) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string in) {
    // "/a/b/../c" moves "/a" and "/b" to `out`; "/../c" then becomes "/c" and cuts `out` back to
    // "/a", which gives "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.rfind("../", 0) == 0) {
            in.erase(0, 3);
        } else if (in.rfind("./", 0) == 0) {
            in.erase(0, 2);
        } else if (in.rfind("/./", 0) == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.rfind("/../", 0) == 0 || in == "/..") {
            in = "/" + in.substr(in.size() == 3 ? 3 : 4);
            // A ".." with nothing left to cut leaves `out` empty, so "/../x" gives "/x".
            const size_t last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // Searched from 1, so that a segment keeps its leading slash and every turn takes at
            // least one character.
            const size_t end = in.find('/', 1);
            out += in.substr(0, end);
            in.erase(0, end == std::string::npos ? in.size() : end);
        }
    }
    return out;
}

bool host_char(char c) {
    // "%" is not among these, so a host with non-ASCII bytes, already percent-encoded by then, is
    // refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Host and port of an authority, its user information dropped (never sent).
bool read_authority(std::string_view authority, bool secure, HttpRequest& to) {
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (!authority.empty() && authority.front() == '[') {
        // The colons inside the brackets belong to the address: "[::1]:8080" gives host "[::1]",
        // brackets kept, and port "8080".
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        if (!rest.empty()) port = rest.substr(1);
        for (char c : host.substr(1, host.size() - 2))
            if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    } else {
        // The last colon starts the port. In "a:b:80" the host would be "a:b", which host_char
        // refuses.
        if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (!std::all_of(host.begin(), host.end(), host_char)) return false;
    }
    if (host.empty() || host == "[]") return false;
    // Stays the default when the port is missing or empty, as in "host:".
    uint32_t number = secure ? 443 : 80;
    if (!port.empty()) {
        number = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + static_cast<uint32_t>(c - '0');
            // Checked after each digit, so a long run of digits is refused before the number can
            // overflow.
            if (number > 65535) return false;
        }
        if (number == 0) return false;
    }
    // `to` is written only once the whole authority has passed.
    to.secure = secure;
    to.host = std::string(host);
    to.port = static_cast<uint16_t>(number);
    return true;
}

// The address as compared for loops: the scheme and host without case.
std::string address_key(const HttpRequest& r) {
    // The path keeps its case, so "/A" and "/a" are two addresses.
    return (r.secure ? "https://" : "http://") + lower(r.host) + ":" + std::to_string(r.port) + r.path;
}

}  // namespace

bool is_followed_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string request_url(const HttpRequest& r) {
    return (r.secure ? "https://" : "http://") + r.host + ":" + std::to_string(r.port) + r.path;
}

std::optional<HttpRequest> redirect_target(const HttpRequest& from, std::string_view location) {
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.remove_suffix(1);
    location = location.substr(0, location.find('#'));  // a fragment is never sent
    const auto text = encoded(location);
    if (!text) return std::nullopt;
    std::string_view ref = *text;

    // The copy carries the user agent, timeouts and other settings over to the next hop; only the
    // address is replaced below.
    HttpRequest to = from;
    // The base: the path asked and its query.
    const size_t base_q = from.path.find('?');
    const std::string base_path = from.path.substr(0, base_q);
    // Optional, to tell a path without a query from one that ends in a bare "?".
    const std::optional<std::string> base_query =
        base_q == std::string::npos ? std::nullopt : std::optional<std::string>(from.path.substr(base_q + 1));

    // The reference's scheme: letters, digits, "+", "-" or "." before a ":"
    // that comes before any "/" or "?".
    const size_t colon = ref.find(':');
    // A colon after one of these is plain text, as in "/a?t=10:30".
    const size_t delimiter = ref.find_first_of("/?");
    std::optional<bool> scheme_secure;
    // A reference such as "example.com:8080/x" also fits this pattern: "example.com" reads as a
    // scheme and is refused.
    if (colon != std::string_view::npos && colon > 0 && (delimiter == std::string_view::npos || colon < delimiter) &&
        std::isalpha(static_cast<unsigned char>(ref[0])) &&
        std::all_of(ref.begin(), ref.begin() + static_cast<long>(colon),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; })) {
        if (starts_with_ignore_case(ref, "https:")) scheme_secure = true;
        else if (starts_with_ignore_case(ref, "http:")) scheme_secure = false;
        else return std::nullopt;  // webcal:, ftp:, javascript: and the like
        ref.remove_prefix(colon + 1);
        if (ref.rfind("//", 0) != 0) return std::nullopt;  // "http:path" has no host
    }

    std::string_view path_and_query = ref;
    // Absolute addresses arrive here with their scheme cut off; "//host/path" keeps the scheme of
    // `from`. Without a port of its own, either gets the scheme's default, not the port of `from`.
    if (ref.rfind("//", 0) == 0) {
        ref.remove_prefix(2);
        const size_t end = ref.find_first_of("/?");
        if (!read_authority(ref.substr(0, end), scheme_secure.value_or(from.secure), to)) return std::nullopt;
        path_and_query = end == std::string_view::npos ? std::string_view() : ref.substr(end);
        const size_t q = path_and_query.find('?');
        std::string path = remove_dot_segments(std::string(path_and_query.substr(0, q)));
        if (path.empty()) path = "/";
        to.path = path + (q == std::string_view::npos ? "" : std::string(path_and_query.substr(q)));
        return to;
    }

    const size_t q = path_and_query.find('?');
    const std::string_view ref_path = path_and_query.substr(0, q);
    const std::string ref_query = q == std::string_view::npos ? "" : std::string(path_and_query.substr(q));
    // From "/a?x=1", "?y=2" leads to "/a?y=2", while an empty reference keeps "/a?x=1".
    if (ref_path.empty()) {
        to.path = base_path + (q != std::string_view::npos ? ref_query : base_query ? "?" + *base_query : "");
    } else if (ref_path.front() == '/') {
        to.path = remove_dot_segments(std::string(ref_path)) + ref_query;
    } else {
        // The reference replaces all after the last slash: from "/a/b", "c" gives "/a/c" and
        // "../c" gives "/c". Dot segments are removed before the query is added, so dots inside
        // the query stay.
        const size_t slash = base_path.rfind('/');
        const std::string merged =
            (slash == std::string::npos ? "/" : base_path.substr(0, slash + 1)) + std::string(ref_path);
        to.path = remove_dot_segments(merged) + ref_query;
    }
    if (to.path.empty() || to.path.front() != '/') to.path.insert(0, "/");
    return to;
}

HttpOutcome follow_redirects(const HttpRequest& request, const HttpHeadSink& on_head, const HttpBodySink& on_body,
                             const HttpSingleGet& get_once) {
    using Clock = std::chrono::steady_clock;
    // A steady clock, so that setting the system time does not move the deadline.
    const auto began = Clock::now();
    const uint32_t total_ms = request.timeouts.total_ms;
    // The first address counts too, so a redirect back to the start is a loop.
    std::vector<std::string> asked{address_key(request)};
    HttpRequest current = request;
    for (int followed = 0;; ++followed) {
        if (total_ms) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
            // The deadline passed between two hops: no answer came in time.
            if (spent >= total_ms) return HttpOutcome{HttpStep::answer, 0};
            // Each hop gets what is left: of 30000 ms with 12000 spent, 18000. The check above
            // keeps this over 0, which would mean no limit.
            current.timeouts.total_ms = total_ms - static_cast<uint32_t>(spent);
        }
        std::optional<HttpRequest> next;
        std::optional<HttpStep> refused;
        int redirect_status = 0;
        const HttpRedirectSink on_redirect = [&](int status, std::string_view location) {
            auto target = redirect_target(current, location);
            // The head is then the final answer and goes to the caller's sinks.
            if (!target) return false;
            redirect_status = status;
            // The first rule that matches names the step, so a sixth redirect back to an earlier
            // address ends as a loop, not as the limit. `followed` is 0 at the first redirect;
            // five are followed, and the sixth finds it at 5.
            if (current.secure && !target->secure) {
                refused = HttpStep::redirect_insecure;
            } else if (request.redirect_allowed && !request.redirect_allowed(*target)) {
                refused = HttpStep::redirect_insecure;
            } else if (std::find(asked.begin(), asked.end(), address_key(*target)) != asked.end()) {
                refused = HttpStep::redirect_loop;
            } else if (followed == kMaxHttpRedirects) {
                refused = HttpStep::redirect_limit;
            } else {
                next = std::move(target);
            }
            // True for a refusal too: the GET must end here without showing the redirect to the
            // sinks.
            return true;
        };
        HttpOutcome outcome = get_once(current, on_redirect, on_head, on_body);
        // Replaces the backend's own outcome, which would only say that the GET was stopped.
        if (refused) return HttpOutcome{*refused, redirect_status};
        // No redirect was taken: this is the final answer or a failure of this hop.
        if (!next) return outcome;
        // The key is taken before the move empties `next`.
        asked.push_back(address_key(*next));
        current = std::move(*next);
    }
}

}  // namespace wendo
