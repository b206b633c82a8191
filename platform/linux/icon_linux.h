#pragma once
// Wendo's icon, drawn: the settings page's header mark (a teal rounded square
// with a dark bell), the same picture as desktop/app.wendo.desktop.svg. The
// tray's pixmaps, the windows' fall-back icons and the installed PNGs all
// come from here.

typedef struct _cairo_surface cairo_surface_t;

namespace wendo {

// The icon's name in the desktop's icon theme: the application id.
inline constexpr const char* kIconName = "app.wendo.desktop";

// A size x size ARGB32 image of the icon; the caller destroys it.
cairo_surface_t* draw_icon(int size);

}  // namespace wendo
