// Input for KWin through org_kde_kwin_fake_input (advertised when KWin runs
// with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1). Reads commands on stdin and
// answers "ok" to each: "move X Y" (logical pixels), "click", "key CODE"
// (a Linux key code, pressed and released). Prints "ready" once bound.
#include <wayland-client.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "fake-input-client-protocol.h"

// Null until on_global binds it during the first roundtrip in main. Every command is sent through
// this one object, so main exits with 2 if it is still null then.
static struct org_kde_kwin_fake_input *fake;

static void on_global(void *data, struct wl_registry *r, uint32_t name, const char *iface, uint32_t version) {
    // Binds at the lower of the advertised version and 4, since asking for more than is advertised
    // is a protocol error: 3 stays 3, 6 becomes 4.
    if (!strcmp(iface, org_kde_kwin_fake_input_interface.name))
        fake = wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, version < 4 ? version : 4);
}
// Does nothing, but libwayland aborts on an event whose listener entry is null.
static void on_global_remove(void *data, struct wl_registry *r, uint32_t name) {}
static const struct wl_registry_listener listener = {on_global, on_global_remove};

int main(void) {
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) { fprintf(stderr, "no Wayland display\n"); return 1; }
    wl_registry_add_listener(wl_display_get_registry(display), &listener, NULL);
    // The registry's globals arrive as events, so on_global has run for them only once this
    // returns.
    wl_display_roundtrip(display);
    if (!fake) { fprintf(stderr, "no org_kde_kwin_fake_input advertised\n"); return 2; }
    org_kde_kwin_fake_input_authenticate(fake, "wendo tests", "input for the overlay tests");
    wl_display_roundtrip(display);
    printf("ready\n"); fflush(stdout);
    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        int x, y, code;
        if (sscanf(line, "move %d %d", &x, &y) == 2) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(x), wl_fixed_from_int(y));
        } else if (!strncmp(line, "click", 5)) {
            // The roundtrip delivers the press before the 50 ms hold; the release goes out with
            // the roundtrip after the branches.
            org_kde_kwin_fake_input_button(fake, 0x110 /* BTN_LEFT */, 1);
            wl_display_roundtrip(display);
            usleep(50000);
            org_kde_kwin_fake_input_button(fake, 0x110, 0);
        } else if (sscanf(line, "key %d", &code) == 1) {
            org_kde_kwin_fake_input_keyboard_key(fake, code, 1);
            wl_display_roundtrip(display);
            org_kde_kwin_fake_input_keyboard_key(fake, code, 0);
        } else if (!strncmp(line, "quit", 4)) {
            break;
        }
        // Waits until the compositor has handled the requests, so "ok" means more than sent. An
        // unrecognised line also gets "ok"; "quit" leaves the loop without one.
        wl_display_roundtrip(display);
        printf("ok\n"); fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
