#pragma once
// Fetching a calendar file: one GET of a stored link, the body returned as
// UTF-8 text or one sentence for the user that names the failing step.

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/http.h"

namespace wendo {

inline constexpr size_t kMaxCalendarBytes = 20971520;  // 20 MiB, after decompression
inline constexpr const char* kCalendarUserAgent = "Wendo/1.0";
// A server that trickles its answer ends here; 20 MiB needs about 1.4 Mbit/s.
inline constexpr uint32_t kCalendarFetchDeadlineMs = 120000;

struct FetchOptions {
    // The defaults are the product's; tests shorten them.
    HttpTimeouts timeouts{.total_ms = kCalendarFetchDeadlineMs};
    std::string test_ca_file;    // tests only, see HttpRequest
};

// Never puts the link into a sentence: it is a secret.
Result<std::string> fetch_calendar_text(std::string_view link, const FetchOptions& options = {});

}  // namespace wendo
