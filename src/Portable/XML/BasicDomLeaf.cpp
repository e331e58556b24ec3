#include "Portable/XML/BasicDom.h"

#include <stdexcept>

// ---------------------------------------------------------------------------
// BasicDOMCharacterData
//
// The standard string operations throw std::out_of_range for an offset past
// the end before they change anything, and stop a count at the end.

BasicDOMCharacterData::BasicDOMCharacterData(BasicDOMNode* document, const std::string& data)
    : BasicDOMNode(document), data_(data)
{
}

std::string BasicDOMCharacterData::getNodeValue() const
{
    return data_;
}

void BasicDOMCharacterData::setNodeValue(const std::string& value)
{
    data_ = value;
}

std::string BasicDOMCharacterData::getData() const
{
    return data_;
}

void BasicDOMCharacterData::setData(const std::string& data)
{
    data_ = data;
}

uint32_t BasicDOMCharacterData::getLength() const
{
    return static_cast<uint32_t>(data_.size());
}

std::string BasicDOMCharacterData::substringData(uint32_t offset, uint32_t count) const
{
    return data_.substr(offset, count);
}

void BasicDOMCharacterData::appendData(const std::string& text)
{
    data_ += text;
}

void BasicDOMCharacterData::insertData(uint32_t offset, const std::string& text)
{
    data_.insert(offset, text);
}

void BasicDOMCharacterData::deleteData(uint32_t offset, uint32_t count)
{
    data_.erase(offset, count);
}

void BasicDOMCharacterData::replaceData(uint32_t offset, uint32_t count, const std::string& text)
{
    data_.replace(offset, count, text);
}

// ---------------------------------------------------------------------------
// Text, comment, CDATA section

BasicDOMText::BasicDOMText(BasicDOMNode* document, const std::string& data)
    : BasicDOMCharacterData(document, data)
{
}

std::string BasicDOMText::getNodeName() const
{
    return "#text";
}

int32_t BasicDOMText::getNodeType() const
{
    return TEXT_NODE;
}

InstancePtr<BasicDOMNode> BasicDOMText::copyInto(BasicDOMNode* document, bool) const
{
    return InstancePtr<BasicDOMNode>(new BasicDOMText(document, data_));
}

InstancePtr<DOM::Text> BasicDOMText::splitText(uint32_t offset)
{
    if (offset > data_.size())
        throw std::out_of_range("splitText: offset beyond the data");
    // Always plain text, also when this node is a CDATA section.
    InstancePtr<BasicDOMText> tail(new BasicDOMText(ownerDocumentNode(), data_.substr(offset)));
    // Without a parent the new node is only returned.
    if (BasicDOMNonTerminalNode* parent = parentNode())
        BasicDOMNonTerminalNode::insertAfter(parent, tail.get(), this);
    data_.resize(offset);
    return tail;
}

BasicDOMComment::BasicDOMComment(BasicDOMNode* document, const std::string& data)
    : BasicDOMCharacterData(document, data)
{
}

std::string BasicDOMComment::getNodeName() const
{
    return "#comment";
}

int32_t BasicDOMComment::getNodeType() const
{
    return COMMENT_NODE;
}

InstancePtr<BasicDOMNode> BasicDOMComment::copyInto(BasicDOMNode* document, bool) const
{
    return InstancePtr<BasicDOMNode>(new BasicDOMComment(document, data_));
}

BasicDOMCDATASection::BasicDOMCDATASection(BasicDOMNode* document, const std::string& data)
    : BasicDOMText(document, data)
{
}

std::string BasicDOMCDATASection::getNodeName() const
{
    return "#cdata-section";
}

int32_t BasicDOMCDATASection::getNodeType() const
{
    return CDATA_SECTION_NODE;
}

InstancePtr<BasicDOMNode> BasicDOMCDATASection::copyInto(BasicDOMNode* document, bool) const
{
    return InstancePtr<BasicDOMNode>(new BasicDOMCDATASection(document, data_));
}

// ---------------------------------------------------------------------------
// BasicDOMProcessingInstruction

BasicDOMProcessingInstruction::BasicDOMProcessingInstruction(BasicDOMNode* document,
                                                             const std::string& target,
                                                             const std::string& data)
    : BasicDOMNode(document), target_(target), data_(data)
{
}

std::string BasicDOMProcessingInstruction::getNodeName() const
{
    return target_;
}

std::string BasicDOMProcessingInstruction::getNodeValue() const
{
    return data_;
}

void BasicDOMProcessingInstruction::setNodeValue(const std::string& value)
{
    data_ = value;
}

int32_t BasicDOMProcessingInstruction::getNodeType() const
{
    return PROCESSING_INSTRUCTION_NODE;
}

InstancePtr<BasicDOMNode> BasicDOMProcessingInstruction::copyInto(BasicDOMNode* document, bool) const
{
    return InstancePtr<BasicDOMNode>(new BasicDOMProcessingInstruction(document, target_, data_));
}

std::string BasicDOMProcessingInstruction::getTarget() const
{
    return target_;
}

std::string BasicDOMProcessingInstruction::getData() const
{
    return data_;
}

void BasicDOMProcessingInstruction::setData(const std::string& data)
{
    data_ = data;
}

// ---------------------------------------------------------------------------
// BasicDOMEntityReference

BasicDOMEntityReference::BasicDOMEntityReference(BasicDOMNode* document, const std::string& name)
    : BasicDOMNode(document), name_(name)
{
}

std::string BasicDOMEntityReference::getNodeName() const
{
    return name_;
}

int32_t BasicDOMEntityReference::getNodeType() const
{
    return ENTITY_REFERENCE_NODE;
}

InstancePtr<BasicDOMNode> BasicDOMEntityReference::copyInto(BasicDOMNode* document, bool) const
{
    return InstancePtr<BasicDOMNode>(new BasicDOMEntityReference(document, name_));
}
