/*
 * Turns pasted text into the http or https link that is stored, and later cuts such a link into
 * the security flag, host, port and target of a request. Normalising comes first: splitting does
 * not repeat the checks for length and white space. Neither function keeps state, and a failure is
 * a fixed translated sentence without any part of the link.
 */
#include "calendar/link.h"

#include "calendar/text.h"
#include "platform/translate.h"

namespace wendo {

Result<std::string> normalize_calendar_link(std::string_view pasted) {
    std::string_view text = trim_space(pasted);
    std::string link;
    if (starts_with_ignore_case(text, "webcals://")) {
        link = "https://" + std::string(text.substr(10));
    } else if (starts_with_ignore_case(text, "webcal://")) {
        link = "https://" + std::string(text.substr(9));
    } else {
        link = std::string(text);
    }
    const bool scheme_ok = starts_with_ignore_case(link, "https://") || starts_with_ignore_case(link, "http://");
    if (link.size() > kMaxLinkBytes || !scheme_ok || has_space(link)) return Error{tr(kLinkRefused)};
    return link;
}

Result<LinkParts> split_calendar_link(std::string_view link) {
    const size_t sep = link.find("://");
    if (sep == std::string_view::npos) return Error{tr(kLinkUnsplittable)};
    LinkParts parts;
    const std::string_view scheme = link.substr(0, sep);
    if (equals_ignore_case(scheme, "https")) {
        parts.secure = true;
    } else if (equals_ignore_case(scheme, "http")) {
        parts.secure = false;
    } else {
        return Error{tr(kLinkUnsplittable)};
    }

    const std::string_view rest = link.substr(sep + 3);
    const size_t cut = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, cut);
    if (cut == std::string_view::npos) {
        parts.path = "/";
    } else if (rest[cut] == '/') {
        parts.path = std::string(rest.substr(cut));
    } else {
        parts.path = "/" + std::string(rest.substr(cut));
    }

    // User names and passwords are never sent.
    std::string_view host_port = authority;
    // The last @ ends the user information, so an @ inside a password goes with it.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) host_port = authority.substr(at + 1);

    parts.port = parts.secure ? 443 : 80;
    std::string_view host = host_port;
    // A bracketed address such as [::1] has "1]" after its last colon, which is not all digits, so
    // it stays whole as the host.
    if (size_t colon = host_port.rfind(':'); colon != std::string_view::npos) {
        const std::string_view digits = host_port.substr(colon + 1);
        bool all_digits = !digits.empty();
        for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
        if (all_digits) {
            // Leading zeros are allowed; count only the value.
            size_t first = digits.find_first_not_of('0');
            std::string_view significant = first == std::string_view::npos ? "0" : digits.substr(first);
            // Five digits make at most 99999, so the sum below cannot overflow before the range
            // check; 0000443 counts as three digits.
            if (significant.size() > 5) return Error{tr(kLinkUnsplittable)};
            uint32_t value = 0;
            for (char c : significant) value = value * 10 + static_cast<uint32_t>(c - '0');
            if (value > 65535) return Error{tr(kLinkUnsplittable)};
            parts.port = static_cast<uint16_t>(value);
            host = host_port.substr(0, colon);
        }
    }
    if (host.empty()) return Error{tr(kLinkUnsplittable)};
    parts.host = std::string(host);
    return parts;
}

}  // namespace wendo
