// HTTP GET on Linux: libcurl's easy interface, blocking, one handle per
// request; redirects are followed by hand (http_redirect.h), one handle each.
//
// Implemented:
//  [x] GET of the path as given, dot segments kept (CURLOPT_PATH_AS_IS); in
//      absolute form through an HTTP proxy, which a request target set by
//      hand (CURLOPT_REQUEST_TARGET) would not be
//  [x] user agent from the request, no headers of ours; libcurl adds Host,
//      Accept and Accept-Encoding
//  [x] gzip and deflate accepted and undone; pieces reach the sink after
//      decompression, at most read_size bytes each, so a caller's size limit
//      holds while the body arrives
//  [x] TLS with libcurl's default certificate checks; a test-only CA file
//  [x] proxy: the desktop's, from GIO's proxy resolver for each address
//      asked (proxy_glib.cpp: GNOME's settings and PAC files, KDE's through
//      libproxy), handed to libcurl; where the desktop says direct or cannot
//      say, libcurl's own reading of http_proxy, https_proxy and no_proxy.
//      The proxy's answer to CONNECT is kept from the head callback, which
//      would otherwise take it for the server's head (status 0)
//  [x] redirects: libcurl's own following is off, so that each hop gets its
//      own proxy and the rules are the Windows client's
//  [x] failure steps: a host libcurl's URL parser reads differently from how
//      it was typed is "connect"; resolving, connecting, TLS and the wait for
//      the head are "answer"; a head that is not HTTP is "status"; anything
//      after the head is "read"
// Differs from the Windows client:
//  [ ] no separate resolve and send time-outs: resolve + connect (TLS
//      included) share libcurl's connect time-out; the request is one small
//      write, so sending and the wait for the head share one silence watch of
//      send + receive; after the head, receive alone. The watch runs in the
//      progress callback, called about once a second while idle, so a stall
//      is noticed up to a second late.
//  [x] a limit on the whole transfer (total_ms): a server that trickles a
//      byte within every receive time-out ends there, as a stall would

#include "platform/http.h"

#include <curl/curl.h>

#include "platform/http_redirect.h"
#include "platform/linux/proxy_glib.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>

namespace wendo {
namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
    const HttpRequest* request = nullptr;
    const HttpRedirectSink* on_redirect = nullptr;
    const HttpHeadSink* on_head = nullptr;
    const HttpBodySink* on_body = nullptr;
    CURL* curl = nullptr;
    bool connected = false;
    bool head_done = false;
    bool stopped = false;
    bool stalled = false;
    int status = 0;
    std::optional<std::string> location;  // of the head being read
    Clock::time_point last_activity = Clock::now();
};

bool header_named(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    const bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
    if (!blank) {
        std::string_view line(data, n);
        if (line.rfind("HTTP/", 0) == 0) t->location.reset();  // a new head (after an interim one)
        if (header_named(line, "location")) {
            line.remove_prefix(9);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
            t->location = std::string(line);
        }
        return n;
    }
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return n;  // an interim head; the real one follows
    t->head_done = true;
    t->status = static_cast<int>(code);
    if (is_followed_redirect(t->status) && t->location && (*t->on_redirect)(t->status, *t->location)) {
        t->stopped = true;
        return 0;
    }
    if (!(*t->on_head)(t->status)) {
        t->stopped = true;
        return 0;
    }
    return n;
}

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    if (!t->head_done) {
        // A body without a head line we saw (HTTP/0.9 is refused by libcurl anyway).
        t->head_done = true;
        long code = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
        t->status = static_cast<int>(code);
        if (!(*t->on_head)(t->status)) {
            t->stopped = true;
            return 0;
        }
    }
    if (n == 0) return 0;
    if (!(*t->on_body)(std::string_view(data, n))) {
        t->stopped = true;
        return 0;
    }
    return n;
}

int on_prereq(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->connected) return 0;  // the connect time-out covers this phase
    const auto& to = t->request->timeouts;
    const uint64_t limit_ms = t->head_done ? to.receive_ms : uint64_t{to.send_ms} + to.receive_ms;
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t->last_activity);
    if (static_cast<uint64_t>(quiet.count()) > limit_ms) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// The base URL made from scheme, host and port, or empty when libcurl would
// read the host differently from how it was typed.
std::string base_url(const HttpRequest& r) {
    std::string url = std::string(r.secure ? "https://" : "http://") + r.host + ":" + std::to_string(r.port) + "/";
    CURLU* u = curl_url();
    if (!u) return {};
    std::string result;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        char* user = nullptr;
        const bool has_user = curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_OK;
        if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host == r.host && !has_user) result = url;
        curl_free(host);
        curl_free(user);
    }
    curl_url_cleanup(u);
    return result;
}

std::once_flag global_init;

HttpOutcome get_once(const HttpRequest& request, const HttpRedirectSink& on_redirect, const HttpHeadSink& on_head,
                     const HttpBodySink& on_body) {
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    HttpOutcome outcome;
    CURL* curl = curl_easy_init();
    if (!curl) {
        outcome.step = HttpStep::open;
        return outcome;
    }
    const std::string url = base_url(request);
    if (url.empty()) {
        curl_easy_cleanup(curl);
        outcome.step = HttpStep::connect;
        return outcome;
    }

    Transfer t;
    t.request = &request;
    t.on_redirect = &on_redirect;
    t.on_head = &on_head;
    t.on_body = &on_body;
    t.curl = curl;

    bool set_ok = true;
    auto set = [&](CURLcode rc) { set_ok = set_ok && rc == CURLE_OK; };
    const std::string full = url.substr(0, url.size() - 1) + request.path;
    set(curl_easy_setopt(curl, CURLOPT_URL, full.c_str()));
    set(curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L));
    set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str()));
    set(curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate"));
    set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(request.read_size)));
    set(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(request.timeouts.resolve_ms) + static_cast<long>(request.timeouts.connect_ms)));
    set(curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header));
    set(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t));
    set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data));
    set(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t));
    set(curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_prereq));
    set(curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t));
    set(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress));
    set(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t));
    set(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
    if (!request.test_ca_file.empty()) set(curl_easy_setopt(curl, CURLOPT_CAINFO, request.test_ca_file.c_str()));
    // The desktop's answer is the whole rule, no_proxy included; without one
    // libcurl reads the environment itself. The lookup (a PAC file's
    // download and run) counts as name resolution, and against the deadline.
    const auto lookup_began = Clock::now();
    uint32_t lookup_ms = request.timeouts.resolve_ms;
    if (request.timeouts.total_ms) lookup_ms = std::min(lookup_ms, request.timeouts.total_ms);
    if (const auto proxy = desktop_proxy(request_url(request), lookup_ms)) {
        set(curl_easy_setopt(curl, CURLOPT_PROXY, proxy->c_str()));
        set(curl_easy_setopt(curl, CURLOPT_NOPROXY, ""));
        if (!request.test_ca_file.empty())
            set(curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, request.test_ca_file.c_str()));
    }
    if (request.timeouts.total_ms) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lookup_began).count();
        const long left = std::max<long>(1, static_cast<long>(request.timeouts.total_ms) - static_cast<long>(spent));
        set(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, left));
    }
    if (!set_ok) {
        curl_easy_cleanup(curl);
        outcome.step = HttpStep::request;
        return outcome;
    }

    const CURLcode rc = curl_easy_perform(curl);
    outcome.status = t.status;
    if (t.stopped) {
        outcome.step = HttpStep::stopped;
    } else if (rc == CURLE_OK) {
        outcome.step = HttpStep::done;
    } else if (t.head_done) {
        outcome.step = HttpStep::read;
    } else if (rc == CURLE_WEIRD_SERVER_REPLY || rc == CURLE_UNSUPPORTED_PROTOCOL) {
        outcome.step = HttpStep::status;
    } else if (rc == CURLE_URL_MALFORMAT) {
        outcome.step = HttpStep::connect;
    } else {
        outcome.step = HttpStep::answer;
    }
    curl_easy_cleanup(curl);
    return outcome;
}

}  // namespace

HttpOutcome http_get(const HttpRequest& request, const HttpHeadSink& on_head, const HttpBodySink& on_body) {
    return follow_redirects(request, on_head, on_body, get_once);
}

}  // namespace wendo
