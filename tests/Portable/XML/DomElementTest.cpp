/*
 * Checks how an element stores attributes: their order, replacement, ownership, copying and
 * lifetime, and which names may enter the tree. The fixture gives each test a new document and a
 * parentless element, and the tests reach the same attributes through the element, its map and the
 * attribute nodes, which have to agree. Failures are read as codes that domErrorOf takes from a
 * lambda.
 */
#include "XmlTestSupport.h"

#include "Portable/XML/BasicDom.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using xmltest::domErrorOf;
using xmltest::namesOf;

// The names come back joined by commas in map order, so one string comparison checks both the
// order and the number of attributes.
std::string attributeNames(const InstancePtr<DOM::Element>& element)
{
    return namesOf(element->getAttributes());
}

class DomElement : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so document_ has to stay above element_, which
    // it creates.
    InstancePtr<DOM::Document> document_ = BasicDOMImplementation::instance()->createDocument("", "", "");
    InstancePtr<DOM::Element> element_ = document_->createElement("e");
};

TEST_F(DomElement, AttributesAreListedInByteOrderOfTheirNames)
{
    // Neither the insertion order nor an order that ignores case gives the expected list: 'B' is
    // byte 0x42 and 'a' is 0x61, so the capital sorts first.
    for (const char* name : {"b", "a", "c", "B"})
        element_->setAttribute(name, std::string("value of ") + name);
    EXPECT_EQ(attributeNames(element_), "B,a,b,c");

    InstancePtr<DOM::NamedNodeMap> map = element_->getAttributes();
    EXPECT_EQ(map->item(1)->getNodeValue(), "value of a");
    // Four attributes take the indexes 0 to 3; one step outside at either end gives null, not an
    // exception.
    EXPECT_EQ(map->item(-1), nullptr);
    EXPECT_EQ(map->item(4), nullptr);
    EXPECT_EQ(map, element_->getAttributes());

    // Attributes are linked as siblings in map order, yet the element is not their parent: it is
    // reached through getOwnerElement.
    InstancePtr<DOM::Attr> first = element_->getAttributeNode("B");
    EXPECT_EQ(first->getPreviousSibling(), nullptr);
    EXPECT_EQ(first->getNextSibling()->getNodeName(), "a");
    EXPECT_EQ(element_->getAttributeNode("c")->getNextSibling(), nullptr);
    EXPECT_EQ(first->getParentNode(), nullptr);
    EXPECT_EQ(first->getOwnerElement(), element_);
}

TEST_F(DomElement, SetAttributeOfAnExistingNameKeepsTheNode)
{
    element_->setAttribute("x", "1");
    // Held across the second call, this pointer shows whether the value is written into the
    // existing node or a new node takes its place.
    InstancePtr<DOM::Attr> held = element_->getAttributeNode("x");
    element_->setAttribute("x", "<&\"2");
    EXPECT_EQ(held->getValue(), "<&\"2");
    EXPECT_EQ(element_->getAttribute("x"), "<&\"2");
    EXPECT_EQ(element_->getAttributes()->getLength(), 1);
    EXPECT_TRUE(held->getSpecified());
}

TEST_F(DomElement, MissingAttributesReadAsEmptyAndRemoveQuietly)
{
    EXPECT_EQ(element_->getAttribute("none"), "");
    EXPECT_EQ(element_->getAttributeNode("none"), nullptr);
    element_->removeAttribute("none");
    EXPECT_EQ(domErrorOf([&] { element_->removeAttributeNode(document_->createAttribute("none")); }),
              DOM::DOMException::NOT_FOUND_ERR);

    element_->setAttribute("x", "1");
    element_->removeAttribute("none");
    element_->removeAttribute("x");
    EXPECT_EQ(element_->getAttributes()->getLength(), 0);
}

TEST_F(DomElement, NamesAreCheckedWhereTheyEnterTheTree)
{
    struct Case
    {
        std::string name;
        bool valid;
    };
    // Letters outside ASCII are refused as well, whether their bytes end the name or start it. A
    // digit, hyphen or dot is accepted inside a name but not as its first character.
    const Case cases[] = {
        {"velmora-document", true},
        {"a", true},
        {"_lead", true},
        {":colon", true},
        {"ns:name", true},
        {"a.b-c_d", true},
        {"Z9", true},
        {"", false},
        {"9lives", false},
        {"-x", false},
        {".x", false},
        {"two words", false},
        {"caf\xC3\xA9", false},
        {"\xC3\xA9t\xC3\xA9", false},
        {"a>b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidXmlName(c.name), c.valid);
        const int32_t expected = c.valid ? 0 : DOM::DOMException::INVALID_CHARACTER_ERR;
        EXPECT_EQ(domErrorOf([&] { element_->setAttribute(c.name, "v"); }), expected);
        EXPECT_EQ(domErrorOf([&] { document_->createElement(c.name); }), expected);
        EXPECT_EQ(domErrorOf([&] { document_->createAttribute(c.name); }), expected);
        // Looking up a refused name simply finds nothing, even for the empty string.
        EXPECT_EQ(element_->getAttributeNode(c.name) != nullptr, c.valid);
    }
}

TEST_F(DomElement, StoringAnAttributeNodeRefusesOneThatIsInUse)
{
    InstancePtr<DOM::Attr> attribute = document_->createAttribute("x");
    attribute->setValue("1");
    EXPECT_EQ(element_->setAttributeNode(attribute), nullptr);
    EXPECT_EQ(attribute->getOwnerElement(), element_);

    // The owner itself gets the same refusal as a stranger: an attribute has to be removed before
    // it can be stored again.
    EXPECT_EQ(domErrorOf([&] { element_->setAttributeNode(attribute); }),
              DOM::DOMException::INUSE_ATTRIBUTE_ERR);
    InstancePtr<DOM::Element> other = document_->createElement("other");
    EXPECT_EQ(domErrorOf([&] { other->setAttributeNode(attribute); }),
              DOM::DOMException::INUSE_ATTRIBUTE_ERR);
    EXPECT_EQ(other->getAttributes()->getLength(), 0);

    EXPECT_EQ(element_->removeAttributeNode(attribute), attribute);
    EXPECT_EQ(attribute->getOwnerElement(), nullptr);
    EXPECT_EQ(attribute->getNextSibling(), nullptr);
    EXPECT_EQ(element_->setAttributeNode(attribute), nullptr);
    EXPECT_EQ(element_->getAttribute("x"), "1");
}

TEST_F(DomElement, StoringUnderAnExistingNameReturnsTheReplacedAttribute)
{
    element_->setAttribute("x", "old");
    InstancePtr<DOM::Attr> old = element_->getAttributeNode("x");
    InstancePtr<DOM::Attr> replacement = document_->createAttribute("x");
    replacement->setValue("new");

    // Only the node that is stored is removed; one that merely shares its
    // name is not found.
    EXPECT_EQ(domErrorOf([&] { element_->removeAttributeNode(replacement); }),
              DOM::DOMException::NOT_FOUND_ERR);
    EXPECT_EQ(element_->getAttributeNode("x"), old);

    // The displaced node is handed back, where a free name gives null. It loses its owner but
    // keeps its value.
    EXPECT_EQ(element_->setAttributeNode(replacement), old);
    EXPECT_EQ(old->getOwnerElement(), nullptr);
    EXPECT_EQ(old->getValue(), "old");
    EXPECT_EQ(element_->getAttribute("x"), "new");
    EXPECT_EQ(element_->getAttributes()->getLength(), 1);
}

TEST_F(DomElement, MapOperationsCheckKindDocumentAndPresence)
{
    InstancePtr<DOM::NamedNodeMap> map = element_->getAttributes();
    InstancePtr<DOM::Document> otherDocument = BasicDOMImplementation::instance()->createDocument("", "", "");

    // The map takes any node, so the kind is checked at run time, and an attribute must also come
    // from the same document as the element.
    EXPECT_EQ(domErrorOf([&] { map->setNamedItem(document_->createElement("x")); }),
              DOM::DOMException::HIERARCHY_REQUEST_ERR);
    EXPECT_EQ(domErrorOf([&] { map->setNamedItem(otherDocument->createAttribute("x")); }),
              DOM::DOMException::WRONG_DOCUMENT_ERR);
    // Unlike removeAttribute on the element, removing a missing name through the map throws.
    EXPECT_EQ(domErrorOf([&] { map->removeNamedItem("x"); }), DOM::DOMException::NOT_FOUND_ERR);
    EXPECT_EQ(map->getLength(), 0);

    InstancePtr<DOM::Attr> attribute = document_->createAttribute("x");
    EXPECT_EQ(map->setNamedItem(attribute), nullptr);
    EXPECT_EQ(map->getNamedItem("x"), attribute);
    EXPECT_EQ(map->getNamedItem("y"), nullptr);
    InstancePtr<DOM::Node> removed = map->removeNamedItem("x");
    EXPECT_EQ(removed, attribute);
    EXPECT_EQ(attribute->getOwnerElement(), nullptr);
    EXPECT_EQ(map->getLength(), 0);
}

TEST_F(DomElement, AttributesHaveNoChildren)
{
    InstancePtr<DOM::Attr> attribute = document_->createAttribute("x");
    EXPECT_EQ(attribute->getNodeType(), DOM::Node::ATTRIBUTE_NODE);
    EXPECT_EQ(attribute->getNodeValue(), "");
    // The value lives in the attribute itself, not in text children, so setNodeValue and getValue
    // reach the same string and the child list stays empty.
    attribute->setNodeValue("v");
    EXPECT_EQ(attribute->getValue(), "v");
    EXPECT_EQ(attribute->getChildNodes()->getLength(), 0);
    EXPECT_EQ(domErrorOf([&] { attribute->appendChild(document_->createTextNode("t")); }),
              DOM::DOMException::HIERARCHY_REQUEST_ERR);
    EXPECT_EQ(domErrorOf([&] { attribute->removeChild(document_->createTextNode("t")); }),
              DOM::DOMException::NOT_FOUND_ERR);
}

TEST_F(DomElement, CloneGivesTheCopyAttributesOfItsOwn)
{
    InstancePtr<DOM::Element> bare = element_->cloneNode(true).castToElement();
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->getTagName(), "e");
    EXPECT_EQ(bare->getAttributes()->getLength(), 0);

    element_->setAttribute("b", "2");
    element_->setAttribute("a", "1");
    // Attributes belong to the element rather than to its children, so even a shallow copy gets
    // them, each as a new node owned by the copy.
    InstancePtr<DOM::Element> copy = element_->cloneNode(false).castToElement();
    EXPECT_EQ(attributeNames(copy), "a,b");
    for (const char* name : {"a", "b"}) {
        InstancePtr<DOM::Attr> original = element_->getAttributeNode(name);
        InstancePtr<DOM::Attr> copied = copy->getAttributeNode(name);
        EXPECT_NE(copied, original);
        EXPECT_EQ(copied->getValue(), original->getValue());
        EXPECT_EQ(copied->getOwnerElement(), copy);
    }
    copy->setAttribute("a", "changed");
    EXPECT_EQ(element_->getAttribute("a"), "1");

    InstancePtr<DOM::Node> attributeCopy = element_->getAttributeNode("a")->cloneNode(false);
    EXPECT_EQ(attributeCopy.castToAttr()->getOwnerElement(), nullptr);
    EXPECT_EQ(attributeCopy->getNodeValue(), "1");
}

TEST_F(DomElement, MapAndAttributesOutliveTheirHolders)
{
    element_->setAttribute("a", "1");
    element_->setAttribute("b", "2");
    InstancePtr<DOM::NamedNodeMap> map = element_->getAttributes();
    InstancePtr<DOM::Attr> a = element_->getAttributeNode("a");

    // No other reference holds the element, so it is destroyed here while the map lives on. The
    // attributes must then report a null owner, not a pointer to the dead element.
    element_ = nullptr;
    ASSERT_EQ(map->getLength(), 2);
    EXPECT_EQ(map->item(0).castToAttr()->getOwnerElement(), nullptr);
    EXPECT_EQ(map->item(1).castToAttr()->getOwnerElement(), nullptr);
    EXPECT_EQ(a->getNextSibling()->getNodeName(), "b");

    // With the map gone, the attribute held by the test survives alone: it has no sibling, and
    // since it has no owner either, another element may take it.
    map = nullptr;
    EXPECT_EQ(a->getNextSibling(), nullptr);
    InstancePtr<DOM::Element> other = document_->createElement("other");
    EXPECT_EQ(other->setAttributeNode(a), nullptr);
    EXPECT_EQ(a->getOwnerElement(), other);
}

} // namespace
