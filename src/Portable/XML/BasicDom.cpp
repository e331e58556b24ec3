/*
 * Implements the shared node behaviour of an XML DOM tree: reference-counting child arrays, the
 * defaults of childless nodes, and the parent nodes that insert, replace, remove, copy and search
 * children. A public edit first validates everything, then changes the parent's array and the
 * child's parent pointer together, because sibling and index lookups rely on the two agreeing.
 * Arrays own one reference per entry, while parent pointers own none and are cleared when the
 * parent dies. Each child also remembers its last known index as a search hint, which may be
 * stale. Document fragments are never inserted themselves; their children move instead.
 */
#include "Portable/XML/BasicDom.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cstring>

namespace {

bool isAsciiLetter(unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// Accepts ASCII names only: "a-1" and "_x:y" pass, "1a" and "-a" fail on their first character.
// Any byte above 127 is refused, so a name with an accented letter in UTF-8 is invalid here.
bool isValidXmlName(std::string_view name) noexcept
{
    if (name.empty())
        return false;
    const auto first = static_cast<unsigned char>(name.front());
    if (!isAsciiLetter(first) && first != '_' && first != ':')
        return false;
    // The empty name has already returned, so begin() + 1 exists; a one-character name gives an
    // empty range, for which all_of is true.
    return std::all_of(name.begin() + 1, name.end(), [](char byte) {
        const auto c = static_cast<unsigned char>(byte);
        return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ':';
    });
}

// ---------------------------------------------------------------------------
// DomNodeArray

namespace {

void acquire(BasicDOMNode* node) noexcept
{
    static_cast<CountedObject*>(node)->addReference();
}

void release(BasicDOMNode* node) noexcept
{
    static_cast<CountedObject*>(node)->releaseReference();
}

} // namespace

uint32_t DomNodeArray::indexOf(const BasicDOMNode* node) const noexcept
{
    for (uint32_t i = 0; i < size_; ++i) {
        if (data_[i] == node)
            return i;
    }
    return npos;
}

// Searches outwards from the hint, so an entry that has shifted by a few places is found in a few
// probes. With 5 entries and hint 2 the order is 2, 3, 1, 4, 0. A wrong hint costs time but never
// changes the answer.
uint32_t DomNodeArray::indexNear(const BasicDOMNode* node, uint32_t hint) const noexcept
{
    if (size_ == 0)
        return npos;
    // A hint left from a longer list is pulled back to the last entry, which also keeps hint + 1
    // from overflowing.
    if (hint >= size_)
        hint = size_ - 1;
    // below goes down from the hint, above up from the one after it.
    uint32_t below = hint + 1;
    uint32_t above = hint + 1;
    // The loop ends only when both directions are exhausted, so npos means that every entry was
    // compared.
    while (below > 0 || above < size_) {
        if (below > 0 && data_[--below] == node)
            return below;
        if (above < size_ && data_[above] == node)
            return above;
        if (above < size_)
            ++above;
    }
    return npos;
}

// Starting empty and adding one at a time gives capacities 2, 4, 8; a larger request is met
// exactly, such as 5 from a capacity of 2. The members change only after the new block exists, so
// a throwing allocation leaves the array as it was.
void DomNodeArray::grow(DomArena* arena, uint32_t count)
{
    // Geometric growth keeps appending many siblings linear.
    uint32_t capacity = std::max<uint32_t>({count, capacity_ * 2, 2});
    auto** data = reinterpret_cast<BasicDOMNode**>(DomArena::allocatePointers(arena, capacity));
    // An array that has never held anything has a null data_, which memcpy must not be given.
    if (size_ != 0)
        std::memcpy(data, data_, sizeof(BasicDOMNode*) * size_);
    DomArena::freePointers(arena, reinterpret_cast<void**>(data_), capacity_);
    data_ = data;
    capacity_ = capacity;
}

void DomNodeArray::reserve(DomArena* arena, uint32_t count)
{
    if (count > capacity_)
        grow(arena, count);
}

// Any position from 0 to size_ is valid, and size_ appends. Inserting at 1 in [a, b, c] shifts b
// and c to 2 and 3. Growth comes first, so a failure there changes neither the entries nor the
// node's reference count.
void DomNodeArray::insert(DomArena* arena, uint32_t position, BasicDOMNode* node)
{
    VL_ASSERT(position <= size_);
    if (size_ == capacity_)
        grow(arena, size_ + 1);
    std::memmove(data_ + position + 1, data_ + position, sizeof(BasicDOMNode*) * (size_ - position));
    data_[position] = node;
    ++size_;
    acquire(node);
}

// Moves the pointers together with the references they stand for, so no count is touched. [a, b]
// taking [x, y, z] at position 1 becomes [a, x, y, z, b]. The source must be a different array.
void DomNodeArray::insertMoved(DomArena* arena, uint32_t position, DomNodeArray& from)
{
    VL_ASSERT(position <= size_);
    const uint32_t count = from.size_;
    if (count == 0)
        return;
    if (size_ + count > capacity_)
        grow(arena, size_ + count);
    std::memmove(data_ + position + count, data_ + position, sizeof(BasicDOMNode*) * (size_ - position));
    std::memcpy(data_ + position, from.data_, sizeof(BasicDOMNode*) * count);
    size_ += count;
    // Setting the size to 0 without releasing is what hands the references over; releasing here as
    // well would drop them twice. The source keeps its storage.
    from.size_ = 0;
}

// Closes the gap and returns the removed node still referenced. A caller that ignores the result
// drops that reference, which may destroy the node.
InstancePtr<BasicDOMNode> DomNodeArray::take(uint32_t position) noexcept
{
    VL_ASSERT(position < size_);
    BasicDOMNode* node = data_[position];
    std::memmove(data_ + position, data_ + position + 1, sizeof(BasicDOMNode*) * (size_ - position - 1));
    --size_;
    // The pointer takes its own reference before the array's is released, so the count cannot
    // reach zero in between.
    InstancePtr<BasicDOMNode> taken(node);
    release(node); // the array's reference now belongs to taken
    return taken;
}

// Swaps one entry without shifting the others or allocating. The new node is acquired before the
// old one is released, so passing the node already stored there is harmless to its count.
InstancePtr<BasicDOMNode> DomNodeArray::exchange(uint32_t position, BasicDOMNode* node) noexcept
{
    VL_ASSERT(position < size_);
    acquire(node);
    BasicDOMNode* old = data_[position];
    data_[position] = node;
    InstancePtr<BasicDOMNode> taken(old);
    release(old); // the array's reference now belongs to taken
    return taken;
}

void DomNodeArray::clear(DomArena* arena) noexcept
{
    // One entry at a time from the end, so that a release that reaches back
    // into this array (a destructor reading its parent's list) sees it whole.
    while (size_ != 0) {
        BasicDOMNode* node = data_[size_ - 1];
        // The size drops before the release, so code re-entered from a destructor no longer sees
        // the entry that is going away.
        --size_;
        release(node);
    }
    // The storage is given back with capacity_, the count it was allocated for, not with the
    // number of entries used.
    DomArena::freePointers(arena, reinterpret_cast<void**>(data_), capacity_);
    data_ = nullptr;
    capacity_ = 0;
}

// ---------------------------------------------------------------------------
// BasicDOMNode

BasicDOMNode::BasicDOMNode(BasicDOMNode* document, uint8_t kind) : document_(document), kind_(kind)
{
    VL_ASSERT(document_);
}

// A document is its own document_, so the same-document check needs no special case for it.
BasicDOMNode::BasicDOMNode(IsDocument) noexcept : document_(this), kind_(DOCUMENT_NODE) {}

BasicDOMNode::~BasicDOMNode() = default;

std::string BasicDOMNode::getNodeValue() const
{
    return {};
}

void BasicDOMNode::setNodeValue(const std::string&) {}

// The parent pointer holds no reference of its own; the parent's destructor clears it, so null
// means detached or never attached.
InstancePtr<DOM::Node> BasicDOMNode::getParentNode() const
{
    return InstancePtr<DOM::Node>(parentNode_);
}

// Returns one shared empty list rather than null, so callers can iterate over a childless node
// without allocating a list for it.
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

// Nodes keep no sibling links: the parent finds this node in its array and returns the neighbour.
// A node without a parent has no siblings.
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

// The defaults for nodes that cannot have children: every way of adding one is a hierarchy error,
// while removeChild reports not found, since nothing can be a child here.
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

// The copy is made for the same document and is not attached to this node's parent. copyInto takes
// the document as an argument, so it also serves copies into another one.
InstancePtr<DOM::Node> BasicDOMNode::cloneNode(bool deep) const
{
    return copyInto(document_, deep);
}

// The tree can hold only nodes of this implementation, because it reaches into their parent
// pointer and hint. Any other DOM::Node casts to null and trips the assertion.
BasicDOMNode* BasicDOMNode::fromInterface(DOM::Node* node) noexcept
{
    auto* basic = dynamic_cast<BasicDOMNode*>(node);
    VL_ASSERT_MSG(basic != nullptr, "newChildInstancePtr != NULL");
    return basic;
}

// Sets only the back pointer; the caller must also put the node in the parent's array, or lookups
// through the parent will not find it.
void BasicDOMNode::setParentNode(BasicDOMNonTerminalNode* parent)
{
    parentNode_ = parent;
}

// ---------------------------------------------------------------------------
// Node lists

InstancePtr<BasicDOMNodeList> BasicDOMNodeList::create(DomArena* arena)
{
    return InstancePtr<BasicDOMNodeList>(new (arena) BasicDOMNodeList);
}

BasicDOMNodeList::~BasicDOMNodeList()
{
    nodes_.clear(arena());
}

// Indices outside the list give null rather than an error; the sign is tested before the cast to
// unsigned.
InstancePtr<DOM::Node> BasicDOMNodeList::item(int32_t index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= nodes_.size())
        return nullptr;
    return InstancePtr<DOM::Node>(nodes_[static_cast<uint32_t>(index)]);
}

int32_t BasicDOMNodeList::getLength() const
{
    return static_cast<int32_t>(nodes_.size());
}

// One instance serves every node that uses the base getChildNodes, so no holder's last release may
// delete it.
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

BasicDOMNodeList* BasicDOMNonTerminalNode::newChildList(DomArena* arena)
{
    const InstancePtr<BasicDOMNodeList> list = BasicDOMNodeList::create(arena);
    // The node's own reference, which outlives the local one.
    static_cast<CountedObject*>(list.get())->addReference();
    return list.get();
}

BasicDOMNonTerminalNode::BasicDOMNonTerminalNode(BasicDOMNode* document, DomArena* arena, uint8_t kind)
    : BasicDOMNode(document, kind), childList_(newChildList(arena))
{
}

BasicDOMNonTerminalNode::BasicDOMNonTerminalNode(IsDocument, DomArena* arena)
    : BasicDOMNode(IsDocument{}), childList_(newChildList(arena))
{
}

BasicDOMNonTerminalNode::~BasicDOMNonTerminalNode()
{
    // Without a list there are no children to detach and no reference to give back.
    if (childList_ == nullptr)
        return;
    // Children kept alive elsewhere (through a held child list) must not
    // report a parent that no longer exists.
    for (BasicDOMNode* child : nodes())
        child->parentNode_ = nullptr;
    // This must follow the loop above: it may be the last reference to the list, whose destruction
    // releases the children.
    static_cast<CountedObject*>(childList_)->releaseReference();
}

// Hands out the live list, not a copy: a holder sees later edits, and keeps the children alive
// even after this node is gone.
InstancePtr<DOM::NodeList> BasicDOMNonTerminalNode::getChildNodes() const
{
    return InstancePtr<DOM::NodeList>(childList_);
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

// Makes every check an insertion needs and changes nothing, so a throw leaves the tree intact.
// Take P with children A and C, and B below A: C may take B, which then leaves A, but P may not
// take B because it is already below P, and B may not take P because that would form a cycle.
BasicDOMNode* BasicDOMNonTerminalNode::checkNewChild(const InstancePtr<DOM::Node>& newChild) const
{
    VL_ASSERT_MSG(newChild, "newChildInstancePtr != NULL");
    BasicDOMNode* node = fromInterface(newChild.get());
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
    // A null reference child means append.
    if (!refChild) {
        insertNodeAt(node, nodes().size());
        return newChild;
    }
    auto* ref = dynamic_cast<BasicDOMNode*>(refChild.get());
    VL_ASSERT_MSG(ref != nullptr, "refChildInstancePtr != NULL");
    // The index is found before the new node leaves its old parent. That parent is never this
    // node, so the index still holds when the insertion happens.
    const uint32_t position = indexOfChild(ref);
    if (position == DomNodeArray::npos)
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
    insertNodeAt(node, position);
    return newChild;
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::replaceChild(const InstancePtr<DOM::Node>& newChild,
                                                             const InstancePtr<DOM::Node>& oldChild)
{
    // All checks come before the first change. Replacing a child by itself is refused here, since
    // it is already below this node.
    BasicDOMNode* node = checkNewChild(newChild);
    if (!oldChild)
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
    auto* old = dynamic_cast<BasicDOMNode*>(oldChild.get());
    VL_ASSERT_MSG(old != nullptr, "oldChildInstancePtr != NULL");
    const uint32_t position = indexOfChild(old);
    if (position == DomNodeArray::npos)
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);

    if (node->getNodeType() == DOCUMENT_FRAGMENT_NODE) {
        // Room for the insertion is made before the old child leaves, so
        // that a failed allocation cannot drop it without putting the new
        // ones in.
        nodes().reserve(childArena(),
                        nodes().size() + static_cast<BasicDOMDocumentFragment*>(node)->nodes().size());
        // With 4 children and a fragment of 3, room for 7 was reserved; after this removal the
        // insertion needs only 6, so it does not allocate. An empty fragment simply removes the
        // old child.
        const InstancePtr<BasicDOMNode> removed = nodes().take(position);
        old->parentNode_ = nullptr;
        insertNodeAt(node, position);
        return oldChild;
    }

    // The new child takes the old one's entry and the siblings stay where
    // they are, so that replacing every one of many siblings in turn (as the
    // upgrade of an old document does) is not a shift of all that follow
    // each time. Nothing here allocates, so nothing can fail half-way.
    const InstancePtr<BasicDOMNode> held(node);
    leaveParent(node);
    node->setParentNode(this);
    const InstancePtr<BasicDOMNode> removed = nodes().exchange(position, node);
    node->indexHint_ = position;
    old->parentNode_ = nullptr;
    return oldChild;
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::removeChild(const InstancePtr<DOM::Node>& oldChild)
{
    if (!oldChild)
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
    auto* old = dynamic_cast<BasicDOMNode*>(oldChild.get());
    VL_ASSERT_MSG(old != nullptr, "oldChildInstancePtr != NULL");
    const uint32_t position = indexOfChild(old);
    if (position == DomNodeArray::npos)
        throw DOM::DOMException(DOM::DOMException::NOT_FOUND_ERR);
    // Keeps the array's reference until the function returns, so the old node is still alive when
    // its parent pointer is cleared.
    const InstancePtr<BasicDOMNode> removed = nodes().take(position);
    old->parentNode_ = nullptr;
    return oldChild;
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::appendChild(const InstancePtr<DOM::Node>& newChild)
{
    BasicDOMNode* node = checkNewChild(newChild);
    insertNodeAt(node, nodes().size());
    return newChild;
}

// Expects a node that checkNewChild has accepted and a position already valid in this list. A
// fragment's children are spliced in as a block; any other node is first taken out of its old
// parent.
void BasicDOMNonTerminalNode::insertNodeAt(BasicDOMNode* node, uint32_t position)
{
    DomNodeArray& list = nodes();
    VL_ASSERT(position <= list.size());

    if (node->getNodeType() == DOCUMENT_FRAGMENT_NODE) {
        // The fragment hands over its children with their references and
        // stays behind, empty.
        DomNodeArray& moved = static_cast<BasicDOMDocumentFragment*>(node)->nodes();
        if (list.size() + moved.size() > 0)
            list.reserve(childArena(), list.size() + moved.size());
        uint32_t index = position;
        // This has to run before insertMoved, which empties the fragment's array. Two children
        // inserted at position 2 get the hints 2 and 3; the hints of the siblings pushed back are
        // left stale.
        for (BasicDOMNode* child : moved) {
            child->setParentNode(this);
            child->indexHint_ = index++;
        }
        list.insertMoved(childArena(), position, moved);
        return;
    }

    // Room is made before the node leaves its old parent, so nothing below can
    // fail half-way.
    list.reserve(childArena(), list.size() + 1);
    const InstancePtr<BasicDOMNode> held(node);
    // The old parent is never this node (checked before), so the position
    // stays valid.
    leaveParent(node);
    node->setParentNode(this);
    list.insert(childArena(), position, node);
    node->indexHint_ = position;
}

// Removes the node from its old parent's array but leaves its parent pointer unchanged, so the
// caller must set that next. The caller must also hold a reference, because the one returned by
// take is dropped at once.
void BasicDOMNonTerminalNode::leaveParent(BasicDOMNode* node) noexcept
{
    if (BasicDOMNonTerminalNode* oldParent = node->parentNode_) {
        const uint32_t i = oldParent->indexOfChild(node);
        VL_ASSERT(i != DomNodeArray::npos);
        oldParent->nodes().take(i);
    }
}

// Checking the parent first makes a foreign child cheap to refuse. A successful search refreshes
// the hint, so even const sibling lookups write to the child. After an insertion in front, a child
// with hint 5 now at 6 is found on the second probe.
uint32_t BasicDOMNonTerminalNode::indexOfChild(const BasicDOMNode* child) const noexcept
{
    // Only a node whose parent is this one is in the list.
    if (child->parentNode_ != this)
        return DomNodeArray::npos;
    const uint32_t position = nodes().indexNear(child, child->indexHint_);
    if (position != DomNodeArray::npos)
        child->indexHint_ = position;
    return position;
}

// A shortcut for nodes with no parent yet and the right document: it asserts these conditions
// instead of throwing DOM exceptions. The parent pointer is set only after the insertion, so a
// failed allocation leaves the node detached.
void BasicDOMNonTerminalNode::insertNewChild(BasicDOMNode* node, uint32_t position)
{
    VL_ASSERT(node->parentNode_ == nullptr && node->document_ == ownerDocumentNode());
    nodes().insert(childArena(), position, node);
    node->parentNode_ = this;
    node->indexHint_ = position;
}

// Like insertNewChild, this expects a detached node and asserts rather than throws. The reference
// node must be a child of parent; i + 1 is then at most the list size, so following the last child
// appends.
void BasicDOMNonTerminalNode::insertAfter(BasicDOMNonTerminalNode* parent, BasicDOMNode* node,
                                          BasicDOMNode* refNode)
{
    VL_ASSERT(refNode);
    VL_ASSERT(node->parentNode_ == nullptr);
    DomNodeArray& list = parent->nodes();
    const uint32_t i = parent->indexOfChild(refNode);
    VL_ASSERT_MSG(i != DomNodeArray::npos, "i != nodes().end()");
    list.insert(parent->childArena(), i + 1, node);
    node->setParentNode(parent);
    node->indexHint_ = i + 1;
}

// Gives null for the first child, and also when the child does not belong to this node.
InstancePtr<DOM::Node> BasicDOMNonTerminalNode::previousSiblingOf(const BasicDOMNode* child) const
{
    const uint32_t position = indexOfChild(child);
    if (position == DomNodeArray::npos || position == 0)
        return nullptr;
    return InstancePtr<DOM::Node>(nodes()[position - 1]);
}

InstancePtr<DOM::Node> BasicDOMNonTerminalNode::nextSiblingOf(const BasicDOMNode* child) const
{
    const uint32_t position = indexOfChild(child);
    if (position == DomNodeArray::npos || position + 1 >= nodes().size())
        return nullptr;
    return InstancePtr<DOM::Node>(nodes()[position + 1]);
}

// Appends deep copies in order, each made for the copy's own document, which need not be this
// node's.
void BasicDOMNonTerminalNode::cloneChildrenInto(BasicDOMNonTerminalNode* copy) const
{
    DomNodeArray& target = copy->nodes();
    // Room for all copies is made once, so the insertions in the loop neither regrow the array nor
    // fail after a parent pointer has been set.
    target.reserve(copy->childArena(), target.size() + nodes().size());
    for (BasicDOMNode* child : nodes()) {
        InstancePtr<BasicDOMNode> childCopy = child->copyInto(copy->ownerDocumentNode(), true);
        childCopy->setParentNode(copy);
        // The size before the insertion is the index the copy is about to get.
        childCopy->indexHint_ = target.size();
        target.insert(copy->childArena(), target.size(), childCopy.get());
    }
}

// The result is a snapshot that later edits do not change, and it holds a reference to each
// element found. This node itself is not among the candidates.
InstancePtr<DOM::NodeList> BasicDOMNonTerminalNode::collectElementsByTagName(const std::string& name) const
{
    InstancePtr<BasicDOMNodeList> result = BasicDOMNodeList::create(nullptr);
    collectInto(this, name, result->nodes());
    return result;
}

// Adds a match before descending into it, so results come in document order: for a containing b,
// followed by c, "*" gives a, b, c. Names are compared exactly, including case. Recursion goes as
// deep as the elements are nested.
void BasicDOMNonTerminalNode::collectInto(const BasicDOMNonTerminalNode* node, std::string_view name,
                                          DomNodeArray& result)
{
    for (BasicDOMNode* child : node->nodes()) {
        if (child->getNodeType() != ELEMENT_NODE)
            continue;
        const auto* element = static_cast<const BasicDOMElement*>(child);
        if (name == "*" || element->tagName()->view() == name)
            result.insert(nullptr, result.size(), child);
        collectInto(element, name, result);
    }
}

// ---------------------------------------------------------------------------
// BasicDOMDocumentFragment

BasicDOMDocumentFragment::BasicDOMDocumentFragment(BasicDOMNode* document, DomArena* arena)
    : BasicDOMNonTerminalNode(document, arena, DOCUMENT_FRAGMENT_NODE)
{
}

std::string BasicDOMDocumentFragment::getNodeName() const
{
    return "#document-fragment";
}

// A fragment can never be a child, so being given a parent is a programming error; insertNodeAt
// moves its children instead.
void BasicDOMDocumentFragment::setParentNode(BasicDOMNonTerminalNode*)
{
    VL_ASSERT(false);
}

// The arena is chosen from the target document, not from this fragment's own. A shallow copy is an
// empty fragment.
InstancePtr<BasicDOMNode> BasicDOMDocumentFragment::copyInto(BasicDOMNode* document, bool deep) const
{
    DomArena* arena = arenaFor(document);
    InstancePtr<BasicDOMDocumentFragment> copy(new (arena) BasicDOMDocumentFragment(document, arena));
    if (deep)
        cloneChildrenInto(copy.get());
    return copy;
}
