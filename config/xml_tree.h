// The program's XML documents read in one pass: into the toolkit's node tree,
// or element by element.
#pragma once

#include <cstddef>
#include <functional>

class wxXmlDocument;

// Deeper documents are refused: the toolkit's node tree is freed by
// recursion, and the program's own documents nest three levels at most.
constexpr int kMaxXmlDepth = 64;

// Parses length bytes of UTF-8 XML (any encoding declaration is ignored) into
// document. Text and CDATA runs become one node each (text that is only white
// space is dropped, as the toolkit does); comments and processing
// instructions end a run and are not kept. False, leaving document without a
// root, when the text is not well-formed, nests deeper than kMaxXmlDepth, or
// has a document type declaration (refused so that no entity is defined,
// expanded or fetched). Time and memory are linear in length.
bool BuildXmlTree(const char* bytes, size_t length, wxXmlDocument& document);

// The start of one element as VisitXmlElements hands it out: depth 0 is the
// root; attributes alternate name and value (UTF-8), ending in nullptr.
struct XmlElementStart {
    int depth;
    const char* name;
    const char* const* attributes;
};

// Streams the start of every element to visit, in document order, without
// building a tree (text is not handed out), so a document of many elements
// costs no more memory than its reader keeps. visit returns false to stop
// (it must not throw: expat's C frames lie between).
// True when the whole text was read and visit never stopped; the refusals
// are BuildXmlTree's.
bool VisitXmlElements(const char* bytes, size_t length,
                      const std::function<bool(const XmlElementStart&)>& visit);
