// Font texts as publishers write them, read as each system's toolkit does.
#include <gtest/gtest.h>
#include <wx/fontenum.h>
#include <wx/settings.h>

#include "config/style_text.h"

namespace {

// What a font's own native text gives back: the same font.
TEST(FontText, ANativeTextReadsBackAsItsFont) {
    wxFont written = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
    written.SetPointSize(11);
    const wxString native = written.GetNativeFontInfoDesc();
    const std::optional<wxFont> read = FontFromText(native);
    ASSERT_TRUE(read) << native;
    EXPECT_EQ(read->GetFaceName(), written.GetFaceName());
    EXPECT_EQ(read->GetPointSize(), 11);
    EXPECT_EQ(read->GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(read->GetNativeFontInfoDesc(), native);
}

// "Sans 9", as the documents' examples have it, is a sans-serif face of 9
// points on both systems, and a family nobody has is no font.
TEST(FontText, TheUserFormOnBothSystems) {
    const std::optional<wxFont> sans = FontFromText("Sans Bold 9");
    ASSERT_TRUE(sans);
    EXPECT_EQ(sans->GetPointSize(), 9);
    EXPECT_EQ(sans->GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_FALSE(FontFromText("NoSuchFamilyAtAll 9"));
    EXPECT_FALSE(FontFromText(""));
}

#ifdef _WIN32
// A publisher's LOGFONT text: height -16 pixels, weight 700, italic, with a
// face this system has.
TEST(FontText, WindowsReadsItsLogfontText) {
    const wxArrayString faces = wxFontEnumerator::GetFacenames();
    ASSERT_FALSE(faces.empty());
    const wxString face = faces[0];
    const std::optional<wxFont> read = FontFromText("0;-16;0;0;0;700;1;0;0;0;3;2;1;34;" + face);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->GetFaceName(), face);
    EXPECT_EQ(read->GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(read->GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_EQ(read->GetPixelSize().GetHeight(), 16);
    EXPECT_FALSE(FontFromText("0;-16;0;0;0;700;1;0;0;0;3;2;1;34;NoSuchFamilyAtAll"));
    // The user form of the same face, and Pango's generic families.
    const std::optional<wxFont> user = FontFromText(face + " Bold 9");
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->GetFaceName().IsSameAs(face, false)) << user->GetFaceName();
    EXPECT_EQ(user->GetPointSize(), 9);
    const struct {
        const char* text;
        wxFontFamily family;
    } generics[] = {{"Sans 9", wxFONTFAMILY_SWISS},
                    {"serif 9", wxFONTFAMILY_ROMAN},
                    // Windows reports its fixed-pitch family as "modern".
                    {"Monospace 9", wxFONTFAMILY_MODERN}};
    for (const auto& generic : generics) {
        const std::optional<wxFont> font = FontFromText(generic.text);
        ASSERT_TRUE(font) << generic.text;
        EXPECT_EQ(font->GetFamily(), generic.family) << generic.text;
        EXPECT_EQ(font->GetPointSize(), 9) << generic.text;
    }
}
#else
// Linux reads Pango's form only: a LOGFONT text names no family here.
TEST(FontText, LinuxReadsPangoTextOnly) {
    EXPECT_FALSE(FontFromText("0;-16;0;0;0;700;1;0;0;0;3;2;1;34;Tahoma"));
    const std::optional<wxFont> mono = FontFromText("Monospace Italic 7");
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->GetFaceName(), "Monospace");
    EXPECT_EQ(mono->GetStyle(), wxFONTSTYLE_ITALIC);
}
#endif

}  // namespace
