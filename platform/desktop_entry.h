// Desktop Entry files (freedesktop Desktop Entry Specification) that start a
// program with fixed arguments.
#pragma once

#include <vector>

#include <wx/string.h>

// argument as one quoted Exec argument: in double quotes, with the double
// quote, backtick, dollar and backslash escaped by a backslash and % written
// as %%. Before the string-value escapes DesktopEntryText applies to the key.
wxString QuoteExecArgument(const wxString& argument);

// The Exec value for program and arguments, before the string-value escapes.
wxString ExecLine(const wxString& program, const std::vector<wxString>& arguments);

// A [Desktop Entry] group of Type=Application named name that runs program
// with arguments.
wxString DesktopEntryText(const wxString& name, const wxString& program,
                          const std::vector<wxString>& arguments);

// Writes text (UTF-8) to path through a temporary file beside it and a rename,
// mode 0755, and asks GIO to mark it trusted (failure to mark is ignored).
// False with *errorCode = errno (or -1) when the file cannot be written.
// Any thread.
bool WriteDesktopEntry(const wxString& path, const wxString& text, int* errorCode);
