#include "Portable/XML/BasicDom.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <iterator>

namespace {

bool isAsciiLetter(unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool isValidXmlName(const std::string& name) noexcept
{
    if (name.empty())
        return false;
    const auto first = static_cast<unsigned char>(name.front());
    if (!isAsciiLetter(first) && first != '_' && first != ':')
        return false;
    return std::all_of(name.begin() + 1, name.end(), [](char byte) {
        const auto c = static_cast<unsigned char>(byte);
        return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':';
    });
}

// ---------------------------------------------------------------------------
// BasicDOMNode

BasicDOMNode::BasicDOMNode(BasicDOMNode* document) : document_(document)
{
    VL_ASSERT(document_);
}

BasicDOMNode::BasicDOMNode(IsDocument) noexcept : document_(this) {}

BasicDOMNode::~BasicDOMNode() = default;

std::string BasicDOMNode::getNodeValue() const
{
    return {};
}

void BasicDOMNode::setNodeValue(const std::string&) {}

InstancePtr<DOM::Node> BasicDOMNode::getParentNode() const
{
    return InstancePtr<DOM::Node>(parentNode_);
}

InstancePtr<DOM::NodeList> BasicDOMNode::getChildNodes() const
{
    return InstancePtr<DOM::NodeList>(BasicDOMEmptyNodeList::instance());
}

InstancePtr<DOM::Node> BasicDOMNode::getFirstChild() const
{
    return nullptr;
}

InstancePtr<DOM::Node> BasicDOMNode::getLastChild() const
{
    return nullptr;
}

InstancePtr<DOM::Node> BasicDOMNode::getPreviousSibling() const
{
    return parentNode_ ? parentNode_->previousSiblingOf(this) : nullptr;
}

InstancePtr<DOM::Node> BasicDOMNode::getNextSibling() const
{
    return parentNode_ ? parentNode_->nextSiblingOf(this) : nullptr;
}

InstancePtr<DOM::NamedNodeMap> BasicDOMNode::getAttributes() const
{
    return nullptr;
}

InstancePtr<DOM::Document> BasicDOMNode::getOwnerDocument() const
{
    return InstancePtr<DOM::Document>(castNodeToDocument(document_));
}

InstancePtr<DOM::Node> BasicDOMNode::insertBefore(const InstancePtr<DOM::Node>&,
                                                  const InstancePtr<DOM::Node>&)
{
    throw DOM::DOMException(DOM::DOMException::HIERARCHY_REQUEST_ERR);
}

InstancePtr<DOM::Node> BasicDOMNode::replaceChild(const InstancePtr<DOM::Node>&,
                                                  const InstancePtr<DOM::Node>&)
{
    throw DOM::DOMException(DOM::DOMException::HIERARCHY_REQUEST_ERR);
}

InstancePtr<DOM::Node> BasicDOMNode::removeChild(const InstancePtr<DOM::Node>&)
{
    throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
}

InstancePtr<DOM::Node> BasicDOMNode::appendChild(const InstancePtr<DOM::Node>&)
{
    throw DOM::DOMException(DOM::DOMException::HIERARCHY_REQUEST_ERR);
}

bool BasicDOMNode::hasChildNodes() const
{
    return false;
}

InstancePtr<DOM::Node> BasicDOMNode::cloneNode(bool deep) const
{
    return copyInto(document_, deep);
}

void BasicDOMNode::setParentNode(BasicDOMNonTerminalNode* parent)
{
    parentNode_ = parent;
}

// ---------------------------------------------------------------------------
// Node lists

InstancePtr<BasicDOMNodeList> BasicDOMNodeList::create()
{
    return InstancePtr<BasicDOMNodeList>(new BasicDOMNodeList);
}

BasicDOMNodeList::~BasicDOMNodeList()
{
    while (!nodes_.empty())
        nodes_.pop_back();
}

InstancePtr<DOM::Node> BasicDOMNodeList::item(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size())
        return nullptr;
    return nodes_[static_cast<size_t>(index)];
}

int32_t BasicDOMNodeList::getLength() const
{
    return static_cast<int32_t>(nodes_.size());
}

BasicDOMEmptyNodeList::BasicDOMEmptyNodeList() noexcept
{
    makeImmortal();
}

BasicDOMEmptyNodeList* BasicDOMEmptyNodeList::instance()
{
    // Never destroyed, so a list still held while static objects are torn
    // down at exit remains valid.
    static BasicDOMEmptyNodeList* const list = new BasicDOMEmptyNodeList;
    return list;
}

InstancePtr<DOM::Node> BasicDOMEmptyNodeList::item(int32_t) const
{
    return nullptr;
}

int32_t BasicDOMEmptyNodeList::getLength() const
{
    return 0;
}

// ---------------------------------------------------------------------------
// BasicDOMNonTerminalNode

BasicDOMNonTerminalNode::BasicDOMNonTerminalNode(BasicDOMNode* document)
    : BasicDOMNode(document), childList_(BasicDOMNodeList::create())
{
}

BasicDOMNonTerminalNode::BasicDOMNonTerminalNode(IsDocument)
    : BasicDOMNode(IsDocument{}), childList_(BasicDOMNodeList::create())
{
}

BasicDOMNonTerminalNode::~BasicDOMNonTerminalNode()
{
    // Children kept alive elsewhere (through a held child list) must not
    // report a parent that no longer exists.
    for (const InstancePtr<BasicDOMNode>& child : nodes())
        child->parentNode_ = nullptr;
}

InstancePtr<DOM::NodeList> BasicDOMNonTerminalNode::getChildNodes() const
{
    return childList_;
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::getFirstChild() const
{
    return nodes().empty() ? nullptr : InstancePtr<DOM::Node>(nodes().front());
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::getLastChild() const
{
    return nodes().empty() ? nullptr : InstancePtr<DOM::Node>(nodes().back());
}

bool BasicDOMNonTerminalNode::hasChildNodes() const
{
    return !nodes().empty();
}

std::ptrdiff_t BasicDOMNonTerminalNode::indexOf(const BasicDOMNode* child) const noexcept
{
    const auto& list = nodes();
    const auto i = std::find_if(list.begin(), list.end(), [child](const InstancePtr<BasicDOMNode>& entry) {
        return entry.get() == child;
    });
    return i == list.end() ? -1 : i - list.begin();
}

BasicDOMNode* BasicDOMNonTerminalNode::checkNewChild(const InstancePtr<DOM::Node>& newChild) const
{
    auto* node = dynamic_cast<BasicDOMNode*>(newChild.get());
    VL_ASSERT_MSG(node != nullptr, "newChildInstancePtr != NULL");
    if (node->document_ != ownerDocumentNode())
        throw DOM::DOMException(DOM::DOMException::WRONG_DOCUMENT_ERR);
    // Already below this node: refused rather than moved.
    for (const BasicDOMNode* above = node->parentNode_; above; above = above->parentNode_) {
        if (above == this)
            throw DOM::DOMException(DOM::DOMException::HIERARCHY_REQUEST_ERR);
    }
    // This node itself or one of its ancestors: the tree would become a
    // cycle that keeps itself alive.
    for (const BasicDOMNode* above = this; above; above = above->parentNode_) {
        if (above == node)
            throw DOM::DOMException(DOM::DOMException::HIERARCHY_REQUEST_ERR);
    }
    return node;
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::insertBefore(const InstancePtr<DOM::Node>& newChild,
                                                             const InstancePtr<DOM::Node>& refChild)
{
    BasicDOMNode* node = checkNewChild(newChild);
    if (!refChild) {
        insertNodeAt(node, nodes().size());
        return newChild;
    }
    auto* ref = dynamic_cast<BasicDOMNode*>(refChild.get());
    VL_ASSERT_MSG(ref != nullptr, "refChildInstancePtr != NULL");
    const std::ptrdiff_t position = indexOf(ref);
    if (position < 0)
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
    insertNodeAt(node, static_cast<size_t>(position));
    return newChild;
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::replaceChild(const InstancePtr<DOM::Node>& newChild,
                                                             const InstancePtr<DOM::Node>& oldChild)
{
    BasicDOMNode* node = checkNewChild(newChild);
    if (!oldChild)
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
    auto* old = dynamic_cast<BasicDOMNode*>(oldChild.get());
    VL_ASSERT_MSG(old != nullptr, "oldChildInstancePtr != NULL");
    const std::ptrdiff_t position = indexOf(old);
    if (position < 0)
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);

    // Room for the insertion is made before the old child leaves, so that
    // a failed allocation cannot drop it without putting the new one in.
    auto* fragment = dynamic_cast<BasicDOMDocumentFragment*>(node);
    nodes().reserve(nodes().size() + (fragment ? fragment->nodes().size() : 1));

    auto& list = nodes();
    const InstancePtr<BasicDOMNode> removed = std::move(list[static_cast<size_t>(position)]);
    list.erase(list.begin() + position);
    old->parentNode_ = nullptr;
    insertNodeAt(node, static_cast<size_t>(position));
    return oldChild;
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::removeChild(const InstancePtr<DOM::Node>& oldChild)
{
    if (!oldChild)
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
    auto* old = dynamic_cast<BasicDOMNode*>(oldChild.get());
    VL_ASSERT_MSG(old != nullptr, "oldChildInstancePtr != NULL");
    const std::ptrdiff_t position = indexOf(old);
    if (position < 0)
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
    auto& list = nodes();
    const InstancePtr<BasicDOMNode> removed = std::move(list[static_cast<size_t>(position)]);
    list.erase(list.begin() + position);
    old->parentNode_ = nullptr;
    return oldChild;
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::appendChild(const InstancePtr<DOM::Node>& newChild)
{
    BasicDOMNode* node = checkNewChild(newChild);
    insertNodeAt(node, nodes().size());
    return newChild;
}

void BasicDOMNonTerminalNode::insertNodeAt(BasicDOMNode* node, size_t position)
{
    auto& list = nodes();
    VL_ASSERT(position <= list.size());

    if (auto* fragment = dynamic_cast<BasicDOMDocumentFragment*>(node)) {
        // The fragment hands over its children with their references and
        // stays behind, empty.
        auto& moved = fragment->nodes();
        if (list.capacity() - list.size() < moved.size())
            list.reserve(std::max(list.size() + moved.size(), list.capacity() * 2));
        for (const InstancePtr<BasicDOMNode>& child : moved)
            child->setParentNode(this);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(position),
                    std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
        moved.clear();
        return;
    }

    // Room is made before the node leaves its old parent, so nothing below can
    // fail half-way; growing geometrically keeps appending many siblings linear.
    if (list.size() == list.capacity())
        list.reserve(std::max<std::size_t>(8, list.capacity() * 2));
    InstancePtr<BasicDOMNode> held;
    if (BasicDOMNonTerminalNode* oldParent = node->parentNode_) {
        // The old parent is never this node (checked before), so the
        // position stays valid.
        auto& oldParentNodes = oldParent->nodes();
        const auto i =
            std::find_if(oldParentNodes.begin(), oldParentNodes.end(),
                         [node](const InstancePtr<BasicDOMNode>& entry) { return entry.get() == node; });
        VL_ASSERT(i != oldParentNodes.end());
        held = std::move(*i);
        oldParentNodes.erase(i);
    } else {
        held.reset(node);
    }
    node->setParentNode(this);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(held));
}

void BasicDOMNonTerminalNode::insertAfter(BasicDOMNonTerminalNode* parent, BasicDOMNode* node,
                                          BasicDOMNode* refNode)
{
    VL_ASSERT(refNode);
    VL_ASSERT(node->parentNode_ == nullptr);
    auto& list = parent->nodes();
    const auto i = std::find_if(list.begin(), list.end(), [refNode](const InstancePtr<BasicDOMNode>& entry) {
        return entry.get() == refNode;
    });
    VL_ASSERT_MSG(i != list.end(), "i != nodes().end()");
    list.insert(i + 1, InstancePtr<BasicDOMNode>(node));
    node->setParentNode(parent);
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::previousSiblingOf(const BasicDOMNode* child) const
{
    const std::ptrdiff_t position = indexOf(child);
    if (position <= 0)
        return nullptr;
    return nodes()[static_cast<size_t>(position - 1)];
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::nextSiblingOf(const BasicDOMNode* child) const
{
    const std::ptrdiff_t position = indexOf(child);
    if (position < 0 || static_cast<size_t>(position) + 1 >= nodes().size())
        return nullptr;
    return nodes()[static_cast<size_t>(position + 1)];
}

void BasicDOMNonTerminalNode::cloneChildrenInto(BasicDOMNonTerminalNode* copy) const
{
    auto& target = copy->nodes();
    target.reserve(target.size() + nodes().size());
    for (const InstancePtr<BasicDOMNode>& child : nodes()) {
        InstancePtr<BasicDOMNode> childCopy = child->copyInto(copy->ownerDocumentNode(), true);
        childCopy->setParentNode(copy);
        target.push_back(std::move(childCopy));
    }
}

InstancePtr<DOM::NodeList> BasicDOMNonTerminalNode::collectElementsByTagName(const std::string& name) const
{
    InstancePtr<BasicDOMNodeList> result = BasicDOMNodeList::create();
    collectInto(this, name, result->nodes());
    return result;
}

void BasicDOMNonTerminalNode::collectInto(const BasicDOMNonTerminalNode* node, const std::string& name,
                                          std::vector<InstancePtr<BasicDOMNode>>& result)
{
    for (const InstancePtr<BasicDOMNode>& child : node->nodes()) {
        const auto* element = dynamic_cast<const BasicDOMElement*>(child.get());
        if (!element)
            continue;
        if (name == "*" || element->getTagName() == name)
            result.push_back(child);
        collectInto(element, name, result);
    }
}

// ---------------------------------------------------------------------------
// BasicDOMDocumentFragment

BasicDOMDocumentFragment::BasicDOMDocumentFragment(BasicDOMNode* document) : BasicDOMNonTerminalNode(document)
{
}

std::string BasicDOMDocumentFragment::getNodeName() const
{
    return "#document-fragment";
}

int32_t BasicDOMDocumentFragment::getNodeType() const
{
    return DOCUMENT_FRAGMENT_NODE;
}

void BasicDOMDocumentFragment::setParentNode(BasicDOMNonTerminalNode*)
{
    VL_ASSERT(false);
}

InstancePtr<BasicDOMNode> BasicDOMDocumentFragment::copyInto(BasicDOMNode* document, bool deep) const
{
    InstancePtr<BasicDOMDocumentFragment> copy(new BasicDOMDocumentFragment(document));
    if (deep)
        cloneChildrenInto(copy.get());
    return copy;
}
