/*
 * Checks two ways between DOM trees and XML: a writer whose calls build nodes in a document, and a
 * serializer that turns nodes into text. The writer tests compare a dump of the finished tree. The
 * serializer tests build their tree by hand through a small helper, then compare the text, or pass
 * it to xmllint and back through the parser. The death tests depend on call order, since each
 * expected abort needs a certain element to be open or closed.
 */
#include "Portable/XML/DomXmlWriter.h"
#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/XmlParser.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace {

using xmltest::dump;
using xmltest::dumpChildren;
using xmltest::newDocument;

TEST(DomXmlWriter, BuildsElementsAttributesAndTextNodes)
{
    const InstancePtr<DOM::Document> document = newDocument();
    {
        DomXmlWriter w(document);
        w.beginElement("doc");
        // The calls set z, a, n, while the expected dump shows a, n, z: the expectation holds name
        // order, not call order.
        w.stringAttribute("z", "<&>");
        // Seven digits do not fit the six significant digits of default formatting, so 1000000 is
        // expected as 1e+06.
        w.doubleAttribute("a", 1000000);
        w.intAttribute("n", -5);
        w.beginEmptyElement("e");
        w.boolAttribute("b", true);
        w.unsignedLongAttribute("u", 7);
        w.endElement();
        w.beginElement("t");
        w.closeStartTag();
        // Two content calls in a row give two text nodes; the dump would show a single #text if
        // they were merged.
        w.textContent("x < y");
        w.longContent(-1);
        w.endElement();
        w.beginElement("bin");
        w.base64Content("abc", 3);
        w.endElement();
        // The start tag is a node here and not text already sent, so an attribute can still be set
        // after children were added. The same name replaces the value: "<&>" from the first call
        // is gone from the dump.
        w.stringAttribute("z", "replaced");
        w.endElement();
    }
    EXPECT_EQ(dumpChildren(document), "<doc a='1e+06' n='-5' z='replaced'>"
                                      "<e b='1' u='7'></e>"
                                      "<t>#text(x < y)#text(-1)</t>"
                                      "<bin>#text(\nYWJj\n)</bin>"
                                      "</doc>");
}

TEST(DomXmlWriterDeathTest, MisuseIsAProgrammingError)
{
    const InstancePtr<DOM::Document> document = newDocument();
    DomXmlWriter w(document);
    w.beginEmptyElement("e");
    // A death test runs its statement in a child process, so the writer here is unchanged after
    // each one and "e" is still open for the next check and for endElement().
    EXPECT_DEATH(w.textContent("x"), "currentElemIsEmptyElem_ == false");
    EXPECT_DEATH(w.beginEmptyElement("f"), "currentElemIsEmptyElem_ == false");
    EXPECT_DEATH(w.closeStartTag(), "currentElemIsEmptyElem_ == false");
    EXPECT_DEATH(w.doubleAttribute("d", std::numeric_limits<double>::infinity()), "isfinite");
    w.endElement();
    EXPECT_DEATH(w.endElement(), "an element is open");
}

// Creates an element, appends it to the parent and returns it, so a call can be chained to add
// content. The document itself is passed as parent for the root.
InstancePtr<DOM::Element> element(const InstancePtr<DOM::Document>& document, const char* name,
                                  const InstancePtr<DOM::Node>& parent)
{
    InstancePtr<DOM::Element> e = document->createElement(name);
    parent->appendChild(e);
    return e;
}

TEST(DomSerializer, DocumentLayout)
{
    const InstancePtr<DOM::Document> document = newDocument();
    // The comments before and after the root are absent from the expected text, while the comment
    // inside the root gets a line of its own.
    document->appendChild(document->createComment("before"));
    const InstancePtr<DOM::Element> root = element(document, "root", document);
    root->setAttribute("b", "2");
    // The apostrophe stays as it is because values are written between double quotes; the double
    // quote must become a reference.
    root->setAttribute("a", "<&\"'>");
    element(document, "child", root)->appendChild(document->createTextNode("x < y"));
    element(document, "empty", root);
    root->appendChild(document->createComment("note"));
    const InstancePtr<DOM::Element> outer = element(document, "outer", root);
    element(document, "inner", outer)->appendChild(document->createCDATASection("<raw>"));
    document->appendChild(document->createComment("after"));

    std::ostringstream out;
    serializeDomDocument(document, out);
    EXPECT_EQ(out.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                         "<root a=\"&lt;&amp;&quot;'&gt;\" b=\"2\">\n"
                         "\t<child>x &lt; y</child>\n"
                         "\t<empty/>\n"
                         "\t<!--note-->\n"
                         "\t<outer>\n"
                         "\t\t<inner><![CDATA[<raw>]]></inner>\n"
                         "\t</outer>\n"
                         "</root>");

    std::ostringstream node;
    // The depth applies to the lines after the first: with 2, the start tag has no tabs, the child
    // has three and the end tag two. No line feed follows the end tag.
    serializeDomNode(node, 2, outer);
    EXPECT_EQ(node.str(), "<outer>\n\t\t\t<inner><![CDATA[<raw>]]></inner>\n\t\t</outer>");
}

// Content the DOM accepts but XML constructs cannot hold must still give a
// file other tools read, and our parser must read the same texts back.
TEST(DomSerializer, ContentOutsideXmlFormsStaysWellFormed)
{
    const InstancePtr<DOM::Document> document = newDocument();
    const InstancePtr<DOM::Element> root = element(document, "root", document);
    // The zero byte is appended separately with a count, since a plain C string would end there.
    // The value has three bytes.
    const std::string controls = std::string("c\x01", 2) + std::string(1, '\0');
    root->setAttribute("v", controls);
    element(document, "text", root)->appendChild(document->createTextNode(controls));
    // A "]]>" inside the section would end it early, and a section cannot hold references, so
    // neither text fits a single CDATA section. Both are expected back as plain text with the same
    // bytes.
    element(document, "cdata-end", root)->appendChild(document->createCDATASection("x]]>y"));
    element(document, "cdata-control", root)->appendChild(document->createCDATASection("\x02"));
    // XML allows neither "--" inside a comment nor a hyphen at its end. Spaces break them up, so
    // "a--b-" reads back as "a- -b- ": unlike texts, comments do not keep their exact content.
    root->appendChild(document->createComment("a--b-"));
    root->appendChild(document->createComment("c-\x01->"));
    // The target "xml" is reserved, "9bad" starts with a digit and so is no name, and "?>" in the
    // data would close the instruction early.
    root->appendChild(document->createProcessingInstruction("xml", "version=\"1.0\""));
    root->appendChild(document->createProcessingInstruction("9bad", ""));
    root->appendChild(document->createProcessingInstruction("pi", "ends ?> early"));
    root->appendChild(document->createProcessingInstruction("pi", "fine"));

    std::ostringstream out;
    serializeDomDocument(document, out);
    EXPECT_TRUE(xmltest::xmllintAccepts(xmltest::writeTempFile("serialized.xml", out.str()))) << out.str();

    const InstancePtr<DOM::Document> reread = newDocument();
    XmlParser::parseText(reread, out.str());
    const std::string expected = "<root v='" + controls + "'><text>#text(" + controls + ")</text>" +
                                 "<cdata-end>#text(x]]>y)</cdata-end>"
                                 "<cdata-control>#text(\x02)</cdata-control>"
                                 "#comment(a- -b- )"
                                 "#comment(c- ->)"
                                 "</root>";
    EXPECT_EQ(dumpChildren(reread), expected);
    // The expected dump shows no processing instructions, so these two checks look at the text
    // itself.
    EXPECT_NE(out.str().find("<?pi fine?>"), std::string::npos);
    EXPECT_EQ(out.str().find("early"), std::string::npos);
}

} // namespace
