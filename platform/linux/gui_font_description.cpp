/*
 * Turns a font description text into a wxFont, but only when the text names an installed family.
 * That check comes first because font matching would otherwise quietly substitute another family.
 */
#include "platform/font_description.h"

#include <pango/pango.h>

#include <memory>

#include <wx/fontenum.h>

namespace {

struct DescriptionDeleter {
    void operator()(PangoFontDescription* description) const {
        pango_font_description_free(description);
    }
};

// The family is checked on Pango's own reading of the text.
bool NamesKnownFamily(const wxString& text) {
    std::unique_ptr<PangoFontDescription, DescriptionDeleter> description(
        pango_font_description_from_string(text.utf8_str()));
    // The name belongs to description and must not outlive it. A text such as "Bold 12" names no
    // family and is refused.
    const char* family =
        description ? pango_font_description_get_family(description.get()) : nullptr;
    return family && *family && wxFontEnumerator::IsValidFacename(wxString::FromUTF8(family));
}

}  // namespace

std::optional<wxFont> FontFromDescription(const wxString& text) {
    if (text.empty() || !NamesKnownFamily(text)) {
        return std::nullopt;
    }
    wxFont font;
    if (!font.SetNativeFontInfo(text) || !font.IsOk()) {
        return std::nullopt;
    }
    return font;
}
