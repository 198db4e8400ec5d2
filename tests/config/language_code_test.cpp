/*
 * Checks the way from a locale name to a language code to a number from 0 to 8, and the way back
 * from number to code. The table feeds the computed code, not the expected one, into the number
 * lookup, so both steps are tested as one chain.
 */
#include "config/language_code.h"

#include <gtest/gtest.h>

namespace {

struct LanguageRow {
    const char* canonicalName;
    const char* code;
    int number;
};

class LanguageChoice : public testing::TestWithParam<LanguageRow> {};

TEST_P(LanguageChoice, CodeAndNumberFollowTheCanonicalName) {
    const LanguageRow& row = GetParam();
    const wxString code = LanguageCodeOf(row.canonicalName);
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(SupportedLanguageNumber(code), row.number);
}

// A name is cut at its first "_" and lowered: "ES_es" gives "es", and "zh_Hant_TW" gives "zh",
// which has no number of its own and so falls to 8.
INSTANTIATE_TEST_SUITE_P(
    Names, LanguageChoice,
    testing::Values(LanguageRow{"", "en", 0},  // the toolkit knows none
                    LanguageRow{"en_US", "en", 0}, LanguageRow{"pt_BR", "pt", 1},
                    LanguageRow{"ES_es", "es", 2}, LanguageRow{"pl_PL", "pl", 3},
                    LanguageRow{"fr_CA", "fr", 4}, LanguageRow{"de_DE", "de", 5},
                    LanguageRow{"tr_TR", "tr", 6}, LanguageRow{"it", "it", 7},
                    LanguageRow{"ko_KR", "ko", 8},
                    LanguageRow{"ja_JP", "ja", 8},  // unsupported: ko
                    LanguageRow{"zh_Hant_TW", "zh", 8},
                    // Without "_" the name is kept as written,
                    // and the supported codes match ignoring case.
                    LanguageRow{"DE", "DE", 5}, LanguageRow{"sr@latin", "sr@latin", 8}));

TEST(LanguageCodeNumbers, EveryNumberNamesItsCodeAndOthersFallBackToKorean) {
    for (int number = 0; number <= 8; ++number) {
        EXPECT_EQ(SupportedLanguageNumber(SupportedLanguageCode(number)), number);
    }
    EXPECT_EQ(SupportedLanguageCode(9), "ko");
    EXPECT_EQ(SupportedLanguageCode(-1), "ko");
}

}  // namespace
