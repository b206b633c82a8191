#include "platform/linux/icon_linux.h"

#include <cairo.h>

#include <cmath>

namespace wendo {

// Mirrors the SVG: a 40 x 40 square with corners of radius 10, and the bell's
// 24 x 24 glyph at (8, 8), stroked 2.2 wide with round caps and joins.
cairo_surface_t* draw_icon(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size / 40.0, size / 40.0);

    cairo_new_sub_path(cr);
    cairo_arc(cr, 30, 10, 10, -M_PI / 2, 0);
    cairo_arc(cr, 30, 30, 10, 0, M_PI / 2);
    cairo_arc(cr, 10, 30, 10, M_PI / 2, M_PI);
    cairo_arc(cr, 10, 10, 10, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0x14 / 255.0, 0xb8 / 255.0, 0xa6 / 255.0);
    cairo_fill(cr);

    cairo_translate(cr, 8, 8);
    // Bell: "M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15z".
    cairo_move_to(cr, 6, 16);
    cairo_line_to(cr, 6, 11);
    cairo_arc(cr, 12, 11, 6, M_PI, 2 * M_PI);
    cairo_line_to(cr, 18, 16);
    cairo_line_to(cr, 19.5, 18);
    cairo_line_to(cr, 4.5, 18);
    cairo_close_path(cr);
    // Clapper: "M10 20.5a2.2 2.2 0 0 0 4 0", the short arc below its chord.
    double rise = std::sqrt(2.2 * 2.2 - 2 * 2);
    double from = std::atan2(rise, -2.0), to = std::atan2(rise, 2.0);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, 12, 20.5 - rise, 2.2, from, to);
    cairo_set_source_rgb(cr, 0x0b / 255.0, 0x0b / 255.0, 0x0d / 255.0);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);

    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

}  // namespace wendo
