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

// The key by which the program knows its own entries: its value is the
// instance key of the installation that wrote the entry.
inline constexpr const char* kDesktopEntryInstanceKey = "X-Tidewell-Instance";

// A [Desktop Entry] group of Type=Application named name that runs program
// with arguments, owned by the installation instanceKey.
wxString DesktopEntryText(const wxString& name, const wxString& program,
                          const std::vector<wxString>& arguments, const wxString& instanceKey);

// The instance key that the desktop entry file at path carries; empty when
// path is not a regular, readable desktop entry of a sane size or has none.
wxString DesktopEntryInstance(const wxString& path);

// Writes text (UTF-8) to path through a temporary file beside it and a rename,
// mode 0755, and asks GIO to mark it trusted (failure to mark is ignored).
// False with *errorCode = errno (or -1) when the file cannot be written.
// Any thread.
bool WriteDesktopEntry(const wxString& path, const wxString& text, int* errorCode);
