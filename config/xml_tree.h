// The program's XML documents read into the toolkit's node tree in one pass.
#pragma once

#include <cstddef>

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
