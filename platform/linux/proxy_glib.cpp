// The desktop's proxy through GIO's proxy resolver (glib-networking).
//
// Implemented:
//  [x] one lookup per address, on the calling thread, in a main context of
//      its own so that it never waits on the core's main loop, bounded by the
//      caller's time-out (a PAC file's download and run included)
//  [x] GIO's answers turned into libcurl's: http and https proxies as they
//      are, "socks" and "socks5" as socks5h (GIO's SOCKS5 sends the host
//      name, so the proxy resolves it), socks4a and socks4; the first answer
//      libcurl can use wins
// Differs from a browser:
//  [ ] only a failed lookup falls back: when the first usable proxy cannot be
//      reached, the request fails instead of trying the next answer
// Known issues:
//  - the resolver is made on the first lookup's thread but outside the
//    private context, so its settings follow the default context, which the
//    core's main loop runs: a change of the desktop's proxy settings applies
//    from the next lookup once that loop has run
//  - a resolver that does not give up when cancelled (libproxy waiting on the
//    network) is left behind after the time-out, with the few bytes of its
//    lookup

#include "platform/linux/proxy_glib.h"

#include <gio/gio.h>

namespace wendo {
namespace {

struct Lookup {
    gchar** answers = nullptr;
    bool done = false;
};

void on_answer(GObject* source, GAsyncResult* result, gpointer user) {
    auto* lookup = static_cast<Lookup*>(user);
    lookup->answers = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, nullptr);
    lookup->done = true;
}

struct Timer {
    GCancellable* cancel = nullptr;
    bool expired = false;
};

gboolean on_expiry(gpointer user) {
    auto* timer = static_cast<Timer*>(user);
    timer->expired = true;
    g_cancellable_cancel(timer->cancel);
    return G_SOURCE_REMOVE;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Scheme, host and port only: a PAC file is the network's, and the link's
// path is a secret (browsers strip https addresses for PAC files alike).
std::string origin_of(const std::string& url) {
    const size_t start = url.find("://");
    if (start == std::string::npos) return url;
    const size_t end = url.find_first_of("/?#", start + 3);
    return url.substr(0, end) + "/";
}

}  // namespace

std::optional<std::string> curl_proxy_from(const std::vector<std::string>& answers) {
    for (const std::string& answer : answers) {
        const size_t sep = answer.find("://");
        if (sep == std::string::npos) continue;
        const std::string scheme = lower(answer.substr(0, sep));
        const std::string rest = answer.substr(sep + 3);
        if (scheme == "direct") return std::nullopt;
        if (rest.empty()) continue;
        if (scheme == "http" || scheme == "https") return scheme + "://" + rest;
        if (scheme == "socks" || scheme == "socks5") return "socks5h://" + rest;
        if (scheme == "socks4a" || scheme == "socks4") return scheme + "://" + rest;
    }
    return std::nullopt;
}

std::optional<std::string> desktop_proxy(const std::string& url, uint32_t timeout_ms) {
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (!resolver || !g_proxy_resolver_is_supported(resolver)) return std::nullopt;

    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Timer timer;
    timer.cancel = g_cancellable_new();
    auto* lookup = new Lookup;
    g_proxy_resolver_lookup_async(resolver, origin_of(url).c_str(), timer.cancel, on_answer, lookup);
    GSource* expiry = g_timeout_source_new(timeout_ms);
    g_source_set_callback(expiry, on_expiry, &timer, nullptr);
    g_source_attach(expiry, context);
    while (!lookup->done && !timer.expired) g_main_context_iteration(context, TRUE);
    // A lookup that heeds the cancel answers at once.
    for (int i = 0; i < 10 && !lookup->done && g_main_context_iteration(context, FALSE); ++i) {
    }
    g_source_destroy(expiry);
    g_source_unref(expiry);
    g_main_context_pop_thread_default(context);

    std::vector<std::string> answers;
    if (lookup->done) {
        for (gchar** a = lookup->answers; a && *a; ++a) answers.emplace_back(*a);
        g_strfreev(lookup->answers);
        delete lookup;
    }  // else it may still answer into `lookup`, which stays
    g_object_unref(timer.cancel);
    g_main_context_unref(context);
    return curl_proxy_from(answers);
}

}  // namespace wendo
