// What is read must be saved as it was read: minimal inputs for each way a
// save could change or lose data, with the tree or the error they must give,
// and the values the writers write, which must read back equal.

#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/DomXmlWriter.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"
#include "Portable/XML/XmlReading.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using xmltest::dump;
using xmltest::dumpChildren;
using xmltest::newDocument;

std::string serialized(const InstancePtr<DOM::Document>& document)
{
    std::ostringstream out;
    serializeDomDocument(document, out);
    return out.str();
}

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

struct Reproducer
{
    const char* what;
    std::string input;
    // The children of the document, as xmltest::dump writes them; empty
    // when the input must be refused.
    std::string tree;
    int32_t code = 0;
    int32_t column = 0;
    int32_t line = 1;
};

void PrintTo(const Reproducer& r, std::ostream* os)
{
    *os << r.what;
}

class XmlFidelity : public testing::TestWithParam<Reproducer>
{
};

// An accepted input gives its tree, and saving it, reading the save and saving
// again changes nothing: the same tree, the same bytes, a file other tools read.
TEST_P(XmlFidelity, GivesItsTreeAndSavesItUnchanged)
{
    const Reproducer& r = GetParam();
    const InstancePtr<DOM::Document> document = newDocument();
    if (r.code != 0) {
        try {
            XmlParser::parseText(document, r.input);
            ADD_FAILURE() << "accepted";
        } catch (const XmlParserException& e) {
            EXPECT_EQ(e.code(), r.code);
            EXPECT_EQ(e.line(), r.line);
            EXPECT_EQ(e.column(), r.column);
        }
        return;
    }
    XmlParser::parseText(document, r.input);
    EXPECT_EQ(dumpChildren(document), r.tree);

    const std::string first = serialized(document);
    const InstancePtr<DOM::Document> again = newDocument();
    XmlParser::parseText(again, first);
    EXPECT_EQ(dump(again->getDocumentElement()), dump(document->getDocumentElement())) << first;
    EXPECT_EQ(serialized(again), first);
    EXPECT_TRUE(xmltest::xmllintAccepts(xmltest::writeTempFile("fidelity.xml", first))) << first;
}

INSTANTIATE_TEST_SUITE_P(
    Reproducers, XmlFidelity,
    testing::Values(
        // Mixed content is kept exactly, whitespace between its elements included.
        Reproducer{"mixed content", "<p>Use the <b>x</b> key.</p>",
                   "<p>#text(Use the )<b>#text(x)</b>#text( key.)</p>"},
        Reproducer{"space between elements of mixed content", "<p><b>a</b> <i>b</i> c<br/>\n</p>",
                   "<p><b>#text(a)</b>#text( )<i>#text(b)</i>#text( c)<br></br>#text(\n)</p>"},
        Reproducer{"CDATA makes content mixed", "<p>\n <b/> <![CDATA[x]]></p>",
                   "<p>#text(\n )<b></b>#text( )#cdata(x)</p>"},
        // Instructions and declarations make no node: the text around them is one.
        Reproducer{"text around a processing instruction", "<a>x<?pi?>y<!DOCTYPE d>z</a>",
                   "<a>#text(xyz)</a>"},
        // An instruction ends at the first "?>", not at its first '?'.
        Reproducer{"a stylesheet address with a query",
                   "<?xml-stylesheet type=\"text/xsl\" href=\"view.xsl?mode=full\"?>\n<a>t</a>",
                   "<a>#text(t)</a>"},
        Reproducer{"question marks ending an instruction's data",
                   "<a>x<?pi why?"
                   "?>y<?pi ? > ?"
                   "?>z</a>",
                   "<a>#text(xyz)</a>"},
        // Whitespace that is all an element holds is its value; between
        // elements it is layout.
        Reproducer{"a space as the only content", "<string> </string>", "<string>#text( )</string>"},
        Reproducer{"a line feed as the only content", "<string>\n</string>", "<string>#text(\n)</string>"},
        Reproducer{"indentation around elements", "<a>\n\t<s> </s>\n\t<!-- c -->\n</a>",
                   "<a><s>#text( )</s>#comment( c )</a>"},
        Reproducer{"whitespace references as the only content", "<s>&#32;&#x9;</s>", "<s>#text( \t)</s>"},
        // Character references, decimal and hexadecimal, in text and attributes.
        Reproducer{"character references", "<a t=\"&#160;&#x00a0;\">&#160;&#x00A0;&#x1F600;</a>",
                   "<a t='\xC2\xA0\xC2\xA0'>#text(\xC2\xA0\xC2\xA0\xF0\x9F\x98\x80)</a>"},
        Reproducer{"the writers' references for control bytes", "<a v=\"&#xE01B;\">&#xE000;</a>",
                   std::string("<a v='\x1b'>#text(") + std::string(1, '\0') + ")</a>"},
        Reproducer{"reference to NUL", "<a>&#0;</a>", "", XmlParserException::INVALID_CHARACTER_REFERENCE, 7},
        Reproducer{"reference to a control character", "<a v=\"&#x1;\"/>", "",
                   XmlParserException::INVALID_CHARACTER_REFERENCE, 11},
        Reproducer{"reference to a surrogate", "<a>&#xD800;</a>", "",
                   XmlParserException::INVALID_CHARACTER_REFERENCE, 11},
        Reproducer{"reference to U+FFFE", "<a>&#65534;</a>", "",
                   XmlParserException::INVALID_CHARACTER_REFERENCE, 11},
        Reproducer{"reference beyond U+10FFFF", "<a>&#x110000;</a>", "",
                   XmlParserException::INVALID_CHARACTER_REFERENCE, 13},
        Reproducer{"a long reference", "<a>&#99999999999999999999;</a>", "",
                   XmlParserException::INVALID_CHARACTER_REFERENCE, 26},
        // Tabs and line breaks in attributes survive as references.
        Reproducer{"tab, line feed, carriage return in an attribute", "<a v=\"x&#9;&#10;&#13;y\"/>",
                   "<a v='x\t\n\ry'></a>"},
        // After the document element: comments, processing instructions and
        // whitespace only.
        Reproducer{"two document elements", "<a/><b/>", "",
                   XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT, 6},
        Reproducer{"text after the document element", "<a/>\n x", "",
                   XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT, 2, 2},
        Reproducer{"a reference after the document element", "<a/>&lt;", "",
                   XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT, 5},
        Reproducer{"CDATA after the document element", "<a/><![CDATA[x]]>", "",
                   XmlParserException::CONTENT_AFTER_DOCUMENT_ELEMENT, 7},
        Reproducer{"comments and instructions after the document element", "<a/>\n<!--c--><?pi x?>\n",
                   "<a></a>#comment(c)"},
        // A space between elements is content, not indentation: the
        // members of the Vulkan registry read "uint32_t firstVertex" in every
        // reader, before and after a save.
        Reproducer{"a space between two elements",
                   "<member><type>uint32_t</type> <name>firstVertex</name></member>",
                   "<member><type>#text(uint32_t)</type>#text( )<name>#text(firstVertex)</name></member>"},
        Reproducer{"a space between indented elements",
                   "<types>\n\t<member>\n\t\t<type>a</type> <name>b</name>\n\t</member>\n</types>",
                   "<types><member>#text(\n\t\t)<type>#text(a)</type>#text( )<name>#text(b)</name>#text(\n\t)"
                   "</member></types>"},
        // Attribute values are normalised as XML reads them; references keep
        // their characters.
        Reproducer{"raw tab, line feed and line ends in an attribute", "<a x=\"1\n2\t3\r\n4\r5\"/>",
                   "<a x='1 2 3 4 5'></a>"},
        // Line ends in text read as line feeds; a carriage return that is
        // data stays one.
        Reproducer{"line ends in text", "<a>x\r\ny\rz</a>", "<a>#text(x\ny\nz)</a>"},
        Reproducer{"a carriage return from a reference", "<a>x&#13;\r\ny</a>", "<a>#text(x\r\ny)</a>"},
        Reproducer{"line ends in CDATA", "<a><![CDATA[x\r\ny\r]]></a>", "<a>#cdata(x\ny\n)</a>"},
        // Content before the document element is refused like content after it.
        Reproducer{"text before the document element", "junk<a>t</a>", "",
                   XmlParserException::CONTENT_BEFORE_DOCUMENT_ELEMENT, 1},
        Reproducer{"an internal subset", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "",
                   XmlParserException::UNSUPPORTED_DOCUMENT_TYPE, 13},
        Reproducer{"a document type declaration without subset", "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a>t</a>",
                   "<a>#text(t)</a>"},
        // The last malformed inputs that were accepted.
        Reproducer{"an undeclared entity in text", "<a>&nbsp;</a>", "",
                   XmlParserException::INVALID_ENTITY_IN_TEXT, 5},
        Reproducer{"an unterminated entity reference", "<a>&amp b</a>", "",
                   XmlParserException::INVALID_ENTITY_IN_TEXT, 8},
        Reproducer{"a duplicate attribute", "<a x=\"1\" x=\"2\"/>", "",
                   XmlParserException::DUPLICATE_ATTRIBUTE, 10},
        Reproducer{"attributes without a space between them", "<a x=\"1\"y=\"2\"/>", "",
                   XmlParserException::MISSING_SPACE_BEFORE_ATTRIBUTE, 9},
        Reproducer{"the end of a CDATA section in text", "<a>x]]>y</a>", "",
                   XmlParserException::CDATA_END_IN_TEXT, 5},
        Reproducer{"an error on a later line", "<a>\r\n\t<b>x</c>\r\n</a>", "",
                   XmlParserException::MISMATCHED_END_TAG, 9, 2},
        // Bytes that are not UTF-8 of characters XML allows, refused where they are.
        Reproducer{"Latin-1", "<a>caf\xE9</a>", "", XmlParserException::INVALID_CHARACTER, 7},
        Reproducer{"overlong form", "<a>\xC0\xAF</a>", "", XmlParserException::INVALID_CHARACTER, 4},
        Reproducer{"overlong three bytes", "<a>\xE0\x80\xAF</a>", "", XmlParserException::INVALID_CHARACTER,
                   4},
        Reproducer{"NUL", std::string("<a>\0</a>", 8), "", XmlParserException::INVALID_CHARACTER, 4},
        Reproducer{"control byte in an attribute", "<a v=\"\x01\"/>", "",
                   XmlParserException::INVALID_CHARACTER, 7},
        Reproducer{"surrogate", "<a>\xED\xA0\x80</a>", "", XmlParserException::INVALID_CHARACTER, 4},
        Reproducer{"U+FFFF", "<a>\xEF\xBF\xBF</a>", "", XmlParserException::INVALID_CHARACTER, 4},
        Reproducer{"beyond U+10FFFF", "<a>\xF4\x90\x80\x80</a>", "", XmlParserException::INVALID_CHARACTER,
                   4},
        Reproducer{"stray continuation byte in a comment", "<a><!-- \x80 --></a>", "",
                   XmlParserException::INVALID_CHARACTER, 9},
        Reproducer{"character cut off by the end", "<a>\xE2\x82", "", XmlParserException::INVALID_CHARACTER,
                   4},
        Reproducer{"valid UTF-8 of every length", "<a>\x7F\xC2\x80\xE2\x82\xAC\xF0\x90\x80\x80</a>",
                   "<a>#text(\x7F\xC2\x80\xE2\x82\xAC\xF0\x90\x80\x80)</a>"},
        // Input without a document element is not a document.
        Reproducer{"empty input", "", "", XmlParserException::NO_DOCUMENT_ELEMENT, 0},
        Reproducer{"whitespace only", " \n", "", XmlParserException::NO_DOCUMENT_ELEMENT, 2},
        Reproducer{"declaration and comment only", "<?xml version=\"1.0\"?><!--c-->", "",
                   XmlParserException::NO_DOCUMENT_ELEMENT, 29},
        // A comment cannot hold "--": the serializer could not write it back.
        Reproducer{"two hyphens in a comment", "<a><!-- a--b --></a>", "",
                   XmlParserException::MALFORMED_DECLARATION, 12}),
    [](const testing::TestParamInfo<Reproducer>& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

// Mixed content does not grow with every save.
TEST(XmlFidelitySaves, MixedContentIsWrittenExactly)
{
    const std::string text =
        kDeclaration + "<doc>\n\t<p>Use the <b>x</b> key.</p>\n\t<list>\n\t\t<i>1</i>\n\t</list>\n</doc>";
    const InstancePtr<DOM::Document> document = newDocument();
    XmlParser::parseText(document, text);
    EXPECT_EQ(serialized(document), text);
}

// Every value a writer writes reads back equal, as element text and as
// attribute value, whether the document is indented or not.
TEST(XmlFidelitySaves, WrittenValuesReadBackEqual)
{
    const std::string values[] = {
        "",
        " ",
        "\n",
        "\t",
        "\r\n",
        "  x  ",
        "a\tb\nc\rd",
        "<&>\"'",
        "&#160;",
        std::string("\x01\x1f", 2),
        std::string(1, '\0'),
        "caf\xC3\xA9 \xE2\x82\xAC",
        // Bytes that are not UTF-8 of an allowed character: another encoding,
        // a character cut off (as plug-ins cut their names), an overlong form,
        // a surrogate, U+FFFF, beyond U+10FFFF, a lone continuation byte.
        "caf\xE9 \xC3\xA9\xB5",
        "Vol \xE2\x82",
        "\xC0\xAF \xED\xA0\x80 \xEF\xBF\xBF \xF4\x90\x80\x80 \x80\xFF",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(::testing::PrintToString(value));
        for (bool indent : {true, false}) {
            std::ostringstream out;
            {
                OStreamXmlWriter w(out, indent);
                w.beginElement("root");
                w.beginElement("string");
                w.stringAttribute("value", value);
                w.textContent(value);
                w.endElement();
                w.endElement();
            }
            const InstancePtr<DOM::Document> document = newDocument();
            XmlParser::parseText(document, out.str());
            const InstancePtr<DOM::Element> element =
                findDescendantElement(document->getDocumentElement(), "string");
            EXPECT_EQ(attributeAsString(element, "value"), value) << out.str();
            EXPECT_EQ(elementText(element), value) << out.str();
            EXPECT_TRUE(xmltest::xmllintAccepts(xmltest::writeTempFile("value.xml", out.str()))) << out.str();
        }

        // Built in a DOM and saved with the serializer.
        const InstancePtr<DOM::Document> built = newDocument();
        {
            DomXmlWriter w(built);
            w.beginElement("root");
            w.beginElement("string");
            w.stringAttribute("value", value);
            w.textContent(value);
            w.endElement();
            w.endElement();
        }
        const InstancePtr<DOM::Document> reread = newDocument();
        XmlParser::parseText(reread, serialized(built));
        const InstancePtr<DOM::Element> element =
            findDescendantElement(reread->getDocumentElement(), "string");
        EXPECT_EQ(attributeAsString(element, "value"), value);
        EXPECT_EQ(elementText(element), value);
    }
}

// An invalid byte stops the reading of a file at once: a stream of zero bytes
// that never ends is refused after a few chunks, not read to its end.
TEST(XmlFidelitySaves, ReadingStopsAtTheFirstInvalidByte)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string fifo = (xmltest::tempFolder() / "zeros.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    constexpr std::size_t kLimit = 256u << 20;
    std::atomic<std::size_t> written{0};
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        const std::string zeros(64 * 1024, '\0');
        while (written < kLimit) {
            const ssize_t n = ::write(fd, zeros.data(), zeros.size());
            if (n <= 0)
                break; // the reader is gone
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });

    try {
        XmlParser::parseFile(newDocument(), fifo);
        ADD_FAILURE() << "accepted";
    } catch (const XmlParserException& e) {
        EXPECT_EQ(e.code(), XmlParserException::INVALID_CHARACTER);
        EXPECT_EQ(e.column(), 1);
    }
    // parseFile has closed the file, so the writer's next write fails.
    writer.join();
    EXPECT_LT(written.load(), std::size_t(4) << 20);
}

} // namespace
