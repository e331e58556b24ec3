// Generated documents read by our parser and by Python's xml.etree must give
// the same tree, and our save of each must read back in xml.etree as the
// original does: random nesting, attributes with raw and referenced
// whitespace, mixed content, CDATA sections, comments and CR LF line ends.

#include "Portable/XML/BasicDom.h"
#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/XmlParser.h"
#include "Support/PythonPeer.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds well-formed documents by appending to one string while descending. All choices come from
// one random engine, so the seed fixes the sequence, and adding, removing or reordering a pick
// changes everything generated after it.
class DocumentGenerator
{
public:
    explicit DocumentGenerator(uint32_t seed) : random_(seed) {}

    // The optional parts come in the order XML demands: a declaration may only stand at the very
    // start, so the comment follows it, and there is exactly one root element.
    std::string document()
    {
        std::string text;
        if (pick(3) == 0)
            text += pick(2) ? "<?xml version=\"1.0\"?>\r\n" : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        if (pick(4) == 0)
            text += "<!-- before -->\n";
        element(text, 0);
        if (pick(3) == 0)
            text += pick(2) ? "\n" : "\r\n<!-- after -->\r\n";
        return text;
    }

private:
    // Returns 0 to count - 1, so pick(n) == 0 holds once in n calls on average. The count must be
    // at least 1, because 0 - 1 would wrap to the largest size.
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    // N is deduced from a named table or a braced list alike. The pointer returned is to a string
    // literal, so it stays valid after a temporary list is gone.
    template <std::size_t N>
    const char* oneOf(const char* const (&choices)[N])
    {
        return choices[pick(N)];
    }

    void element(std::string& text, int depth)
    {
        static const char* const names[] = {"a", "member", "type", "name", "p", "b", "y.z", "item_2", "d-e.f"};
        const std::string name = oneOf(names);
        text += '<' + name;
        static const char* const attributeNames[] = {"id", "value", "comment", "len", "x"};
        const std::size_t attributes = pick(4);
        // Attribute names must not repeat in an element. Walking on from a random start gives up
        // to three different ones: start 4 with three attributes gives x, id, value.
        const std::size_t first = pick(5);
        for (std::size_t i = 0; i < attributes; ++i) {
            text += pick(4) == 0 ? "\n\t" : " ";
            text += attributeNames[(first + i) % 5];
            text += pick(5) == 0 ? " = " : "=";
            const char quote = pick(2) ? '"' : '\'';
            text += quote;
            attributeValue(text, quote);
            text += quote;
        }
        if (pick(6) == 0)
            text += ' ';
        // This ends the recursion: from depth 4 on elements are always empty, so nesting goes no
        // deeper than five levels with the root at 0.
        if (depth >= 4 || pick(5) == 0) {
            text += "/>";
            return;
        }
        text += '>';
        const std::size_t children = pick(5);
        // One gap before the children and one after each of them, so an element with no children
        // can still hold text.
        gap(text, depth);
        for (std::size_t i = 0; i < children; ++i) {
            // Four of the six values make a child element, one a comment and one a CDATA section.
            switch (pick(6)) {
            case 0:
                // The choices keep to what a comment may hold: no "--" and no hyphen at the end.
                // The CDATA choices below likewise stop short of "]]>". Both include CR LF, which
                // a parser has to read as a line feed.
                text += "<!--" + std::string(oneOf({" c ", "", "x\r\ny", " a - b "})) + "-->";
                break;
            case 1:
                text += "<![CDATA[" + std::string(oneOf({"", " ", "<&>", "a]]b", "x\r\ny\r"})) + "]]>";
                break;
            default:
                element(text, depth + 1);
                break;
            }
            gap(text, depth);
        }
        text += "</" + name + (pick(6) == 0 ? " >" : ">");
    }

    // What stands between the children of an element: nothing, indentation,
    // a space, text, references; often just layout.
    void gap(std::string& text, int depth)
    {
        // Half of the values lead to the mixed pieces, two of eight to plain indentation, one to
        // odd whitespace and one to nothing.
        switch (pick(8)) {
        case 0:
            break;
        case 1:
        case 2:
            text += '\n' + std::string(static_cast<std::size_t>(depth + 1), '\t');
            break;
        case 3:
            text += oneOf({"\r\n  ", "\r", " ", "\t", "  \n"});
            break;
        default:
            for (std::size_t i = 1 + pick(4); i > 0; --i) {
                // Pieces are joined in any order, so no sequence may form markup: "&" and "<"
                // occur only as references, and since no piece ends in "]]", a following ">"
                // cannot complete "]]>".
                static const char* const pieces[] = {"text", " ", "\t", "\n", "\r\n", "\r", "&amp;", "&lt;",
                                                     "&gt;", "&quot;", "&apos;", "&#10;", "&#13;", "&#32;",
                                                     "&#x9;", "&#233;", "\xC3\xA9", "\xE2\x82\xAC", "]]x", ">"};
                text += oneOf(pieces);
            }
            break;
        }
    }

    void attributeValue(std::string& text, char quote)
    {
        // Raw whitespace and references to it are mixed on purpose: a parser turns a raw tab or
        // line feed in a value into a space but keeps the one written as a reference.
        for (std::size_t i = pick(6); i > 0; --i) {
            static const char* const pieces[] = {"v",      " ",      "\t",     "\n",    "\r\n",  "\r",
                                                 "&#9;",   "&#10;",  "&#13;",  "&#xD;", "&amp;", "&lt;",
                                                 "&quot;", "&apos;", ">",      "1.5",   "\xC3\xA9"};
            text += oneOf(pieces);
        }
        // Ends the value with the quote that does not delimit it, which may stand there raw. The
        // pieces hold no raw quotes, so nothing closes the value early.
        text += quote == '"' ? "'" : "\"";
    }

    std::mt19937 random_;
};

// The canonical form compare_xml_trees.py --canonical-list prints: every byte
// outside printable ASCII, and the bytes that delimit the form, as \xHH.
std::string escaped(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte from 0x80 up could be negative as a plain char, and the
    // shift would give an index outside the digits. 0xC3 becomes \xC3.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '(' && c != ')' && c != '<' && c != '>' && c != '=' &&
            c != ' ') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

bool isIndentation(const std::string& text)
{
    // Whitespace counts as indentation only with a line feed in it: "\n\t" does, a single space
    // between two elements does not.
    return text.empty() ||
           (text.find_first_not_of(" \t\r\n") == std::string::npos && text.find('\n') != std::string::npos);
}

// Our tree in the same form: text and CDATA as one text between the
// children (elements and comments), and no text around the children of an
// element whose texts are all indentation.
std::string canonical(const InstancePtr<DOM::Node>& element)
{
    std::string out = "<" + element->getNodeName();
    const InstancePtr<DOM::NamedNodeMap> attributes = element->getAttributes();
    for (int32_t i = 0; i < attributes->getLength(); ++i)
        out += " " + attributes->item(i)->getNodeName() + "=" + escaped(attributes->item(i)->getNodeValue());
    out += ">";
    // There is one more text than there are children: texts[i] stands before children[i] and the
    // last one after the last child. Each new child therefore opens a new empty text.
    std::vector<std::string> texts(1);
    std::vector<std::string> children;
    const InstancePtr<DOM::NodeList> nodes = element->getChildNodes();
    for (int32_t i = 0; i < nodes->getLength(); ++i) {
        const InstancePtr<DOM::Node> node = nodes->item(i);
        switch (node->getNodeType()) {
        case DOM::Node::TEXT_NODE:
        case DOM::Node::CDATA_SECTION_NODE:
            // Text and CDATA are joined because xml.etree does not tell them apart: "a" followed
            // by a section with "b" gives T(ab).
            texts.back() += node->getNodeValue();
            break;
        case DOM::Node::COMMENT_NODE:
            children.push_back("C(" + escaped(node->getNodeValue()) + ")");
            texts.emplace_back();
            break;
        case DOM::Node::ELEMENT_NODE:
            children.push_back(canonical(node));
            texts.emplace_back();
            break;
        default:
            break;
        }
    }
    // An element without children is never layout, so a lone line feed in it is kept as T(\x0A).
    // One text that is not indentation makes all texts of the element count, including those that
    // look like layout.
    bool layout = !children.empty();
    for (const std::string& text : texts)
        layout = layout && isIndentation(text);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!layout && !texts[i].empty())
            out += "T(" + escaped(texts[i]) + ")";
        if (i < children.size())
            out += children[i];
    }
    return out + "</>";
}

std::string serialized(const InstancePtr<DOM::Document>& document)
{
    std::ostringstream out;
    serializeDomDocument(document, out);
    return out.str();
}

TEST(XmlDifferential, GeneratedDocumentsReadAsXmlEtreeReadsThem)
{
    constexpr int kCases = 300;
    DocumentGenerator generator(20240613);
    std::vector<std::string> ours;
    std::vector<std::string> inputs;
    std::string list;
    for (int i = 0; i < kCases; ++i) {
        const std::string text = generator.document();
        inputs.push_back(text);
        const InstancePtr<DOM::Document> document = xmltest::newDocument();
        try {
            XmlParser::parseText(document, text);
        } catch (const XmlParserException& e) {
            ADD_FAILURE() << "case " << i << ": parse error " << e.code() << " at line " << e.line()
                          << ", column " << e.column() << " of\n"
                          << text;
            ours.emplace_back();
            continue;
        }
        ours.push_back(canonical(document->getDocumentElement()));

        const std::string first = serialized(document);
        const InstancePtr<DOM::Document> again = xmltest::newDocument();
        XmlParser::parseText(again, first);
        // Saving must lose nothing the canonical form shows, and saving the re-read tree must give
        // the same bytes. The first save is not compared with the input, whose quotes and spacing
        // are free to differ.
        EXPECT_EQ(canonical(again->getDocumentElement()), ours.back()) << "case " << i;
        EXPECT_EQ(serialized(again), first) << "case " << i;

        const std::string original = xmltest::writeTempFile("generated-" + std::to_string(i) + ".xml", text);
        const std::string copy = xmltest::writeTempFile("generated-" + std::to_string(i) + "-saved.xml", first);
        // One line per pair, with a tab between the paths. The peer then reads the pairs in one
        // run instead of being started for each document.
        list += original + "\t" + copy + "\n";
    }
    const std::string verdicts = testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/XML", "compare_xml_trees.py") + "' --canonical-list '" +
        xmltest::writeTempFile("generated.txt", list) + "'");
    std::istringstream lines(verdicts);
    std::string line;
    int i = 0;
    for (; std::getline(lines, line) && i < kCases; ++i) {
        // The first tab is the separator: escaped() writes a tab in the data as \x09, so none can
        // occur in the canonical form itself.
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, tab), ours[static_cast<std::size_t>(i)]) << "case " << i << ":\n"
                                                                          << inputs[static_cast<std::size_t>(i)];
        // The second field is the peer's own comparison of the original with our saved copy, so it
        // tests the serializer without relying on our parser.
        EXPECT_EQ(line.substr(tab + 1), "same") << "case " << i << ":\n" << inputs[static_cast<std::size_t>(i)];
    }
    // Catches a peer that stopped early, since missing lines would otherwise just end the loop.
    EXPECT_EQ(i, kCases);
}

// The comparison sees what the test must catch: a lost space between two
// elements, and a tab in an attribute read as a tab.
TEST(XmlDifferential, TheCanonicalFormsDifferWhereTheTreesDo)
{
    // The files differ in the whitespace around the children of "m". In the first, the single
    // space is not indentation, so it is kept, and the final line feed with it.
    const std::string list =
        xmltest::writeTempFile("a.xml", "<m a=\"1\t2\"><t>u</t> <n>f</n>\n</m>") + "\t" +
        xmltest::writeTempFile("b.xml", "<m a=\"1\t2\">\n\t<t>u</t>\n\t<n>f</n>\n</m>") + "\n";
    const std::string verdicts = testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/XML", "compare_xml_trees.py") + "' --canonical-list '" +
        xmltest::writeTempFile("pair.txt", list) + "'");
    // The tab in the attribute is expected as \x20, the space that a parser makes of it; the 2
    // after it is the next character of the value.
    EXPECT_EQ(verdicts, "<m a=1\\x202><t>T(u)</>T(\\x20)<n>T(f)</>T(\\x0A)</>\tdiffer at /m: text '' != '\\n\\t'\n");
}

} // namespace
