// Prints where an X window is on the screen and the rectangles of its input
// shape, in its own physical pixels:
//   window X Y WIDTH HEIGHT
//   input X Y WIDTH HEIGHT   (one line per rectangle)
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: monitors_shape WINDOW_ID\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    Window w = (Window)strtoul(argv[1], NULL, 0);
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return 1;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, w, a.root, 0, 0, &x, &y, &child);
    printf("window %d %d %d %d\n", x, y, a.width, a.height);
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(dpy, w, ShapeInput, &count, &ordering);
    for (int i = 0; i < count; ++i) printf("input %d %d %d %d\n", r[i].x, r[i].y, r[i].width, r[i].height);
    if (r) XFree(r);
    XCloseDisplay(dpy);
    return 0;
}
