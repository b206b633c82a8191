/*
 * Gives GDK, on Wayland, the token with which a window can ask the compositor for the focus. A
 * token stored by keep_activation_token is used up by the next prepare_activation; without one,
 * the compositor is asked for a token, which blocks for up to two round trips. kept_token has no
 * lock, so both functions belong on the GTK thread.
 */
#include "platform/linux/activation_wayland_gtk.h"

#include "xdg-activation-v1-client-protocol.h"

#include <gdk/gdkwayland.h>
#include <wayland-client.h>

#include <cstring>
#include <string>

namespace wendo {
namespace {

// Lives on the stack of prepare_activation and is filled by the listeners during its round trips.
struct Ask {
    xdg_activation_v1* activation = nullptr;
    std::string token;
    bool done = false;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* ask = static_cast<Ask*>(data);
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && !ask->activation)
        ask->activation =
            static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}
// Must exist though it does nothing: libwayland aborts on an event whose listener entry is null.
void on_global_remove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistry{on_global, on_global_remove};

void on_done(void* data, xdg_activation_token_v1*, const char* token) {
    auto* ask = static_cast<Ask*>(data);
    // Copied, since libwayland frees the event's text after the callback.
    ask->token = token;
    ask->done = true;
}
constexpr xdg_activation_token_v1_listener kToken{on_done};

std::string kept_token;

}  // namespace

void keep_activation_token(const char* token) { kept_token = token ? token : ""; }

void prepare_activation(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    if (!GDK_IS_WAYLAND_DISPLAY(display)) return;
    if (!kept_token.empty()) {
        gdk_wayland_display_set_startup_notification_id(display, kept_token.c_str());
        kept_token.clear();
        return;
    }
    wl_display* wl = gdk_wayland_display_get_wl_display(display);
    // A queue of our own: GDK's dispatch never sees these objects, and the
    // round trips below wait only for the compositor's answers to them.
    wl_event_queue* queue = wl_display_create_queue(wl);
    // The registry made through the wrapper starts out on our queue, and the objects made from it
    // inherit that queue. Moving the registry afterwards could let its first events land on GDK's
    // queue.
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(wl));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
    wl_registry* registry = wl_display_get_registry(wrapped);
    Ask ask;
    wl_registry_add_listener(registry, &kRegistry, &ask);
    // This round trip brings the globals; `activation` stays null when the compositor does not
    // offer the protocol.
    if (wl_display_roundtrip_queue(wl, queue) >= 0 && ask.activation) {
        xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(ask.activation);
        xdg_activation_token_v1_add_listener(token, &kToken, &ask);
        GdkWindow* gdk = gtk_widget_get_window(window);
        if (gdk && GDK_IS_WAYLAND_WINDOW(gdk))
            xdg_activation_token_v1_set_surface(token, gdk_wayland_window_get_wl_surface(gdk));
        // The token is issued only after the commit, so the listener and surface are set first.
        xdg_activation_token_v1_commit(token);
        // Without an answer GDK's present id is left alone.
        if (wl_display_roundtrip_queue(wl, queue) >= 0 && ask.done)
            gdk_wayland_display_set_startup_notification_id(display, ask.token.c_str());
        xdg_activation_token_v1_destroy(token);
        xdg_activation_v1_destroy(ask.activation);
    }
    // The objects go before the queue they are attached to.
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapped);
    wl_event_queue_destroy(queue);
}

}  // namespace wendo
