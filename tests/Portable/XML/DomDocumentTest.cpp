/*
 * Exercises a DOM document and the nodes it creates through the public interfaces, on a fresh
 * empty document for each test. Nodes come from the document's factories, are linked into a tree,
 * edited or cloned, and are then read back through their getters. Much of the checking concerns
 * ownership: a node belongs to the document that made it, other documents refuse it, and a cloned
 * document owns its whole copied tree. Refused or out-of-range calls must leave the data as it
 * was.
 */
#include "XmlTestSupport.h"

#include "Portable/XML/BasicDom.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using xmltest::domErrorOf;
using xmltest::newDocument;

class DomDocument : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so a test may fill this document or
    // even drop it without touching the others.
    InstancePtr<DOM::Document> document_ = newDocument();
};

// Pins down where an empty document differs from the W3C DOM: it is its own owner, where the
// standard returns null, and it has a document type before anything was parsed.
TEST_F(DomDocument, NewDocumentIsEmptyAndItsOwnOwner)
{
    EXPECT_FALSE(document_->hasChildNodes());
    EXPECT_EQ(document_->getDocumentElement(), nullptr);
    EXPECT_EQ(document_->getNodeName(), "#document");
    EXPECT_EQ(document_->getNodeType(), DOM::Node::DOCUMENT_NODE);
    EXPECT_EQ(document_->getNodeValue(), "");
    EXPECT_EQ(document_->getParentNode(), nullptr);
    EXPECT_EQ(document_->getAttributes(), nullptr);
    EXPECT_EQ(document_->getOwnerDocument(), document_);
    EXPECT_EQ(document_->createElement("e")->getOwnerDocument(), document_);

    // The document type is not a child: hasChildNodes() was false above and its parent is null. It
    // is reached only through this getter, which returns the same object on each call.
    InstancePtr<DOM::DocumentType> doctype = document_->getDoctype();
    ASSERT_TRUE(doctype);
    EXPECT_EQ(doctype->getName(), "");
    EXPECT_EQ(doctype->getNodeType(), DOM::Node::DOCUMENT_TYPE_NODE);
    EXPECT_EQ(doctype->getEntities(), nullptr);
    EXPECT_EQ(doctype->getNotations(), nullptr);
    EXPECT_EQ(doctype->getParentNode(), nullptr);
    EXPECT_EQ(doctype->getOwnerDocument(), document_);
    EXPECT_EQ(doctype, document_->getDoctype());
    EXPECT_EQ(doctype->cloneNode(false)->getNodeType(), DOM::Node::DOCUMENT_TYPE_NODE);

    InstancePtr<DOM::DOMImplementation> own = document_->getImplementation();
    EXPECT_TRUE(own);
    // The implementation object belongs to one document; it is neither the shared instance nor
    // that of another document.
    EXPECT_NE(own, BasicDOMImplementation::instance());
    EXPECT_NE(own, newDocument()->getImplementation());
}

TEST_F(DomDocument, DocumentElementIsTheFirstChildElement)
{
    document_->appendChild(document_->createComment("before"));
    document_->appendChild(document_->createProcessingInstruction("pi", "data"));
    // Comments and processing instructions are passed over, so a document can have children and
    // still no document element.
    EXPECT_EQ(document_->getDocumentElement(), nullptr);

    InstancePtr<DOM::Element> first = document_->createElement("velmora-document");
    document_->appendChild(first);
    document_->appendChild(document_->createElement("second"));
    EXPECT_EQ(document_->getDocumentElement(), first);
    // The second top-level element is accepted, beside the comment, the processing instruction and
    // the first element, but it does not replace the first as document element.
    EXPECT_EQ(document_->getChildNodes()->getLength(), 4);
}

TEST_F(DomDocument, NodesOfAnotherDocumentAreRefused)
{
    InstancePtr<DOM::Document> other = newDocument();
    InstancePtr<DOM::Element> mine = document_->createElement("mine");
    document_->appendChild(mine);
    InstancePtr<DOM::Element> theirs = other->createElement("theirs");

    EXPECT_EQ(domErrorOf([&] { mine->appendChild(theirs); }), DOM::DOMException::WRONG_DOCUMENT_ERR);
    // A document is its own owner, so adding one to another fails as a foreign node.
    EXPECT_EQ(domErrorOf([&] { document_->appendChild(other); }), DOM::DOMException::WRONG_DOCUMENT_ERR);
    EXPECT_EQ(domErrorOf([&] { mine->setAttributeNode(other->createAttribute("a")); }),
              DOM::DOMException::WRONG_DOCUMENT_ERR);
    // The refusal must come before any link is changed, so neither tree has gained a child.
    EXPECT_FALSE(mine->hasChildNodes());
    EXPECT_FALSE(other->hasChildNodes());
}

// The factories accept text that could not be written as well-formed XML, such as "--" in a
// comment or "]]>" in a CDATA section, and names with spaces. Code that writes a document out
// cannot rely on them for validity.
TEST_F(DomDocument, FactoriesStoreTheirStringsUnchecked)
{
    InstancePtr<DOM::Comment> comment = document_->createComment("a -- b");
    InstancePtr<DOM::CDATASection> cdata = document_->createCDATASection("x ]]> y");
    InstancePtr<DOM::ProcessingInstruction> pi = document_->createProcessingInstruction("9 target", "<&>");
    InstancePtr<DOM::EntityReference> reference = document_->createEntityReference("not a name");
    InstancePtr<DOM::Attr> attribute = document_->createAttribute("a");

    EXPECT_EQ(comment->getData(), "a -- b");
    EXPECT_EQ(cdata->getData(), "x ]]> y");
    EXPECT_EQ(pi->getTarget(), "9 target");
    EXPECT_EQ(pi->getData(), "<&>");
    EXPECT_EQ(reference->getNodeName(), "not a name");
    EXPECT_EQ(attribute->getValue(), "");
    // An attribute made by the factory counts as specified even while its value is empty.
    EXPECT_TRUE(attribute->getSpecified());
    EXPECT_EQ(attribute->getOwnerElement(), nullptr);
    for (const InstancePtr<DOM::Node>& node :
         {InstancePtr<DOM::Node>(comment), InstancePtr<DOM::Node>(cdata), InstancePtr<DOM::Node>(pi),
          InstancePtr<DOM::Node>(reference)}) {
        EXPECT_EQ(node->getOwnerDocument(), document_);
        EXPECT_EQ(node->getParentNode(), nullptr);
        // The loop variable is a reference and adds nothing to the count. Neither does the
        // document: a node that was not inserted is kept alive only by its handles.
        EXPECT_EQ(node->referenceCount(), 2); // the variable and this loop's copy
    }
}

TEST_F(DomDocument, LeafNodesReportTheirNamesTypesAndValues)
{
    struct Case
    {
        InstancePtr<DOM::Node> node;
        const char* name;
        int32_t type;
        const char* value;
    };
    const Case cases[] = {
        {document_->createTextNode("t"), "#text", DOM::Node::TEXT_NODE, "t"},
        {document_->createComment("c"), "#comment", DOM::Node::COMMENT_NODE, "c"},
        {document_->createCDATASection("d"), "#cdata-section", DOM::Node::CDATA_SECTION_NODE, "d"},
        {document_->createProcessingInstruction("target", "data"), "target",
         DOM::Node::PROCESSING_INSTRUCTION_NODE, "data"},
        {document_->createEntityReference("amp"), "amp", DOM::Node::ENTITY_REFERENCE_NODE, ""},
        {document_->createDocumentFragment(), "#document-fragment", DOM::Node::DOCUMENT_FRAGMENT_NODE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.node->getNodeName(), c.name);
        EXPECT_EQ(c.node->getNodeType(), c.type);
        EXPECT_EQ(c.node->getNodeValue(), c.value);

        // A copy is a new node of the same kind, without a parent.
        InstancePtr<DOM::Element> holder = document_->createElement("holder");
        // Appending a fragment moves its children and not the fragment itself, so it would never
        // get the holder as its parent.
        if (c.type != DOM::Node::DOCUMENT_FRAGMENT_NODE) {
            holder->appendChild(c.node);
            EXPECT_EQ(c.node->getParentNode(), holder);
        }
        // Copied while the original hangs under the holder, so the null parent checked below shows
        // that the link was not copied along.
        InstancePtr<DOM::Node> copy = c.node->cloneNode(true);
        EXPECT_NE(copy, c.node);
        EXPECT_EQ(copy->getNodeName(), c.name);
        EXPECT_EQ(copy->getNodeType(), c.type);
        EXPECT_EQ(copy->getNodeValue(), c.value);
        EXPECT_EQ(copy->getParentNode(), nullptr);
        EXPECT_EQ(copy->getOwnerDocument(), document_);
    }

    InstancePtr<DOM::ProcessingInstruction> pi = document_->createProcessingInstruction("target", "data");
    // For a processing instruction the node value is the data; the target, which is also the node
    // name, stays.
    pi->setNodeValue("changed");
    EXPECT_EQ(pi->getData(), "changed");
    EXPECT_EQ(pi->getNodeName(), "target");
    InstancePtr<DOM::EntityReference> reference = document_->createEntityReference("amp");
    // An entity reference has no value: setting one is ignored without an exception.
    reference->setNodeValue("ignored");
    EXPECT_EQ(reference->getNodeValue(), "");
    EXPECT_FALSE(reference->hasChildNodes());
}

TEST_F(DomDocument, CharacterDataEditsByByteOffsets)
{
    struct Case
    {
        const char* what;
        std::function<void(DOM::CharacterData&)> edit;
        const char* expected;
    };
    // Each edit starts from a fresh "abcdef". A count that reaches past the end is cut there:
    // deleteData(4, 100) drops "ef", and replaceData(4, 9, "Z") puts "Z" in its place.
    const Case cases[] = {
        {"delete to beyond the end", [](DOM::CharacterData& d) { d.deleteData(4, 100); }, "abcd"},
        {"delete inside", [](DOM::CharacterData& d) { d.deleteData(1, 2); }, "adef"},
        {"replace", [](DOM::CharacterData& d) { d.replaceData(1, 2, "XY"); }, "aXYdef"},
        {"replace to beyond the end", [](DOM::CharacterData& d) { d.replaceData(4, 9, "Z"); }, "abcdZ"},
        {"insert at the end", [](DOM::CharacterData& d) { d.insertData(6, "gh"); }, "abcdefgh"},
        {"insert at the start", [](DOM::CharacterData& d) { d.insertData(0, "_"); }, "_abcdef"},
        {"append", [](DOM::CharacterData& d) { d.appendData("!"); }, "abcdef!"},
        {"set through the node value", [](DOM::CharacterData& d) { d.setNodeValue("v"); }, "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstancePtr<DOM::Text> text = document_->createTextNode("abcdef");
        c.edit(*text);
        EXPECT_EQ(text->getData(), c.expected);
        EXPECT_EQ(text->getNodeValue(), c.expected);
    }

    InstancePtr<DOM::Comment> comment = document_->createComment("abcdef");
    EXPECT_EQ(comment->substringData(2, 100), "cdef");
    // An offset equal to the length is still valid and gives an empty string; 7 is the first that
    // throws.
    EXPECT_EQ(comment->substringData(6, 1), "");
    EXPECT_EQ(comment->getLength(), 6u);
    // One character in UTF-8 but two bytes: lengths and offsets count bytes, so an offset can fall
    // inside a character.
    EXPECT_EQ(document_->createTextNode("\xC3\xA9")->getLength(), 2u);

    const std::function<void(DOM::CharacterData&)> beyondTheEnd[] = {
        [](DOM::CharacterData& d) { d.substringData(7, 1); },
        [](DOM::CharacterData& d) { d.insertData(7, "x"); },
        [](DOM::CharacterData& d) { d.deleteData(7, 1); },
        [](DOM::CharacterData& d) { d.replaceData(7, 1, "x"); },
    };
    for (const auto& edit : beyondTheEnd) {
        // A bad offset raises the standard library's exception and not a DOMException, so callers
        // have to catch it separately.
        EXPECT_THROW(edit(*comment), std::out_of_range);
        EXPECT_EQ(comment->getData(), "abcdef");
    }
}

TEST_F(DomDocument, SplitTextPutsTheTailAfterTheNode)
{
    InstancePtr<DOM::Element> element = document_->createElement("e");
    InstancePtr<DOM::Text> text = document_->createTextNode("abcdef");
    element->appendChild(text);
    element->appendChild(document_->createComment("last"));

    // The node keeps the bytes before the offset, and the rest goes into a new sibling placed
    // before the comment.
    InstancePtr<DOM::Text> tail = text->splitText(3);
    EXPECT_EQ(text->getData(), "abc");
    EXPECT_EQ(tail->getData(), "def");
    EXPECT_EQ(element->getChildNodes()->item(1), tail);
    EXPECT_EQ(tail->getParentNode(), element);
    EXPECT_EQ(element->getChildNodes()->getLength(), 3);

    // Splitting at the very end is allowed and still inserts a node, an empty one.
    InstancePtr<DOM::Text> empty = tail->splitText(3);
    EXPECT_EQ(empty->getData(), "");
    EXPECT_EQ(element->getChildNodes()->item(2), empty);

    // The text is "abc" by now, so 4 is beyond its end. The child count stays at four: "abc",
    // "def", the empty text and the comment.
    EXPECT_THROW(text->splitText(4), std::out_of_range);
    EXPECT_EQ(text->getData(), "abc");
    EXPECT_EQ(element->getChildNodes()->getLength(), 4);

    InstancePtr<DOM::CDATASection> cdata = document_->createCDATASection("xyz");
    element->appendChild(cdata);
    // The tail of a CDATA section becomes a plain text node, while the head keeps its own type.
    InstancePtr<DOM::Text> plain = cdata->splitText(1);
    EXPECT_EQ(plain->getNodeType(), DOM::Node::TEXT_NODE);
    EXPECT_EQ(cdata->getNodeType(), DOM::Node::CDATA_SECTION_NODE);
    EXPECT_EQ(element->getLastChild(), plain);

    // Without a parent the tail is only returned.
    InstancePtr<DOM::Text> loose = document_->createTextNode("12");
    InstancePtr<DOM::Text> looseTail = loose->splitText(1);
    EXPECT_EQ(loose->getData(), "1");
    EXPECT_EQ(looseTail->getData(), "2");
    EXPECT_EQ(looseTail->getParentNode(), nullptr);
}

TEST_F(DomDocument, DeepCopyBelongsToTheNewDocument)
{
    InstancePtr<DOM::Element> root = document_->createElement("root");
    document_->appendChild(document_->createComment("c"));
    document_->appendChild(root);
    root->setAttribute("version", "2");
    root->appendChild(document_->createElement("child"));

    // A shallow copy of a document is a new empty document that owns itself, not a node of the one
    // it was copied from.
    InstancePtr<DOM::Node> shallowCopy = document_->cloneNode(false);
    EXPECT_FALSE(shallowCopy->hasChildNodes());
    EXPECT_EQ(shallowCopy->getOwnerDocument(), shallowCopy);

    // The temporary handle returned by cloneNode lives until the end of this statement, so the raw
    // pointer is still valid when copy takes its own reference.
    InstancePtr<DOM::Document> copy(castNodeToDocument(document_->cloneNode(true).get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, document_);
    EXPECT_NE(copy->getDoctype(), document_->getDoctype());
    EXPECT_NE(copy->getImplementation(), document_->getImplementation());
    // Both handles into the original are dropped, so the checks below fail if the copy still leans
    // on the old document or its nodes.
    document_ = nullptr;
    root = nullptr;

    InstancePtr<DOM::Element> copiedRoot = copy->getDocumentElement();
    ASSERT_TRUE(copiedRoot);
    EXPECT_EQ(copiedRoot->getOwnerDocument(), copy);
    EXPECT_EQ(copiedRoot->getParentNode(), copy);
    EXPECT_EQ(copiedRoot->getAttribute("version"), "2");
    // Attributes are not children, so their owner has to be set apart from the walk over the child
    // nodes.
    EXPECT_EQ(copiedRoot->getAttributeNode("version")->getOwnerDocument(), copy);
    EXPECT_EQ(copy->getFirstChild()->getOwnerDocument(), copy);
    EXPECT_EQ(copiedRoot->getFirstChild()->getOwnerDocument(), copy);

    // Nodes made by the new document go under the copied ones.
    copiedRoot->getFirstChild()->appendChild(copy->createTextNode("text"));
    // This would raise WRONG_DOCUMENT_ERR if the copied element still named the original as its
    // owner.
    copiedRoot->setAttributeNode(copy->createAttribute("extra"));
    EXPECT_EQ(copiedRoot->getFirstChild()->getFirstChild()->getNodeValue(), "text");
    EXPECT_EQ(copiedRoot->getAttributes()->getLength(), 2);
}

// Creating a document type through the implementation is not supported and ends in an assertion
// instead of an exception; a document's own type comes from getDoctype().
TEST_F(DomDocument, CreatingADocumentTypeIsAProgrammingError)
{
    EXPECT_DEATH(BasicDOMImplementation::instance()->createDocumentType("a", "", ""),
                 "Assertion failed: false");
}

} // namespace
