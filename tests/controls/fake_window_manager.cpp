/*
 * Plays the window manager over an X connection of its own, separate from the toolkit's. The
 * constructor looks for a live window manager and, finding none, announces itself in properties on
 * the root window; TakeRequests later drains the move messages sent there. A null display in
 * Connection means not running, and the members that use the connection test for it.
 */
#include "tests/controls/fake_window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

// Xlib's default handler ends the process on an error, which reading from a vanished window would
// cause.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

Window ReadWindow(Display* display, Window from, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window value = 0;
    // Asks for one item of type WINDOW. A missing property or one of another type gives no items,
    // and the result stays 0.
    if (XGetWindowProperty(display, from, property, 0, 1, False, XA_WINDOW, &type, &format, &items,
                           &after, &data) == Success &&
        data != nullptr && items == 1) {
        // Xlib returns items of format 32 as longs, the width of Window, even where a long has 64
        // bits.
        value = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return value;
}

// The live window a window manager announces on root, or 0; an announcement
// left by a stand-in that died (its window gone) counts as none.
Window AnnouncedWindow(Display* display, Window root, Atom property) {
    const Window check = ReadWindow(display, root, property);
    if (check == 0) {
        return 0;
    }
    // Earlier errors are flushed out to the usual handler first; the handler is shared by the
    // whole process, so it is replaced only around this read.
    XSync(display, False);
    auto* previous = XSetErrorHandler(IgnoreErrors);
    const Window confirmed = ReadWindow(display, check, property);
    XSync(display, False);
    XSetErrorHandler(previous);
    // A live announcement names the same window on the root and on that window itself. A dead
    // window reads as 0 and fails the comparison.
    return confirmed == check ? check : 0;
}

}  // namespace

struct FakeWindowManager::Connection {
    Display* display = nullptr;
    Window root = 0;
    Window check = 0;
    Atom supportingCheck = 0;
    Atom supported = 0;
    Atom moveResize = 0;
};

FakeWindowManager::FakeWindowManager() : connection(std::make_unique<Connection>()) {
    Connection& c = *connection;
    c.display = XOpenDisplay(nullptr);
    if (c.display == nullptr) {
        return;
    }
    c.root = DefaultRootWindow(c.display);
    c.supportingCheck = XInternAtom(c.display, "_NET_SUPPORTING_WM_CHECK", False);
    c.supported = XInternAtom(c.display, "_NET_SUPPORTED", False);
    c.moveResize = XInternAtom(c.display, "_NET_WM_MOVERESIZE", False);

    if (AnnouncedWindow(c.display, c.root, c.supportingCheck) != 0) {
        // A real window manager: leave its announcement alone.
        XCloseDisplay(c.display);
        // The destructor then skips its clean-up, which would delete the real window manager's
        // properties.
        c.display = nullptr;
        return;
    }

    c.check = XCreateSimpleWindow(c.display, c.root, -10, -10, 1, 1, 0, 0, 0);
    // The window must name itself before the root points to it, or a client could find the
    // announcement unconfirmed.
    XChangeProperty(c.display, c.check, c.supportingCheck, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&c.check), 1);
    XChangeProperty(c.display, c.root, c.supportingCheck, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&c.check), 1);
    XChangeProperty(c.display, c.root, c.supported, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&c.moveResize), 1);
    // Move requests are sent to the root for substructure listeners.
    XSelectInput(c.display, c.root, SubstructureNotifyMask);
    // The toolkit reads over another connection, so the announcement has to be at the server
    // before any test goes on.
    XSync(c.display, False);
}

FakeWindowManager::~FakeWindowManager() {
    Connection& c = *connection;
    if (c.display == nullptr) {
        return;
    }
    // The properties go before the window they name, so no client is pointed at a destroyed one.
    XDeleteProperty(c.display, c.root, c.supportingCheck);
    XDeleteProperty(c.display, c.root, c.supported);
    XDestroyWindow(c.display, c.check);
    XCloseDisplay(c.display);
}

bool FakeWindowManager::Running() const {
    return connection->display != nullptr;
}

std::vector<FakeWindowManager::MoveRequest> FakeWindowManager::TakeRequests() {
    std::vector<MoveRequest> requests;
    Connection& c = *connection;
    if (c.display == nullptr) {
        return requests;
    }
    // Fetches what the server has already sent on; False keeps those events in the queue instead
    // of discarding them.
    XSync(c.display, False);
    while (XPending(c.display) > 0) {
        XEvent event;
        XNextEvent(c.display, &event);
        // The root also reports windows being created, moved or closed; those events are taken off
        // the queue and dropped.
        if (event.type == ClientMessage && event.xclient.message_type == c.moveResize) {
            const long* l = event.xclient.data.l;
            requests.push_back({event.xclient.window, l[0], l[1], l[2], l[3]});
        }
    }
    return requests;
}

unsigned long FakeWindowManager::WindowOf(GtkWidget* widget) {
    GdkWindow* window = widget == nullptr ? nullptr : gtk_widget_get_window(widget);
    // A widget has no GdkWindow until it is realized, hence 0 before that.
    return window == nullptr ? 0 : GDK_WINDOW_XID(window);
}
