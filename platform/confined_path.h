// Keeps names read from documents inside the folder they belong to.
#pragma once

#include <optional>

#include <wx/string.h>

// Joins name to base and returns the normalised result, or nothing when the
// result would lie outside base: an absolute name, or ".." climbing above it.
// "/" and "\" both separate components of name. Lexical only: no file is read.
std::optional<wxString> JoinConfined(const wxString& base, const wxString& name);

// True when path, normalised, is base itself or lies below it.
bool IsInsideFolder(const wxString& base, const wxString& path);
