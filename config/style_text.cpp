/*
 * Turns text into fonts and colours, giving std::nullopt in place of an invalid colour object.
 */
#include "config/style_text.h"

#include "platform/font_description.h"

std::optional<wxFont> FontFromText(const wxString& text) {
    return FontFromDescription(text);
}

std::optional<wxColour> ColourFromText(const wxString& text) {
    wxColour colour;
    if (text.empty() || !colour.Set(text) || !colour.IsOk()) {
        return std::nullopt;
    }
    return colour;
}
