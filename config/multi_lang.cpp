#include "config/multi_lang.h"

#include <wx/gdicmn.h>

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
    // The leftmost "${" with a "}" anywhere after it opens the next
    // placeholder, which ends at the first "}"; with no "}" left nothing more
    // matches. One pass, so the cost is linear in the text.
    wxString result;
    size_t done = 0;
    for (;;) {
        const size_t open = text.find("${", done);
        const size_t close = open == wxString::npos ? open : text.find('}', open + 2);
        if (close == wxString::npos) {
            break;
        }
        result.append(text, done, open - done);
        result += GetText(text.substr(open + 2, close - open - 2));
        done = close + 1;
    }
    if (done == 0) {
        return text;
    }
    result.append(text, done, wxString::npos);
    return result;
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
