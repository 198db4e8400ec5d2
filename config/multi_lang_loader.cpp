#include <stdexcept>

#include <wx/xml/xml.h>

#include "config/document_source.h"
#include "config/language_code.h"
#include "config/multi_lang.h"
#include "config/style_text.h"

namespace {

const wxXmlNode* FindLanguage(const wxXmlNode& root, const wxString& code) {
    for (const wxXmlNode* child = root.GetChildren(); child; child = child->GetNext()) {
        if (IsElement(*child, "lang") && child->GetAttribute("code").IsSameAs(code, false)) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace

void MultiLangLoader::Load(const wxString& location, MultiLang& target, const GiveUp& giveUp) {
    Read(location, target, SystemLanguageName(), giveUp);
}

void MultiLangLoader::Load(const wxString& location, MultiLang& target,
                           const wxString& systemLanguageName) {
    Read(location, target, systemLanguageName, {});
}

void MultiLangLoader::Read(const wxString& location, MultiLang& target,
                           const wxString& systemLanguageName, const GiveUp& giveUp) {
    target.SetLanguageNumber(SupportedLanguageNumber(LanguageCodeOf(systemLanguageName)));
    std::vector<char> bytes = ReadLocation(location, giveUp);
    if (bytes.empty()) {
        throw std::runtime_error("Fail to get user interface information");
    }
    LoadBytes(bytes, target, systemLanguageName);
}

void MultiLangLoader::LoadBytes(const std::vector<char>& bytes, MultiLang& target,
                                const wxString& systemLanguageName) {
    const int number = SupportedLanguageNumber(LanguageCodeOf(systemLanguageName));
    target.SetLanguageNumber(number);
    wxXmlDocument document;
    if (!ParseXmlDocument(bytes, document)) {
        throw std::runtime_error("Fail to load user interface information");
    }
    const wxXmlNode& root = *document.GetRoot();
    target.SetDefaultCode(root.GetAttribute("default"));
    // An invalid font is stored when the attribute gives none; GetDefaultFont then answers with
    // the normal GUI font.
    target.SetDefaultFont(FontFromText(root.GetAttribute("font")).value_or(wxFont()));
    target.SetDefaultColour(ColourFromText(root.GetAttribute("color")).value_or(wxColour(0, 0, 0)));

    const wxXmlNode* language = FindLanguage(root, SupportedLanguageCode(number));
    // A document without the chosen language is not an error: no messages are added, and GetText
    // gives back "${key}" for keys it lacks.
    if (!language) {
        return;
    }
    for (const wxXmlNode* child = language->GetChildren(); child; child = child->GetNext()) {
        if (!IsElement(*child, "msg")) {
            continue;
        }
        Message message;
        // This reads back the defaults stored above, so they must be set before the loop.
        message.font = FontFromText(child->GetAttribute("font")).value_or(target.GetDefaultFont());
        message.colour =
            ColourFromText(child->GetAttribute("color")).value_or(target.GetDefaultColour());
        message.text = child->GetNodeContent();
        target.AddMessage(child->GetAttribute("id"), message);
    }
}
