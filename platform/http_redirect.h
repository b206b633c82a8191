#pragma once
// Redirects for the HTTP backends: each backend makes one GET that stops at a
// redirect, and follow_redirects() chains them by the same rules on every OS,
// so that each hop is a request of its own (its own proxy, its own share of
// the deadline) and a loop, a long chain and a step down from TLS each end
// with a step of their own instead of a bare 3xx.
//
// Followed (RFC 9110 section 15.4): 301, 302, 303, 307 and 308, with GET
// again whatever the code (GET is safe, so the method-changing rules of 301,
// 302 and 303 change nothing). Not followed: 300 (the choice is the user's),
// 304 (an answer to a conditional request, which is never sent), 305 and 306
// (deprecated and unused). A redirect without a Location, or with one that is
// not an http or https address, is the final answer.

#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace wendo {

bool is_followed_redirect(int status);

// The request a Location leads to from `from`: the reference resolved
// against the address asked (RFC 3986 section 5.2, as RFC 9110 section
// 10.2.2 says), its fragment and any user information dropped, spaces and
// non-ASCII bytes percent-encoded. Empty when it cannot be followed.
std::optional<HttpRequest> redirect_target(const HttpRequest& from, std::string_view location);

// "https://host:port/path" of a request, as given to a client or a proxy lookup.
std::string request_url(const HttpRequest& request);

// Called by a backend's single GET at a head whose status is_followed_redirect
// and that carries a Location (its value as sent): true means the GET ends
// there (HttpStep::stopped) without telling the sinks; false means the head
// is the answer.
using HttpRedirectSink = std::function<bool(int status, std::string_view location)>;
using HttpSingleGet = std::function<HttpOutcome(const HttpRequest&, const HttpRedirectSink&, const HttpHeadSink&,
                                                const HttpBodySink&)>;

HttpOutcome follow_redirects(const HttpRequest& request, const HttpHeadSink& on_head, const HttpBodySink& on_body,
                             const HttpSingleGet& get_once);

}  // namespace wendo
