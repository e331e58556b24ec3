/*
 * Checks the helpers that read typed values out of a parsed DOM tree, and the memento that writes
 * XML text and parses it back. The fixture parses a literal string into its document and hands the
 * root element to the test, which reads it through the iterator, the descendant search and the
 * text and attribute readers. Null, missing or unreadable input must give false, zero, an empty
 * string or the caller's default. A memento is written between beginWrite and endWrite and read
 * afterwards; the death tests pin the assertions that guard this order.
 */
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlMemento.h"
#include "Portable/XML/XmlParser.h"
#include "Portable/XML/XmlWriter.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using xmltest::newDocument;

class XmlReading : public testing::Test
{
protected:
    InstancePtr<DOM::Element> parse(const std::string& text)
    {
        XmlParser::parseText(document_, text);
        return document_->getDocumentElement();
    }

    // GoogleTest builds a new fixture for each test, so no tree carries over from one test to the
    // next.
    InstancePtr<DOM::Document> document_ = newDocument();
};

TEST_F(XmlReading, IteratorYieldsTheElementsOfItsNameInOrder)
{
    // The text, the comment, <q> and <pp> must all be passed over; <pp> shows that the whole name
    // is compared, not its beginning.
    const InstancePtr<DOM::Element> root = parse("<r>text<!--c--><p n='1'/><q/><p n='2'>x</p><pp/></r>");
    ChildElementIterator it(root, "p");
    ASSERT_TRUE(it.current());
    EXPECT_EQ(it.current()->getAttribute("n"), "1");
    it.next();
    ASSERT_TRUE(it.current());
    EXPECT_EQ(it.current()->getAttribute("n"), "2");
    it.next();
    EXPECT_FALSE(it.current());
    // Stepping past the end is allowed and leaves the iterator at null.
    it.next();
    EXPECT_FALSE(it.current());

    EXPECT_FALSE(ChildElementIterator(root, "none").current());
    EXPECT_FALSE(ChildElementIterator(InstancePtr<DOM::Node>(), "p").current());
}

TEST_F(XmlReading, FindDescendantSearchesDepthFirst)
{
    // A breadth-first search would meet 'child' first, as it sits one level higher; depth-first
    // goes down through <a> and <x> and finds 'grandchild'.
    const InstancePtr<DOM::Element> root =
        parse("<r><a><x><t id='grandchild'/></x></a><t id='child'/><b><t id='late'/></b></r>");
    const InstancePtr<DOM::Element> found = findDescendantElement(root, "t");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getAttribute("id"), "grandchild");
    EXPECT_EQ(findDescendantElement(root, "x")->getTagName(), "x");
    // The search begins below the element it is given, so the root does not match its own name.
    EXPECT_FALSE(findDescendantElement(root, "r"));
    EXPECT_FALSE(findDescendantElement(root, "missing"));
    EXPECT_FALSE(findDescendantElement(nullptr, "t"));
}

TEST_F(XmlReading, ElementTextAndTypedReaders)
{
    const InstancePtr<DOM::Element> root =
        parse("<r><s> some text </s><first><e/>later</first><cdata><![CDATA[5]]></cdata>"
              "<b>true</b><nb>yes</nb><l>  42xyz</l><nl>x1</nl><u>4294967295</u><nu>-</nu>"
              "<d>1e5</d><nd>   </nd><bin>\nYWJj\n</bin><nbin>YQ=</nbin><empty></empty></r>");
    auto child = [&](const char* name) { return findDescendantElement(root, name); };

    EXPECT_EQ(elementText(child("s")), " some text ");
    // Only a leading text node counts: <first> starts with an element, so "later" is not returned.
    EXPECT_EQ(elementText(child("first")), "");
    EXPECT_EQ(elementText(child("cdata")), "5");
    EXPECT_EQ(elementText(child("empty")), "");
    EXPECT_EQ(elementText(nullptr), "");

    EXPECT_TRUE(elementTextAsBool(child("b")));
    EXPECT_FALSE(elementTextAsBool(child("nb")));
    EXPECT_FALSE(elementTextAsBool(nullptr));
    // Leading spaces are skipped and reading stops at the first non-digit, so "  42xyz" gives 42,
    // while "x1" has no leading digits and gives 0.
    EXPECT_EQ(elementTextAsLong(child("l")), 42);
    EXPECT_EQ(elementTextAsLong(child("nl")), 0);
    EXPECT_EQ(elementTextAsLong(nullptr), 0);
    // 4294967295 is 2^32 - 1, which a signed 32-bit conversion could not hold.
    EXPECT_EQ(elementTextAsUnsignedLong(child("u")), 4294967295u);
    EXPECT_EQ(elementTextAsUnsignedLong(child("nu")), 0u);
    EXPECT_EQ(elementTextAsDouble(child("d"), -1.0), 100000.0);
    EXPECT_EQ(elementTextAsDouble(child("nd"), -1.0), -1.0);
    EXPECT_EQ(elementTextAsDouble(nullptr, -1.0), -1.0);

    // Starts at a wrong value so that the checks prove the call sets it.
    std::size_t length = 99;
    std::unique_ptr<uint8_t[]> buffer;
    // The line breaks around the base64 are ignored; the four characters YWJj decode to the three
    // bytes "abc".
    ASSERT_TRUE(elementTextAsBinary(child("bin"), length, buffer));
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(buffer.get(), "abc", 3), 0);
    // "YQ=" is one character short of a full group of four. Failure must also drop the buffer left
    // by the successful call above.
    EXPECT_FALSE(elementTextAsBinary(child("nbin"), length, buffer));
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(buffer);
    length = 99;
    EXPECT_FALSE(elementTextAsBinary(nullptr, length, buffer));
    EXPECT_EQ(length, 0u);
}

TEST_F(XmlReading, AttributeReaders)
{
    const InstancePtr<DOM::Element> e =
        parse("<e s='text' empty='' l='12abc' nl='abc' b='false' nb='TRUE' d='0.25' nd='Infinity'/>");
    EXPECT_EQ(attributeAsString(e, "s"), "text");
    EXPECT_EQ(attributeAsString(e, "missing"), "");
    EXPECT_EQ(attributeAsString(nullptr, "s"), "");

    EXPECT_EQ(attributeAsLong(e, "l", -1), 12);
    EXPECT_EQ(attributeAsLong(e, "empty", -1), -1);
    EXPECT_EQ(attributeAsLong(e, "nl", -1), -1);
    EXPECT_EQ(attributeAsLong(e, "missing", -1), -1);
    EXPECT_EQ(attributeAsLong(nullptr, "l", -1), -1);

    // The default is the opposite of the stored value, so false can only come from the attribute.
    EXPECT_FALSE(attributeAsBool(e, "b", true));
    EXPECT_TRUE(attributeAsBool(e, "nb", true));
    EXPECT_TRUE(attributeAsBool(e, "empty", true));
    EXPECT_FALSE(attributeAsBool(nullptr, "b", false));

    EXPECT_EQ(attributeAsDouble(e, "d", -1.0), 0.25);
    EXPECT_EQ(attributeAsDouble(e, "nd", -1.0), -1.0);
    EXPECT_EQ(attributeAsDouble(e, "empty", -1.0), -1.0);
    EXPECT_EQ(attributeAsDouble(nullptr, "d", -1.0), -1.0);
}

TEST(XmlMemento, WritesUnindentedTextAndReadsTheLatestWrite)
{
    XmlMemento memento;
    XmlWriter& first = memento.beginWrite();
    first.beginElement("preset");
    first.stringAttribute("name", "A&B");
    first.beginElement("property");
    first.longAttribute("index", 1);
    first.doubleContent(0.5);
    first.endElement();
    first.beginEmptyElement("flag");
    first.endElement();
    first.endElement();
    memento.endWrite();
    EXPECT_EQ(memento.text(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<preset name=\"A&amp;B\"><property index=\"1\">0.5</property><flag/></preset>");

    const InstancePtr<DOM::Element> firstElement = memento.element();
    EXPECT_EQ(firstElement->getAttribute("name"), "A&B");
    EXPECT_EQ(elementTextAsDouble(findDescendantElement(firstElement, "property"), 0.0), 0.5);
    // With no write in between, the same element is returned, not a newly parsed one.
    EXPECT_EQ(memento.element(), firstElement);

    XmlWriter& second = memento.beginWrite();
    second.beginElement("preset");
    second.stringAttribute("name", "second");
    second.endElement();
    memento.endWrite();
    const InstancePtr<DOM::Element> secondElement = memento.element();
    EXPECT_NE(secondElement, firstElement);
    EXPECT_EQ(secondElement->getAttribute("name"), "second");
    // The first tree lives on for whoever still holds it.
    EXPECT_EQ(firstElement->getAttribute("name"), "A&B");

    deleteXmlMemento(nullptr);
    deleteXmlMemento(new XmlMemento);
}

TEST(XmlMementoDeathTest, MisuseIsAProgrammingError)
{
    // The expected message is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(XmlMemento().element(), "text_.empty\\(\\) == false");
    EXPECT_DEATH(XmlMemento().endWrite(), "outputStream_ != NULL");
    EXPECT_DEATH(
        {
            XmlMemento memento;
            memento.beginWrite();
            memento.beginWrite();
        },
        "outputStream_ == NULL");
    // Here the destructor fails: a memento must not be destroyed while a write is still open.
    EXPECT_DEATH(
        {
            XmlMemento memento;
            memento.beginWrite();
        },
        "outputStream_ == NULL");
}

} // namespace
