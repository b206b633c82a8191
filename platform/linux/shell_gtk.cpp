// The GTK shell's windows and their web views (see shell_gtk.h for what the
// shell implements, and shell_data_gtk.h for its other files), and the Shell
// port they back.

#include "platform/linux/shell_gtk.h"

#include <cstdio>
#include <memory>

#include "platform/linux/activation_wayland_gtk.h"
#include "platform/linux/icon_linux.h"
#include "platform/linux/idle_memory_linux.h"
#include "platform/linux/main_thread_glib.h"
#include "platform/linux/motion_gtk.h"
#include "platform/linux/overlay_layer_linux.h"
#include "platform/linux/shell_data_gtk.h"
#include "platform/open_link.h"

namespace wendo::gtk_shell {
namespace {

// A settings window whose page has not drawn by then is shown all the same.
constexpr guint kShowAnywayMs = 8000;

ShellData* the_shell = nullptr;  // behind shell_data()

gboolean hide_on_close(GtkWidget* window, GdkEvent*, gpointer) {
    gtk_widget_hide(window);
    return TRUE;
}

void on_window_shown(GtkWidget*, gpointer slot);
void on_window_hidden(GtkWidget*, gpointer slot);
WebKitWebContext* web_context();
void drop_idle_context();

WebKitWebView* make_view(bool overlay, WebKitWebView* share_with) {
    WebKitUserContentManager* content = bridge_content_manager();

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
                                                  "is-controlled-by-automation", the_shell->automation, nullptr));
    connect_bridge(content, view);
    g_object_unref(settings);
    g_object_unref(content);  // the view keeps it
    keep_on_app_origin(view);
    return view;
}

void on_layer_mapped(GtkWidget* window, gpointer p) {
    if (GdkWindow* gdk = gtk_widget_get_window(window)) apply_input_region(*static_cast<WindowSlot*>(p), gdk);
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
        // No default size: a window smaller than it would be made that large.
        gtk_window_set_default_size(w, 1, 1);
        slot.frame = gtk_layout_new(nullptr, nullptr);
        gtk_widget_set_app_paintable(slot.frame, TRUE);
        gtk_container_add(GTK_CONTAINER(slot.window), slot.frame);
        gtk_widget_show(slot.frame);
        // A layer surface mapped again (see overlay_layer_linux.h) is a new
        // surface that GDK gives no input region: the page's goes with it.
        if (make_overlay_layer(w))
            g_signal_connect_after(slot.window, "map", G_CALLBACK(on_layer_mapped), &slot);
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

}  // namespace

void mark_ready(WindowSlot& slot) {
    if (slot.ready) return;
    slot.ready = true;
    slot.waiting.run();
}

namespace {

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
    prepare_activation(slot.window);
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
    return &slot == &the_shell->overlay ? the_shell->settings : the_shell->overlay;
}

}  // namespace

void ensure_view(WindowSlot& slot) {
    if (slot.view) return;
    slot.view = make_view(slot.overlay, other_slot(slot).view);
    if (slot.overlay) {
        GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(slot.view, &clear);
        gtk_widget_set_size_request(GTK_WIDGET(slot.view), slot.strip.width, slot.strip.height);
    }
    g_signal_connect(slot.view, "load-changed", G_CALLBACK(on_load_changed), &slot);
    g_signal_connect(slot.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &slot);
    if (slot.frame) gtk_layout_put(GTK_LAYOUT(slot.frame), GTK_WIDGET(slot.view), -slot.offset.x, -slot.offset.y);
    else gtk_container_add(GTK_CONTAINER(slot.window), GTK_WIDGET(slot.view));
    gtk_widget_show(GTK_WIDGET(slot.view));  // the window itself stays hidden
    std::string uri = std::string(kAppOrigin) + "/" + slot.page;
    webkit_web_view_load_uri(slot.view, uri.c_str());
    // Queued first: the page knows before any fire event whether to walk in.
    if (slot.overlay) tell_motion(slot);
    // Made for a request that never shows the window: released all the same.
    if (!gtk_widget_get_visible(slot.window)) schedule_release(slot);
}

namespace {

// Runs `fn` once the slot's page is ready, making the page when needed; a
// newer `event` takes the place of one still waiting.
void when_ready(WindowSlot& slot, std::function<void()> fn, std::string event = {}) {
    ensure_view(slot);
    if (slot.ready) fn();
    else slot.waiting.push(std::move(fn), std::move(event));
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
    std::string script = event_script(event, payload);
    when_ready(
        *slot,
        [slot, script] {
            webkit_web_view_evaluate_javascript(slot->view, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
        },
        event);
}

void show_settings_on_main() {
    WindowSlot& slot = the_shell->settings;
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
    let_clicks_through(*slot, ignore);
}

// The web context exists only while a view does, except in a session driven by
// WebDriver, which lives in it. Made, it loads the GL driver into this process
// and starts a network process; an idle Wendo needs neither, and the network
// process ends with the context.
WebKitWebContext* web_context() {
    if (!the_shell->context) the_shell->context = make_context();
    return the_shell->context;
}

void drop_idle_context() {
    if (!the_shell->context || the_shell->automation || the_shell->overlay.view || the_shell->settings.view) return;
    g_object_unref(the_shell->context);
    the_shell->context = nullptr;
    // Once the web processes have gone, give back what they left here.
    if (the_shell->return_memory_source) g_source_remove(the_shell->return_memory_source);
    the_shell->return_memory_source = g_timeout_add_seconds(5, [](gpointer) -> gboolean {
        the_shell->return_memory_source = 0;
        if (!the_shell->context) wendo::platform::return_idle_memory();
        return G_SOURCE_REMOVE;
    }, nullptr);
}

}  // namespace

ShellData* shell_data() { return the_shell; }

WindowSlot* find_window(std::string_view label) {
    if (!the_shell) return nullptr;
    if (label == the_shell->overlay.label) return &the_shell->overlay;
    if (label == the_shell->settings.label) return &the_shell->settings;
    return nullptr;
}

WindowSlot* slot_of_view(WebKitWebView* view) {
    if (!the_shell || !view) return nullptr;
    if (the_shell->overlay.view == view) return &the_shell->overlay;
    if (the_shell->settings.view == view) return &the_shell->settings;
    return nullptr;
}

}  // namespace wendo::gtk_shell

namespace wendo {

using namespace gtk_shell;

void gtk_shell_init(bool automation) {
    g_assert(the_shell == nullptr);
    the_shell = new ShellData();
#ifdef WENDO_TEST_HOOKS
    the_shell->automation = automation;
    if (automation) web_context();
#else
    (void)automation;
#endif
    set_window_icon();
    make_window(the_shell->overlay);
    make_window(the_shell->settings);
    watch_motion();
}

void gtk_shell_serve(const CommandTable& commands, AppState& state) {
    g_assert(the_shell != nullptr);
    the_shell->commands = &commands;
    the_shell->state = &state;
}

void gtk_shell_shutdown() {
    if (!the_shell) return;
    unwatch_motion();
    for (WindowSlot* slot : {&the_shell->overlay, &the_shell->settings}) {
        release_view(*slot);
        if (slot->window) gtk_widget_destroy(slot->window);
    }
    if (the_shell->context) g_object_unref(the_shell->context);
    delete the_shell;
    the_shell = nullptr;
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
