// Keeps a virtual keyboard in a wlroots compositor's seat (sway), so that
// clients hold a wl_keyboard all along as with a real one, and types on
// command: "key CODE" (a Linux key code, pressed and released), "quit".
// Answers "ok" to each command once the compositor has handled it; prints
// "ready" once the keyboard is in the seat. The keymap is xkbcommon's
// default (evdev rules, us layout).
#define _GNU_SOURCE
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include "virtual-keyboard-client-protocol.h"

static struct zwp_virtual_keyboard_manager_v1 *manager;
static struct wl_seat *seat;

static void on_global(void *data, struct wl_registry *r, uint32_t name, const char *iface, uint32_t version) {
    if (!strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name))
        manager = wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    else if (!strcmp(iface, wl_seat_interface.name) && !seat)
        seat = wl_registry_bind(r, name, &wl_seat_interface, 1);
}
static void on_global_remove(void *data, struct wl_registry *r, uint32_t name) {}
static const struct wl_registry_listener listener = {on_global, on_global_remove};

// The keymap as the protocol takes it: a file holding the text and its NUL.
static int keymap_file(uint32_t *size) {
    struct xkb_context *ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_keymap *keymap = ctx ? xkb_keymap_new_from_names(ctx, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    char *text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
    int fd = text ? memfd_create("keymap", MFD_CLOEXEC) : -1;
    if (fd >= 0) {
        *size = strlen(text) + 1;
        if (write(fd, text, *size) != (ssize_t)*size) {
            close(fd);
            fd = -1;
        }
    }
    free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(ctx);
    return fd;
}

int main(void) {
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) { fprintf(stderr, "no Wayland display\n"); return 1; }
    wl_registry_add_listener(wl_display_get_registry(display), &listener, NULL);
    wl_display_roundtrip(display);
    if (!manager || !seat) { fprintf(stderr, "no zwp_virtual_keyboard_manager_v1 or no seat\n"); return 2; }
    uint32_t size = 0;
    int fd = keymap_file(&size);
    if (fd < 0) { fprintf(stderr, "no keymap\n"); return 3; }
    struct zwp_virtual_keyboard_v1 *keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
    close(fd);
    if (wl_display_roundtrip(display) < 0) { fprintf(stderr, "the compositor refused the keyboard\n"); return 4; }
    printf("ready\n"); fflush(stdout);
    char line[128];
    uint32_t t = 1;
    while (fgets(line, sizeof line, stdin)) {
        unsigned code;
        if (sscanf(line, "key %u", &code) == 1) {
            zwp_virtual_keyboard_v1_key(keyboard, t++, code, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_display_roundtrip(display);
            zwp_virtual_keyboard_v1_key(keyboard, t++, code, WL_KEYBOARD_KEY_STATE_RELEASED);
        } else if (!strncmp(line, "quit", 4)) {
            break;
        }
        if (wl_display_roundtrip(display) < 0) { fprintf(stderr, "the compositor dropped the keyboard\n"); return 4; }
        printf("ok\n"); fflush(stdout);
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
