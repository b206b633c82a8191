// The overlay as a layer surface (overlay_layer_linux.h).

#include "platform/linux/overlay_layer_linux.h"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell.h>

#include <initializer_list>

namespace wendo::gtk_shell {
namespace {

// No output named: the compositor's choice, the output in use.
void forget_output(GtkWidget* window, gpointer) { gtk_layer_set_monitor(GTK_WINDOW(window), nullptr); }

// KWin 5.27 hands a layer surface the keyboard after a click on it whatever
// its keyboard mode. Asking for "on demand" and back to "none" makes it give
// the focus back to the window that had it before.
gboolean give_keyboard_back(GtkWidget* window, GdkEvent*, gpointer) {
    GtkWindow* w = GTK_WINDOW(window);
    gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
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
