// Keeps a virtual pointer in the seat (so clients get wl_pointer) and reads
// commands on stdin: "move X Y" (layout pixels, W H given on the command line),
// "press", "release", "click", "quit".
#include <wayland-client.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "virtual-pointer-client-protocol.h"
static struct zwlr_virtual_pointer_manager_v1 *mgr;
static struct wl_seat *seat;
static void reg_global(void *d, struct wl_registry *r, uint32_t name, const char *iface, uint32_t v) {
    if (!strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name))
        mgr = wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (!strcmp(iface, wl_seat_interface.name) && !seat)
        seat = wl_registry_bind(r, name, &wl_seat_interface, 1);
}
static void reg_remove(void *d, struct wl_registry *r, uint32_t name) {}
static const struct wl_registry_listener rl = {reg_global, reg_remove};
int main(int argc, char **argv) {
    unsigned W = argc > 2 ? atoi(argv[1]) : 1280, H = argc > 2 ? atoi(argv[2]) : 800;
    struct wl_display *dpy = wl_display_connect(NULL);
    if (!dpy) { fprintf(stderr, "no display\n"); return 1; }
    struct wl_registry *reg = wl_display_get_registry(dpy);
    wl_registry_add_listener(reg, &rl, NULL);
    wl_display_roundtrip(dpy);
    if (!mgr) { fprintf(stderr, "no zwlr_virtual_pointer_manager_v1\n"); return 1; }
    struct zwlr_virtual_pointer_v1 *p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(mgr, seat);
    wl_display_roundtrip(dpy);
    printf("ready\n"); fflush(stdout);
    char line[128]; uint32_t t = 1;
    while (fgets(line, sizeof line, stdin)) {
        unsigned x, y;
        if (sscanf(line, "move %u %u", &x, &y) == 2) {
            zwlr_virtual_pointer_v1_motion_absolute(p, t++, x, y, W, H);
            zwlr_virtual_pointer_v1_frame(p);
        } else if (!strncmp(line, "press", 5) || !strncmp(line, "click", 5)) {
            zwlr_virtual_pointer_v1_button(p, t++, 0x110 /* BTN_LEFT */, 1);
            zwlr_virtual_pointer_v1_frame(p);
            if (line[0] == 'c') { wl_display_roundtrip(dpy);
                zwlr_virtual_pointer_v1_button(p, t++, 0x110, 0);
                zwlr_virtual_pointer_v1_frame(p); }
        } else if (!strncmp(line, "release", 7)) {
            zwlr_virtual_pointer_v1_button(p, t++, 0x110, 0);
            zwlr_virtual_pointer_v1_frame(p);
        } else if (!strncmp(line, "quit", 4)) break;
        wl_display_roundtrip(dpy);
        printf("ok\n"); fflush(stdout);
    }
    zwlr_virtual_pointer_v1_destroy(p);
    wl_display_roundtrip(dpy);
    return 0;
}
