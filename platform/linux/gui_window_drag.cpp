/*
 * Hands the moving of a window over to the window manager, and returns false where that is not
 * possible.
 */
#include "platform/gui_window_drag.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

bool WindowManagerMovesWindows(void* native) {
    auto* widget = static_cast<GtkWidget*>(native);
    if (widget == nullptr) {
        return false;
    }
    GdkDisplay* display = gtk_widget_get_display(widget);
#ifdef GDK_WINDOWING_WAYLAND
    // A Wayland client cannot place its own windows, so the compositor does every move.
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        return true;
    }
#endif
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        // On X11 it depends on the running window manager announcing this hint.
        return gdk_x11_screen_supports_net_wm_hint(
                   gtk_widget_get_screen(widget),
                   gdk_atom_intern_static_string("_NET_WM_MOVERESIZE")) != FALSE;
    }
#endif
    return false;
}

bool BeginWindowMoveDrag(void* native, int screenX, int screenY) {
    auto* topLevel = static_cast<GtkWidget*>(native);
    if (topLevel == nullptr || !GTK_IS_WINDOW(topLevel) || !WindowManagerMovesWindows(topLevel)) {
        return false;
    }
    // Button 1 is the primary one; the event time ties the move to the press being handled.
    gtk_window_begin_move_drag(GTK_WINDOW(topLevel), 1, screenX, screenY,
                               gtk_get_current_event_time());
    return true;
}
