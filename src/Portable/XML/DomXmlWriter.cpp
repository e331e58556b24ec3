/*
 * Builds a DOM tree from a stream of writer calls, with currentNode_ as the cursor. Beginning an
 * element appends it below the cursor and moves the cursor into it; ending one moves the cursor
 * back to its parent. Attributes and content go to the node under the cursor, numbers and binary
 * data being turned into text first. Each begin call, the one for an empty element included,
 * therefore needs its own endElement before a sibling can be added.
 */
#include "Portable/XML/DomXmlWriter.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/TextConversion.h"

#include <cmath>

class DomXmlWriterImpl
{
public:
    explicit DomXmlWriterImpl(const InstancePtr<DOM::Document>& document)
        : document_(document), currentNode_(document)
    {
    }

    void requireNotEmptyElement() const
    {
        VL_ASSERT_MSG(currentElemIsEmptyElem_ == false, "currentElemIsEmptyElem_ == false");
    }

    void beginElement(const char* name, bool empty)
    {
        requireNotEmptyElement();
        InstancePtr<DOM::Element> element = document_->createElement(name);
        currentNode_->appendChild(element);
        currentNode_ = element;
        // An empty element becomes the current node too; the flag makes requireNotEmptyElement
        // fail for a child or content until endElement clears it.
        currentElemIsEmptyElem_ = empty;
    }

    void attribute(const char* name, const std::string& valueText)
    {
        InstancePtr<DOM::NamedNodeMap> attributes = currentNode_->getAttributes();
        // In the DOM only elements have an attribute map, so this fails while the cursor still
        // stands on the document.
        VL_ASSERT_MSG(attributes, "an element is open");
        InstancePtr<DOM::Attr> attribute = document_->createAttribute(name);
        attribute->setValue(valueText);
        attributes->setNamedItem(attribute);
    }

    void content(const std::string& text)
    {
        requireNotEmptyElement();
        currentNode_->appendChild(document_->createTextNode(text));
    }

    InstancePtr<DOM::Document> document_;
    InstancePtr<DOM::Node> currentNode_;
    bool currentElemIsEmptyElem_ = false;
};

DomXmlWriter::DomXmlWriter(const InstancePtr<DOM::Document>& document)
    : impl_(std::make_unique<DomXmlWriterImpl>(document))
{
}

DomXmlWriter::~DomXmlWriter() = default;

void DomXmlWriter::beginElement(const char* name)
{
    impl_->beginElement(name, false);
}

void DomXmlWriter::beginEmptyElement(const char* name)
{
    impl_->beginElement(name, true);
}

void DomXmlWriter::endElement()
{
    // A document has no parent, so one endElement too many meets the assertion instead of losing
    // the cursor.
    InstancePtr<DOM::Node> parent = impl_->currentNode_->getParentNode();
    VL_ASSERT_MSG(parent, "an element is open");
    impl_->currentNode_ = parent;
    // The parent has just proved to have a child, and beginElement refuses children in an empty
    // element, so the flag is false for it.
    impl_->currentElemIsEmptyElem_ = false;
}

void DomXmlWriter::stringAttribute(const char* name, const std::string& value)
{
    impl_->attribute(name, value);
}

void DomXmlWriter::doubleAttribute(const char* name, double value)
{
    VL_ASSERT(std::isfinite(value));
    impl_->attribute(name, doubleToString(value));
}

void DomXmlWriter::unsignedLongAttribute(const char* name, uint32_t value)
{
    impl_->attribute(name, unsignedLongToString(value));
}

void DomXmlWriter::longAttribute(const char* name, int32_t value)
{
    impl_->attribute(name, longToString(value));
}

void DomXmlWriter::boolAttribute(const char* name, bool value)
{
    impl_->attribute(name, boolToString(value));
}

void DomXmlWriter::closeStartTag()
{
    // A tree has no start tag to close, so only the check that the current element may take
    // content remains.
    impl_->requireNotEmptyElement();
}

void DomXmlWriter::doubleContent(double value)
{
    VL_ASSERT(std::isfinite(value));
    impl_->content(doubleToString(value));
}

void DomXmlWriter::unsignedLongContent(uint32_t value)
{
    impl_->content(unsignedLongToString(value));
}

void DomXmlWriter::longContent(int32_t value)
{
    impl_->content(longToString(value));
}

void DomXmlWriter::boolContent(bool value)
{
    impl_->content(boolToString(value));
}

void DomXmlWriter::base64Content(const void* data, std::size_t length)
{
    impl_->content(binaryToBase64(data, length));
}

void DomXmlWriter::textContent(const std::string& text)
{
    impl_->content(text);
}
