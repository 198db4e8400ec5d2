/*
 * Loads language documents through MultiLangLoader and checks what the filled MultiLang then
 * answers: message texts, substituted placeholders, and the default code, font and colour. Tests
 * of ordinary content share one document on disk, read through LoadAs for a chosen locale name.
 * Tests of broken, huge or unusual documents write their own into a sandbox first. A document that
 * cannot be used must end in a std::runtime_error, while a message that cannot be found only gives
 * its placeholder back.
 */
#include "config/multi_lang.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include <wx/gdicmn.h>

#include "crafted_documents.h"
#include "support/sandbox.h"

namespace {

// The path is made by joining two adjacent literals at compile time, so the macro must expand to a
// string literal.
const wxString kDocument = TIDEWELL_TEST_DATA "/config/language.xml";

MultiLang LoadAs(const wxString& languageName) {
    MultiLang language;
    MultiLangLoader::Load(kDocument, language, languageName);
    return language;
}

struct SelectionRow {
    const char* languageName;
    int number;
    const char* title;
};

class LanguageSelection : public testing::TestWithParam<SelectionRow> {};

// The titles are UTF-8 bytes, hence FromUTF8: the plain wxString constructor would convert them by
// the current locale. The number follows the requested language even when the document lacks it,
// so fr_FR keeps 4 although its texts are not found.
TEST_P(LanguageSelection, ReadsTheFirstLangOfTheChosenCode) {
    const SelectionRow& row = GetParam();
    MultiLang language = LoadAs(row.languageName);
    EXPECT_EQ(language.GetLanguageNumber(), row.number);
    EXPECT_EQ(language.GetText("S_TITLE"), wxString::FromUTF8(row.title));
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageSelection,
                         testing::Values(SelectionRow{"ja_JP", 8, "타이틀"},
                                         SelectionRow{"ko_KR", 8, "타이틀"},
                                         SelectionRow{"de_DE", 5, "Titel"},
                                         SelectionRow{"en_GB", 0, "Title"},
                                         SelectionRow{"", 0, "Title"},
                                         // No fr lang: every lookup gives its placeholder.
                                         SelectionRow{"fr_FR", 4, "${S_TITLE}"}));

struct TextRow {
    const char* key;
    const char* text;
};

class KoreanText : public testing::TestWithParam<TextRow> {};

TEST_P(KoreanText, GetTextLooksUpTheTrimmedKey) {
    // Static, so the document is parsed once for all rows. The rows can share it because it is
    // const and lookups leave it unchanged.
    static const MultiLang language = LoadAs("ko_KR");
    EXPECT_EQ(language.GetText(wxString::FromUTF8(GetParam().key)),
              wxString::FromUTF8(GetParam().text));
}

// A failed lookup echoes the key as it was given, not as trimmed: "S_TRAILING " is searched as
// "S_TRAILING", not found, and returned with its blank inside the braces. A key of one blank trims
// to the empty key and so finds the msg without id.
INSTANTIATE_TEST_SUITE_P(
    Keys, KoreanText,
    testing::Values(TextRow{"S_TITLE", "타이틀"}, TextRow{"  S_TITLE\t", "타이틀"},
                    TextRow{"S_DUP", "first"},                     // the first of a key wins
                    TextRow{"S_TRAILING", "${S_TRAILING}"},        // stored keys are not trimmed
                    TextRow{"S_TRAILING ", "${S_TRAILING }"},      // lookups are
                    TextRow{"E_INIT", "${E_INIT}"},                // keys differ by case
                    TextRow{"S_CDATA", "<b>bold</b>"},             // CDATA content, element case
                    TextRow{"S_OTHER", "${S_OTHER}"},              // not a msg element
                    TextRow{"S_ONLY_SECOND", "${S_ONLY_SECOND}"},  // second lang of a code
                    TextRow{"", "without id"},                     // a msg without id
                    TextRow{" ", "without id"}));

class KoreanSubstitution : public testing::TestWithParam<TextRow> {};

TEST_P(KoreanSubstitution, ReplacesEveryPlaceholderOnce) {
    static const MultiLang language = LoadAs("ko_KR");
    EXPECT_EQ(language.Substitute(wxString::FromUTF8(GetParam().key)),
              wxString::FromUTF8(GetParam().text));
}

// In "$${S_DUP}}" the first "$" is not followed by "{", so the placeholder starts at the second
// one; the last "}" is left over, which gives "$first}". Blanks inside the braces are trimmed as
// in GetText, and an unclosed or unknown placeholder stays in the text as written.
INSTANTIATE_TEST_SUITE_P(
    Texts, KoreanSubstitution,
    testing::Values(TextRow{"", ""}, TextRow{"plain", "plain"},
                    TextRow{"a ${S_TITLE} b ${S_TITLE}", "a 타이틀 b 타이틀"},
                    TextRow{"${S_DUP}${S_TITLE}", "first타이틀"},
                    TextRow{"한 ${S_DUP} 글 ${S_DUP}", "한 first 글 first"},
                    TextRow{"${ S_TITLE }", "타이틀"}, TextRow{"open ${S_TITLE", "open ${S_TITLE"},
                    TextRow{"${MISSING} and ${S_DUP}", "${MISSING} and first"},
                    TextRow{"${S_NESTED}", "${S_TITLE}"},  // replacements are not searched again
                    TextRow{"${}", "without id"}, TextRow{"$${S_DUP}}", "$first}"},
                    TextRow{"${x${S_DUP}}", "${x${S_DUP}}"},  // the first "${" opens it
                    TextRow{"} ${S_DUP", "} ${S_DUP"}, TextRow{"${S_\nDUP}", "${S_\nDUP}"}));

// Each pass adds 8 characters, so both inputs reach 65536 * 8 = 524288. The known text shrinks to
// 5 characters per placeholder and the unknown one must come back unchanged. Work that grew with
// the square of the length would show here as a very slow test.
TEST(MultiLangSubstitution, HalfAMegabyteOfPlaceholders) {
    const MultiLang language = LoadAs("ko_KR");
    wxString known;
    wxString unknown;
    wxString expected;
    for (int index = 0; index < 65536; ++index) {
        known += "${S_DUP}";
        unknown += "${X}${X}";
        expected += "first";
    }
    EXPECT_EQ(language.Substitute(known), expected);
    EXPECT_EQ(language.Substitute(unknown), unknown);
}

TEST(MultiLangLoading, AnEightMegabyteMessageLoadsWhole) {
    test::Sandbox sandbox;
    std::string text;
    // The shift binds tighter than the comparison, so the limit is 8388608 bytes. At 27 bytes a
    // line the loop stops after 310690 lines, with 8388630 bytes. The line holds no markup
    // characters, so it needs no escaping in the document.
    while (text.size() < 8u << 20) {
        text += "one line of a long message\n";
    }
    MultiLang language;
    MultiLangLoader::Load(sandbox.WriteFile("language.xml",
                                            "<language><lang code=\"en\">"
                                            "<msg id=\"BIG\">" +
                                                text + "</msg></lang></language>"),
                          language, "en_US");
    EXPECT_EQ(language.GetText("BIG"), wxString::FromUTF8(text));
}

// The English messages have no entry with an empty id, so "${}" stays; in the Korean ones the same
// placeholder finds "without id".
TEST(MultiLangSubstitution, EmptyPlaceholderStaysWithoutAnEmptyId) {
    MultiLang language = LoadAs("en_US");
    EXPECT_EQ(language.Substitute("x${}y"), "x${}y");
}

TEST(MultiLangDefaults, BeforeLoadingNormalFontBlackAndEnglish) {
    MultiLang language;
    EXPECT_EQ(language.GetDefaultFont(), *wxNORMAL_FONT);
    EXPECT_EQ(language.GetDefaultColour(), wxColour(0, 0, 0));
    EXPECT_EQ(language.GetDefaultCode(), "en");
    EXPECT_EQ(language.GetText("S_TITLE"), "${S_TITLE}");
}

TEST(MultiLangDefaults, RootAttributesGiveCodeFontAndColour) {
    MultiLang language = LoadAs("en_US");
    EXPECT_EQ(language.GetDefaultCode(), "en");
    EXPECT_EQ(language.GetDefaultFont().GetFaceName(), "Serif");
    EXPECT_EQ(language.GetDefaultFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(language.GetDefaultFont().GetPointSize(), 13);
    EXPECT_EQ(language.GetDefaultColour(), wxColour(0x10, 0x20, 0x30));
}

TEST(MultiLangDefaults, InvalidOrMissingFontAndColourGiveNormalFontAndBlack) {
    test::Sandbox sandbox;
    for (const char* root : {R"(<language font="NoSuchFamilyAtAll 12" color="notacolour"/>)",
                             R"(<language font="" color=""/>)", "<language/>"}) {
        SCOPED_TRACE(root);
        MultiLang language;
        // Each pass overwrites the same file but fills a new MultiLang, so a font or colour from
        // the previous root cannot hide a failure.
        MultiLangLoader::Load(sandbox.WriteFile("language.xml", root), language, "en_US");
        EXPECT_EQ(language.GetDefaultFont(), *wxNORMAL_FONT);
        EXPECT_EQ(language.GetDefaultColour(), wxColour(0, 0, 0));
    }
}

struct BadDocumentRow {
    const char* name;
    // A std::string rather than a char pointer, because a row may hold a zero byte in its content.
    std::string content;
    const char* error;
};

class BadLanguageDocument : public testing::TestWithParam<BadDocumentRow> {};

TEST_P(BadLanguageDocument, RaisesTheDocumentError) {
    test::Sandbox sandbox;
    const wxString path = sandbox.WriteFile("language.xml", GetParam().content);
    MultiLang language;
    try {
        MultiLangLoader::Load(path, language, "en_US");
        // FAIL returns from the test at once. An exception of another type is not caught below,
        // and the test framework reports it as a failure.
        FAIL() << "no error raised";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), GetParam().error);
    }
}

const char* const kGet = "Fail to get user interface information";
const char* const kLoad = "Fail to load user interface information";

// Each entity ten times the previous: expanded, the last would be 10^9 "lol"s.
std::string BillionLaughs() {
    std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY l0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        document += " <!ENTITY l" + std::to_string(level) + " \"";
        for (int copy = 0; copy < 10; ++copy) {
            document += "&l" + std::to_string(level - 1) + ";";
        }
        document += "\">\n";
    }
    // The entity is used both in an attribute and in element text, so neither place may expand it.
    // The document itself stays well under one kilobyte.
    return document + "]>\n<language default=\"&l9;\"><lang code=\"en\">&l9;</lang></language>";
}

// Only the empty document gives kGet; text that is there but cannot be accepted gives kLoad.
// ZeroByteFirst passes its length, 1 + 11 = 12, because the constructor would otherwise stop at
// the zero and repeat the Empty row. In NotUtf8 the byte E9 opens a multi-byte sequence that "<"
// cannot continue. The row names become test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Documents, BadLanguageDocument,
    testing::Values(
        BadDocumentRow{"Empty", "", kGet}, BadDocumentRow{"NotXml", "plain words", kLoad},
        BadDocumentRow{"Truncated", "<language><lang code=\"en\"><msg id=\"A\">x</ms", kLoad},
        BadDocumentRow{"NotUtf8",
                       "<language><lang code=\"en\"><msg id=\"A\">caf\xE9</msg>"
                       "</lang></language>",
                       kLoad},
        BadDocumentRow{"ZeroByteFirst", std::string("\0<language/>", 12), kLoad},
        BadDocumentRow{"ExternalEntity",
                       "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY x SYSTEM "
                       "\"file:///etc/passwd\">]><language default=\"en\">&x;</language>",
                       kLoad},
        BadDocumentRow{"ExternalDtd",
                       "<!DOCTYPE language SYSTEM \"http://127.0.0.1:9/l.dtd\"><language/>", kLoad},
        BadDocumentRow{"BillionLaughs", BillionLaughs(), kLoad},
        BadDocumentRow{"NestedTooDeeply", test::Nested("language", test::kCrashingDepth), kLoad}),
    [](const testing::TestParamInfo<BadDocumentRow>& info) { return info.param.name; });

TEST(BadLanguageDocument, MissingLocationRaisesTheFetchError) {
    test::Sandbox sandbox;
    MultiLang language;
    EXPECT_THROW(MultiLangLoader::Load(sandbox.Join("missing.xml"), language, "en_US"),
                 std::runtime_error);
}

TEST(BadLanguageDocument, ZeroByteEndsTheText) {
    test::Sandbox sandbox;
    // The length counts 24 bytes of XML, the zero and 7 bytes behind it. Without it the string
    // would end at the zero and the garbage would never reach the file. The default code comes
    // back in lower case.
    const std::string content("<language default=\"DE\"/>\0garbage", 32);
    MultiLang language;
    MultiLangLoader::Load(sandbox.WriteFile("language.xml", content), language, "en_US");
    EXPECT_EQ(language.GetDefaultCode(), "de");
}

}  // namespace
