/*
 * Checks a writer that sends XML straight to a stream as its methods are called. An element is
 * begun, given attributes, then content or children, and ended, and the tests compare the whole
 * output byte by byte. Where exact text is not enough, the output goes to xmllint, or through the
 * parser into a tree that is compared or written out again. The death tests cover calls made in
 * the wrong state and numbers that are not finite.
 */
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

// The constructor writes this, so the expected texts begin with it. Its line feed is there even
// when indentation is off.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

TEST(OStreamXmlWriter, ConstructionWritesTheDeclarationLine)
{
    std::ostringstream out;
    OStreamXmlWriter writer(out, true);
    EXPECT_EQ(out.str(), kDeclaration);
}

TEST(OStreamXmlWriter, IndentedDocumentLayout)
{
    std::ostringstream out;
    {
        OStreamXmlWriter w(out, true);
        w.beginElement("velmora-document");
        w.stringAttribute("version", "2.0");
        w.beginElement("patch");
        // An element begun this way ends as "/>". One begun with beginElement() and ended without
        // content gets a start and an end tag, as "empty" shows below.
        w.beginEmptyElement("clock");
        w.doubleAttribute("tempo", 120);
        w.boolAttribute("running", true);
        w.endElement();
        w.beginElement("name");
        w.textContent("A & B");
        w.endElement();
        w.beginElement("empty");
        w.endElement();
        w.beginElement("count");
        w.longContent(-3);
        w.endElement();
        w.beginElement("flags");
        // Closing the start tag explicitly leaves the layout as it is: "on" is indented just as
        // the children of "patch" are, where no such call is made.
        w.closeStartTag();
        w.beginElement("on");
        w.boolContent(false);
        w.endElement();
        w.endElement();
        w.beginElement("data");
        // The encoded line starts at column zero, without tabs, because it is content. Only the
        // end tag after it is indented.
        w.base64Content("abc", 3);
        w.endElement();
        w.endElement();
        w.endElement();
    }
    EXPECT_EQ(out.str(), kDeclaration + "<velmora-document version=\"2.0\">\n"
                                        "\t<patch>\n"
                                        "\t\t<clock tempo=\"120\" running=\"1\"/>\n"
                                        "\t\t<name>A &amp; B</name>\n"
                                        "\t\t<empty></empty>\n"
                                        "\t\t<count>-3</count>\n"
                                        "\t\t<flags>\n"
                                        "\t\t\t<on>0</on>\n"
                                        "\t\t</flags>\n"
                                        "\t\t<data>\nYWJj\n\t\t</data>\n"
                                        "\t</patch>\n"
                                        "</velmora-document>\n");
}

TEST(OStreamXmlWriter, WithoutIndentationEverythingFollowsTheDeclarationOnOneLine)
{
    std::ostringstream out;
    OStreamXmlWriter w(out, false);
    w.beginElement("a");
    w.beginEmptyElement("b");
    w.endElement();
    // With indentation off no line feed is written between elements, nor after the root.
    w.beginElement("c");
    w.longContent(1);
    w.endElement();
    w.endElement();
    EXPECT_EQ(out.str(), kDeclaration + "<a><b/><c>1</c></a>");
}

TEST(OStreamXmlWriter, AttributeAndValueTexts)
{
    std::ostringstream out;
    OStreamXmlWriter w(out, false);
    w.beginEmptyElement("e");
    // The apostrophe needs no reference because the writer puts values between double quotes.
    w.stringAttribute("s", "<a href=\"x\">&'</a>");
    w.intAttribute("i", -5);
    w.longAttribute("l", -5);
    // The largest 32-bit unsigned value; formatted as a signed 32-bit number it would read -1.
    w.unsignedLongAttribute("u", 4294967295u);
    w.doubleAttribute("big", 1000000);
    w.doubleAttribute("half", 0.5);
    w.boolAttribute("f", false);
    w.endElement();
    EXPECT_EQ(out.str(), kDeclaration +
                             "<e s=\"&lt;a href=&quot;x&quot;&gt;&amp;'&lt;/a&gt;\" i=\"-5\" l=\"-5\" "
                             "u=\"4294967295\" big=\"1e+06\" half=\"0.5\" f=\"0\"/>");
}

TEST(OStreamXmlWriter, ContentTexts)
{
    std::ostringstream out;
    OStreamXmlWriter w(out, false);
    w.beginElement("r");
    w.textContent("1 < 2 > 0 & \"q\" 'a'");
    // Nothing separates content calls: 0.1 followed by 7 is written as "0.17". A caller that needs
    // a gap must write it.
    w.doubleContent(0.1);
    w.unsignedLongContent(7);
    w.endElement();
    EXPECT_EQ(out.str(), kDeclaration + "<r>1 &lt; 2 &gt; 0 &amp; &quot;q&quot; 'a'0.17</r>");
}

TEST(OStreamXmlWriter, Base64ContentLinesAndEndTagOnItsOwnLine)
{
    // Base64 turns 3 bytes into 4 characters, so 57 bytes fill a line of 76. The 58th byte goes to
    // a second line as "eA==", which tests both the line break and the padding.
    std::string bytes(58, 'x');
    std::ostringstream out;
    OStreamXmlWriter w(out, true);
    w.beginElement("blob");
    w.base64Content(bytes.data(), bytes.size());
    w.endElement();
    const std::string line = "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4";
    EXPECT_EQ(out.str(), kDeclaration + "<blob>\n" + line + "\neA==\n</blob>\n");
}

// Control bytes have no XML form; the chosen reference keeps files readable
// by other tools and gives our parser the same bytes back.
TEST(OStreamXmlWriter, ControlBytesAreWrittenAsPrivateUseReferences)
{
    // The explicit lengths keep the zero byte in the string. A control byte n is expected as the
    // reference U+E000 + n, so 0x1F becomes &#xE01F;. Tab, line feed and carriage return are
    // characters XML allows and keep their own codes, and 0x7F is allowed too and stays raw.
    const std::string value = std::string("a\x01", 2) + std::string(1, '\0') + "\x1f\tb\r\n\x7f";
    std::ostringstream out;
    {
        OStreamXmlWriter w(out, true);
        w.beginElement("r");
        w.stringAttribute("v", value);
        w.textContent(value);
        w.endElement();
    }
    // In the attribute, tab, carriage return and line feed are references too.
    const std::string writtenValue = "a&#xE001;&#xE000;&#xE01F;&#9;b&#13;&#10;\x7f";
    // In text, a carriage return is a reference: a raw one reads as a line feed.
    const std::string writtenText = "a&#xE001;&#xE000;&#xE01F;\tb&#13;\n\x7f";
    EXPECT_EQ(out.str(), kDeclaration + "<r v=\"" + writtenValue + "\">" + writtenText + "</r>\n");

    // An independent tool must accept the file as well, since our parser alone could share a
    // mistake with the writer.
    EXPECT_TRUE(xmltest::xmllintAccepts(xmltest::writeTempFile("control.xml", out.str())));

    const InstancePtr<DOM::Document> document = xmltest::newDocument();
    XmlParser::parseText(document, out.str());
    const InstancePtr<DOM::Element> root = document->getDocumentElement();
    EXPECT_EQ(root->getAttribute("v"), value);
    // Looking at the first child alone also requires that the parser delivers the whole text as
    // one node, not split at the references.
    EXPECT_EQ(root->getFirstChild()->getNodeValue(), value);
}

TEST(OStreamXmlWriter, WrittenDocumentsAreWellFormedForThePeerTool)
{
    for (bool indent : {true, false}) {
        std::ostringstream out;
        {
            OStreamXmlWriter w(out, indent);
            w.beginElement("doc");
            w.stringAttribute("quote", "\"'<>&");
            w.beginEmptyElement("empty");
            w.doubleAttribute("x", -2.5e-300);
            w.endElement();
            w.beginElement("mixed");
            // Raw "]]>" is not allowed in character data, so this fails in xmllint unless the ">"
            // is escaped.
            w.textContent("text ]]> more");
            w.beginElement("inner");
            w.endElement();
            w.textContent("tail");
            w.endElement();
            w.beginElement("bin");
            // The zero byte comes first, so the length has to be passed; the data cannot be
            // treated as a C string.
            w.base64Content("\x00\xff\x10", 3);
            w.endElement();
            w.endElement();
        }
        EXPECT_TRUE(xmltest::xmllintAccepts(xmltest::writeTempFile("writer.xml", out.str()))) << out.str();
    }
}

// Writes an element and its subtree back through a writer, texts in order
// between the children, as a reader of mixed content would.
void replay(XmlWriter& w, const InstancePtr<DOM::Node>& element)
{
    // The string is kept in a variable because c_str() points into it; the attribute names below
    // are held for the same reason.
    const std::string name = element->getNodeName();
    w.beginElement(name.c_str());
    const InstancePtr<DOM::NamedNodeMap> attributes = element->getAttributes();
    for (int32_t i = 0; i < attributes->getLength(); ++i) {
        const std::string attributeName = attributes->item(i)->getNodeName();
        w.stringAttribute(attributeName.c_str(), attributes->item(i)->getNodeValue());
    }
    const InstancePtr<DOM::NodeList> children = element->getChildNodes();
    for (int32_t i = 0; i < children->getLength(); ++i) {
        const InstancePtr<DOM::Node> child = children->item(i);
        // Whatever is not an element is written as text, a comment too. That suits the trees
        // replayed here, which hold elements and texts.
        if (child->getNodeType() == DOM::Node::ELEMENT_NODE)
            replay(w, child);
        else
            w.textContent(child->getNodeValue());
    }
    w.endElement();
}

// An element that receives text and elements is written exactly: no layout
// goes into it, so reading it back and writing it again gives the same bytes
// instead of text that grows with each pass. Elements that hold only
// elements keep their indentation, also inside it.
TEST(OStreamXmlWriter, TextAndElementsInOneElementAreWrittenExactly)
{
    std::ostringstream out;
    {
        OStreamXmlWriter w(out, true);
        w.beginElement("doc");
        w.beginElement("p");
        // Text as the first content stops layout for "p": "b", "br" and "list" follow without line
        // feeds or tabs, and so does the end tag of "p".
        w.textContent("Use the ");
        w.beginElement("b");
        w.textContent("x");
        w.endElement();
        w.beginEmptyElement("br");
        w.endElement();
        w.longContent(2);
        // "list" holds only an element, so it is indented inside although it starts in the middle
        // of a line. Depth still counts from the root: "i" gets three tabs and the end tag of
        // "list" two.
        w.beginElement("list");
        w.beginEmptyElement("i");
        w.endElement();
        w.endElement();
        w.endElement();
        w.beginElement("list");
        w.beginElement("i");
        w.textContent("1");
        w.endElement();
        w.endElement();
        w.endElement();
    }
    const std::string first = out.str();
    EXPECT_EQ(first, kDeclaration + "<doc>\n"
                                    "\t<p>Use the <b>x</b><br/>2<list>\n"
                                    "\t\t\t<i/>\n"
                                    "\t\t</list></p>\n"
                                    "\t<list>\n"
                                    "\t\t<i>1</i>\n"
                                    "\t</list>\n"
                                    "</doc>\n");

    std::string text = first;
    // Each pass reads what the previous one wrote. The first turns <br/> into two tags; from then
    // on input and output must be equal.
    for (int pass = 0; pass < 3; ++pass) {
        const InstancePtr<DOM::Document> document = xmltest::newDocument();
        XmlParser::parseText(document, text);
        // The indentation between the children of "doc" does not appear as text here. If it
        // reached the tree, replay() would write it as content and the output would grow with each
        // pass.
        EXPECT_EQ(xmltest::dump(document->getDocumentElement()),
                  "<doc><p>#text(Use the )<b>#text(x)</b><br></br>#text(2)<list><i></i></list></p>"
                  "<list><i>#text(1)</i></list></doc>");
        std::ostringstream again;
        {
            // The inner scope ends the writer before the stream is read, as in the first half of
            // the test.
            OStreamXmlWriter w(again, true);
            replay(w, document->getDocumentElement());
        }
        // The replay writes an empty element with start and end tags.
        EXPECT_EQ(again.str(), kDeclaration + "<doc>\n"
                                              "\t<p>Use the <b>x</b><br></br>2<list>\n"
                                              "\t\t\t<i></i>\n"
                                              "\t\t</list></p>\n"
                                              "\t<list>\n"
                                              "\t\t<i>1</i>\n"
                                              "\t</list>\n"
                                              "</doc>\n");
        text = again.str();
    }
}

TEST(OStreamXmlWriterDeathTest, MisuseIsAProgrammingError)
{
    std::ostringstream out;
    OStreamXmlWriter w(out, true);
    w.beginEmptyElement("e");
    // Each of these calls aborts in a child process, so "e" stays open in this one and can be
    // ended normally afterwards.
    EXPECT_DEATH(w.textContent("x"), "currentElemIsEmptyElem_ == false");
    EXPECT_DEATH(w.beginElement("child"), "currentElemIsEmptyElem_ == false");
    EXPECT_DEATH(w.closeStartTag(), "currentElemIsEmptyElem_ == false");
    w.endElement();
    // The expected message is a regular expression, which is why the parentheses are escaped.
    EXPECT_DEATH(w.endElement(), "openElements_.size\\(\\) > 0");

    // The numbers need an open element to be written to, so that the finite check is what stops
    // the call and not a missing element. The output is not compared, so a second root does not
    // matter.
    w.beginElement("f");
    EXPECT_DEATH(w.doubleAttribute("d", std::numeric_limits<double>::quiet_NaN()), "isfinite");
    EXPECT_DEATH(w.doubleContent(std::numeric_limits<double>::infinity()), "isfinite");
}

} // namespace
