#include "platform/program_name.h"

// Windows matches windows to their taskbar buttons by the process itself.
void SetDesktopProgramName(const char*) {}
