#include "config/xml_tree.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <expat.h>
#include <wx/xml/xml.h>

namespace {

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

bool ParseWhole(XML_Parser parser, const char* bytes, size_t length) {
    // One call for the whole text: expat (before 2.6) scans a token that spans
    // calls again from its start at every call, which is quadratic in its length.
    constexpr size_t kMaxCall = size_t{1} << 30;
    size_t done = 0;
    do {
        const size_t count = std::min(kMaxCall, length - done);
        const bool last = done + count == length;
        if (XML_Parse(parser, bytes + done, static_cast<int>(count), last) != XML_STATUS_OK) {
            return false;
        }
        done += count;
    } while (done < length);
    return true;
}

// Expat hands out character data in small pieces (every line, every entity);
// they are collected here and become one node when the run ends, so a long
// text costs one copy instead of one per piece.
class TreeBuilder {
  public:
    explicit TreeBuilder(XML_Parser parser) : parser(parser) {}

    std::unique_ptr<wxXmlNode> TakeRoot() { return std::move(root); }

    // Expat may still call a handler or two after a stop; they do nothing.
    static TreeBuilder* Running(void* user) {
        auto* self = static_cast<TreeBuilder*>(user);
        return self->stopped ? nullptr : self;
    }
    static void OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
        if (TreeBuilder* self = Running(user)) {
            self->Start(name, attributes);
        }
    }
    static void OnEnd(void* user, const XML_Char*) {
        if (TreeBuilder* self = Running(user)) {
            self->End();
        }
    }
    static void OnText(void* user, const XML_Char* text, int length) {
        if (TreeBuilder* self = Running(user)) {
            self->run.append(text, static_cast<size_t>(length));
        }
    }
    static void OnCdataStart(void* user) {
        if (TreeBuilder* self = Running(user)) {
            // The run ends before the flag changes: in "a<![CDATA[b]]>" the a becomes a text node
            // here, and the b a CDATA node in OnCdataEnd, which keeps the same order.
            self->EndRun();
            self->inCdata = true;
        }
    }
    static void OnCdataEnd(void* user) {
        if (TreeBuilder* self = Running(user)) {
            self->EndRun();
            self->inCdata = false;
        }
    }
    static void OnComment(void* user, const XML_Char*) {
        if (TreeBuilder* self = Running(user)) {
            self->EndRun();
        }
    }
    static void OnInstruction(void* user, const XML_Char*, const XML_Char*) {
        if (TreeBuilder* self = Running(user)) {
            self->EndRun();
        }
    }
    static void OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        if (TreeBuilder* self = Running(user)) {
            self->Stop();
        }
    }

  private:
    // An element whose end tag has not come yet. Both pointers are borrowed from the tree under
    // root; lastChild is null until the first child is attached.
    struct Open {
        wxXmlNode* node;
        wxXmlNode* lastChild;
    };

    void Start(const XML_Char* name, const XML_Char** attributes) {
        EndRun();
        // Tested before the push: with 64 elements open, one more level is refused.
        if (open.size() >= static_cast<size_t>(kMaxXmlDepth)) {
            Stop();
            return;
        }
        // Built back to front: the toolkit's AddAttribute walks the whole list.
        size_t count = 0;
        while (attributes[count]) {
            count += 2;
        }
        wxXmlAttribute* list = nullptr;
        // The array alternates names and values up to a null. For a="1" b="2" count is 4: i = 4
        // makes b, then i = 2 puts a in front of it, so document order is kept.
        for (size_t i = count; i > 0; i -= 2) {
            list = new wxXmlAttribute(wxString::FromUTF8(attributes[i - 2]),
                                      wxString::FromUTF8(attributes[i - 1]), list);
        }
        auto* node =
            new wxXmlNode(nullptr, wxXML_ELEMENT_NODE, wxString::FromUTF8(name), wxString(), list);
        // Attached before it is pushed, while the top of the stack is still its parent.
        Attach(node);
        open.push_back({node, nullptr});
    }

    void End() {
        // The pending text belongs to the closing element, so it is attached before the pop.
        EndRun();
        open.pop_back();
    }

    void Stop() {
        stopped = true;
        XML_StopParser(parser, XML_FALSE);
    }

    // Turns the collected text into a node under the innermost open element. A CDATA section is
    // kept even when it is empty or white space.
    void EndRun() {
        if (!inCdata) {
            const bool whiteOnly = run.find_first_not_of(" \t\r\n") == std::string::npos;
            if (whiteOnly || open.empty()) {
                run.clear();
                return;
            }
        } else if (open.empty()) {
            return;
        }
        const wxXmlNodeType type = inCdata ? wxXML_CDATA_SECTION_NODE : wxXML_TEXT_NODE;
        Attach(new wxXmlNode(nullptr, type, wxString(), wxString::FromUTF8(run)));
        run.clear();
    }

    // Appends node to the open element (or makes it the root), in constant time.
    void Attach(wxXmlNode* node) {
        if (open.empty()) {
            root.reset(node);
            return;
        }
        Open& parent = open.back();
        // A null lastChild makes node the first child.
        parent.node->InsertChildAfter(node, parent.lastChild);
        parent.lastChild = node;
    }

    XML_Parser parser;
    std::unique_ptr<wxXmlNode> root;
    std::vector<Open> open;
    std::string run;
    bool inCdata = false;
    bool stopped = false;
};

// Hands each element's start to the visitor; stops at the visitor's no, at a
// document type declaration and below kMaxXmlDepth.
class ElementStreamer {
  public:
    ElementStreamer(XML_Parser parser, const std::function<bool(const XmlElementStart&)>& visit)
        : parser(parser), visit(visit) {}

    static void OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<ElementStreamer*>(user);
        if (self->stopped) {
            return;
        }
        if (self->depth >= kMaxXmlDepth || !self->visit({self->depth, name, attributes})) {
            self->Stop();
            return;
        }
        ++self->depth;
    }
    static void OnEnd(void* user, const XML_Char*) { --static_cast<ElementStreamer*>(user)->depth; }
    static void OnDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<ElementStreamer*>(user)->Stop();
    }

  private:
    void Stop() {
        stopped = true;
        XML_StopParser(parser, XML_FALSE);
    }

    XML_Parser parser;
    const std::function<bool(const XmlElementStart&)>& visit;
    int depth = 0;
    bool stopped = false;
};

}  // namespace

bool VisitXmlElements(const char* bytes, size_t length,
                      const std::function<bool(const XmlElementStart&)>& visit) {
    Parser parser(XML_ParserCreate("UTF-8"));
    if (!parser) {
        return false;
    }
    ElementStreamer streamer(parser.get(), visit);
    XML_SetUserData(parser.get(), &streamer);
    XML_SetElementHandler(parser.get(), &ElementStreamer::OnStart, &ElementStreamer::OnEnd);
    XML_SetStartDoctypeDeclHandler(parser.get(), &ElementStreamer::OnDoctype);
    return ParseWhole(parser.get(), bytes, length);
}

bool BuildXmlTree(const char* bytes, size_t length, wxXmlDocument& document) {
    document.SetRoot(nullptr);
    Parser parser(XML_ParserCreate("UTF-8"));
    if (!parser) {
        return false;
    }
    TreeBuilder builder(parser.get());
    XML_SetUserData(parser.get(), &builder);
    XML_SetElementHandler(parser.get(), &TreeBuilder::OnStart, &TreeBuilder::OnEnd);
    XML_SetCharacterDataHandler(parser.get(), &TreeBuilder::OnText);
    XML_SetCdataSectionHandler(parser.get(), &TreeBuilder::OnCdataStart, &TreeBuilder::OnCdataEnd);
    XML_SetCommentHandler(parser.get(), &TreeBuilder::OnComment);
    XML_SetProcessingInstructionHandler(parser.get(), &TreeBuilder::OnInstruction);
    XML_SetStartDoctypeDeclHandler(parser.get(), &TreeBuilder::OnDoctype);
    if (!ParseWhole(parser.get(), bytes, length)) {
        return false;
    }
    std::unique_ptr<wxXmlNode> root = builder.TakeRoot();
    if (!root) {
        return false;
    }
    document.SetRoot(root.release());
    return true;
}
