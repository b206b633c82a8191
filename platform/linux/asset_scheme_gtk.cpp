// The GTK shell's pages: served from the executable through the "wendo" URI
// scheme (wendo://app only), with the content security policy and the type
// of web/serving.json on every response; pages never leave the app origin and
// never open windows. Secure and CORS-enabled, so pages get a secure context
// and module scripts and workers load. In test builds the context lets
// WebKitWebDriver drive the pages.

#include <cstdio>

#include "platform/linux/shell_data_gtk.h"
#include "platform/linux/shell_gtk.h"

#include "base/json.h"
#include "web/assets.h"

namespace wendo::gtk_shell {
namespace {

constexpr const char* kScheme = "wendo";

// How pages are served (their paths, types and content policy) is one file,
// web/serving.json, which the page tests' server reads too.
const Json& serving() {
    static const Json rules = [] {
        auto asset = find_asset("/serving.json");
        auto parsed = asset ? parse_json(asset->bytes) : Result<Json>(Error{"missing"});
        return parsed && parsed->is_object() ? *parsed : Json::object();
    }();
    return rules;
}

std::string asset_path_for(std::string_view path) {
    // The two pages live at the root; everything else mirrors web/.
    const Json& pages = serving().value("pages", Json::object());
    auto page = pages.find(std::string(path));
    return page != pages.end() && page->is_string() ? page->get<std::string>() : std::string(path);
}

void serve_request(WebKitURISchemeRequest* request, gpointer) {
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    // Only wendo://app serves assets; anything unreadable is not found.
    bool ok_host = false;
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
        ok_host = g_strcmp0(g_uri_get_host(uri), "app") == 0;
        g_uri_unref(uri);
    }
    if (!ok_host) path = "";
    auto asset = path.empty() ? std::nullopt : find_asset(asset_path_for(path));
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(),
                                                               static_cast<gssize>(asset->bytes.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    // Pages never leave the app origin and never open windows.
    const char* uri = webkit_uri_request_get_uri(req);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !on_app_origin(uri)) {
        webkit_policy_decision_ignore(decision);
        // Only the origin: the rest of an address can carry a token.
        GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
        std::fprintf(stderr, "wendo: a page was kept from opening %s://%s\n", parsed ? g_uri_get_scheme(parsed) : "?",
                     parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "");
        if (parsed) g_uri_unref(parsed);
        return TRUE;
    }
    return FALSE;
}

#ifdef WENDO_TEST_HOOKS
// WebDriver sessions start on the settings view; the overlay is reached by
// switching windows.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer) {
    ensure_view(shell_data()->settings);
    return shell_data()->settings.view;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Wendo");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), nullptr);
}
#endif

}  // namespace

bool on_app_origin(const char* uri) {
    if (!uri) return false;
    std::string_view u(uri);
    std::string_view origin = kAppOrigin;
    return u.substr(0, origin.size()) == origin && (u.size() == origin.size() || u[origin.size()] == '/');
}

void keep_on_app_origin(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
}

WebKitWebContext* make_context() {
    WebKitWebContext* context = webkit_web_context_new();
#ifdef WENDO_TEST_HOOKS
    if (shell_data()->automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), nullptr);
    }
#endif
    webkit_web_context_register_uri_scheme(context, kScheme, serve_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure so that pages get a secure context; CORS-enabled so that module
    // scripts and workers load from the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    // The pages are the program's own: no page cache, small memory caches.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

}  // namespace wendo::gtk_shell

namespace wendo {

std::string content_security_policy() {
    // Without its rules nothing may load: an empty policy would allow everything.
    return gtk_shell::serving().value("contentSecurityPolicy", std::string("default-src 'none'"));
}

}  // namespace wendo
