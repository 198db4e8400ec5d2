// Fonts from their text descriptions, read the way the system's toolkit reads
// them: on Linux Pango's form ("Sans Bold 11": family, style words, size); on
// Windows the native LOGFONT text ("0;-12;0;0;0;700;0;0;0;0;3;2;1;34;Tahoma")
// first, then the same user form, where Pango's generic families (Sans,
// Serif, Monospace) stand for the system's face of that family.
#pragma once

#include <optional>

#include <wx/font.h>
#include <wx/string.h>

// The font described by text, or nothing when the text names no family or
// one the system does not know (the toolkit would quietly put its default in
// its place). GUI thread.
std::optional<wxFont> FontFromDescription(const wxString& text);
