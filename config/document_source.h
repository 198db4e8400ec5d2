// Reading the program's documents from a local file or over HTTP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <wx/string.h>

class wxXmlDocument;
class wxXmlNode;

// Asked about ten times a second while a document arrives (as CURLer's
// Abandon); true ends the reading as a failure. Empty: never.
using GiveUp = std::function<bool()>;

// The document at url fetched over HTTP, up to three attempts on one CURLer;
// the first success ends the loop, and so does giveUp. The bytes are returned
// without the zero byte that the fetch appends. Raises the last attempt's
// std::runtime_error, or one without any attempt when url is not an http or
// https url.
std::vector<char> FetchWithRetry(const wxString& url, const GiveUp& giveUp = {});

// The whole file at path into bytes; false when it cannot be opened or read,
// or is longer than limit bytes.
bool ReadFileBytes(const wxString& path, std::vector<char>& bytes, size_t limit = SIZE_MAX);

// The whole local file when location names an existing file, otherwise
// FetchWithRetry(location); either at most CURLer::kLongestDocument bytes.
// Raises std::runtime_error.
std::vector<char> ReadLocation(const wxString& location, const GiveUp& giveUp = {});

// Parses bytes (up to the first zero byte) as strict UTF-8 XML into document
// with BuildXmlTree. False, without logging, for invalid UTF-8 and whatever
// BuildXmlTree refuses (text that is not well-formed, nesting deeper than
// kMaxXmlDepth, a document type declaration).
bool ParseXmlDocument(const std::vector<char>& bytes, wxXmlDocument& document);

// True when node is an element named name, compared ignoring case.
bool IsElement(const wxXmlNode& node, const char* name);
