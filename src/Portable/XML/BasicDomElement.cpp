/*
 * Implements elements, their attributes and the map that ties the two together. An element makes
 * its map on first need and passes attribute lookups and changes on to it. The map keeps its
 * entries sorted by name without duplicates, and every search goes through one binary search,
 * lowerBound. Each stored attribute points back to its map, which points to the element, so
 * whatever adds or removes an entry must also set or clear that back pointer. Names are interned
 * in the document's arena and shared by pointer.
 */
#include "Portable/XML/BasicDom.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// BasicDOMElement

BasicDOMElement::BasicDOMElement(BasicDOMNode* document, DomArena* arena, const DomName* tagName)
    : BasicDOMNonTerminalNode(document, arena, ELEMENT_NODE), tagName_(tagName)
{
}

BasicDOMElement::~BasicDOMElement()
{
    // A map held elsewhere outlives its element; its attributes then have
    // no owner element.
    if (attributes_)
        attributes_->clearElement();
}

std::string BasicDOMElement::getNodeName() const
{
    return std::string(tagName_->view());
}

// Makes the map on first use, so that elements without attributes do not pay for one. This happens
// in const methods too, hence the const_cast. Code that only reads should test attributes_ instead
// of calling this.
BasicDOMAttributesNamedNodeMap& BasicDOMElement::attributeMap() const
{
    if (!attributes_) {
        attributes_.reset(new (arena()) BasicDOMAttributesNamedNodeMap(ownerDocumentNode(),
                                                                       const_cast<BasicDOMElement*>(this)));
    }
    return *attributes_;
}

// The map is made even if it is empty, so the caller gets one that shows attributes added later
// instead of null.
InstancePtr<DOM::NamedNodeMap> BasicDOMElement::getAttributes() const
{
    attributeMap();
    return attributes_;
}

InstancePtr<BasicDOMNode> BasicDOMElement::copyInto(BasicDOMNode* document, bool deep) const
{
    // Names are interned per document: a copy for another document interns
    // them there.
    DomArena* arena = arenaFor(document);
    const DomName* name = document == ownerDocumentNode() ? tagName_ : arena->intern(tagName_->view());
    InstancePtr<BasicDOMElement> copy(new (arena) BasicDOMElement(document, arena, name));
    // Attributes are copied whether or not the copy is deep; the flag governs the children alone.
    // An empty map is not reproduced, as the copy makes its own when needed.
    if (attributes_ && attributes_->size() > 0) {
        BasicDOMAttributesNamedNodeMap& copiedMap = copy->attributeMap();
        // Each copy belongs to the target document and has no owner map yet, which are the two
        // things storeAttribute insists on.
        for (uint32_t i = 0; i < attributes_->size(); ++i)
            copiedMap.storeAttribute(attributes_->at(i)->copyAttribute(document).get());
    }
    if (deep)
        cloneChildrenInto(copy.get());
    return copy;
}

std::string BasicDOMElement::getTagName() const
{
    return std::string(tagName_->view());
}

// A missing attribute and one with an empty value both give an empty string. getAttributeNode
// tells them apart, since it returns null for a missing one.
std::string BasicDOMElement::getAttribute(const std::string& name) const
{
    if (!attributes_)
        return {};
    const BasicDOMAttr* attribute = attributes_->find(name);
    return attribute ? std::string(attribute->value()) : std::string();
}

void BasicDOMElement::setAttribute(const std::string& name, const std::string& value)
{
    BasicDOMAttributesNamedNodeMap& map = attributeMap();
    // An existing attribute is changed in place, so handles to that node see the new value. Its
    // name is already in the map and is not checked again.
    if (BasicDOMAttr* existing = map.find(name)) {
        existing->setValue(value);
        return;
    }
    if (!isValidXmlName(name))
        throw DOM::DOMException(DOM::DOMException::INVALID_CHARACTER_ERR);
    InstancePtr<BasicDOMAttr> attribute(new (arena())
                                            BasicDOMAttr(ownerDocumentNode(), arena()->intern(name)));
    // The value is set before the attribute enters the map, so a failure while storing it leaves
    // no attribute without its value behind.
    attribute->setValue(value);
    map.addAttribute(attribute.get());
}

// Adds an attribute only if its name is new, and reports a duplicate by returning false. After
// a="1", adding a="2" returns false and the value stays 1. The name is not checked for validity
// here, unlike in setAttribute, so that is up to the caller.
bool BasicDOMElement::addNewAttribute(std::string_view name, std::string_view value)
{
    BasicDOMAttributesNamedNodeMap& map = attributeMap();
    if (map.find(name) != nullptr)
        return false;
    // The cast is unchecked and relies on the owner node being a BasicDOMDocument.
    DomArena* documentArena = static_cast<BasicDOMDocument*>(ownerDocumentNode())->documentArena();
    InstancePtr<BasicDOMAttr> attribute(new (documentArena)
                                            BasicDOMAttr(ownerDocumentNode(), documentArena->intern(name)));
    attribute->value_.assign(documentArena, value);
    map.addAttribute(attribute.get());
    return true;
}

uint32_t BasicDOMElement::attributeCount() const noexcept
{
    return attributes_ ? attributes_->size() : 0;
}

// Removing a name that is absent does nothing. The lookup has to come first because remove()
// asserts that the name is there.
void BasicDOMElement::removeAttribute(const std::string& name)
{
    if (attributes_ && attributes_->find(name))
        attributes_->remove(name);
}

InstancePtr<DOM::Attr> BasicDOMElement::getAttributeNode(const std::string& name) const
{
    if (!attributes_)
        return nullptr;
    return InstancePtr<DOM::Attr>(attributes_->find(name));
}

// Returns the attribute that had the same name before, or null if there was none. A null argument
// or an attribute of another DOM implementation fails the assertion.
InstancePtr<DOM::Attr> BasicDOMElement::setAttributeNode(const InstancePtr<DOM::Attr>& attribute)
{
    auto* basicAttribute = dynamic_cast<BasicDOMAttr*>(attribute.get());
    VL_ASSERT_MSG(basicAttribute != nullptr, "attrInstancePtr != NULL");
    return attributeMap().storeAttribute(basicAttribute);
}

InstancePtr<DOM::Attr> BasicDOMElement::removeAttributeNode(const InstancePtr<DOM::Attr>& attribute)
{
    auto* basicAttribute = dynamic_cast<BasicDOMAttr*>(attribute.get());
    VL_ASSERT_MSG(basicAttribute != nullptr, "attrInstancePtr != NULL");
    // Only the given node is removed: another attribute that merely shares
    // its name stays where it is.
    if (!attributes_ || attributes_->find(basicAttribute->name()) != basicAttribute)
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
    // The caller's handle keeps the node alive after the map lets go of it, so it can be returned.
    attributes_->remove(basicAttribute->name());
    return attribute;
}

InstancePtr<DOM::NodeList> BasicDOMElement::getElementsByTagName(const std::string& name) const
{
    return collectElementsByTagName(name);
}

void BasicDOMElement::normalize() {}

// ---------------------------------------------------------------------------
// BasicDOMAttr

BasicDOMAttr::BasicDOMAttr(BasicDOMNode* document, const DomName* name)
    : BasicDOMNode(document, ATTRIBUTE_NODE), name_(name)
{
}

std::string BasicDOMAttr::getNodeName() const
{
    return std::string(name_->view());
}

std::string BasicDOMAttr::getNodeValue() const
{
    return std::string(value_.view());
}

void BasicDOMAttr::setNodeValue(const std::string& value)
{
    value_.assign(arena(), value);
}

// An attribute belongs to an element but is not one of its children, so it reports no parent.
// getOwnerElement gives the link to the element.
InstancePtr<DOM::Node> BasicDOMAttr::getParentNode() const
{
    return nullptr;
}

// Siblings are the neighbours in the owner map, in order of name. A detached attribute has none.
InstancePtr<DOM::Node> BasicDOMAttr::getPreviousSibling() const
{
    return ownerMap_ ? ownerMap_->previousOf(this) : nullptr;
}

InstancePtr<DOM::Node> BasicDOMAttr::getNextSibling() const
{
    return ownerMap_ ? ownerMap_->nextOf(this) : nullptr;
}

void BasicDOMAttr::setParentNode(BasicDOMNonTerminalNode*)
{
    VL_ASSERT(false);
}

InstancePtr<BasicDOMNode> BasicDOMAttr::copyInto(BasicDOMNode* document, bool) const
{
    return copyAttribute(document);
}

// The copy has no owner map, whatever the state of the original, so it can be stored in an element
// at once. The name pointer is reused only within the same document; elsewhere it would point into
// a foreign arena.
InstancePtr<BasicDOMAttr> BasicDOMAttr::copyAttribute(BasicDOMNode* document) const
{
    DomArena* arena = arenaFor(document);
    const DomName* name = document == ownerDocumentNode() ? name_ : arena->intern(name_->view());
    InstancePtr<BasicDOMAttr> copy(new (arena) BasicDOMAttr(document, name));
    copy->value_.assign(arena, value_.view());
    return copy;
}

std::string BasicDOMAttr::getName() const
{
    return std::string(name_->view());
}

bool BasicDOMAttr::getSpecified() const
{
    return specified_;
}

std::string BasicDOMAttr::getValue() const
{
    return std::string(value_.view());
}

void BasicDOMAttr::setValue(const std::string& value)
{
    value_.assign(arena(), value);
}

// The element is reached through the map, so moving an attribute from one map to another changes
// its owner element with no further step.
InstancePtr<DOM::Element> BasicDOMAttr::getOwnerElement() const
{
    if (!ownerMap_)
        return nullptr;
    return InstancePtr<DOM::Element>(ownerMap_->element());
}

// ---------------------------------------------------------------------------
// BasicDOMAttributesNamedNodeMap

BasicDOMAttributesNamedNodeMap::BasicDOMAttributesNamedNodeMap(BasicDOMNode* document,
                                                               BasicDOMElement* element) noexcept
    : document_(document), element_(element)
{
}

BasicDOMAttributesNamedNodeMap::~BasicDOMAttributesNamedNodeMap()
{
    // Attributes held elsewhere outlive the map, so their back pointers are cleared before the
    // entries go. Otherwise they would point to a destroyed map.
    for (uint32_t i = 0; i < entries_.size(); ++i)
        at(i)->setOwnerMap(nullptr);
    entries_.clear(DomArena::of(this));
}

// The index must be below the size. The cast holds because storeAttribute and addAttribute put in
// nothing but BasicDOMAttr nodes.
BasicDOMAttr* BasicDOMAttributesNamedNodeMap::at(uint32_t index) const noexcept
{
    return static_cast<BasicDOMAttr*>(entries_[index]);
}

// Returns the first position whose name is not less than the given one, which is also where a new
// entry must go. With a, c, e and the name d, middle 1 is c, so low becomes 2; middle 2 is e, so
// high becomes 2. The result is 2 with found false. Names compare by byte value, so B sorts before
// a.
uint32_t BasicDOMAttributesNamedNodeMap::lowerBound(std::string_view name, bool& found) const noexcept
{
    uint32_t low = 0;
    uint32_t high = entries_.size();
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (at(middle)->name() < name)
            low = middle + 1;
        else
            high = middle;
    }
    // The position equals the size when every name is smaller or the map is empty, so the bound is
    // tested before the entry is read.
    found = low < entries_.size() && at(low)->name() == name;
    return low;
}

BasicDOMAttr* BasicDOMAttributesNamedNodeMap::find(std::string_view name) const
{
    bool found = false;
    const uint32_t i = lowerBound(name, found);
    return found ? at(i) : nullptr;
}

InstancePtr<DOM::Node> BasicDOMAttributesNamedNodeMap::getNamedItem(const std::string& name) const
{
    return InstancePtr<DOM::Node>(find(name));
}

InstancePtr<DOM::Node> BasicDOMAttributesNamedNodeMap::setNamedItem(const InstancePtr<DOM::Node>& node)
{
    VL_ASSERT_MSG(node, "nodeInstancePtr != NULL");
    if (node->getNodeType() != DOM::Node::ATTRIBUTE_NODE)
        throw DOM::DOMException(DOM::DOMException::HIERARCHY_REQUEST_ERR);
    auto* attribute = dynamic_cast<BasicDOMAttr*>(node.get());
    VL_ASSERT_MSG(attribute != nullptr, "attrInstancePtr != NULL");
    return storeAttribute(attribute);
}

// An absent name is an error here, while removeAttribute on the element lets it pass.
InstancePtr<DOM::Node> BasicDOMAttributesNamedNodeMap::removeNamedItem(const std::string& name)
{
    if (!find(name))
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
    return remove(name);
}

// The items come in order of name, not in the order they were added, so an insertion or removal
// can shift the index of others.
InstancePtr<DOM::Node> BasicDOMAttributesNamedNodeMap::item(int32_t index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= entries_.size())
        return nullptr;
    return InstancePtr<DOM::Node>(at(static_cast<uint32_t>(index)));
}

int32_t BasicDOMAttributesNamedNodeMap::getLength() const
{
    return static_cast<int32_t>(entries_.size());
}

// Both checks come before any change, so a refused attribute leaves the map untouched. An
// attribute in use must first be removed from its map.
InstancePtr<BasicDOMAttr> BasicDOMAttributesNamedNodeMap::storeAttribute(BasicDOMAttr* attribute)
{
    if (attribute->ownerDocumentNode() != document_)
        throw DOM::DOMException(DOM::DOMException::WRONG_DOCUMENT_ERR);
    if (attribute->ownerMap())
        throw DOM::DOMException(DOM::DOMException::INUSE_ATTRIBUTE_ERR);

    bool found = false;
    const uint32_t i = lowerBound(attribute->name(), found);
    InstancePtr<BasicDOMAttr> replaced;
    // Room is made before the old entry is taken out, so running out of memory here cannot lose
    // it.
    entries_.reserve(DomArena::of(this), entries_.size() + 1);
    if (found) {
        // This reference keeps the old attribute alive once its entry is gone, so that it can be
        // returned.
        replaced.reset(at(i));
        entries_.take(i);
        replaced->setOwnerMap(nullptr);
    }
    // Position i still fits after the removal, because the new attribute has the same name as the
    // one that stood there.
    entries_.insert(DomArena::of(this), i, attribute);
    attribute->setOwnerMap(this);
    return replaced;
}

// The short way in for a caller that has just found the name to be absent. It replaces nothing and
// does not compare documents, so the attribute must be made for the same document.
void BasicDOMAttributesNamedNodeMap::addAttribute(BasicDOMAttr* attribute)
{
    VL_ASSERT(attribute->ownerMap() == nullptr);
    bool found = false;
    const uint32_t i = lowerBound(attribute->name(), found);
    VL_ASSERT(!found);
    entries_.insert(DomArena::of(this), i, attribute);
    attribute->setOwnerMap(this);
}

// The name must be present; callers look it up first. The reference is taken before the entry
// goes, or the attribute could be destroyed while still in use.
InstancePtr<BasicDOMAttr> BasicDOMAttributesNamedNodeMap::remove(std::string_view name)
{
    bool found = false;
    const uint32_t i = lowerBound(name, found);
    VL_ASSERT(found);
    InstancePtr<BasicDOMAttr> removed(at(i));
    entries_.take(i);
    removed->setOwnerMap(nullptr);
    return removed;
}

// The attribute must be in this map. With a, c, e, the one before c is a, and a itself has none.
InstancePtr<DOM::Node> BasicDOMAttributesNamedNodeMap::previousOf(const BasicDOMAttr* attribute) const
{
    bool found = false;
    const uint32_t i = lowerBound(attribute->name(), found);
    VL_ASSERT(found && at(i) == attribute);
    if (i == 0)
        return nullptr;
    return InstancePtr<DOM::Node>(at(i - 1));
}

InstancePtr<DOM::Node> BasicDOMAttributesNamedNodeMap::nextOf(const BasicDOMAttr* attribute) const
{
    bool found = false;
    const uint32_t i = lowerBound(attribute->name(), found);
    VL_ASSERT(found && at(i) == attribute);
    if (i + 1 >= entries_.size())
        return nullptr;
    return InstancePtr<DOM::Node>(at(i + 1));
}
