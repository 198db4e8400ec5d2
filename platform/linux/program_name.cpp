/*
 * Hands the name to GLib, which keeps its own copy.
 */
#include "platform/program_name.h"

#include <glib.h>

void SetDesktopProgramName(const char* name) {
    g_set_prgname(name);
}
