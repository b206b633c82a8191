// Build tool: writes the drawn icon as a PNG of the given size, for the
// hicolor theme. Usage: icon_png <size> <file.png>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/icon_linux.h"

int main(int argc, char** argv) {
    int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 1 || size > 1024) {
        std::fputs("usage: icon_png <size> <file.png>\n", stderr);
        return 2;
    }
    cairo_surface_t* icon = wendo::draw_icon(size);
    cairo_status_t status = cairo_surface_write_to_png(icon, argv[2]);
    cairo_surface_destroy(icon);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "icon_png: %s\n", cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
