// The focus for a window already open on native Wayland: a compositor moves
// the focus only for a request that carries an xdg-activation token, and GTK 3
// sends one only when it was handed a token.
#pragma once

#include <gtk/gtk.h>

namespace wendo {

// A token a panel handed over (Plasma's ProvideXdgActivationToken): it carries
// the click's serial, so the next present uses it rather than one of our own.
void keep_activation_token(const char* token);

// Hands GDK a token for the next gtk_window_present of `window`: the kept one,
// else one asked of the compositor on the window's behalf. Without a Wayland
// display, xdg-activation or an answer, the present goes on as without it.
void prepare_activation(GtkWidget* window);

}  // namespace wendo
