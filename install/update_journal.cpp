/*
 * Stores the one file that decides whether an interrupted update is finished or dropped, and names
 * the places where its files are staged. The journal is a single XML element whose attributes hold
 * the three strings of UpdateJournal. Reading keeps "no journal" apart from "a journal that can't
 * be used": the first returns nothing, the second raises.
 */
#include "install/update_journal.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include "config/document_source.h"
#include "platform/atomic_file.h"
#include "platform/utf8_files.h"

namespace {

constexpr const char* kJournalName = "update.xml";
// Written to and compared with the "format" attribute; a journal with any other value is refused.
constexpr const char* kFormat = "1";

std::string JournalPath(const std::string& dataFolder) {
    return dataFolder + "/" + kJournalName;
}

std::string Utf8(const wxString& text) {
    return std::string(text.utf8_str());
}

}  // namespace

std::string StagingFolder(const std::string& folder) {
    return folder + "/.tidewell-update";
}

// Named by the member's index in the manifest, so writer and reader must use the same manifest in
// the same order. Index 12 gives "12" in the staging folder.
std::string StagedFile(const std::string& folder, size_t index) {
    return StagingFolder(folder) + "/" + std::to_string(index);
}

void WriteUpdateJournal(const std::string& dataFolder, const UpdateJournal& journal) {
    wxXmlDocument document;
    // The document owns the node from SetRoot on, so it is not deleted here.
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "update");
    document.SetRoot(root);
    root->AddAttribute("format", kFormat);
    root->AddAttribute("folder", wxString::FromUTF8(journal.folder));
    root->AddAttribute("manifest", wxString::FromUTF8(journal.manifestCopy));
    root->AddAttribute("from", wxString::FromUTF8(journal.fromCopy));
    wxString text;
    wxStringOutputStream stream(&text, wxConvUTF8);
    const std::string path = JournalPath(dataFolder);
    if (!document.Save(stream, 1) || !WriteFileAtomically(path, Utf8(text), 0644)) {
        throw std::runtime_error("Can't write " + path + " : " + std::strerror(errno));
    }
}

std::optional<UpdateJournal> ReadUpdateJournal(const std::string& dataFolder) {
    const std::string path = JournalPath(dataFolder);
    std::vector<char> bytes;
    if (!ReadFileBytes(wxString::FromUTF8(path), bytes)) {
        // Only ENOENT counts as "no journal". Any other failure raises, or a journal that exists
        // would be taken for an update that never reached it.
        struct stat info {};
        if (utf8::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
            return std::nullopt;
        }
        throw std::runtime_error("Can't read " + path);
    }
    wxXmlDocument document;
    if (!ParseXmlDocument(bytes, document) || !IsElement(*document.GetRoot(), "update") ||
        document.GetRoot()->GetAttribute("format") != kFormat) {
        throw std::runtime_error("Unreadable update journal " + path);
    }
    const wxXmlNode& root = *document.GetRoot();
    UpdateJournal journal{Utf8(root.GetAttribute("folder")), Utf8(root.GetAttribute("manifest")),
                          Utf8(root.GetAttribute("from"))};
    // GetAttribute gives an empty string for a missing attribute, so this catches both cases. An
    // empty "from" is valid.
    if (journal.folder.empty() || journal.manifestCopy.empty()) {
        throw std::runtime_error("Unreadable update journal " + path);
    }
    return journal;
}

void RemoveUpdateJournal(const std::string& dataFolder) {
    utf8::unlink(JournalPath(dataFolder).c_str());
}
