#include "config/document_source.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include "download/curler.h"

namespace {

constexpr int kAttempts = 3;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool ReadFileBytes(const wxString& path, std::vector<char>& bytes) {
    bytes.clear();
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.fn_str(), "rb"));
    if (!file) {
        return false;
    }
    char block[4096];
    size_t count = 0;
    while ((count = std::fread(block, 1, sizeof block, file.get())) > 0) {
        bytes.insert(bytes.end(), block, block + count);
    }
    return !std::ferror(file.get());
}

std::vector<char> FetchWithRetry(const wxString& url) {
    // Document urls come from documents; libcurl would also read file:// and
    // speak other protocols.
    const wxString lower = url.Lower();
    if (!lower.StartsWith("http://") && !lower.StartsWith("https://")) {
        throw std::runtime_error("Not an http or https url : " + std::string(url.utf8_str()));
    }
    CURLer fetcher;
    std::vector<char> buffer;
    for (int attempt = 1;; ++attempt) {
        try {
            fetcher.Fetch(url, buffer);
            break;
        } catch (const std::runtime_error&) {
            if (attempt == kAttempts) {
                throw;
            }
        }
    }
    if (!buffer.empty()) {
        buffer.pop_back();  // the terminator the fetch appends
    }
    return buffer;
}

std::vector<char> ReadLocation(const wxString& location) {
    if (!wxFileExists(location)) {
        return FetchWithRetry(location);
    }
    std::vector<char> bytes;
    if (!ReadFileBytes(location, bytes)) {
        throw std::runtime_error("can't read " + std::string(location.utf8_str()));
    }
    return bytes;
}

bool ParseXmlDocument(const std::vector<char>& bytes, wxXmlDocument& document) {
    const char* begin = bytes.data();
    size_t length = 0;
    while (length < bytes.size() && begin[length] != '\0') {
        ++length;
    }
    wxString text = wxString::FromUTF8(begin, length);
    if (text.empty() && length > 0) {
        return false;  // not valid UTF-8
    }
    // A document type declaration is all that entity definitions (external or
    // recursively expanding) can hide in; the program's documents need none.
    if (std::string_view(begin, length).find("<!DOCTYPE") != std::string_view::npos) {
        return false;
    }
    wxMemoryInputStream stream(begin, length);
    wxLogNull quiet;  // the parser reports errors through wxLogError
    return document.Load(stream, "UTF-8") && document.GetRoot() != nullptr;
}

bool IsElement(const wxXmlNode& node, const char* name) {
    return node.GetType() == wxXML_ELEMENT_NODE && node.GetName().IsSameAs(name, false);
}
