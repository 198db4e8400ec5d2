#include "config/style_text.h"

#include <wx/fontenum.h>

std::optional<wxFont> FontFromText(const wxString& text) {
    wxFont font;
    if (!font.SetNativeFontInfo(text) || !font.IsOk()) {
        return std::nullopt;
    }
    // Pango reads any text as a description, taking unknown words for a
    // family name; a family the system lacks is what makes a font invalid here.
    if (!wxFontEnumerator::IsValidFacename(font.GetFaceName())) {
        return std::nullopt;
    }
    return font;
}

std::optional<wxColour> ColourFromText(const wxString& text) {
    wxColour colour;
    if (text.empty() || !colour.Set(text) || !colour.IsOk()) {
        return std::nullopt;
    }
    return colour;
}
