#include "config/multi_lang.h"

#include <wx/gdicmn.h>
#include <wx/regex.h>

wxString MultiLang::GetText(const wxString& key) const {
    wxString trimmed = key;
    trimmed.Trim(true).Trim(false);
    auto found = messages.find(trimmed);
    if (found == messages.end()) {
        return "${" + key + "}";
    }
    return found->second.text;
}

wxString MultiLang::Substitute(const wxString& text) const {
    if (text.empty()) {
        return text;
    }
    // Compiled per call: wxRegEx keeps match state, and lookups may run on
    // several threads at once.
    wxRegEx placeholder("\\$\\{[^\\}]*\\}", wxRE_ADVANCED | wxRE_ICASE);
    wxString rest = text;
    wxString result;
    size_t start = 0;
    size_t length = 0;
    while (placeholder.Matches(rest) && placeholder.GetMatch(&start, &length)) {
        result += rest.Left(start);
        result += GetText(rest.Mid(start + 2, length - 3));
        rest.Remove(0, start + length);
    }
    return result + rest;
}

const wxFont& MultiLang::GetDefaultFont() const {
    return defaultFont.IsOk() ? defaultFont : *wxNORMAL_FONT;
}

const wxColour& MultiLang::GetDefaultColour() const {
    return defaultColour;
}

bool MultiLang::AddMessage(const wxString& key, const Message& message) {
    return messages.emplace(key, message).second;
}

void MultiLang::Clear() {
    languageNumber = 0;
    defaultCode = "en";
    defaultFont = wxFont();
    defaultColour = wxColour(0, 0, 0);
    messages.clear();
}
