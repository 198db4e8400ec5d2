// Fonts and colours written as text in the documents.
#pragma once

#include <optional>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/string.h>

// The font of a font text as this system reads it (platform/font_description.h:
// "Sans Bold 11"; on Windows also the LOGFONT text), or nothing when the text
// is empty, names no family, or names one the system does not know.
// GUI thread.
std::optional<wxFont> FontFromText(const wxString& text);

// The colour of a colour name, "#RRGGBB" or "RGB(r, g, b)", or nothing when
// the text is not one. GUI thread.
std::optional<wxColour> ColourFromText(const wxString& text);
