#include "platform/font_description.h"

#include <wx/fontenum.h>
#include <wx/fontutil.h>
#include <wx/tokenzr.h>

namespace {

// Pango's generic families, which name no Windows face: the system's face of
// that family stands in, as fontconfig's does on Linux.
bool SetGenericFamily(const wxString& text, wxNativeFontInfo& info) {
    static const struct {
        const char* name;
        wxFontFamily family;
    } kGeneric[] = {{"Sans", wxFONTFAMILY_SWISS},
                    {"Sans-Serif", wxFONTFAMILY_SWISS},
                    {"Serif", wxFONTFAMILY_ROMAN},
                    {"Monospace", wxFONTFAMILY_TELETYPE},
                    {"Mono", wxFONTFAMILY_TELETYPE}};
    wxStringTokenizer words(text, " ");
    while (words.HasMoreTokens()) {
        const wxString word = words.GetNextToken();
        for (const auto& generic : kGeneric) {
            if (word.IsSameAs(generic.name, false)) {
                // Clears the face, so that the system chooses by family.
                info.SetFamily(generic.family);
                return true;
            }
        }
    }
    return false;
}

// The user form puts the toolkit's normal face in place of one the system
// does not know: a face the text does not name is that stand-in.
bool NamesKnownFace(const wxString& text, const wxString& face) {
    return !face.empty() && text.Lower().Contains(face.Lower()) &&
           wxFontEnumerator::IsValidFacename(face);
}

std::optional<wxFont> Made(const wxNativeFontInfo& info) {
    wxFont font(info);
    if (!font.IsOk()) {
        return std::nullopt;
    }
    return font;
}

}  // namespace

// The native form first: the toolkit's LOGFONT text ("0;-12;0;0;0;700;...;Tahoma",
// or "1;9;..." with a point size), as wxFont::GetNativeFontInfoDesc writes it;
// then the user form: style words, a point size and the rest as the face
// ("Tahoma Bold 9", "Sans 9").
std::optional<wxFont> FontFromDescription(const wxString& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    wxNativeFontInfo info;
    if (info.FromString(text)) {
        const wxString face = info.GetFaceName();
        return !face.empty() && wxFontEnumerator::IsValidFacename(face) ? Made(info) : std::nullopt;
    }
    if (!info.FromUserString(text)) {
        return std::nullopt;
    }
    if (NamesKnownFace(text, info.GetFaceName()) || SetGenericFamily(text, info)) {
        return Made(info);
    }
    return std::nullopt;
}
