#pragma once
// Fetching a calendar file: one GET of a stored link, the body returned as
// UTF-8 text or one sentence for the user that names the failing step.

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/http.h"
#include "platform/translate.h"

namespace wendo {

inline constexpr size_t kMaxCalendarBytes = 20971520;  // 20 MiB, after decompression
inline constexpr const char* kCalendarUserAgent = "Wendo/1.0";
// A server that trickles its answer ends here; 20 MiB needs about 1.4 Mbit/s.
inline constexpr uint32_t kCalendarFetchDeadlineMs = 120000;

// A feed the server moved: up to kMaxHttpRedirects redirects are followed,
// never from https to http, all within the deadline; the link stored stays the
// one pasted, so a move that ends is followed back.
inline constexpr const char* kRedirectLoop =
    N_("The calendar link redirects in a loop. Try again later, or create a fresh link and paste it in.");
inline constexpr const char* kTooManyRedirects =
    N_("The calendar link redirects too many times. Try again later, or create a fresh link and paste it in.");
inline constexpr const char* kInsecureRedirect =
    N_("The calendar link redirects to an address that isn't secure (http), so Wendo doesn't follow it.");

struct FetchOptions {
    // The defaults are the product's; tests shorten them.
    HttpTimeouts timeouts{.total_ms = kCalendarFetchDeadlineMs};
    std::string test_ca_file;    // tests only, see HttpRequest
};

// Never puts the link into a sentence: it is a secret.
Result<std::string> fetch_calendar_text(std::string_view link, const FetchOptions& options = {});

}  // namespace wendo
