#include "platform/linux/shell_gtk.h"
#include "platform/open_link.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <vector>

#include "base/json.h"
#include "platform/linux/icon_linux.h"
#include "platform/linux/idle_memory_linux.h"
#include "platform/linux/main_thread_glib.h"
#include "web/assets.h"

namespace wendo {
namespace {

constexpr const char* kScheme = "wendo";

// A hidden window keeps its page this long before the view is released (and
// with the last view its web process ends). The overlay's page is made again
// for the next reminder; the settings page when the window is opened again.
constexpr guint kOverlayKeepSeconds = 30;
constexpr guint kSettingsKeepSeconds = 300;
// A settings window whose page has not drawn by then is shown all the same.
constexpr guint kShowAnywayMs = 8000;

// Both windows exist for the life of the program; a window's web view exists
// only while it is needed (see ensure_view and the release timer).
struct WindowSlot {
    const char* label = nullptr;
    const char* page = nullptr;
    bool overlay = false;
    guint keep_seconds = 0;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool ready = false;  // the page made its first call: its script listens
    std::vector<std::function<void()>> waiting;  // requests held until ready
    guint release_source = 0;
    bool built = false;           // settings: the page has drawn its content
    bool show_when_built = false;  // settings: shown once built
    guint show_anyway_source = 0;
};

struct ShellData {
    bool automation = false;  // test builds only: driven by WebKitWebDriver
    BridgeHandler handler;
    ShellOps ops;
    WebKitWebContext* context = nullptr;
    guint return_memory_source = 0;
    WindowSlot overlay{"overlay", "index.html", true, kOverlayKeepSeconds};
    WindowSlot settings{"reminders", "reminders.html", false, kSettingsKeepSeconds};
};

ShellData* shell_data = nullptr;

WindowSlot* find_window(std::string_view label) {
    if (!shell_data) return nullptr;
    if (label == shell_data->overlay.label) return &shell_data->overlay;
    if (label == shell_data->settings.label) return &shell_data->settings;
    return nullptr;
}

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

bool on_app_origin(const char* uri) {
    if (!uri) return false;
    std::string_view u(uri);
    std::string_view origin = kAppOrigin;
    return u.substr(0, origin.size()) == origin && (u.size() == origin.size() || u[origin.size()] == '/');
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    // Pages never leave the app origin and never open windows.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !on_app_origin(webkit_uri_request_get_uri(req))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

using nlohmann::json;

void set_ignore_cursor_on_main(const std::string& window, bool ignore);
void mark_ready(WindowSlot& slot);

WindowSlot* slot_of_view(WebKitWebView* view) {
    if (!shell_data) return nullptr;
    if (shell_data->overlay.view == view) return &shell_data->overlay;
    if (shell_data->settings.view == view) return &shell_data->settings;
    return nullptr;
}

json monitor_json(GdkMonitor* monitor) {
    if (!monitor) return nullptr;
    int s = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle g, w;
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &w);
    auto rect = [s](const GdkRectangle& r) {
        return json{{"position", {{"x", r.x * s}, {"y", r.y * s}}},
                    {"size", {{"width", r.width * s}, {"height", r.height * s}}}};
    };
    json m = rect(g);
    const char* model = gdk_monitor_get_model(monitor);
    m["name"] = model ? model : "";
    m["workArea"] = rect(w);
    m["scaleFactor"] = s;
    return m;
}

int scale_of(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkWindow* gdk = gtk_widget_get_window(window);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    return monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

int number(const Json& args, const char* key) {
    const Json& v = args.at(key);
    if (!v.is_number()) throw std::runtime_error(std::string("argument ") + key + " is not a number");
    return static_cast<int>(v.get<double>());
}

// Window operations of the calling page, in physical pixels.
BridgeReply run_shell_op(WindowSlot& slot, std::string_view op, const Json& args) {
    GtkWidget* window = slot.window;
    GdkDisplay* display = gtk_widget_get_display(window);
    if (op == "cursor_position") {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
        int s = m ? gdk_monitor_get_scale_factor(m) : 1;
        return {true, json{{"x", x * s}, {"y", y * s}}.dump()};
    }
    if (op == "monitor_from_point") {
        int x = number(args, "x"), y = number(args, "y");
        // Monitors may differ in scale; find the one whose physical rectangle holds the point.
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display, i);
            int s = gdk_monitor_get_scale_factor(m);
            GdkRectangle g;
            gdk_monitor_get_geometry(m, &g);
            if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s)
                return {true, monitor_json(m).dump()};
        }
        return {true, "null"};
    }
    if (op == "primary_monitor") {
        GdkMonitor* m = gdk_display_get_primary_monitor(display);
        if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
        return {true, monitor_json(m).dump()};
    }
    if (op == "set_position") {
        int s = scale_of(window);
        gtk_window_move(GTK_WINDOW(window), number(args, "x") / s, number(args, "y") / s);
        return {true, "null"};
    }
    if (op == "set_size") {
        int s = scale_of(window);
        int w = std::max(1, number(args, "width") / s), h = std::max(1, number(args, "height") / s);
        // The overlay is not resizable, so GTK sizes it to its content's request.
        gtk_widget_set_size_request(GTK_WIDGET(slot.view), w, h);
        gtk_window_resize(GTK_WINDOW(window), w, h);
        return {true, "null"};
    }
    if (op == "show") {
        gtk_widget_show(window);
        return {true, "null"};
    }
    if (op == "hide") {
        gtk_widget_hide(window);
        return {true, "null"};
    }
    if (op == "set_ignore_cursor_events") {
        const Json& v = args.at("ignore");
        if (!v.is_boolean()) throw std::runtime_error("argument ignore is not a boolean");
        set_ignore_cursor_on_main(slot.label, v.get<bool>());
        return {true, "null"};
    }
    return {false, "command shell:" + std::string(op) + " not found"};
}

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const BridgeReply& answer) {
    if (answer.ok) {
        JSCValue* result = jsc_value_new_from_json(context, answer.text.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
    } else {
        webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
    }
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer view) {
    if (!on_app_origin(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)))) {
        webkit_script_message_reply_return_error_message(reply, "refused: not a Wendo page");
        return TRUE;
    }
    // A page's first call means its script runs and listens: held requests
    // (the overlay's fire event) go out before the call is answered.
    if (WindowSlot* caller = slot_of_view(WEBKIT_WEB_VIEW(view))) mark_ready(*caller);
    JSCValue* command = jsc_value_is_object(value) ? jsc_value_object_get_property(value, "command") : nullptr;
    JSCValue* args = jsc_value_is_object(value) ? jsc_value_object_get_property(value, "args") : nullptr;
    if (!command || !jsc_value_is_string(command)) {
        webkit_script_message_reply_return_error_message(reply, "malformed call");
    } else {
        char* name = jsc_value_to_string(command);
        char* args_json = args && !jsc_value_is_undefined(args) && !jsc_value_is_null(args)
                              ? jsc_value_to_json(args, 0)
                              : nullptr;
        std::string_view command_name = name;
        BridgeReply answer{false, "not ready"};
        bool later = false;
        WindowSlot* slot = slot_of_view(WEBKIT_WEB_VIEW(view));
        if (command_name.substr(0, 6) == "shell:" && slot) {
            std::string_view op = command_name.substr(6);
            JSCContext* context = jsc_value_get_context(value);
            webkit_script_message_reply_ref(reply);
            g_object_ref(context);
            auto finish = [reply, context](BridgeReply a) {
                send_reply(reply, context, a);
                webkit_script_message_reply_unref(reply);
                g_object_unref(context);
            };
            if (shell_data->ops && shell_data->ops(op, args_json ? args_json : "{}", finish)) {
                later = true;
            } else {
                try {
                    auto parsed = parse_json(args_json ? args_json : "{}");
                    if (!parsed) throw std::runtime_error(parsed.error());
                    answer = run_shell_op(*slot, op, parsed->is_object() ? *parsed : Json::object());
                } catch (const std::exception& e) {
                    answer = {false, std::string("invalid args for command ") + name + ": " + e.what()};
                }
                finish(answer);
                later = true;
            }
        } else if (shell_data && shell_data->handler) {
            answer = shell_data->handler(name, args_json ? args_json : "");
        }
        if (!later) send_reply(reply, jsc_value_get_context(value), answer);
        g_free(args_json);
        g_free(name);
    }
    if (command) g_object_unref(command);
    if (args) g_object_unref(args);
    return TRUE;
}

gboolean hide_on_close(GtkWidget* window, GdkEvent*, gpointer) {
    gtk_widget_hide(window);
    return TRUE;
}

// Page side of events and calls; pages reach it through web/shared/shell.js.
constexpr const char* kBridgeScript = R"JS(
(() => {
  const listeners = new Map();
  const bridge = {
    platform: 'linux',
    invoke(command, args) {
      return window.webkit.messageHandlers.wendo.postMessage({ command, args: args ?? null });
    },
    listen(event, fn) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(fn);
      return () => listeners.get(event)?.delete(fn);
    },
    emit(event, payload) {
      for (const fn of [...(listeners.get(event) ?? [])]) {
        try { fn({ event, payload }); } catch (e) { console.error('wendo: listener failed', e); }
      }
    },
  };
  Object.defineProperty(window, '__wendo', { value: Object.freeze(bridge) });
})();
)JS";

void on_window_shown(GtkWidget*, gpointer slot);
void on_window_hidden(GtkWidget*, gpointer slot);
WebKitWebContext* web_context();
void drop_idle_context();

WebKitWebView* make_view(bool overlay, WebKitWebView* share_with) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "wendo", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The overlay draws with WebGL. The settings page is plain HTML: painted
    // without a GL compositor it draws sooner after mapping and needs less memory.
    webkit_settings_set_hardware_acceleration_policy(
        settings, overlay ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (overlay) {
        // The overlay keeps its timers and animation running while hidden.
        WebKitFeatureList* features = webkit_settings_get_all_features();
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* f = webkit_feature_list_get(features, i);
            std::string_view id = webkit_feature_get_identifier(f);
            if (id == "HiddenPageDOMTimerThrottling" || id == "DOMTimersThrottling" ||
                id == "HiddenPageCSSAnimationSuspension")
                webkit_settings_set_feature_enabled(settings, f, FALSE);
        }
        webkit_feature_list_unref(features);
    }

    // A view made while the other one exists shares its web process: one
    // process less to keep in memory. It follows that view's automation.
    WebKitWebView* view =
        share_with ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", share_with,
                                                  "user-content-manager", content, "settings", settings, nullptr))
                   : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                                  "user-content-manager", content, "settings", settings,
                                                  "is-controlled-by-automation", shell_data->automation, nullptr));
    g_signal_connect(content, "script-message-with-reply-received::wendo", G_CALLBACK(on_script_message), view);
    g_object_unref(settings);
    g_object_unref(content);  // the view keeps it
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    return view;
}

void make_window(WindowSlot& slot) {
    slot.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(slot.window);
    gtk_window_set_title(w, "Wendo");
    if (slot.overlay) {
        GdkScreen* screen = gtk_widget_get_screen(slot.window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(slot.window, rgba);
        if (!gdk_screen_is_composited(screen))
            std::fputs("wendo: no compositor is running, so the overlay shows black instead of transparent\n", stderr);
        gtk_widget_set_app_paintable(slot.window, TRUE);
        gtk_window_set_decorated(w, FALSE);
        gtk_window_set_keep_above(w, TRUE);
        gtk_window_set_skip_taskbar_hint(w, TRUE);
        gtk_window_set_skip_pager_hint(w, TRUE);
        gtk_window_set_accept_focus(w, FALSE);
        gtk_window_set_focus_on_map(w, FALSE);
        gtk_window_set_resizable(w, FALSE);
        gtk_window_set_default_size(w, 900, 460);
    } else {
        gtk_window_set_default_size(w, 460, 720);
        GdkGeometry hints{};
        hints.min_width = 380;
        hints.min_height = 520;
        gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
        gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    }
    g_signal_connect(slot.window, "delete-event", G_CALLBACK(hide_on_close), nullptr);
    g_signal_connect(slot.window, "show", G_CALLBACK(on_window_shown), &slot);
    g_signal_connect(slot.window, "hide", G_CALLBACK(on_window_hidden), &slot);
}

// --- Web view life cycle -----------------------------------------------------
// A view is made on the first request that needs its page (an event, a
// window operation, showing the settings) and released once its window has
// been hidden for the slot's keep time. Requests made while the page loads
// wait until it is ready, so a reminder's fire event is never lost.

void mark_ready(WindowSlot& slot) {
    if (slot.ready) return;
    slot.ready = true;
    auto waiting = std::move(slot.waiting);
    slot.waiting.clear();
    for (auto& fn : waiting) fn();
}

void release_view(WindowSlot& slot) {
    if (slot.release_source) g_source_remove(slot.release_source);
    if (slot.show_anyway_source) g_source_remove(slot.show_anyway_source);
    slot.release_source = slot.show_anyway_source = 0;
    if (slot.view) {
        g_signal_handlers_disconnect_by_data(slot.view, &slot);
        gtk_widget_destroy(GTK_WIDGET(slot.view));
    }
    slot.view = nullptr;
    slot.ready = slot.built = slot.show_when_built = false;
    slot.waiting.clear();
    drop_idle_context();
}

void schedule_release(WindowSlot& slot) {
    if (slot.release_source) g_source_remove(slot.release_source);
    slot.release_source = g_timeout_add_seconds(slot.keep_seconds, [](gpointer p) -> gboolean {
        auto& slot = *static_cast<WindowSlot*>(p);
        // Shown again, or still loading for a request: keep it.
        if (gtk_widget_get_visible(slot.window) || !slot.ready) return G_SOURCE_CONTINUE;
        slot.release_source = 0;
        release_view(slot);
        return G_SOURCE_REMOVE;
    }, &slot);
}

void on_window_shown(GtkWidget*, gpointer p) {
    auto& slot = *static_cast<WindowSlot*>(p);
    if (slot.release_source) g_source_remove(slot.release_source);
    slot.release_source = 0;
}

// A settings window waiting for its page to show it no longer waits.
void cancel_pending_show(WindowSlot& slot) {
    slot.show_when_built = false;
    if (slot.show_anyway_source) g_source_remove(slot.show_anyway_source);
    slot.show_anyway_source = 0;
}

void on_window_hidden(GtkWidget*, gpointer p) {
    auto& slot = *static_cast<WindowSlot*>(p);
    // Closed while still see-through: the page being built must not bring it back.
    cancel_pending_show(slot);
    if (slot.view) schedule_release(slot);
}

GdkWindow* realized_window(WindowSlot& slot) {
    gtk_widget_realize(slot.window);
    return gtk_widget_get_window(slot.window);
}

// An empty input shape lets every click through to what lies below.
void set_click_through(GdkWindow* gdk, bool through) {
    cairo_region_t* none = through ? cairo_region_create() : nullptr;
    gdk_window_input_shape_combine_region(gdk, none, 0, 0);
    if (none) cairo_region_destroy(none);
}

// A settings window asked for before its page is built maps at once but stays
// see-through, letting clicks pass, until the page has drawn: it never shows
// blank, and the page paints while it is built. Without a compositor nothing
// is see-through, so there it maps only once built.
void set_see_through(WindowSlot& slot, bool see_through) {
    GdkWindow* gdk = realized_window(slot);
    if (!gdk) return;
    // The window manager's opacity, not GTK's own: the page's pixels stay as drawn.
    gdk_window_set_opacity(gdk, see_through ? 0.0 : 1.0);
    set_click_through(gdk, see_through);
}

void present_settings(WindowSlot& slot) {
    cancel_pending_show(slot);
    set_see_through(slot, false);
    gtk_window_deiconify(GTK_WINDOW(slot.window));
    gtk_widget_show(slot.window);
    gtk_window_present(GTK_WINDOW(slot.window));
}

// The settings page marks its main element busy until it is built. Built in a
// see-through window, it also waits for that frame to be drawn.
constexpr const char* kBuiltScript = R"JS(
const app = document.getElementById('app');
if (app && app.hasAttribute('aria-busy')) {
  await new Promise((done) => {
    new MutationObserver((_, seen) => {
      if (!app.hasAttribute('aria-busy')) { seen.disconnect(); done(); }
    }).observe(app, { attributes: true, attributeFilter: ['aria-busy'] });
  });
}
if (document.visibilityState === 'visible')
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
return true;
)JS";

void on_page_built(GObject* view, GAsyncResult* result, gpointer p) {
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value) g_object_unref(value);
    auto& slot = *static_cast<WindowSlot*>(p);
    if (slot.view != WEBKIT_WEB_VIEW(view)) return;  // released meanwhile
    slot.built = true;
    if (slot.show_when_built) present_settings(slot);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer p) {
    auto& slot = *static_cast<WindowSlot*>(p);
    // Only the page's first call makes it ready: when loading finishes, its
    // module scripts may not have run yet.
    if (event == WEBKIT_LOAD_FINISHED && !slot.overlay)
        webkit_web_view_call_async_javascript_function(view, kBuiltScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_page_built, &slot);
}

void ensure_view(WindowSlot& slot);
void show_settings_on_main();

// A crashed page is made again instead of staying dead: at once for a settings
// window that is shown or about to be, on the next request otherwise. An
// overlay with no page has nothing to show.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer p) {
    auto& slot = *static_cast<WindowSlot*>(p);
    g_idle_add([](gpointer p) -> gboolean {
        auto& slot = *static_cast<WindowSlot*>(p);
        bool wanted = gtk_widget_get_visible(slot.window) || slot.show_when_built;
        release_view(slot);
        if (slot.overlay) gtk_widget_hide(slot.window);
        else if (wanted) show_settings_on_main();
        return G_SOURCE_REMOVE;
    }, &slot);
}

WindowSlot& other_slot(WindowSlot& slot) {
    return &slot == &shell_data->overlay ? shell_data->settings : shell_data->overlay;
}

void ensure_view(WindowSlot& slot) {
    if (slot.view) return;
    slot.view = make_view(slot.overlay, other_slot(slot).view);
    if (slot.overlay) {
        GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(slot.view, &clear);
        gtk_widget_set_size_request(GTK_WIDGET(slot.view), 1, 1);
    }
    g_signal_connect(slot.view, "load-changed", G_CALLBACK(on_load_changed), &slot);
    g_signal_connect(slot.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &slot);
    gtk_container_add(GTK_CONTAINER(slot.window), GTK_WIDGET(slot.view));
    gtk_widget_show(GTK_WIDGET(slot.view));  // the window itself stays hidden
    std::string uri = std::string(kAppOrigin) + "/" + slot.page;
    webkit_web_view_load_uri(slot.view, uri.c_str());
    // Made for a request that never shows the window: released all the same.
    if (!gtk_widget_get_visible(slot.window)) schedule_release(slot);
}

// Runs `fn` once the slot's page is ready, making the page when needed.
void when_ready(WindowSlot& slot, std::function<void()> fn) {
    ensure_view(slot);
    if (slot.ready) fn();
    else slot.waiting.push_back(std::move(fn));
}

// Both windows show the launcher's icon: the theme's when installed, else the
// same picture drawn.
void set_window_icon() {
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName)) {
        gtk_window_set_default_icon_name(kIconName);
        return;
    }
    GList* icons = nullptr;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        cairo_surface_t* drawn = draw_icon(size);
        icons = g_list_append(icons, gdk_pixbuf_get_from_surface(drawn, 0, 0, size, size));
        cairo_surface_destroy(drawn);
    }
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

void emit_on_main(const std::string& window, const std::string& event, const std::string& payload) {
    WindowSlot* slot = find_window(window);
    // The overlay's page is made for its events; the settings page reads the
    // data itself when it is made, so it misses nothing while it does not exist.
    if (!slot || (!slot->overlay && !slot->view)) return;
    // Event name and payload travel as JSON literals, never spliced as code.
    std::string event_json = "\"";
    for (char c : event) {
        if (c == '"' || c == '\\') event_json += '\\';
        event_json += c;
    }
    event_json += "\"";
    std::string script = "window.__wendo && window.__wendo.emit(" + event_json + ", " + payload + ");";
    when_ready(*slot, [slot, script] {
        webkit_web_view_evaluate_javascript(slot->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    });
}

void show_settings_on_main() {
    WindowSlot& slot = shell_data->settings;
    ensure_view(slot);
    if (slot.show_when_built) return;  // on its way
    if (slot.built || gtk_widget_get_visible(slot.window)) {
        present_settings(slot);
        return;
    }
    slot.show_when_built = true;
    if (gdk_screen_is_composited(gtk_widget_get_screen(slot.window))) {
        set_see_through(slot, true);
        gtk_widget_show(slot.window);
        gtk_window_present(GTK_WINDOW(slot.window));
    }
    if (!slot.show_anyway_source)
        slot.show_anyway_source = g_timeout_add(kShowAnywayMs, [](gpointer p) -> gboolean {
            auto& slot = *static_cast<WindowSlot*>(p);
            slot.show_anyway_source = 0;
            present_settings(slot);
            return G_SOURCE_REMOVE;
        }, &slot);
}

// Maps the window once its page can draw; the settings window once it drew.
void show_on_main(const std::string& window) {
    WindowSlot* slot = find_window(window);
    if (!slot) return;
    if (!slot->overlay) return show_settings_on_main();
    when_ready(*slot, [slot] { gtk_widget_show(slot->window); });
}

// Made ahead of an event; a page that is kept for a while already keeps it
// for a full while again, so that the event still finds it.
void prepare_on_main(const std::string& window) {
    WindowSlot* slot = find_window(window);
    if (!slot) return;
    if (slot->view && !gtk_widget_get_visible(slot->window)) schedule_release(*slot);
    ensure_view(*slot);
}

void hide_on_main(const std::string& window) {
    WindowSlot* slot = find_window(window);
    if (!slot) return;
    if (!slot->overlay) slot->show_when_built = false;
    // After a show that still waits for the page, in the same order.
    if (slot->view && !slot->ready) when_ready(*slot, [slot] { gtk_widget_hide(slot->window); });
    else gtk_widget_hide(slot->window);
}

void set_ignore_cursor_on_main(const std::string& window, bool ignore) {
    WindowSlot* slot = find_window(window);
    if (!slot || !slot->window) return;
    if (GdkWindow* gdk = realized_window(*slot)) set_click_through(gdk, ignore);
}

}  // namespace

std::string content_security_policy() {
    // Without its rules nothing may load: an empty policy would allow everything.
    return serving().value("contentSecurityPolicy", std::string("default-src 'none'"));
}

#ifdef WENDO_TEST_HOOKS
// WebDriver sessions start on the settings view; the overlay is reached by
// switching windows.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer) {
    ensure_view(shell_data->settings);
    return shell_data->settings.view;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Wendo");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), nullptr);
}
#endif

namespace {

// The web context exists only while a view does, except in a session driven by
// WebDriver, which lives in it. Made, it loads the GL driver into this process
// and starts a network process; an idle Wendo needs neither, and the network
// process ends with the context.
WebKitWebContext* make_context() {
    WebKitWebContext* context = webkit_web_context_new();
#ifdef WENDO_TEST_HOOKS
    if (shell_data->automation) {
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

WebKitWebContext* web_context() {
    if (!shell_data->context) shell_data->context = make_context();
    return shell_data->context;
}

void drop_idle_context() {
    if (!shell_data->context || shell_data->automation || shell_data->overlay.view || shell_data->settings.view) return;
    g_object_unref(shell_data->context);
    shell_data->context = nullptr;
    // Once the web processes have gone, give back what they left here.
    if (shell_data->return_memory_source) g_source_remove(shell_data->return_memory_source);
    shell_data->return_memory_source = g_timeout_add_seconds(5, [](gpointer) -> gboolean {
        shell_data->return_memory_source = 0;
        if (!shell_data->context) wendo::platform::return_idle_memory();
        return G_SOURCE_REMOVE;
    }, nullptr);
}

}  // namespace

void gtk_shell_init(BridgeHandler handler, ShellOps ops, bool automation) {
    g_assert(shell_data == nullptr);
    shell_data = new ShellData();
    shell_data->handler = std::move(handler);
    shell_data->ops = std::move(ops);
#ifdef WENDO_TEST_HOOKS
    shell_data->automation = automation;
    if (automation) web_context();
#else
    (void)automation;
#endif
    set_window_icon();
    make_window(shell_data->overlay);
    make_window(shell_data->settings);
}

void gtk_shell_shutdown() {
    if (!shell_data) return;
    for (WindowSlot* slot : {&shell_data->overlay, &shell_data->settings}) {
        release_view(*slot);
        if (slot->window) gtk_widget_destroy(slot->window);
    }
    if (shell_data->context) g_object_unref(shell_data->context);
    delete shell_data;
    shell_data = nullptr;
}

Shell gtk_shell_port() {
    Shell s;
    s.dispatch = run_on_main;
    s.emit = [](std::string_view window, std::string_view event, std::string_view payload) {
        run_on_main([w = std::string(window), e = std::string(event), p = std::string(payload)] { emit_on_main(w, e, p); });
    };
    s.show_window = [](std::string_view window) { run_on_main([w = std::string(window)] { show_on_main(w); }); };
    s.hide_window = [](std::string_view window) { run_on_main([w = std::string(window)] { hide_on_main(w); }); };
    s.prepare_window = [](std::string_view window) {
        run_on_main([w = std::string(window)] { prepare_on_main(w); });
    };
    s.show_settings_window = [] { run_on_main(show_settings_on_main); };
    s.set_ignore_cursor_events = [](std::string_view window, bool ignore) {
        run_on_main([w = std::string(window), ignore] { set_ignore_cursor_on_main(w, ignore); });
    };
    s.quit = [] { run_on_main([] { gtk_main_quit(); }); };
    s.open_link = [](std::string_view url) { run_on_main([u = std::string(url)] { wendo::open_link(u); }); };
    return s;
}

}  // namespace wendo
