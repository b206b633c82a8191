#pragma once
// The overlay as a wlr layer surface (gtk-layer-shell 0.8) where GDK runs on
// native Wayland and the compositor offers layer shell: the overlay layer,
// anchored to the bottom, left and right edges of its output, pushing no
// window aside, never given the keyboard.
// Differs from X11: the compositor places the surface, so a position only
// chooses the output that holds it, and no output named lets the compositor
// pick the one in use (its focused output). No one may read the pointer's
// place there, so the shell answers that it is unknown.
// Known issue: KWin 5.27 gives a layer surface the keyboard after a click even
// with keyboard mode none, and only unmapping takes it back: the overlay maps
// itself again once the click is over (see the .cpp), so it is gone from the
// screen for a frame or two, and the shell gives it its input region again.

#include <gtk/gtk.h>

namespace wendo::gtk_shell {

// Makes `overlay` a layer surface when it can be one; call before it is
// realized. Says whether it became one.
bool make_overlay_layer(GtkWindow* overlay);
bool is_layer_surface(GtkWindow* window);

// The output that holds the physical point (x, y) becomes the surface's
// output until it is next hidden; then the compositor picks again.
void put_layer_on_output_at(GtkWindow* window, int x, int y);

// A layer surface spans its output's width: only its height is asked for.
void size_layer(GtkWindow* window, GtkWidget* content, int height);

}  // namespace wendo::gtk_shell
