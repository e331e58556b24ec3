#include "Portable/XML/XmlParser.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Test names show the input, with bytes outside printable ASCII as \xHH.
void printInput(const std::string& input, std::ostream* os)
{
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : input) {
        if (c >= 0x20 && c < 0x7f)
            *os << c;
        else
            *os << "\\x" << hex[c >> 4] << hex[c & 0xF];
    }
}

using xmltest::dumpChildren;
using xmltest::newDocument;

struct ParsedCase
{
    std::string input;
    std::string tree;
};

void PrintTo(const ParsedCase& c, std::ostream* os)
{
    printInput(c.input, os);
}

class XmlParserParses : public testing::TestWithParam<ParsedCase>
{
};

TEST_P(XmlParserParses, IntoTheExpectedTree)
{
    const InstancePtr<DOM::Document> document = newDocument();
    XmlParser::parseText(document, GetParam().input);
    EXPECT_EQ(dumpChildren(document), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlParserParses,
    testing::Values(ParsedCase{"<n:a-b.c_d:e/>", "<n:a-b.c_d:e></n:a-b.c_d:e>"},
                    // Entities in text: the five are decoded, as are character references.
                    ParsedCase{"<a>&lt;&gt;&amp;&apos;&quot;</a>", "<a>#text(<>&'\")</a>"},
                    ParsedCase{"<a>&#65;&#x42;<b/>&lt;x&amp;</a>", "<a>#text(AB)<b></b>#text(<x&)</a>"},
                    // The writers' form for control bytes; other private-use
                    // references are the characters they name.
                    ParsedCase{"<a v=\"&#xE001;\">&#xE01F;&#xE009;&#xE020;&#xe001;</a>",
                               "<a v='\x01'>#text(\x1f\xEE\x80\x89\xEE\x80\xA0\xEE\x80\x81)</a>"},
                    // Attribute quoting and spacing.
                    ParsedCase{"<a b='1'/>", "<a b='1'></a>"}, ParsedCase{"<a b = \"1\" />", "<a b='1'></a>"},
                    ParsedCase{"<a z=\"1\" b='\"' c=\"'\"/>", "<a b='\"' c=''' z='1'></a>"},
                    ParsedCase{"<a v=\"&lt;&gt;&amp;&apos;&quot;\"/>", "<a v='<>&'\"'></a>"},
                    ParsedCase{"<a b=\"&#65;&#x41;\"/>", "<a b='AA'></a>"},
                    // Raw tabs, line feeds and line ends in a value read as
                    // spaces (CR LF as one); their references keep them.
                    ParsedCase{"<a v=\"\t\n>\"/>", "<a v='  >'></a>"},
                    ParsedCase{"<a v=\"1\r\n2\r3\t&#9;&#10;&#13;\"/>", "<a v='1 2 3 \t\n\r'></a>"},
                    // Line ends in text read as line feeds.
                    ParsedCase{"<a>x\r\ny\rz\r</a>", "<a>#text(x\ny\nz\n)</a>"},
                    ParsedCase{"<a>x&#13;\r\n</a>", "<a>#text(x\r\n)</a>"},
                    // Indentation (whitespace with a line break) between
                    // elements makes no nodes; text keeps its spaces.
                    ParsedCase{"<a>\n  <b/>\n  <c></c >\n</a>", "<a><b></b><c></c></a>"},
                    ParsedCase{"<a>\r\n\t<b/>\r</a>", "<a><b></b></a>"},
                    ParsedCase{"<a>  x y  </a>", "<a>#text(  x y  )</a>"},
                    ParsedCase{"<a>x<b/> </a>", "<a>#text(x)<b></b>#text( )</a>"},
                    // A space between elements is content: the element's
                    // content is then mixed, indentation included.
                    ParsedCase{"<m><t>u</t> <n>f</n></m>", "<m><t>#text(u)</t>#text( )<n>#text(f)</n></m>"},
                    ParsedCase{"<m>\n\t<t>u</t>\t<n>f</n>\n</m>",
                               "<m>#text(\n\t)<t>#text(u)</t>#text(\t)<n>#text(f)</n>#text(\n)</m>"},
                    // Markup that is skipped or kept.
                    ParsedCase{"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<a/>", "<a></a>"},
                    ParsedCase{"<!-- clipboard -->\n<?xml version=\"1.0\"?><!-- c --><?pi x?><a/>",
                               "#comment( clipboard )#comment( c )<a></a>"},
                    ParsedCase{"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", "<a></a>"},
                    ParsedCase{"<!DOCTYPE a SYSTEM \"x[>].dtd\"><a/>", "<a></a>"},
                    ParsedCase{"<!NOTATION n SYSTEM \"n>\"><a/>", "<a></a>"},
                    // A byte order mark opens the input; it is no content.
                    ParsedCase{"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", "<a></a>"},
                    ParsedCase{"<a><![CDATA[<&amp;>]]]></a>", "<a>#cdata(<&amp;>])</a>"},
                    ParsedCase{"<a><![CDATA[x\r\ny]]><!--c\rd--></a>", "<a>#cdata(x\ny)#comment(c\nd)</a>"},
                    ParsedCase{"<a><!----><!-- - --></a>", "<a>#comment()#comment( - )</a>"},
                    ParsedCase{"<a>]]&gt; ] ]></a>", "<a>#text(]]> ] ]>)</a>"}));

struct ErrorCase
{
    std::string input;
    int32_t code;
    int32_t column;
    int32_t line = 1;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    printInput(c.input, os);
}

class XmlParserRefuses : public testing::TestWithParam<ErrorCase>
{
};

TEST_P(XmlParserRefuses, WithTheCodeAndPosition)
{
    const InstancePtr<DOM::Document> document = newDocument();
    try {
        XmlParser::parseText(document, GetParam().input);
        ADD_FAILURE() << "no exception";
    } catch (const XmlParserException& e) {
        EXPECT_EQ(e.code(), GetParam().code);
        EXPECT_EQ(e.line(), GetParam().line);
        EXPECT_EQ(e.column(), GetParam().column);
        EXPECT_STREQ(e.what(), "XML parser exception");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlParserRefuses,
    testing::Values(
        // 2: the input ends inside markup.
        ErrorCase{"<", 2, 1}, ErrorCase{"<a", 2, 2}, ErrorCase{"<a b", 2, 4}, ErrorCase{"<a b=\"x", 2, 7},
        ErrorCase{"<a b=\"&am", 2, 9}, ErrorCase{"<!--x--", 2, 7}, ErrorCase{"<a><![CDATA[x]]", 2, 15},
        ErrorCase{"<!DOCTYPE a", 2, 11}, ErrorCase{"<!DOCTYPE a \"b>", 2, 15}, ErrorCase{"<?pi", 2, 4},
        ErrorCase{"<?pi?", 2, 5}, ErrorCase{"<?pi ?x>", 2, 8}, ErrorCase{"<a></a", 2, 6},
        ErrorCase{"<a>&amp", 2, 7},
        // 3: a byte that cannot follow a name.
        ErrorCase{"<a!>", 3, 3}, ErrorCase{"<a></a!>", 3, 7}, ErrorCase{"<a b!=\"1\"/>", 3, 5},
        ErrorCase{"<a\xc3\xa9/>", 3, 3},
        // 4: names that begin wrongly.
        ErrorCase{"<1a/>", 4, 2}, ErrorCase{"< a/>", 4, 2}, ErrorCase{"<a 1=\"x\"/>", 4, 4},
        ErrorCase{"<a></-a>", 4, 6},
        // 5, 9, 10, 11: attribute values.
        ErrorCase{"<a b=1/>", 5, 6}, ErrorCase{"<a b c=\"1\"/>", 9, 6}, ErrorCase{"<a b=\"<\"/>", 10, 7},
        ErrorCase{"<a b=\"&foo;\"/>", 11, 8}, ErrorCase{"<a b=\"&#6x;\"/>", 11, 10},
        ErrorCase{"<a b=\"&lt\"/>", 11, 10},
        // 6: malformed "<!" constructs.
        ErrorCase{"<!x>", 6, 3}, ErrorCase{"<!-x>", 6, 4}, ErrorCase{"<a><![CDATX[", 6, 11},
        ErrorCase{"<!DOCTYPO a>", 6, 9}, ErrorCase{"<!doctype a>", 6, 3},
        // 7: end tags that do not match, and elements left open.
        ErrorCase{"<a></b>", 7, 7}, ErrorCase{"<a>", 7, 3}, ErrorCase{"</a>", 7, 4},
        ErrorCase{"<a><b>text", 7, 10},
        // 8: '>' missing.
        ErrorCase{"<a/ >", 8, 4}, ErrorCase{"<a></a x>", 8, 8},
        // 15, 16, 21: what stands outside the document element, and input
        // without one.
        ErrorCase{"<a/>y<b/>", 15, 5}, ErrorCase{"", 16, 0}, ErrorCase{" \r\n\t", 16, 1, 2},
        ErrorCase{"junk<a>t</a>", 21, 1}, ErrorCase{"\n &lt;<a/>", 21, 2, 2},
        ErrorCase{"<![CDATA[x]]><a/>", 21, 3},
        // 17: references in text to entities no document declares, and
        // references left unfinished.
        ErrorCase{"<a>&nbsp;</a>", 17, 5}, ErrorCase{"<a>&amp x</a>", 17, 8}, ErrorCase{"<a>& b</a>", 17, 5},
        ErrorCase{"<a>&#6x;</a>", 17, 7}, ErrorCase{"<a>&#;</a>", 17, 6}, ErrorCase{"<a>&am<b/></a>", 17, 7},
        // 18, 19: a repeated attribute (at its name), and attributes run together.
        ErrorCase{"<a x=\"1\" x=\"2\"/>", 18, 10}, ErrorCase{"<a x=\"1\"y=\"2\"/>", 19, 9},
        ErrorCase{"<a x='1'y='2'/>", 19, 9},
        // 20: "]]>" in text.
        ErrorCase{"<a>]]></a>", 20, 4}, ErrorCase{"<a>x]]]>y</a>", 20, 6},
        // 22: an internal subset, or a second document type declaration.
        ErrorCase{"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", 22, 13},
        ErrorCase{"<!DOCTYPE a><!DOCTYPE a><a/>", 22, 15},
        // Positions on later lines: a line ends at LF, CR LF or CR, and the
        // column counts characters, not bytes.
        ErrorCase{"<a>\n\n<b></a>", 7, 7, 3}, ErrorCase{"<a>\r\n  <b x=1/>\r\n</a>", 5, 8, 2},
        ErrorCase{"<a>\r\r<b></a>", 7, 7, 3}, ErrorCase{"<a>\xC3\xA9\xE2\x82\xAC</b>", 7, 9},
        ErrorCase{"<a>\n\xC3\xA9 &x;</a>", 17, 4, 2}));

TEST(XmlParser, NestingDepthAndAttributeCountAreBounded)
{
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<d>";
        for (int i = 0; i < depth; ++i)
            text += "</d>";
        return text;
    };
    auto attributes = [](int count) {
        std::string text = "<a";
        for (int i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "=\"\"";
        return text + "/>";
    };
    auto errorOf = [](const std::string& text) {
        try {
            XmlParser::parseText(newDocument(), text);
        } catch (const XmlParserException& e) {
            return std::make_pair(e.code(), e.column());
        }
        return std::make_pair(0, 0);
    };

    EXPECT_EQ(errorOf(nested(XmlParser::kMaxDepth)), std::make_pair(0, 0));
    EXPECT_EQ(errorOf(nested(XmlParser::kMaxDepth + 1)),
              std::make_pair(int32_t(XmlParserException::LIMIT_EXCEEDED), 3 * (XmlParser::kMaxDepth + 1)));
    // An empty element at the deepest level opens nothing.
    EXPECT_EQ(errorOf(nested(XmlParser::kMaxDepth).insert(3 * XmlParser::kMaxDepth, "<e/>")),
              std::make_pair(0, 0));

    EXPECT_EQ(errorOf(attributes(XmlParser::kMaxAttributes)).first, 0);
    EXPECT_EQ(errorOf(attributes(XmlParser::kMaxAttributes + 1)).first, XmlParserException::LIMIT_EXCEEDED);
}

// Every proper prefix of a document is an error of its own, never a crash or
// another kind of failure, and the nodes made before it stay in the document.
TEST(XmlParser, EveryTruncationIsACleanError)
{
    const std::string text = "<a x=\"1\" y='&lt;'><!--c--><b>t&amp;u</b><![CDATA[d]]><?p?><e/></a>";
    for (std::size_t length = 1; length < text.size(); ++length) {
        const InstancePtr<DOM::Document> document = newDocument();
        try {
            XmlParser::parseText(document, std::string_view(text).substr(0, length));
            ADD_FAILURE() << "prefix of " << length << " bytes parsed";
        } catch (const XmlParserException& e) {
            EXPECT_TRUE(e.code() == XmlParserException::UNEXPECTED_END_OF_INPUT ||
                        e.code() == XmlParserException::MISMATCHED_END_TAG)
                << length << ": " << e.code();
            EXPECT_EQ(e.column(), static_cast<int32_t>(length));
        }
    }
    const InstancePtr<DOM::Document> document = newDocument();
    XmlParser::parseText(document, text);
    EXPECT_EQ(dumpChildren(document), "<a x='1' y='<'>#comment(c)<b>#text(t&u)</b>#cdata(d)<e></e></a>");
}

TEST(XmlParser, NodesBeforeAnErrorStayInTheDocument)
{
    const InstancePtr<DOM::Document> document = newDocument();
    EXPECT_THROW(XmlParser::parseText(document, "<a><b/>text<c x=1/></a>"), XmlParserException);
    EXPECT_EQ(dumpChildren(document), "<a><b></b>#text(text)</a>");
}

TEST(XmlParser, ParseFileReadsLikeParseText)
{
    // Large enough that the file is read in several chunks, with chunk
    // boundaries falling inside names, attribute values, text and references.
    std::string text = "<?xml version=\"1.0\"?>\n<root>";
    for (int i = 0; i < 6000; ++i) {
        text += "\n\t<item index=\"" + std::to_string(i) + "\" label='x &amp; y &lt;" +
                std::to_string(i * 7) + "&gt;'>value &quot;" + std::to_string(i) + "&quot; &#xE001;</item>";
    }
    text += "\n</root>";
    ASSERT_GT(text.size(), 3u * 64 * 1024);

    const InstancePtr<DOM::Document> fromText = newDocument();
    XmlParser::parseText(fromText, text);
    const InstancePtr<DOM::Document> fromFile = newDocument();
    XmlParser::parseFile(fromFile, xmltest::writeTempFile("chunks.xml", text));
    EXPECT_EQ(fromFile->getDocumentElement()->getChildNodes()->getLength(), 6000);
    EXPECT_EQ(dumpChildren(fromFile), dumpChildren(fromText));
}

// A file is read in chunks; the position of an error far into it is the same
// as in memory, also when a line end (CR LF) is split between two chunks and
// the line holds characters of several bytes.
TEST(XmlParser, ErrorsFarIntoAFileHaveTheirLineAndColumn)
{
    constexpr std::size_t kChunk = 64 * 1024;
    const std::string item = "\t<item>x\xC3\xA9</item>\r\n";
    std::string text = "<root>\r\n";
    while (text.size() + item.size() < kChunk - 1)
        text += item;
    // Pad the last line so that its CR ends the first chunk and its LF opens the next.
    text += std::string(kChunk - 1 - text.size(), ' ');
    text += "\r\n";
    ASSERT_EQ(text[kChunk - 1], '\r');
    for (int i = 0; i < 5000; ++i)
        text += "\t<item>\xE2\x82\xAC</item>\n";
    text += "\t\xE2\x82\xAC\xE2\x82\xAC<item a=1/>\n</root>";

    // Where the unquoted value stands, counted plainly.
    const std::size_t at = text.rfind("=1") + 1;
    int32_t line = 1;
    int32_t column = 0;
    for (std::size_t i = 0; i < at; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || (c == '\n' && (i == 0 || text[i - 1] != '\r'))) {
            ++line;
            column = 0;
        } else if (c != '\n' && (c & 0xC0) != 0x80) {
            ++column;
        }
    }
    ASSERT_GT(line, 5000);

    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "text");
        try {
            if (fromFile)
                XmlParser::parseFile(newDocument(), xmltest::writeTempFile("far.xml", text));
            else
                XmlParser::parseText(newDocument(), text);
            ADD_FAILURE() << "no exception";
        } catch (const XmlParserException& e) {
            EXPECT_EQ(e.code(), XmlParserException::UNQUOTED_ATTRIBUTE_VALUE);
            EXPECT_EQ(e.line(), line);
            EXPECT_EQ(e.column(), column + 1);
        }
    }
}

TEST(XmlParser, FileThatCannotBeOpenedOrRead)
{
    // A folder opens as a stream but cannot be read: not an empty document.
    for (const std::filesystem::path& path : {xmltest::tempFolder() / "missing.xml", xmltest::tempFolder()}) {
        try {
            XmlParser::parseFile(newDocument(), path.string());
            ADD_FAILURE() << "no exception for " << path;
        } catch (const XmlParserException& e) {
            EXPECT_EQ(e.code(), XmlParserException::CANNOT_OPEN_FILE);
            EXPECT_EQ(e.line(), 0);
            EXPECT_EQ(e.column(), 0);
        }
    }
}

} // namespace
