/*
 * Downloads the calendar behind a link and returns its text as repaired UTF-8, or a translated
 * sentence saying why it could not. The link is normalized and split into a request, and http_get
 * then hands the status and each piece of the body to two callbacks that can stop the transfer.
 * They leave their reasons in local flags, which are read together with the outcome once the call
 * returns.
 */
#include "calendar/fetch.h"

#include <chrono>

#include "calendar/link.h"
#include "calendar/text.h"
#include "platform/translate.h"

namespace wendo {
namespace {

// The reason lands inside the sentence: a 500 answer reads "Couldn't reach the calendar (server
// said 500). ..."
Error wrapped(std::string_view what) {
    return Error{fill(tr("Couldn't reach the calendar ({reason}). Check the link and your internet connection."),
                      {{"reason", what}})};
}

}  // namespace

Result<std::string> fetch_calendar_text(std::string_view link, const FetchOptions& options) {
    auto normal = normalize_calendar_link(link);
    if (!normal) return Error{normal.error()};
    auto parts = split_calendar_link(*normal);
    if (!parts) return Error{parts.error()};

    HttpRequest request;
    request.secure = parts->secure;
    request.host = parts->host;
    request.port = parts->port;
    request.path = parts->path;
    request.user_agent = kCalendarUserAgent;
    request.timeouts = options.timeouts;
    request.test_ca_file = options.test_ca_file;

    // Clients that cannot bound a whole transfer themselves are held to the
    // deadline here, at each piece: as late as one receive time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeouts.total_ms);
    // A total_ms of 0 means no deadline.
    auto late = [&] { return options.timeouts.total_ms && std::chrono::steady_clock::now() > deadline; };
    std::string body;
    bool too_big = false;
    bool head_late = false;
    bool body_late = false;
    const HttpOutcome outcome = http_get(
        request,
        [&](int status) {
            // Refusing a status outside 200 to 299 keeps an error page out of the body; the status
            // checks below then choose the message.
            head_late = late();
            return !head_late && status >= 200 && status <= 299;
        },
        [&](std::string_view piece) {
            if (late()) {
                body_late = true;
                return false;
            }
            body.append(piece);
            // Tested after the append, so a body of exactly kMaxCalendarBytes passes and the
            // buffer can exceed the limit by one piece at most.
            if (body.size() > kMaxCalendarBytes) {
                too_big = true;
                return false;
            }
            return true;
        });

    switch (outcome.step) {
        case HttpStep::open: return wrapped(tr("network not available"));
        case HttpStep::connect: return wrapped(tr("could not connect"));
        case HttpStep::request: return wrapped(tr("bad request"));
        case HttpStep::answer: return wrapped(tr("no answer"));
        case HttpStep::status: return wrapped(tr("unreadable answer"));
        case HttpStep::read: return wrapped(tr("connection dropped"));
        case HttpStep::redirect_loop: return Error{tr(kRedirectLoop)};
        case HttpStep::redirect_limit: return Error{tr(kTooManyRedirects)};
        case HttpStep::redirect_insecure: return Error{tr(kInsecureRedirect)};
        // A stop is no error by itself: the flags and the status below tell why a callback ended
        // the transfer.
        case HttpStep::stopped:
        case HttpStep::done: break;
    }
    // The flags come before the status, so a 404 that arrives past the deadline is reported as no
    // answer, and a 200 cut short is not taken for a complete calendar.
    if (head_late) return wrapped(tr("no answer"));
    if (body_late) return wrapped(tr("connection dropped"));
    if (too_big) return Error{tr("That calendar is too big to read.")};
    const int status = outcome.status;
    if (status == 404 || status == 410)
        return Error{tr("The calendar link no longer exists. Create a fresh one and paste it in.")};
    if (status == 401 || status == 403)
        return Error{tr("The calendar link was refused. Make sure publishing is switched on and use the .ics link.")};
    if (status < 200 || status > 299) return wrapped(fill(tr("server said {status}"), {{"status", std::to_string(status)}}));
    if (outcome.step == HttpStep::stopped) return wrapped(tr("connection dropped"));  // not reached: only the sinks stop
    // Repaired only once whole, because a character of several bytes may be split between two
    // pieces.
    return repair_utf8(std::move(body));
}

}  // namespace wendo
