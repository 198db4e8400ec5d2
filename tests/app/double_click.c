/* double_click GAP_MS: clicks the left button twice where the pointer is, the
 * second press GAP_MS after the first, and prints the milliseconds between
 * the two presses as the X server stamped them: what a program sees, however
 * late this process or the server ran. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: double_click GAP_MS\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        fprintf(stderr, "no XInput 2\n");
        return 1;
    }
    /* Raw events reach every client that asks, beside the program's own. */
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask = {XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    /* The server itself waits the gap, so both clicks leave in one request. */
    const unsigned long gap = strtoul(argv[1], NULL, 10);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XTestFakeButtonEvent(display, 1, True, gap);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
    Time presses[2];
    int seen = 0;
    struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    while (seen < 2) {
        if (XPending(display) == 0 && poll(&connection, 1, 20000) <= 0) {
            fprintf(stderr, "the presses did not come back\n");
            return 1;
        }
        XEvent next;
        XNextEvent(display, &next);
        if (next.xcookie.type == GenericEvent && next.xcookie.extension == opcode &&
            XGetEventData(display, &next.xcookie)) {
            if (next.xcookie.evtype == XI_RawButtonPress) {
                const XIRawEvent* raw = next.xcookie.data;
                if (raw->detail == 1) {
                    presses[seen++] = raw->time;
                }
            }
            XFreeEventData(display, &next.xcookie);
        }
    }
    printf("%lu\n", (unsigned long)(presses[1] - presses[0]));
    XCloseDisplay(display);
    return 0;
}
