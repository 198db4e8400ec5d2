/*
 * Maps a system locale name to a supported language. LanguageCodeOf cuts the name to a code,
 * SupportedLanguageNumber turns that into a number and SupportedLanguageCode turns it back, so
 * "ja_JP" becomes "ja", then 8, then "ko".
 */
#include "config/language_code.h"

#include <array>

#include <wx/intl.h>

namespace {
// A code's position is its number, so reordering the array renumbers the languages.
const std::array<const char*, 9> kSupportedCodes = {"en", "pt", "es", "pl", "fr",
                                                    "de", "tr", "it", "ko"};
constexpr int kFallbackNumber = 8;
}  // namespace

wxString SystemLanguageName() {
    const wxLanguageInfo* info = wxLocale::GetLanguageInfo(wxLocale::GetSystemLanguage());
    return info ? info->CanonicalName : wxString();
}

wxString LanguageCodeOf(const wxString& canonicalName) {
    // Without this case an empty name would be returned as it is and end as number 8 instead of 0.
    if (canonicalName.empty()) {
        return "en";
    }
    int separator = canonicalName.Find('_');
    if (separator == wxNOT_FOUND) {
        return canonicalName;
    }
    return canonicalName.Left(separator).Lower();
}

int SupportedLanguageNumber(const wxString& code) {
    for (size_t number = 0; number < kSupportedCodes.size(); ++number) {
        if (code.IsSameAs(kSupportedCodes[number], false)) {
            return static_cast<int>(number);
        }
    }
    return kFallbackNumber;
}

wxString SupportedLanguageCode(int number) {
    if (number < 0 || number >= static_cast<int>(kSupportedCodes.size())) {
        number = kFallbackNumber;
    }
    return kSupportedCodes[number];
}
