// Keeps names read from documents inside the folder they belong to.
#pragma once

#include <cstddef>
#include <optional>

#include <wx/string.h>

// The longest name JoinConfined takes, in UTF-8 bytes, and the most
// components: no file system keeps a longer path, and a deeper one costs
// every step that walks it (a 64 KiB "a/a/a/..." never ended).
constexpr size_t kLongestConfinedName = 4096;
constexpr size_t kMostConfinedComponents = 255;

// True when name is longer or deeper than those limits.
bool ExceedsNameLimits(const wxString& name);

// Joins name to base and returns the normalised result, or nothing when the
// result would lie outside base: an absolute name, or ".." climbing above it,
// and a name over the limits above.
// "/" and "\" both separate components of name. On Windows, a name is also
// refused when any of its components is one the system would not keep as
// written: a drive ("C:x", "C:\x"), a data stream ("game.exe:x"), a device
// ("CON", "nul.txt", "COM1"), one ending in a dot or a space (".. "), or one
// holding a character Windows forbids in names (< > " | ? * and controls).
// Lexical only: no file is read.
std::optional<wxString> JoinConfined(const wxString& base, const wxString& name);

// True when path, normalised, is base itself or lies below it (on Windows
// ignoring letter case, and only when every name below base is one that
// JoinConfined would keep).
bool IsInsideFolder(const wxString& base, const wxString& path);

// True when name is one file name that the system keeps as written: not
// empty, "." or "..", without a separator of this system ("/", and "\" on
// Windows) or a NUL, and on Windows none of the names JoinConfined refuses.
bool IsPlainFileName(const wxString& name);
