#pragma once
// Port: one blocking HTTP GET whose body arrives in pieces. The caller decides
// on the status before any body is read and may stop at any piece, so a body
// never has to be held whole by the client. Redirects are followed by the
// same rules on every OS (http_redirect.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace wendo {

struct HttpTimeouts {
    uint32_t resolve_ms = 10000;
    uint32_t connect_ms = 10000;
    uint32_t send_ms = 15000;
    uint32_t receive_ms = 30000;  // longest silence while waiting for the head or a piece
    uint32_t total_ms = 0;        // the whole GET, head and body; 0: no limit
};

struct HttpRequest {
    bool secure = true;  // TLS with the client's default certificate checks
    std::string host;
    uint16_t port = 443;
    std::string path = "/";  // request target, sent as it stands
    std::string user_agent;
    HttpTimeouts timeouts;
    size_t read_size = 16384;  // largest body piece handed to the sink
    // Tests only: trust the certificate authority in this PEM file instead of
    // the system's. The product never sets it.
    std::string test_ca_file;
    // A caller's own rule for where a redirect may lead, applied after the
    // port's own; a refusal ends the GET as redirect_insecure. Null: any.
    std::function<bool(const HttpRequest& next)> redirect_allowed;
};

// Redirects followed in one GET; one more ends it as redirect_limit.
inline constexpr int kMaxHttpRedirects = 5;

// The step at which a GET ended.
enum class HttpStep {
    done,       // the whole body was delivered
    open,       // the client could not be opened
    connect,    // the client refused the host outright
    request,    // the request could not be made
    answer,     // sending, resolving, connecting, TLS or waiting for the head failed
    status,     // the head came but its status could not be read
    read,       // the body broke off
    stopped,    // a sink asked to stop
    redirect_loop,      // a redirect led back to an address already asked in this GET
    redirect_limit,     // more than kMaxHttpRedirects redirects
    redirect_insecure,  // a redirect from https to http, or one redirect_allowed refused
};

struct HttpOutcome {
    HttpStep step = HttpStep::open;
    int status = 0;  // once the head has come; the last redirect's for the redirect steps
};

// Called once with the final status code; false stops before the body.
using HttpHeadSink = std::function<bool(int status)>;
// Called with each decoded (decompressed) piece of the body; false stops.
using HttpBodySink = std::function<bool(std::string_view piece)>;

// Sends GET with gzip and deflate accepted and undone, no extra headers and
// the desktop's proxy for each address asked. Redirects (301, 302, 303, 307
// and 308 with a Location) are followed, each with a GET of its own, up to
// kMaxHttpRedirects, never from https to http; the sinks see only the final
// answer, and timeouts.total_ms bounds the whole chain.
HttpOutcome http_get(const HttpRequest& request, const HttpHeadSink& on_head, const HttpBodySink& on_body);

}  // namespace wendo
