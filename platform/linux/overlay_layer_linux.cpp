// The overlay as a layer surface (overlay_layer_linux.h).

#include "platform/linux/overlay_layer_linux.h"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell.h>

#include <initializer_list>

namespace wendo::gtk_shell {
namespace {

// No output named: the compositor's choice, the output in use.
void forget_output(GtkWidget* window, gpointer) { gtk_layer_set_monitor(GTK_WINDOW(window), nullptr); }

// KWin 5.27 activates a layer surface that is clicked, whatever its keyboard
// mode, and a later change of the mode does not deactivate it (its layer
// shell is version 3, without "on demand"). Unmapping does: KWin then gives
// the keyboard to the window that had it before. So the overlay, once given
// the keyboard, maps itself again as soon as the pointer's buttons are up
// (unmapped during the click, it would lose the release). The shell gives
// the new surface its input region again (see shell_gtk.cpp).
constexpr const char* kRemapKey = "wendo-remap-source";
constexpr guint kButtonsUpCheckMs = 40;

gboolean remap_once_released(gpointer p) {
    GtkWidget* window = GTK_WIDGET(p);
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (gdk && gtk_widget_get_mapped(window)) {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
        GdkModifierType state{};
        gdk_device_get_state(gdk_seat_get_pointer(seat), gdk, nullptr, &state);
        constexpr int kButtons =
            GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;
        if (state & kButtons) return G_SOURCE_CONTINUE;
        if (gtk_window_is_active(GTK_WINDOW(window))) {
            // Not hidden: the overlay keeps its output and its page stays shown.
            gtk_widget_unmap(window);
            gtk_widget_map(window);
        }
    }
    g_object_set_data(G_OBJECT(window), kRemapKey, nullptr);
    return G_SOURCE_REMOVE;
}

void drop_remap(GtkWidget* window, gpointer) {
    if (guint source = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), kRemapKey))) g_source_remove(source);
    g_object_set_data(G_OBJECT(window), kRemapKey, nullptr);
}

gboolean give_keyboard_back(GtkWidget* window, GdkEvent*, gpointer) {
    if (!g_object_get_data(G_OBJECT(window), kRemapKey)) {
        guint source = g_timeout_add(kButtonsUpCheckMs, remap_once_released, window);
        g_object_set_data(G_OBJECT(window), kRemapKey, GUINT_TO_POINTER(source));
    }
    return FALSE;
}

}  // namespace

bool make_overlay_layer(GtkWindow* overlay) {
    if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(overlay))) || !gtk_layer_is_supported())
        return false;
    gtk_layer_init_for_window(overlay);
    gtk_layer_set_namespace(overlay, "wendo");
    gtk_layer_set_layer(overlay, GTK_LAYER_SHELL_LAYER_OVERLAY);
    for (auto edge : {GTK_LAYER_SHELL_EDGE_BOTTOM, GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT})
        gtk_layer_set_anchor(overlay, edge, TRUE);
    gtk_layer_set_keyboard_mode(overlay, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    gtk_layer_set_exclusive_zone(overlay, -1);
    g_signal_connect(overlay, "hide", G_CALLBACK(forget_output), nullptr);
    g_signal_connect(overlay, "focus-in-event", G_CALLBACK(give_keyboard_back), nullptr);
    g_signal_connect(overlay, "destroy", G_CALLBACK(drop_remap), nullptr);
    return true;
}

bool is_layer_surface(GtkWindow* window) { return gtk_layer_is_layer_window(window); }

void put_layer_on_output_at(GtkWindow* window, int x, int y) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        int s = gdk_monitor_get_scale_factor(m);
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s) {
            gtk_layer_set_monitor(window, m);
            return;
        }
    }
}

void size_layer(GtkWindow* window, GtkWidget* content, int height) {
    // A width asked for would hold the surface wider than a narrower output.
    if (content) gtk_widget_set_size_request(content, 1, height);
    gtk_window_resize(window, 1, height);
}

}  // namespace wendo::gtk_shell
