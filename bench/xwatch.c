/* Watches the screen for bench/footprint.sh. Times are milliseconds of the
 * real-time clock, so the script can set them against a process's start.
 *
 *   xwatch settings <timeout s>   waits for a "Wendo" window at least 520 px
 *                                 high to map, then for its pixels on screen to
 *                                 stop being one flat colour (the page drew)
 *   xwatch overlay <timeout s>    waits for a "Wendo" window lower than that to
 *                                 map, then for the screen to change anywhere
 *                                 (the character's first frame: the overlay is
 *                                 transparent until something is drawn)
 *   xwatch close <window id>      asks a window to close as a window manager
 *                                 would
 *
 * Prints "ready" once it listens, then "mapped <ms>" (mapped and not fully
 * see-through) and "drawn <ms>", or
 * "timeout" when the time runs out. Reads the root window, so with a
 * compositor it sees what the user would see. */
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static int is_wendo(Display* d, Window w) {
    char* name = NULL;
    int ok = XFetchName(d, w, &name) && name && strcmp(name, "Wendo") == 0;
    if (name) XFree(name);
    return ok;
}

static int see_through(Display* d, Window w, Atom opacity) {
    Atom type;
    int format;
    unsigned long n = 0, left = 0;
    unsigned char* data = NULL;
    int zero = 0;
    if (XGetWindowProperty(d, w, opacity, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left, &data) == Success &&
        data && n == 1 && format == 32)
        zero = *(unsigned long*)data == 0;
    if (data) XFree(data);
    return zero;
}

static XImage* grab(Display* d, int x, int y, int w, int h) {
    return XGetImage(d, DefaultRootWindow(d), x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
}

/* Pixels that differ from the first one (flat) or from a reference image. */
static long differing(XImage* img, XImage* ref) {
    long n = 0;
    unsigned long first = XGetPixel(img, 0, 0) & 0xffffff;
    for (int y = 0; y < img->height; y += 2)
        for (int x = 0; x < img->width; x += 2) {
            unsigned long p = XGetPixel(img, x, y) & 0xffffff;
            unsigned long q = ref ? XGetPixel(ref, x, y) & 0xffffff : first;
            if (p != q) ++n;
        }
    return n;
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (strcmp(argv[1], "close") == 0) {
        Display* d = XOpenDisplay(NULL);
        if (!d) return 2;
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = (Window)strtoul(argv[2], NULL, 0);
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
        XCloseDisplay(d);
        return 0;
    }
    int settings = strcmp(argv[1], "settings") == 0;
    long long deadline = now_ms() + atoll(argv[2]) * 1000;
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    Window root = DefaultRootWindow(d);
    int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    /* The overlay sits along the bottom: watch the lower part of the screen. */
    int oy = sh / 3;
    XImage* before = settings ? NULL : grab(d, 0, oy, sw, sh - oy);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    printf("ready\n");
    fflush(stdout);

    Window target = 0;
    while (!target) {
        if (now_ms() > deadline) { printf("timeout\n"); return 1; }
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != MapNotify || !is_wendo(d, e.xmap.window)) continue;
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, e.xmap.window, &a)) continue;
            if ((a.height >= 520) == settings) {
                target = e.xmap.window;
                XSelectInput(d, target, PropertyChangeMask);
                break;
            }
        }
        if (!target) {
            struct timespec t = {0, 2000000};
            nanosleep(&t, NULL);
        }
    }
    /* A window mapped fully see-through (opacity 0) is not seen until that
     * changes: "mapped" is when it can be seen. */
    Atom opacity = XInternAtom(d, "_NET_WM_WINDOW_OPACITY", False);
    while (see_through(d, target, opacity)) {
        if (now_ms() > deadline) { printf("timeout\n"); return 1; }
        struct timespec t = {0, 2000000};
        nanosleep(&t, NULL);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
    }
    printf("mapped %lld\n", now_ms());
    fflush(stdout);
    while (now_ms() < deadline) {
        long changed = 0;
        if (settings) {
            XWindowAttributes a;
            Window child;
            int x = 0, y = 0;
            if (XGetWindowAttributes(d, target, &a) &&
                XTranslateCoordinates(d, target, root, 0, 0, &x, &y, &child)) {
                /* The title bar, if any, is not ours: look inside the window. */
                if (x < 0) x = 0;
                if (y < 0) y = 0;
                int w = a.width, h = a.height;
                if (x + w > sw) w = sw - x;
                if (y + h > sh) h = sh - y;
                XImage* img = w > 0 && h > 0 ? grab(d, x, y, w, h) : NULL;
                if (img) {
                    changed = differing(img, NULL) > 200 ? 1 : 0;
                    XDestroyImage(img);
                }
            }
        } else {
            XImage* img = grab(d, 0, oy, sw, sh - oy);
            if (img) {
                changed = differing(img, before) > 20 ? 1 : 0;
                XDestroyImage(img);
            }
        }
        if (changed) {
            printf("drawn %lld\n", now_ms());
            return 0;
        }
        /* Often enough for the figures, rarely enough not to slow what is measured. */
        struct timespec t = {0, settings ? 15000000 : 30000000};
        nanosleep(&t, NULL);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
    }
    printf("timeout\n");
    return 1;
}
