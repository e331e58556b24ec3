#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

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
        w.closeStartTag();
        w.beginElement("on");
        w.boolContent(false);
        w.endElement();
        w.endElement();
        w.beginElement("data");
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
    w.stringAttribute("s", "<a href=\"x\">&'</a>");
    w.intAttribute("i", -5);
    w.longAttribute("l", -5);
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
    w.doubleContent(0.1);
    w.unsignedLongContent(7);
    w.endElement();
    EXPECT_EQ(out.str(), kDeclaration + "<r>1 &lt; 2 &gt; 0 &amp; &quot;q&quot; 'a'0.17</r>");
}

TEST(OStreamXmlWriter, Base64ContentLinesAndEndTagOnItsOwnLine)
{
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
    const std::string writtenText = "a&#xE001;&#xE000;&#xE01F;\tb\r\n\x7f";
    EXPECT_EQ(out.str(), kDeclaration + "<r v=\"" + writtenValue + "\">" + writtenText + "</r>\n");

    EXPECT_TRUE(xmltest::xmllintAccepts(xmltest::writeTempFile("control.xml", out.str())));

    const InstancePtr<DOM::Document> document = xmltest::newDocument();
    XmlParser::parseText(document, out.str());
    const InstancePtr<DOM::Element> root = document->getDocumentElement();
    EXPECT_EQ(root->getAttribute("v"), value);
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
            w.textContent("text ]]> more");
            w.beginElement("inner");
            w.endElement();
            w.textContent("tail");
            w.endElement();
            w.beginElement("bin");
            w.base64Content("\x00\xff\x10", 3);
            w.endElement();
            w.endElement();
        }
        EXPECT_TRUE(xmltest::xmllintAccepts(xmltest::writeTempFile("writer.xml", out.str()))) << out.str();
    }
}

TEST(OStreamXmlWriterDeathTest, MisuseIsAProgrammingError)
{
    std::ostringstream out;
    OStreamXmlWriter w(out, true);
    w.beginEmptyElement("e");
    EXPECT_DEATH(w.textContent("x"), "currentElemIsEmptyElem_ == false");
    EXPECT_DEATH(w.beginElement("child"), "currentElemIsEmptyElem_ == false");
    EXPECT_DEATH(w.closeStartTag(), "currentElemIsEmptyElem_ == false");
    w.endElement();
    EXPECT_DEATH(w.endElement(), "openElements_.size\\(\\) > 0");

    w.beginElement("f");
    EXPECT_DEATH(w.doubleAttribute("d", std::numeric_limits<double>::quiet_NaN()), "isfinite");
    EXPECT_DEATH(w.doubleContent(std::numeric_limits<double>::infinity()), "isfinite");
}

} // namespace
