/*
 * Builds the two XML documents that go out with a packed game, the game configuration and the
 * interface texts, and returns them as UTF-8 strings. Each is grown as a tree of wxXmlNode:
 * Element makes a node and hangs it under its parent, AddText gives it content, and Serialise
 * turns the finished tree into bytes and frees it. Nothing is written to disk here. User-supplied
 * text enters through Text, which reads it as UTF-8; the XML writer does the XML escaping, so
 * values are passed in unescaped.
 */
#include "tools/pack/publish_documents.h"

#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include "tools/pack/interface_texts.h"

namespace {

wxString Text(const std::string& utf8) {
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

// The parent owns the new node from here on, so callers keep the returned pointer only to add to
// it. With a null parent the node is a root, owned by nobody until Serialise takes it. Attributes
// appear in the order given.
wxXmlNode* Element(wxXmlNode* parent, const char* name,
                   std::initializer_list<std::pair<const char*, wxString>> attributes = {}) {
    auto* node = new wxXmlNode(wxXML_ELEMENT_NODE, name);
    for (const auto& [key, value] : attributes) {
        node->AddAttribute(key, value);
    }
    if (parent) {
        parent->AddChild(node);
    }
    return node;
}

// A CDATA section is written out without entity escaping, which keeps embedded HTML readable; the
// text must then not contain "]]>", which would end the section early.
void AddText(wxXmlNode* node, const wxString& text, bool cdata = false) {
    node->AddChild(new wxXmlNode(cdata ? wxXML_CDATA_SECTION_NODE : wxXML_TEXT_NODE, "", text));
}

// Takes ownership of root: the document deletes the whole tree on return, so no node pointer may
// be used afterwards. The comment lands before the root element and, by XML's rules, must not
// contain two hyphens in a row.
std::string Serialise(wxXmlNode* root, const char* comment) {
    wxXmlDocument document;
    document.SetVersion("1.0");
    document.SetFileEncoding("UTF-8");
    document.SetRoot(root);
    document.AppendToProlog(new wxXmlNode(wxXML_COMMENT_NODE, "", comment));
    wxMemoryOutputStream out;
    document.Save(out, 2);
    // The stream's bytes are copied out because its buffer goes away with it; the length is in
    // bytes, not characters.
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// For text placed inside the HTML page, which sits in a CDATA section where the XML writer escapes
// nothing. "Cats & <Dogs>" becomes "Cats &amp; &lt;Dogs&gt;". Since ">" is replaced too, a title
// cannot close the CDATA section.
wxString EscapeHtml(const wxString& text) {
    wxString escaped;
    for (wxUniChar c : text) {
        switch (static_cast<wxChar>(c)) {
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '&':
                escaped += "&amp;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::string GameConfigText(const PublishedGame& game) {
    auto* root = Element(nullptr, "game");
    Element(root, "patch", {{"version", "1.0"}, {"url", ""}, {"hash", ""}});
    // An empty name means that the game has no manifest, and the element is left out altogether.
    if (!game.manifest.name.empty()) {
        Element(root, "manifest",
                {{"url", Text(game.baseUrl + "/" + game.manifest.name)},
                 {"sha256", Sha256Hex(game.manifest.sha256)},
                 {"size",
                  wxString::Format("%llu", static_cast<unsigned long long>(game.manifest.size))}});
    }
    wxXmlNode* files = Element(root, "files");
    // Numbers start at 1 and follow the order of game.pieces, so that order must be the one in
    // which the pieces join.
    int id = 1;
    for (const ManifestPiece& piece : game.pieces) {
        Element(files, "file",
                {{"group", Text(game.group)},
                 {"id", wxString::Format("%d", id++)},
                 {"url", Text(game.baseUrl + "/" + piece.name)},
                 {"hash", wxString::Format("%llu", static_cast<unsigned long long>(piece.size))}});
    }
    wxXmlNode* actions = Element(root, "actions");
    // The uncompress action comes before the execute actions, whose targets are files that
    // unpacking puts in place.
    Element(actions, "action", {{"type", "uncompress"}, {"target", Text(game.archive)}});
    for (const ExecuteOption& execute : game.executes) {
        wxXmlNode* action =
            Element(actions, "action", {{"type", "execute"}, {"target", Text(execute.path)}});
        // Without an os the attribute is absent rather than empty.
        if (!execute.os.empty()) {
            action->AddAttribute("os", execute.os);
        }
    }
    if (!game.service.empty()) {
        wxXmlNode* seeds = Element(root, "seeds");
        // The type doubles as the last part of the address, so a service address S gives
        // S/getseedkey for getseedkey.
        for (const char* type :
             {"getthrowinterval", "getseedkey", "poststart", "postseed", "postend"}) {
            Element(seeds, "seed", {{"type", type}, {"url", Text(game.service + "/" + type)}});
        }
    }
    wxXmlNode* window = Element(
        root, "window",
        {{"id", "main"}, {"title", "${S_TITLE}"}, {"font", "Sans 9"}, {"color", "#1B1B1B"}});
    const wxString page =
        "<html><body style=\"margin:0;background:#101820;color:#E8E8E8;font-family:sans-serif\">"
        "<div style=\"padding:40px 48px\"><h1 style=\"font-weight:300\">" +
        EscapeHtml(Text(game.title)) + "</h1></div></body></html>";
    AddText(Element(window, "ctrl", {{"id", "webview"}}), page, true);
    struct Ctrl {
        const char* id;
        const char* font;
        const char* color;
        const char* text;
    };
    const Ctrl ctrls[] = {
        {"download_file", "Sans 8", "#C8C8C8", "${S_WAITING}"},
        {"download_rate", "Sans 8", "#C8C8C8", "#{speed}/s"},
        {"remaining_time", "Sans 8", "#C8C8C8", "%H:%M:%S"},
        {"progress_text", "Sans 8", "#FFFFFF", "#{downloaded} / #{total}"},
        {"download", "Sans Bold 11", "#FFFFFF", "${S_DOWNLOAD}"},
        {"resume", "Sans Bold 11", "#FFFFFF", "${S_RESUME_BUTTON}"},
        {"pause", "Sans Bold 11", "#FFFFFF", "${S_PAUSE}"},
        {"download_text", "Sans 9", "#D0D0D0", ""},
        {"download_select", "Sans 8", "#F0F0F0", "${S_CHANGE_FOLDER}"},
        {"forum_link", nullptr, "#9FB3C8", "${S_FORUM}"},
        {"register_link", nullptr, "#9FB3C8", "${S_REGISTER}"},
    };
    // A null font leaves the attribute out, and an empty text adds no text node: forum_link has no
    // font, download_text no content.
    for (const Ctrl& ctrl : ctrls) {
        wxXmlNode* node = Element(window, "ctrl", {{"id", ctrl.id}});
        if (ctrl.font) {
            node->AddAttribute("font", ctrl.font);
        }
        node->AddAttribute("color", ctrl.color);
        if (*ctrl.text) {
            AddText(node, ctrl.text);
        }
    }
    // A plain text node, so the title goes in without EscapeHtml: the XML writer escapes it, and
    // HTML entities would show up literally.
    AddText(Element(window, "ctrl", {{"id", "resumer_name"}}), "Resume " + Text(game.title));
    return Serialise(root,
                     " Written by tidewell-pack. Each file's hash is its size in bytes; the "
                     "files join into one zip archive, which the manifest describes. ");
}

std::string LanguageText(const std::string& title) {
    auto* root =
        Element(nullptr, "language", {{"default", "en"}, {"font", "Sans 9"}, {"color", "#FFFFFF"}});
    // Each language gets the same untranslated title under S_TITLE, which the window's title in
    // game.xml refers to as ${S_TITLE}, followed by its own texts.
    for (const InterfaceLanguage& language : InterfaceLanguages()) {
        wxXmlNode* lang = Element(root, "lang", {{"code", language.code}});
        AddText(Element(lang, "msg", {{"id", "S_TITLE"}}), Text(title));
        for (const InterfaceText& text : language.texts) {
            AddText(Element(lang, "msg", {{"id", text.key}}), wxString::FromUTF8(text.text));
        }
    }
    return Serialise(root, " The downloader's interface texts, written by tidewell-pack. ");
}
