#include "Portable/XML/BasicDom.h"

#include "Portable/Foundation/Assert.h"

#include <iterator>

// ---------------------------------------------------------------------------
// BasicDOMElement

BasicDOMElement::BasicDOMElement(BasicDOMNode* document, const std::string& tagName)
    : BasicDOMNonTerminalNode(document), tagName_(tagName)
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
    return tagName_;
}

int32_t BasicDOMElement::getNodeType() const
{
    return ELEMENT_NODE;
}

BasicDOMAttributesNamedNodeMap& BasicDOMElement::attributeMap() const
{
    if (!attributes_) {
        attributes_.reset(
            new BasicDOMAttributesNamedNodeMap(ownerDocumentNode(), const_cast<BasicDOMElement*>(this)));
    }
    return *attributes_;
}

InstancePtr<DOM::NamedNodeMap> BasicDOMElement::getAttributes() const
{
    attributeMap();
    return attributes_;
}

InstancePtr<BasicDOMNode> BasicDOMElement::copyInto(BasicDOMNode* document, bool deep) const
{
    InstancePtr<BasicDOMElement> copy(new BasicDOMElement(document, tagName_));
    if (attributes_ && attributes_->getLength() > 0) {
        BasicDOMAttributesNamedNodeMap& copiedMap = copy->attributeMap();
        for (const auto& [name, attribute] : attributes_->entries())
            copiedMap.storeAttribute(attribute->copyAttribute(document).get());
    }
    if (deep)
        cloneChildrenInto(copy.get());
    return copy;
}

std::string BasicDOMElement::getTagName() const
{
    return tagName_;
}

std::string BasicDOMElement::getAttribute(const std::string& name) const
{
    if (!attributes_)
        return {};
    const BasicDOMAttr* attribute = attributes_->find(name);
    return attribute ? attribute->getValue() : std::string();
}

void BasicDOMElement::setAttribute(const std::string& name, const std::string& value)
{
    BasicDOMAttributesNamedNodeMap& map = attributeMap();
    if (BasicDOMAttr* existing = map.find(name)) {
        existing->setValue(value);
        return;
    }
    InstancePtr<BasicDOMAttr> attribute(new BasicDOMAttr(ownerDocumentNode(), name));
    attribute->setValue(value);
    map.addAttribute(name, attribute.get());
}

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

BasicDOMAttr::BasicDOMAttr(BasicDOMNode* document, const std::string& name)
    : BasicDOMNode(document), name_(name)
{
}

std::string BasicDOMAttr::getNodeName() const
{
    return name_;
}

std::string BasicDOMAttr::getNodeValue() const
{
    return value_;
}

void BasicDOMAttr::setNodeValue(const std::string& value)
{
    value_ = value;
}

int32_t BasicDOMAttr::getNodeType() const
{
    return ATTRIBUTE_NODE;
}

InstancePtr<DOM::Node> BasicDOMAttr::getParentNode() const
{
    return nullptr;
}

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

InstancePtr<BasicDOMAttr> BasicDOMAttr::copyAttribute(BasicDOMNode* document) const
{
    InstancePtr<BasicDOMAttr> copy(new BasicDOMAttr(document, name_));
    copy->value_ = value_;
    return copy;
}

std::string BasicDOMAttr::getName() const
{
    return name_;
}

bool BasicDOMAttr::getSpecified() const
{
    return specified_;
}

std::string BasicDOMAttr::getValue() const
{
    return value_;
}

void BasicDOMAttr::setValue(const std::string& value)
{
    value_ = value;
}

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
    for (auto& [name, attribute] : entries_)
        attribute->setOwnerMap(nullptr);
}

BasicDOMAttr* BasicDOMAttributesNamedNodeMap::find(const std::string& name) const
{
    const auto i = entries_.find(name);
    return i == entries_.end() ? nullptr : i->second.get();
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

InstancePtr<DOM::Node> BasicDOMAttributesNamedNodeMap::removeNamedItem(const std::string& name)
{
    if (!find(name))
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
    return remove(name);
}

InstancePtr<DOM::Node> BasicDOMAttributesNamedNodeMap::item(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= entries_.size())
        return nullptr;
    return std::next(entries_.begin(), index)->second;
}

int32_t BasicDOMAttributesNamedNodeMap::getLength() const
{
    return static_cast<int32_t>(entries_.size());
}

InstancePtr<BasicDOMAttr> BasicDOMAttributesNamedNodeMap::storeAttribute(BasicDOMAttr* attribute)
{
    if (attribute->ownerDocumentNode() != document_)
        throw DOM::DOMException(DOM::DOMException::WRONG_DOCUMENT_ERR);
    if (attribute->ownerMap())
        throw DOM::DOMException(DOM::DOMException::INUSE_ATTRIBUTE_ERR);

    InstancePtr<BasicDOMAttr> replaced;
    const auto i = entries_.find(attribute->name());
    if (i != entries_.end()) {
        replaced = std::move(i->second);
        replaced->setOwnerMap(nullptr);
        i->second.reset(attribute);
    } else {
        entries_.emplace(attribute->name(), InstancePtr<BasicDOMAttr>(attribute));
    }
    attribute->setOwnerMap(this);
    return replaced;
}

void BasicDOMAttributesNamedNodeMap::addAttribute(const std::string& name, BasicDOMAttr* attribute)
{
    if (!isValidXmlName(name))
        throw DOM::DOMException(DOM::DOMException::INVALID_CHARACTER_ERR);
    VL_ASSERT(attribute->ownerMap() == nullptr);
    const bool added = entries_.emplace(name, InstancePtr<BasicDOMAttr>(attribute)).second;
    VL_ASSERT(added);
    attribute->setOwnerMap(this);
}

InstancePtr<BasicDOMAttr> BasicDOMAttributesNamedNodeMap::remove(const std::string& name)
{
    const auto i = entries_.find(name);
    VL_ASSERT(i != entries_.end());
    InstancePtr<BasicDOMAttr> removed = std::move(i->second);
    entries_.erase(i);
    removed->setOwnerMap(nullptr);
    return removed;
}

InstancePtr<DOM::Node> BasicDOMAttributesNamedNodeMap::previousOf(const BasicDOMAttr* attribute) const
{
    const auto i = entries_.find(attribute->name());
    VL_ASSERT(i != entries_.end() && i->second.get() == attribute);
    if (i == entries_.begin())
        return nullptr;
    return std::prev(i)->second;
}

InstancePtr<DOM::Node> BasicDOMAttributesNamedNodeMap::nextOf(const BasicDOMAttr* attribute) const
{
    const auto i = entries_.find(attribute->name());
    VL_ASSERT(i != entries_.end() && i->second.get() == attribute);
    const auto next = std::next(i);
    if (next == entries_.end())
        return nullptr;
    return next->second;
}
