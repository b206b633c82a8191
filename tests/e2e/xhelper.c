/* X11 helper for the end-to-end tests.
 *   xhelper close <window-id>     asks a window to close as a window manager would
 *   xhelper target <x> <y> <w> <h> maps a window there and prints "click X Y"
 *                                  for every button press it receives */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(NULL);
    if (!d || argc < 3) return 2;
    if (strcmp(argv[1], "close") == 0) {
        XEvent e = {0};
        e.xclient.type = ClientMessage;
        e.xclient.window = (Window)strtoul(argv[2], NULL, 0);
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
        XFlush(d);
        return 0;
    }
    if (strcmp(argv[1], "target") == 0 && argc == 6) {
        XSetWindowAttributes a = {0};
        a.override_redirect = True;
        a.background_pixel = 0x3366cc;
        a.event_mask = ButtonPressMask | ExposureMask;
        Window w = XCreateWindow(d, DefaultRootWindow(d), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
        XStoreName(d, w, "wendo-click-target");
        XMapWindow(d, w);
        XLowerWindow(d, w);
        XFlush(d);
        printf("ready 0x%lx\n", (unsigned long)w);
        fflush(stdout);
        for (;;) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ButtonPress) {
                printf("click %d %d\n", e.xbutton.x_root, e.xbutton.y_root);
                fflush(stdout);
            }
        }
    }
    return 2;
}
