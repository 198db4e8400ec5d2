/*
 * Keeps track of which manifest is installed and in which folder. A small XML record names the
 * folder and a copy of the manifest, both files lying in the data folder. The copy's name carries
 * the SHA-256 of its bytes, so loading can hash it again and notice a change. Saving writes the
 * copy, then the record, then removes other copies; loading gives nothing unless record and copy
 * both check out.
 */
#include "install/install_record.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include "config/document_source.h"
#include "kiln/log/logger.h"
#include "platform/atomic_file.h"
#include "platform/sha256.h"
#include "platform/utf8_files.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordName = "install.xml";
constexpr const char* kCopyPrefix = "installed-";
constexpr const char* kFormat = "1";

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

// Turns a refused write into an exception so that the steps after it do not run: SaveRecordOf
// removes no copy when the new record could not be written.
void WriteOrRaise(const std::string& path, std::string_view bytes) {
    if (!WriteFileAtomically(path, bytes, 0644)) {
        throw std::runtime_error("Can't write " + path + " : " + std::strerror(errno));
    }
}

// The prefix has 10 characters, the hex digest 64 and the ending 4, so a copy's name has 78. The
// length is tested before the ending, which keeps size() - 4 from wrapping on a short name.
bool IsCopyName(const std::string& name) {
    return name.rfind(kCopyPrefix, 0) == 0 && name.size() == std::strlen(kCopyPrefix) + 64 + 4 &&
           name.compare(name.size() - 4, 4, ".xml") == 0;
}

// Copies other than keep; every one when keep is empty.
void RemoveCopies(const std::string& dataFolder, const std::string& keep) {
    // A folder that cannot be opened yields the end iterator and the loop does nothing. A copy
    // that cannot be removed is passed over, and the next call tries it again.
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(utf8::ToPath(dataFolder), error)) {
        const std::string name = utf8::FromPath(entry.path().filename());
        if (IsCopyName(name) && name != keep) {
            fs::remove(entry.path(), error);
        }
    }
}

std::string RecordText(const std::string& folder, const std::string& copyName) {
    wxXmlDocument document;
    // SetRoot hands the node to the document, which deletes it; it must not be deleted here.
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "install");
    document.SetRoot(root);
    root->AddAttribute("format", kFormat);
    root->AddAttribute("folder", wxString::FromUTF8(folder));
    root->AddAttribute("manifest", wxString::FromUTF8(copyName));
    wxString text;
    wxStringOutputStream stream(&text, wxConvUTF8);
    if (!document.Save(stream, 1)) {
        throw std::runtime_error("Can't write the install record");
    }
    return std::string(text.utf8_str());
}

std::optional<std::vector<char>> ReadBytes(const std::string& path) {
    std::vector<char> bytes;
    if (!ReadFileBytes(wxString::FromUTF8(path), bytes)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::string ManifestCopyNameOf(const std::string& sha256Hex) {
    return kCopyPrefix + sha256Hex + ".xml";
}

// The name depends on the bytes alone, so saving the same manifest twice writes the same file.
std::string ManifestCopyName(std::string_view manifestBytes) {
    return ManifestCopyNameOf(Sha256Hex(Sha256Of(manifestBytes)));
}

GameManifest LoadManifestCopy(const std::string& dataFolder, const std::string& name) {
    // The name comes from a stored document, so its form is checked before it becomes part of a
    // path; any other form opens no file.
    const std::optional<std::vector<char>> copy =
        IsCopyName(name) ? ReadBytes(InFolder(dataFolder, name)) : std::nullopt;
    if (!copy) {
        throw std::runtime_error("no manifest copy " + name);
    }
    const std::string_view text(copy->data(), copy->size());
    // A copy that is not the one its name tells was changed after it was written.
    if (ManifestCopyName(text) != name) {
        throw std::runtime_error("the manifest copy " + name + " was changed");
    }
    return ReadGameManifest(text);
}

std::string SaveManifestCopy(const std::string& dataFolder, std::string_view manifestBytes) {
    const std::string name = ManifestCopyName(manifestBytes);
    WriteOrRaise(InFolder(dataFolder, name), manifestBytes);
    return name;
}

// The copy must already be saved under copyName; this is not checked. The record is replaced
// before the other copies go: a break in between leaves a spare copy, while the reverse order
// could leave a record naming a deleted one.
void SaveRecordOf(const std::string& dataFolder, const std::string& folder,
                  const std::string& copyName) {
    WriteOrRaise(InFolder(dataFolder, kRecordName), RecordText(folder, copyName));
    RemoveCopies(dataFolder, copyName);
}

void SaveInstallRecord(const std::string& dataFolder, const std::string& folder,
                       std::string_view manifestBytes) {
    // The inner call is an argument, so the copy is on disk before SaveRecordOf begins.
    SaveRecordOf(dataFolder, folder, SaveManifestCopy(dataFolder, manifestBytes));
}

void ForgetInstallRecord(const std::string& dataFolder) {
    // The record goes first: if only this step happens, the copies left over belong to no record
    // and LoadInstallRecord finds no game. A record that is already absent is no error.
    utf8::unlink(InFolder(dataFolder, kRecordName).c_str());
    RemoveCopies(dataFolder, std::string());
}

std::optional<InstallRecord> LoadInstallRecord(const std::string& dataFolder) {
    const std::string path = InFolder(dataFolder, kRecordName);
    const std::optional<std::vector<char>> bytes = ReadBytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    wxXmlDocument document;
    // The order matters: the root is dereferenced only after the document has parsed. A record of
    // another format number counts as unreadable.
    if (!ParseXmlDocument(*bytes, document) || !IsElement(*document.GetRoot(), "install") ||
        document.GetRoot()->GetAttribute("format") != kFormat) {
        Logger::ErrorLog("Unreadable install record : " + wxString::FromUTF8(path));
        return std::nullopt;
    }
    const std::string copyName(document.GetRoot()->GetAttribute("manifest").utf8_str());
    InstallRecord record;
    // Kept beside the parsed manifest because an update's journal names the old copy by it.
    record.manifestCopy = copyName;
    record.folder = document.GetRoot()->GetAttribute("folder").utf8_str();
    // Whatever the copy's loading throws ends as a log line and an empty answer, so callers get
    // either a complete record or none.
    try {
        if (record.folder.empty()) {
            throw std::runtime_error("no download folder");
        }
        record.manifest = LoadManifestCopy(dataFolder, copyName);
    } catch (const std::exception& error) {
        Logger::ErrorLog("Unreadable install record : " + wxString::FromUTF8(error.what()));
        return std::nullopt;
    }
    return record;
}
