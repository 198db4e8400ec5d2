// The interface-language document: every user-visible text, by key.
#pragma once

#include <map>
#include <vector>

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/string.h>

#include "config/document_source.h"

// One message of the selected language. Only the text is ever looked up.
struct Message {
    wxFont font;
    wxColour colour;
    wxString text;
};

// The selected language's messages and the document's default font and colour.
// Filled once by MultiLangLoader on the GUI thread; afterwards the const
// operations only read and may be called from any thread.
class MultiLang {
  public:
    // The text of key (white space trimmed from both ends before the lookup),
    // or "${" + key as given + "}" when the document has no such message.
    wxString GetText(const wxString& key) const;
    // text with every "${key}" replaced by GetText(key); replacements are not
    // searched again, and unknown keys stay as written.
    wxString Substitute(const wxString& text) const;
    // The document's default font; the normal GUI font before loading or when
    // the document's font is absent or invalid.
    const wxFont& GetDefaultFont() const;
    // The document's default colour; black before loading or when invalid.
    const wxColour& GetDefaultColour() const;

    // The number of the selected language (0 en ... 8 ko).
    int GetLanguageNumber() const { return languageNumber; }
    // The document's "default" attribute in lower case; "en" before loading.
    const wxString& GetDefaultCode() const { return defaultCode; }

    // Used while loading.
    void SetLanguageNumber(int number) { languageNumber = number; }
    void SetDefaultCode(const wxString& code) { defaultCode = code.Lower(); }
    void SetDefaultFont(const wxFont& font) { defaultFont = font; }
    void SetDefaultColour(const wxColour& colour) { defaultColour = colour; }
    // Stores message under key exactly as given; false (keeping the first)
    // when the key is already present.
    bool AddMessage(const wxString& key, const Message& message);
    void Clear();

  private:
    int languageNumber = 0;
    wxString defaultCode = "en";
    wxFont defaultFont;  // invalid means the normal GUI font
    wxColour defaultColour = wxColour(0, 0, 0);
    std::map<wxString, Message> messages;
};

class MultiLangLoader {
  public:
    // Fills target from the document at location (a local file, otherwise an
    // HTTP URL fetched up to three times), in the system's language. Raises
    // std::runtime_error: the last fetch error, "Fail to get user interface
    // information" for an empty document, "Fail to load user interface
    // information" for text that is not well-formed UTF-8 XML (a document type
    // declaration counts as not well-formed). giveUp ends the fetch as a
    // failure (see ReadLocation). GUI thread only.
    static void Load(const wxString& location, MultiLang& target, const GiveUp& giveUp = {});
    // The same with the system language given by its canonical name ("pt_BR";
    // empty for none), so the choice can be made apart from the toolkit.
    static void Load(const wxString& location, MultiLang& target,
                     const wxString& systemLanguageName);
    // Load's reading of the document, given its bytes. Raises "Fail to load
    // user interface information" as Load does.
    static void LoadBytes(const std::vector<char>& bytes, MultiLang& target,
                          const wxString& systemLanguageName);

  private:
    static void Read(const wxString& location, MultiLang& target,
                     const wxString& systemLanguageName, const GiveUp& giveUp);
};
