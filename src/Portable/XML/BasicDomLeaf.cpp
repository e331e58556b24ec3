/*
 * Implements the nodes that have no child list: text, comments, CDATA sections, processing
 * instructions and entity references. Each keeps its strings in the arena of its document and
 * hands out copies as std::string. The editing methods of character data share one pattern: copy
 * the data out, change the copy, then assign it back whole. Each copyInto takes the arena of the
 * target document and ignores the deep flag, as there are no children to copy.
 */
#include "Portable/XML/BasicDom.h"

#include <stdexcept>

// ---------------------------------------------------------------------------
// BasicDOMCharacterData
//
// The standard string operations throw std::out_of_range for an offset past
// the end before they change anything, and stop a count at the end.

BasicDOMCharacterData::BasicDOMCharacterData(BasicDOMNode* document, DomArena* arena, std::string_view data,
                                             uint8_t kind)
    : BasicDOMNode(document, kind)
{
    data_.assign(arena, data);
}

std::string BasicDOMCharacterData::getNodeValue() const
{
    return std::string(data_.view());
}

void BasicDOMCharacterData::setNodeValue(const std::string& value)
{
    data_.assign(arena(), value);
}

std::string BasicDOMCharacterData::getData() const
{
    return std::string(data_.view());
}

void BasicDOMCharacterData::setData(const std::string& data)
{
    data_.assign(arena(), data);
}

// Lengths and offsets count bytes, not characters, so a character that takes several bytes in the
// data counts more than once.
uint32_t BasicDOMCharacterData::getLength() const
{
    return data_.size();
}

// For the data hello, offset 3 with count 10 gives lo, offset 5 gives an empty string, and offset
// 6 throws.
std::string BasicDOMCharacterData::substringData(uint32_t offset, uint32_t count) const
{
    return std::string(data_.view().substr(offset, count));
}

void BasicDOMCharacterData::appendData(const std::string& text)
{
    // The stored data changes only in the last step, so an exception while the copy is being built
    // leaves the node as it was.
    std::string data(data_.view());
    data += text;
    data_.assign(arena(), data);
}

// An offset equal to the length appends. Inserting b at 1 into ac gives abc.
void BasicDOMCharacterData::insertData(uint32_t offset, const std::string& text)
{
    std::string data(data_.view());
    data.insert(offset, text);
    data_.assign(arena(), data);
}

// Deleting 3 bytes at offset 1 turns hello into ho.
void BasicDOMCharacterData::deleteData(uint32_t offset, uint32_t count)
{
    std::string data(data_.view());
    data.erase(offset, count);
    data_.assign(arena(), data);
}

// The new text may differ in length from the part it replaces: in hello, offset 1, count 3 and the
// text ip give hipo.
void BasicDOMCharacterData::replaceData(uint32_t offset, uint32_t count, const std::string& text)
{
    std::string data(data_.view());
    data.replace(offset, count, text);
    data_.assign(arena(), data);
}

// ---------------------------------------------------------------------------
// Text, comment, CDATA section

BasicDOMText::BasicDOMText(BasicDOMNode* document, DomArena* arena, std::string_view data)
    : BasicDOMCharacterData(document, arena, data, TEXT_NODE)
{
}

// Lets a derived class keep the behaviour of text while reporting a kind of its own, as the CDATA
// section does.
BasicDOMText::BasicDOMText(BasicDOMNode* document, DomArena* arena, std::string_view data, uint8_t kind)
    : BasicDOMCharacterData(document, arena, data, kind)
{
}

std::string BasicDOMText::getNodeName() const
{
    return "#text";
}

InstancePtr<BasicDOMNode> BasicDOMText::copyInto(BasicDOMNode* document, bool) const
{
    DomArena* arena = arenaFor(document);
    return InstancePtr<BasicDOMNode>(new (arena) BasicDOMText(document, arena, data_.view()));
}

// Cuts the data in two: this node keeps the front, and a new node gets the rest and becomes its
// next sibling. Splitting hello at 2 leaves he here and returns llo. An offset equal to the length
// is allowed and gives an empty tail.
InstancePtr<DOM::Text> BasicDOMText::splitText(uint32_t offset)
{
    if (offset > data_.size())
        throw std::out_of_range("splitText: offset beyond the data");
    // Always plain text, also when this node is a CDATA section.
    InstancePtr<BasicDOMText> tail(
        new (arena()) BasicDOMText(ownerDocumentNode(), arena(), data_.view().substr(offset)));
    // Without a parent the new node is only returned.
    if (BasicDOMNonTerminalNode* parent = parentNode())
        BasicDOMNonTerminalNode::insertAfter(parent, tail.get(), this);
    // The head is copied out first because the view points into data_, the very string that assign
    // is about to rewrite. Shortening comes after the insertion, so if making or inserting the
    // tail throws, this node still has its full data.
    const std::string head(data_.view().substr(0, offset));
    data_.assign(arena(), head);
    return tail;
}

BasicDOMComment::BasicDOMComment(BasicDOMNode* document, DomArena* arena, std::string_view data)
    : BasicDOMCharacterData(document, arena, data, COMMENT_NODE)
{
}

std::string BasicDOMComment::getNodeName() const
{
    return "#comment";
}

InstancePtr<BasicDOMNode> BasicDOMComment::copyInto(BasicDOMNode* document, bool) const
{
    DomArena* arena = arenaFor(document);
    return InstancePtr<BasicDOMNode>(new (arena) BasicDOMComment(document, arena, data_.view()));
}

BasicDOMCDATASection::BasicDOMCDATASection(BasicDOMNode* document, DomArena* arena, std::string_view data)
    : BasicDOMText(document, arena, data, CDATA_SECTION_NODE)
{
}

std::string BasicDOMCDATASection::getNodeName() const
{
    return "#cdata-section";
}

// Overrides the version for text, which would turn the copy into a plain text node.
InstancePtr<BasicDOMNode> BasicDOMCDATASection::copyInto(BasicDOMNode* document, bool) const
{
    DomArena* arena = arenaFor(document);
    return InstancePtr<BasicDOMNode>(new (arena) BasicDOMCDATASection(document, arena, data_.view()));
}

// ---------------------------------------------------------------------------
// BasicDOMProcessingInstruction

BasicDOMProcessingInstruction::BasicDOMProcessingInstruction(BasicDOMNode* document, DomArena* arena,
                                                             std::string_view target, std::string_view data)
    : BasicDOMNode(document, PROCESSING_INSTRUCTION_NODE)
{
    target_.assign(arena, target);
    data_.assign(arena, data);
}

// The target serves as the node name and the data as the node value, so setNodeValue and setData
// both change the data and leave the target alone.
std::string BasicDOMProcessingInstruction::getNodeName() const
{
    return std::string(target_.view());
}

std::string BasicDOMProcessingInstruction::getNodeValue() const
{
    return std::string(data_.view());
}

void BasicDOMProcessingInstruction::setNodeValue(const std::string& value)
{
    data_.assign(arena(), value);
}

InstancePtr<BasicDOMNode> BasicDOMProcessingInstruction::copyInto(BasicDOMNode* document, bool) const
{
    DomArena* arena = arenaFor(document);
    return InstancePtr<BasicDOMNode>(
        new (arena) BasicDOMProcessingInstruction(document, arena, target_.view(), data_.view()));
}

std::string BasicDOMProcessingInstruction::getTarget() const
{
    return std::string(target_.view());
}

std::string BasicDOMProcessingInstruction::getData() const
{
    return std::string(data_.view());
}

void BasicDOMProcessingInstruction::setData(const std::string& data)
{
    data_.assign(arena(), data);
}

// ---------------------------------------------------------------------------
// BasicDOMEntityReference

BasicDOMEntityReference::BasicDOMEntityReference(BasicDOMNode* document, DomArena* arena,
                                                 std::string_view name)
    : BasicDOMNode(document, ENTITY_REFERENCE_NODE)
{
    name_.assign(arena, name);
}

std::string BasicDOMEntityReference::getNodeName() const
{
    return std::string(name_.view());
}

// The name is all that is copied; the node holds no replacement text for the entity.
InstancePtr<BasicDOMNode> BasicDOMEntityReference::copyInto(BasicDOMNode* document, bool) const
{
    DomArena* arena = arenaFor(document);
    return InstancePtr<BasicDOMNode>(new (arena) BasicDOMEntityReference(document, arena, name_.view()));
}
