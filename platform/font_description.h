// Fonts from their text descriptions ("Sans Bold 11": family, style words,
// size), read the way the system's toolkit reads them.
#pragma once

#include <optional>

#include <wx/font.h>
#include <wx/string.h>

// The font described by text, or nothing when the text names no family or
// one the system does not know (the toolkit would quietly put its default in
// its place). GUI thread.
std::optional<wxFont> FontFromDescription(const wxString& text);
