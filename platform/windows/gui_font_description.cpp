#include "platform/font_description.h"

#include <wx/fontenum.h>
#include <wx/fontutil.h>

// The toolkit's user form of a description: style words, a point size and
// the rest as the face name.
std::optional<wxFont> FontFromDescription(const wxString& text) {
    wxNativeFontInfo info;
    if (text.empty() || !info.FromUserString(text)) {
        return std::nullopt;
    }
    const wxString face = info.GetFaceName();
    if (face.empty() || !wxFontEnumerator::IsValidFacename(face)) {
        return std::nullopt;
    }
    wxFont font(info);
    if (!font.IsOk()) {
        return std::nullopt;
    }
    return font;
}
