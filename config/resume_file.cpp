#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include "config/document_source.h"
#include "config/resumer_info.h"
#include "config/writable_path.h"
#include "platform/atomic_file.h"

namespace {

// Lenient by way of strtoull: a missing attribute or text without digits gives 0, and "12abc"
// gives 12.
uint64_t ReadSize(const wxString& text) {
    return std::strtoull(text.utf8_str(), nullptr, 10);
}

wxString WriteSize(uint64_t size) {
    // The cast gives the variadic call the type that %lld expects.
    return wxString::Format("%lld", static_cast<long long>(size));
}

// A record is ours, yet read with care: at most this many segments.
constexpr size_t kMaxSegments = 4096;

// <segments><segment offset="N" size="N"/>...</segments>; malformed and empty
// segments are skipped.
ByteRanges ReadSegments(const wxXmlNode& node) {
    ByteRanges segments;
    size_t count = 0;
    for (const wxXmlNode* child = node.GetChildren(); child && count < kMaxSegments;
         child = child->GetNext()) {
        if (!IsElement(*child, "segment")) {
            continue;
        }
        ++count;
        unsigned long long offset = 0;
        unsigned long long size = 0;
        if (!child->GetAttribute("offset").ToULongLong(&offset) ||
            !child->GetAttribute("size").ToULongLong(&size) || offset > UINT64_MAX - size) {
            continue;
        }
        segments.Add(offset, offset + size);
    }
    return segments;
}

ResumeEntry ReadEntry(const wxXmlNode& node) {
    ResumeEntry entry;
    entry.group = node.GetAttribute("group");
    entry.url = node.GetAttribute("url");
    entry.hash = node.GetAttribute("hash");
    entry.id = node.GetAttribute("id");
    entry.file_size = ReadSize(node.GetAttribute("file_size"));
    entry.downloaded_size = ReadSize(node.GetAttribute("downloaded_size"));
    for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext()) {
        if (IsElement(*child, "segments")) {
            entry.segments = ReadSegments(*child);
        }
    }
    return entry;
}

std::string Serialise(const ResumerInfo& info) {
    auto root = new wxXmlNode(wxXML_ELEMENT_NODE, "resume");
    wxXmlDocument document;
    document.SetRoot(root);
    auto folder = new wxXmlNode(wxXML_ELEMENT_NODE, "download_dir");
    folder->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxString(), info.GetDownloadDir()));
    root->AddChild(folder);
    // Appended after the last one: AddChild walks every earlier child.
    wxXmlNode* last = folder;
    for (const ResumeEntry& entry : info.GetEntries()) {
        auto node = new wxXmlNode(wxXML_ELEMENT_NODE, "resume_file");
        node->AddAttribute("group", entry.group);
        node->AddAttribute("url", entry.url);
        node->AddAttribute("hash", entry.hash);
        node->AddAttribute("id", entry.id);
        node->AddAttribute("file_size", WriteSize(entry.file_size));
        node->AddAttribute("downloaded_size", WriteSize(entry.downloaded_size));
        if (!entry.segments.Empty()) {
            auto segments = new wxXmlNode(wxXML_ELEMENT_NODE, "segments");
            // Inserted in reverse: each goes first, so none walks the others.
            const auto& ranges = entry.segments.Ranges();
            for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
                auto segment = new wxXmlNode(wxXML_ELEMENT_NODE, "segment");
                segment->AddAttribute("offset", WriteSize(range->first));
                segment->AddAttribute("size", WriteSize(range->end - range->first));
                segments->InsertChild(segment, segments->GetChildren());
            }
            node->AddChild(segments);
        }
        root->InsertChildAfter(node, last);
        last = node;
    }
    wxString text;
    wxStringOutputStream stream(&text, wxConvUTF8);
    if (!document.Save(stream, 1)) {
        return std::string();
    }
    return std::string(text.utf8_str());
}

}  // namespace

ResumerInfo ReadResumeRecord(const std::vector<char>& bytes) {
    wxXmlDocument document;
    if (!ParseXmlDocument(bytes, document)) {
        throw std::runtime_error("fail to load resumer xml");
    }
    ResumerInfo info;
    // Other elements are skipped, and a repeated download_dir replaces the earlier one.
    for (const wxXmlNode* child = document.GetRoot()->GetChildren(); child;
         child = child->GetNext()) {
        if (IsElement(*child, "download_dir")) {
            info.downloadDir = child->GetNodeContent();
        } else if (IsElement(*child, "resume_file")) {
            info.entries.push_back(ReadEntry(*child));
        }
    }
    return info;
}

ResumerInfo LoadResumeFile(const wxString& path) {
    try {
        std::vector<char> bytes;
        if (!ReadFileBytes(path, bytes)) {
            // Thrown inside the try so that it gets the same prefix as a parse failure.
            throw std::runtime_error("can't open resumer file");
        }
        return ReadResumeRecord(bytes);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("Erro on load resumer ") + error.what());
    }
}

bool SaveResumeFile(const ResumerInfo& info, const wxString& path) {
    // A rename needs write permission on the folder, not on the file it replaces, so a read-only
    // file has to be refused here.
    if (wxFileExists(path) && !IsWritablePath(path)) {
        return false;
    }
    const std::string text = Serialise(info);
    if (text.empty()) {
        return false;
    }
    // Replaced whole, so a crash while saving leaves either the old or the new record.
    return WriteFileAtomically(std::string(path.utf8_str()), text, 0644);
}
