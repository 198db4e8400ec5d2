// Choosing the interface language from the system's language.
#pragma once

#include <wx/string.h>

// The canonical name of the system's language ("pt_BR"), or empty when the
// toolkit knows none. GUI thread.
wxString SystemLanguageName();

// "pt_BR" gives "pt" (the part before the first "_", lower case); a name
// without "_" is returned unchanged; an empty name gives "en".
wxString LanguageCodeOf(const wxString& canonicalName);

// The number of a supported code, compared ignoring case: en 0, pt 1, es 2,
// pl 3, fr 4, de 5, tr 6, it 7, ko 8. Any other code gives 8.
int SupportedLanguageNumber(const wxString& code);

// The code of a supported number; "ko" for a number outside 0..8.
wxString SupportedLanguageCode(int number);
