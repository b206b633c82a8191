// HTTP GET on Windows: WinHTTP in blocking mode, one session, connection and
// request per request sent, closed (request, connection, session) on every
// path. Calling order: WinHttpOpen (automatic proxy), WinHttpSetTimeouts,
// WinHttpConnect, WinHttpOpenRequest (WINHTTP_FLAG_SECURE for https),
// WinHttpSetOption (gzip and deflate decompression, then no redirects),
// WinHttpSendRequest, WinHttpReceiveResponse, WinHttpQueryHeaders (status as
// a number; for a redirect its Location; else Content-Length and
// Content-Encoding, see below), WinHttpReadData until it returns 0 bytes.
// Redirects are followed here, by hand (http_redirect.h), each with requests
// of its own: WinHTTP's own following cannot tell a loop from a long chain,
// and its policy that refuses https to http still counts the chain as one
// request for the deadline.
// The step of a failure is the call that failed, whatever its error code:
// name resolution, connecting, TLS and their time-outs happen in send and
// receive ("answer"), a break or time-out in the body in a read ("read").
// Differs:
// - Systems without WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY (before Windows 8.1,
//   and Wine) refuse it; the session is then opened with the default proxy
//   settings (WinHTTP's own, set with netsh).
// - Without WINHTTP_OPTION_DECOMPRESSION (before 8.1, and Wine) the request
//   goes out without Accept-Encoding, so the body comes uncompressed.
// - With a deadline (total_ms), each of the four time-outs is held to what
//   is left of it when the request starts; the caller checks it between pieces.
// - HttpRequest::test_ca_file is not supported: certificates are checked
//   against the Windows store only.

#include "platform/windows/http_winhttp.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_redirect.h"
#include "platform/windows/text_windows.h"

namespace wendo {
namespace {

// Closes the handles in the order request, connection, session.
struct Handles {
    const WinHttpCalls& calls;
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    ~Handles() {
        if (request) calls.close_handle(request);
        if (connection) calls.close_handle(connection);
        if (session) calls.close_handle(session);
    }
};

// The Location of the answer, as sent; none when it has none.
std::optional<std::string> location_of(const WinHttpCalls& calls, HINTERNET request) {
    DWORD bytes = 0;
    if (calls.query_headers(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                            &bytes, WINHTTP_NO_HEADER_INDEX) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!calls.query_headers(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    value.resize(bytes / sizeof(wchar_t));
    return utf8_from_utf16(value);
}

int held_to(uint32_t timeout_ms, uint32_t total_ms) {
    return static_cast<int>(total_ms ? std::min(timeout_ms, total_ms) : timeout_ms);
}

HttpOutcome get_once(const WinHttpCalls& calls, const HttpRequest& request, const HttpRedirectSink& on_redirect,
                     const HttpHeadSink& on_head, const HttpBodySink& on_body) {
    HttpOutcome outcome;
    Handles h{calls};
    const std::wstring agent = utf16_from_utf8(request.user_agent);

    h.session = calls.open(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h.session && GetLastError() == ERROR_INVALID_PARAMETER)
        h.session = calls.open(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
    const HttpTimeouts& t = request.timeouts;
    if (!h.session || !calls.set_timeouts(h.session, held_to(t.resolve_ms, t.total_ms), held_to(t.connect_ms, t.total_ms),
                                          held_to(t.send_ms, t.total_ms), held_to(t.receive_ms, t.total_ms))) {
        outcome.step = HttpStep::open;
        return outcome;
    }

    const std::wstring host = utf16_from_utf8(request.host);
    h.connection = calls.connect(h.session, host.c_str(), request.port, 0);
    if (!h.connection) {
        outcome.step = HttpStep::connect;
        return outcome;
    }

    const std::wstring path = utf16_from_utf8(request.path);
    h.request = calls.open_request(h.connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, request.secure ? WINHTTP_FLAG_SECURE : 0);
    if (!h.request) {
        outcome.step = HttpStep::request;
        return outcome;
    }
    // Both options are best effort: their absence is described above.
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_GZIP | WINHTTP_DECOMPRESSION_FLAG_DEFLATE;
    calls.set_option(h.request, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    calls.set_option(h.request, WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects);

    if (!calls.send_request(h.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !calls.receive_response(h.request, nullptr)) {
        outcome.step = HttpStep::answer;
        return outcome;
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!calls.query_headers(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        outcome.step = HttpStep::status;
        return outcome;
    }
    outcome.status = static_cast<int>(status);
    if (is_followed_redirect(outcome.status)) {
        const auto location = location_of(calls, h.request);
        if (location && on_redirect(outcome.status, *location)) {
            outcome.step = HttpStep::stopped;
            return outcome;
        }
    }
    if (!on_head(outcome.status)) {
        outcome.step = HttpStep::stopped;
        return outcome;
    }

    // Wine's WinHttpReadData ends a body that breaks off before its
    // Content-Length as if it were complete; a plain (not encoded) body is
    // therefore held to its length here.
    DWORD expected = 0;
    size = sizeof expected;
    bool check_length = calls.query_headers(h.request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                                            WINHTTP_HEADER_NAME_BY_INDEX, &expected, &size, WINHTTP_NO_HEADER_INDEX);
    if (check_length) {
        wchar_t encoding[64];
        DWORD encoding_size = sizeof encoding;
        check_length = !calls.query_headers(h.request, WINHTTP_QUERY_CONTENT_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX,
                                            encoding, &encoding_size, WINHTTP_NO_HEADER_INDEX) &&
                       GetLastError() == ERROR_WINHTTP_HEADER_NOT_FOUND;
    }
    uint64_t received = 0;

    std::vector<char> buffer(request.read_size > 0 ? request.read_size : 16384);
    for (;;) {
        DWORD got = 0;
        if (!calls.read_data(h.request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
            outcome.step = HttpStep::read;
            return outcome;
        }
        if (got == 0) {
            if (check_length && received < expected) {
                outcome.step = HttpStep::read;
                return outcome;
            }
            break;
        }
        received += got;
        if (!on_body(std::string_view(buffer.data(), got))) {
            outcome.step = HttpStep::stopped;
            return outcome;
        }
    }
    outcome.step = HttpStep::done;
    return outcome;
}

}  // namespace

HttpOutcome http_get_with(const WinHttpCalls& calls, const HttpRequest& request, const HttpHeadSink& on_head,
                          const HttpBodySink& on_body) {
    return follow_redirects(request, on_head, on_body,
                            [&calls](const HttpRequest& r, const HttpRedirectSink& on_redirect,
                                     const HttpHeadSink& head, const HttpBodySink& body) {
                                return get_once(calls, r, on_redirect, head, body);
                            });
}

HttpOutcome http_get(const HttpRequest& request, const HttpHeadSink& on_head, const HttpBodySink& on_body) {
    return http_get_with(WinHttpCalls{}, request, on_head, on_body);
}

}  // namespace wendo
