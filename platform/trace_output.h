// Trace lines: diagnostics for whoever watches the running program, never
// part of the log file.
#pragma once

#include <string>

// Writes line (UTF-8) to the debugger output (OutputDebugString) on Windows,
// where a GUI program has no standard error; to standard error on Linux.
// Any thread; never throws.
void WriteTraceLine(const std::string& line);
