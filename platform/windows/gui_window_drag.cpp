#include "platform/gui_window_drag.h"

// A borderless window is moved by the program itself while the button is
// held, which Windows shows at once.

bool WindowManagerMovesWindows(void*) {
    return false;
}

bool BeginWindowMoveDrag(void*, int, int) {
    return false;
}
