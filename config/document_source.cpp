/*
 * Reads a whole document into memory, from disk when the location names an existing file and over
 * HTTP otherwise, and turns such bytes into an XML tree. ReadLocation makes that choice; a file
 * that exists but cannot be read raises an error and is not tried as a url. Both ways return bytes
 * without a terminator, so ParseXmlDocument works with explicit lengths.
 */
#include "config/document_source.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <wx/filefn.h>
#include <wx/wxcrt.h>
#include <wx/xml/xml.h>

#include "config/xml_tree.h"
#include "download/curler.h"

namespace {

constexpr int kAttempts = 3;

// unique_ptr skips its deleter for a null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool ReadFileBytes(const wxString& path, std::vector<char>& bytes, size_t limit) {
    bytes.clear();
    std::unique_ptr<FILE, FileCloser> file(wxFopen(path, "rb"));
    if (!file) {
        return false;
    }
    char block[4096];
    size_t count = 0;
    while ((count = std::fread(block, 1, sizeof block, file.get())) > 0) {
        // The size never exceeds limit, so the subtraction cannot wrap, whereas a sum could with
        // the default SIZE_MAX. With limit 5000, the first 4096 bytes leave 904, and a next block
        // of 905 fails.
        if (count > limit - bytes.size()) {
            bytes.clear();
            return false;
        }
        bytes.insert(bytes.end(), block, block + count);
    }
    // fread returns 0 at the end and on an error alike; ferror tells them apart.
    return !std::ferror(file.get());
}

std::vector<char> FetchWithRetry(const wxString& url, const GiveUp& giveUp) {
    // Document urls come from documents; libcurl would also read file:// and
    // speak other protocols.
    const wxString lower = url.Lower();
    if (!lower.StartsWith("http://") && !lower.StartsWith("https://")) {
        throw std::runtime_error("Not an http or https url : " + std::string(url.utf8_str()));
    }
    CURLer fetcher;
    std::vector<char> buffer;
    // Left only by the break or by an exception.
    for (int attempt = 1;; ++attempt) {
        try {
            fetcher.Fetch(url, buffer, giveUp);
            break;
        } catch (const std::runtime_error&) {
            if (attempt == kAttempts || (giveUp && giveUp())) {
                throw;
            }
        }
    }
    if (!buffer.empty()) {
        buffer.pop_back();  // the terminator the fetch appends
    }
    return buffer;
}

std::vector<char> ReadLocation(const wxString& location, const GiveUp& giveUp) {
    if (!wxFileExists(location)) {
        return FetchWithRetry(location, giveUp);
    }
    std::vector<char> bytes;
    if (!ReadFileBytes(location, bytes, CURLer::kLongestDocument)) {
        throw std::runtime_error("can't read " + std::string(location.utf8_str()));
    }
    return bytes;
}

bool ParseXmlDocument(const std::vector<char>& bytes, wxXmlDocument& document) {
    const char* begin = bytes.data();
    const size_t length = std::find(bytes.begin(), bytes.end(), '\0') - bytes.begin();
    // FromUTF8 gives an empty string for invalid input, so the length test keeps an empty text
    // from being taken for invalid.
    if (length > 0 && wxString::FromUTF8(begin, length).empty()) {
        return false;  // not valid UTF-8
    }
    return BuildXmlTree(begin, length, document);
}

bool IsElement(const wxXmlNode& node, const char* name) {
    return node.GetType() == wxXML_ELEMENT_NODE && node.GetName().IsSameAs(name, false);
}
