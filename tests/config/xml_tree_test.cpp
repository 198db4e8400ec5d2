/*
 * Checks BuildXmlTree, which turns bytes in memory into a wxXmlDocument and returns whether that
 * worked. The depth cases run as a table around kMaxXmlDepth; the other tests parse short or
 * generated texts through Parse and walk the nodes that result, one of them through the flat list
 * that Children makes. Refusal is judged twice, by the returned bool and by the document having no
 * root.
 */
#include "config/xml_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/xml/xml.h>

#include "crafted_documents.h"

namespace {

bool Parse(const std::string& text, wxXmlDocument& document) {
    return BuildXmlTree(text.data(), text.size(), document);
}

struct Child {
    wxXmlNodeType type;
    std::string text;  // the content of a text or CDATA node, the name of an element
};

// Goes one level deep: grandchildren are left out. Text is copied out as UTF-8, so expectations
// can be written as plain bytes.
std::vector<Child> Children(const wxXmlNode& node) {
    std::vector<Child> children;
    for (const wxXmlNode* child = node.GetChildren(); child; child = child->GetNext()) {
        const wxString& text =
            child->GetType() == wxXML_ELEMENT_NODE ? child->GetName() : child->GetContent();
        children.push_back({child->GetType(), std::string(text.utf8_str())});
    }
    return children;
}

// loads is both the expected return value and whether a root must exist afterwards.
struct DepthRow {
    const char* name;
    std::string document;
    bool loads;
};

class XmlDepth : public testing::TestWithParam<DepthRow> {};

TEST_P(XmlDepth, NestingIsBounded) {
    wxXmlDocument document;
    EXPECT_EQ(Parse(GetParam().document, document), GetParam().loads);
    EXPECT_EQ(document.GetRoot() != nullptr, GetParam().loads);
}

// An empty element inside kMaxXmlDepth levels counts as one level more, so it is refused like an
// open one. The unclosed row keeps three bytes a level, the length of "<a>", so the parser meets
// opening tags alone.
INSTANTIATE_TEST_SUITE_P(
    Documents, XmlDepth,
    testing::Values(
        DepthRow{"AtTheLimit", test::Nested("a", kMaxXmlDepth, "x"), true},
        DepthRow{"OneDeeper", test::Nested("a", kMaxXmlDepth + 1), false},
        DepthRow{"EmptyElementOneDeeper", test::Nested("a", kMaxXmlDepth, "<b/>"), false},
        DepthRow{"CrashingDepth", test::Nested("a", test::kCrashingDepth), false},
        DepthRow{"CrashingDepthUnclosed",
                 test::Nested("a", test::kCrashingDepth).substr(0, test::kCrashingDepth * 3),
                 false}),
    [](const testing::TestParamInfo<DepthRow>& info) { return info.param.name; });

// Entities join the run around them, while CDATA, a comment, a processing instruction or a tag
// ends it. The comment and the instruction leave no node, so " bye", "tail" and "end" are three
// text nodes in a row and the count is six.
TEST(XmlTree, TextRunsAreWholeAndMarkupEndsThem) {
    wxXmlDocument document;
    ASSERT_TRUE(
        Parse("<m>\n  Hello &amp; &#x263A;<![CDATA[<b>]]> bye<!-- c -->tail<?pi x?>end"
              "<e a=\"1\"/>  \n  </m>",
              document));
    const std::vector<Child> children = Children(*document.GetRoot());
    ASSERT_EQ(children.size(), 6u);
    EXPECT_EQ(children[0].type, wxXML_TEXT_NODE);
    // U+263A is E2 98 BA in UTF-8. The leading line break and spaces stay because the run also
    // holds other characters.
    EXPECT_EQ(children[0].text, "\n  Hello & \xE2\x98\xBA");
    EXPECT_EQ(children[1].type, wxXML_CDATA_SECTION_NODE);
    EXPECT_EQ(children[1].text, "<b>");
    EXPECT_EQ(children[2].text, " bye");
    EXPECT_EQ(children[3].text, "tail");
    EXPECT_EQ(children[4].text, "end");
    EXPECT_EQ(children[5].type, wxXML_ELEMENT_NODE);  // the white space after it is dropped
    // GetNodeContent gives the first text or CDATA child alone, not all runs joined.
    EXPECT_EQ(document.GetRoot()->GetNodeContent(), wxString::FromUTF8("\n  Hello & \xE2\x98\xBA"));
}

TEST(XmlTree, EmptyCdataIsKeptAndWhiteSpaceAloneIsNot) {
    wxXmlDocument document;
    ASSERT_TRUE(Parse("<m><a> \r\n\t </a><b><![CDATA[]]></b></m>", document));
    const wxXmlNode* a = document.GetRoot()->GetChildren();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetChildren(), nullptr);
    const wxXmlNode* b = a->GetNext();
    ASSERT_NE(b, nullptr);
    // The child itself must be checked: GetNodeContent is empty for a node without children too.
    ASSERT_NE(b->GetChildren(), nullptr);
    EXPECT_EQ(b->GetChildren()->GetType(), wxXML_CDATA_SECTION_NODE);
    EXPECT_EQ(b->GetNodeContent(), "");
}

TEST(XmlTree, LongValuesAndManySiblingsArriveWholeAndInOrder) {
    // Lines make expat hand the text over in many pieces.
    std::string line = std::string(79, 'x') + "\n";
    std::string text;
    // The shift binds tighter than the comparison: the limit is 8,388,608 bytes, reached after
    // 104,858 lines of 80 bytes.
    while (text.size() < 8u << 20) {
        text += line;
    }
    const std::string value(8u << 20, 'v');
    std::string attributes;
    std::string children;
    for (int index = 0; index < 100000; ++index) {
        attributes += " a" + std::to_string(index) + "=\"" + std::to_string(index) + "\"";
        children += "<c" + std::to_string(index) + "/>";
    }
    wxXmlDocument document;
    ASSERT_TRUE(
        Parse("<m long=\"" + value + "\"" + attributes + "><t>" + text + "</t>" + children + "</m>",
              document));
    const wxXmlNode& root = *document.GetRoot();
    EXPECT_EQ(root.GetAttribute("long").length(), value.size());
    EXPECT_EQ(root.GetAttribute("a99999"), "99999");
    // The attribute "long" comes first, so the walk starts at its successor, a0.
    const wxXmlAttribute* attribute = root.GetAttributes()->GetNext();
    // The null test ends the walk on a short list; the a99999 check above is what notices a
    // missing tail.
    for (int index = 0; index < 100000 && attribute; ++index, attribute = attribute->GetNext()) {
        ASSERT_EQ(attribute->GetName(), "a" + std::to_string(index));
    }
    const wxXmlNode* child = root.GetChildren();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(std::string(child->GetNodeContent().utf8_str()), text);
    int count = 0;
    for (child = child->GetNext(); child; child = child->GetNext(), ++count) {
        ASSERT_EQ(child->GetName(), "c" + std::to_string(count));
    }
    EXPECT_EQ(count, 100000);
}

// C3 A9 is one character in UTF-8 but two in ISO-8859-1, so obeying the declaration would give a
// different text.
TEST(XmlTree, BytesAreReadAsUtf8WhateverTheDeclarationSays) {
    wxXmlDocument document;
    ASSERT_TRUE(
        Parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><m>caf\xC3\xA9</m>", document));
    EXPECT_EQ(document.GetRoot()->GetNodeContent(), wxString::FromUTF8("caf\xC3\xA9"));
}

// Five of these texts are not well-formed XML. The one with a DOCTYPE is, and is refused all the
// same.
TEST(XmlTree, RefusedDocumentsLeaveNoRoot) {
    for (const std::string text :
         {"<m>", "<m></n>", "", "<!DOCTYPE m><m/>", "<m/><m/>", "<m a=\"1\" a=\"2\"/>"}) {
        wxXmlDocument document;
        EXPECT_FALSE(Parse(text, document)) << text;
        EXPECT_EQ(document.GetRoot(), nullptr) << text;
    }
}

}  // namespace
