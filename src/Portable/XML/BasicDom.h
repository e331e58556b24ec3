#pragma once

// The one implementation of the DOM interfaces of "Portable/XML/Dom.h".
// Other code names only BasicDOMImplementation::instance(), to obtain
// documents; everything else is reached through the interfaces.
//
// Threads: see Dom.h. A tree is used by one thread at a time.
//
// Memory: every node, child list and attribute map of a document, and the
// names and texts they hold, are allocated in the document's arena
// (DomArena.h), which lives until the document and every node made by it are
// gone.

#include "Portable/XML/Dom.h"
#include "Portable/XML/DomArena.h"

#include <string>
#include <string_view>
#include <vector>

class BasicDOMNode;
class BasicDOMNonTerminalNode;
class BasicDOMDocument;
class BasicDOMNodeList;
class BasicDOMAttributesNamedNodeMap;
class BasicDOMDocumentType;
class BasicDOMImplementation;

// True when the name may become an element or attribute name: not empty, the
// first byte an ASCII letter, '_' or ':', every further byte an ASCII letter,
// digit, '.', '-', '_' or ':'. Bytes from 0x80 up are refused anywhere.
bool isValidXmlName(std::string_view name) noexcept;

// Counted node pointers in order, each holding one reference: the storage of
// child lists, element searches and attribute maps. The storage comes from
// the given arena (null: the heap), which the owner passes to every call that
// allocates or frees.
class DomNodeArray
{
public:
    static constexpr uint32_t npos = ~uint32_t(0);

    DomNodeArray() noexcept = default;
    DomNodeArray(const DomNodeArray&) = delete;
    DomNodeArray& operator=(const DomNodeArray&) = delete;
    // The owner calls clear() first: the array does not know its arena.
    ~DomNodeArray() = default;

    uint32_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    BasicDOMNode* operator[](uint32_t index) const noexcept { return data_[index]; }
    BasicDOMNode* const* begin() const noexcept { return data_; }
    BasicDOMNode* const* end() const noexcept { return data_ + size_; }
    BasicDOMNode* front() const noexcept { return data_[0]; }
    BasicDOMNode* back() const noexcept { return data_[size_ - 1]; }

    // The index of the node, or npos.
    uint32_t indexOf(const BasicDOMNode* node) const noexcept;
    // The same, looking first at the hint and then ever further from it on
    // both sides: quick for a node that is at or near where it was.
    uint32_t indexNear(const BasicDOMNode* node, uint32_t hint) const noexcept;
    // Room for count entries in all, so that the insertions up to it cannot fail.
    void reserve(DomArena* arena, uint32_t count);
    // Inserts the node with a new reference.
    void insert(DomArena* arena, uint32_t position, BasicDOMNode* node);
    // Inserts count nodes, moving their references from another array.
    void insertMoved(DomArena* arena, uint32_t position, DomNodeArray& from);
    // Removes the entry; its reference goes to the caller.
    InstancePtr<BasicDOMNode> take(uint32_t position) noexcept;
    // Puts the node, with a new reference, in place of the entry, whose
    // reference goes to the caller; every other entry stays where it is.
    InstancePtr<BasicDOMNode> exchange(uint32_t position, BasicDOMNode* node) noexcept;
    // Releases every node, the last one first, and frees the storage.
    void clear(DomArena* arena) noexcept;

private:
    void grow(DomArena* arena, uint32_t count);

    BasicDOMNode** data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

// The body of every node: the links to the owner document and the parent
// (neither holds a reference) and the behaviour of a node without children.
class BasicDOMNode : public DomArenaObject, public virtual DOM::Node
{
public:
    std::string getNodeValue() const override;
    void setNodeValue(const std::string& value) override;
    InstancePtr<DOM::Node> getParentNode() const override;
    InstancePtr<DOM::NodeList> getChildNodes() const override;
    InstancePtr<DOM::Node> getFirstChild() const override;
    InstancePtr<DOM::Node> getLastChild() const override;
    InstancePtr<DOM::Node> getPreviousSibling() const override;
    InstancePtr<DOM::Node> getNextSibling() const override;
    InstancePtr<DOM::NamedNodeMap> getAttributes() const override;
    InstancePtr<DOM::Document> getOwnerDocument() const override;
    InstancePtr<DOM::Node> insertBefore(const InstancePtr<DOM::Node>& newChild,
                                        const InstancePtr<DOM::Node>& refChild) override;
    InstancePtr<DOM::Node> replaceChild(const InstancePtr<DOM::Node>& newChild,
                                        const InstancePtr<DOM::Node>& oldChild) override;
    InstancePtr<DOM::Node> removeChild(const InstancePtr<DOM::Node>& oldChild) override;
    InstancePtr<DOM::Node> appendChild(const InstancePtr<DOM::Node>& newChild) override;
    bool hasChildNodes() const override;
    InstancePtr<DOM::Node> cloneNode(bool deep) const override;
    // The kind field: no virtual call, no cast.
    int32_t getNodeType() const final { return kind_; }

    // Stores the parent link. Documents, fragments and attributes never get a
    // parent: for them this is a programming error.
    virtual void setParentNode(BasicDOMNonTerminalNode* parent);

    // A copy owned by the given document (the copied node's own document
    // for cloneNode, the new document for a deep copy of a document).
    virtual InstancePtr<BasicDOMNode> copyInto(BasicDOMNode* document, bool deep) const = 0;

    BasicDOMNode* ownerDocumentNode() const noexcept { return document_; }
    BasicDOMNonTerminalNode* parentNode() const noexcept { return parentNode_; }
    // The node type code (DOM::Node::NodeType), fixed at construction: what
    // walks of the tree test instead of casting.
    uint8_t kind() const noexcept { return kind_; }
    // The arena this node lives in, its document's, for the node's new texts
    // and attributes. It is found from the node itself, so that a node held
    // after its document went can still be changed and released.
    DomArena* arena() const noexcept { return DomArena::of(dynamic_cast<const void*>(this)); }
    // The arena in which copies owned by document go: this node's own for its
    // own document.
    DomArena* arenaFor(BasicDOMNode* document) const noexcept;

    // The node of this implementation behind an interface pointer; a node of
    // any other implementation is a programming error.
    static BasicDOMNode* fromInterface(DOM::Node* node) noexcept;

protected:
    struct IsDocument
    {
    };

    BasicDOMNode(BasicDOMNode* document, uint8_t kind);
    // For a document, which is its own owner document.
    explicit BasicDOMNode(IsDocument) noexcept;
    ~BasicDOMNode() override;

private:
    friend class BasicDOMNonTerminalNode;
    friend class BasicDOMDocument;

    BasicDOMNode* document_;
    BasicDOMNonTerminalNode* parentNode_ = nullptr;
    const uint8_t kind_;
    // Where the node was when its parent last placed or found it in its
    // child list: the search for it starts there, so that a walk over the
    // siblings or an edit of each of them in turn does not scan the list from
    // the start every time. Insertions and removals before the node leave it
    // a few places off, which costs only a slightly longer search.
    mutable uint32_t indexHint_ = 0;
};

// A node list that holds a reference to each of its nodes: the live child
// list of a node with children, or the result of an element search.
class BasicDOMNodeList final : public DomArenaObject, public virtual DOM::NodeList
{
public:
    // In the arena of a document (a child list), or on the heap when arena is
    // null (the result of a search).
    static InstancePtr<BasicDOMNodeList> create(DomArena* arena);

    InstancePtr<DOM::Node> item(int32_t index) const override;
    int32_t getLength() const override;

    DomNodeArray& nodes() noexcept { return nodes_; }
    const DomNodeArray& nodes() const noexcept { return nodes_; }
    // Where the entries' storage comes from.
    DomArena* arena() const noexcept { return DomArena::of(this); }

private:
    BasicDOMNodeList() = default;
    ~BasicDOMNodeList() override;

    DomNodeArray nodes_;
};

// The one list every node without children returns; shared by all trees and
// never counted, so it is never destroyed.
class BasicDOMEmptyNodeList : public virtual DOM::NodeList
{
public:
    static BasicDOMEmptyNodeList* instance();

    InstancePtr<DOM::Node> item(int32_t index) const override;
    int32_t getLength() const override;

private:
    BasicDOMEmptyNodeList() noexcept;
    ~BasicDOMEmptyNodeList() override = default;
};

// The body of the nodes with children: elements, documents and fragments.
class BasicDOMNonTerminalNode : public BasicDOMNode
{
public:
    InstancePtr<DOM::NodeList> getChildNodes() const override;
    InstancePtr<DOM::Node> getFirstChild() const override;
    InstancePtr<DOM::Node> getLastChild() const override;
    InstancePtr<DOM::Node> insertBefore(const InstancePtr<DOM::Node>& newChild,
                                        const InstancePtr<DOM::Node>& refChild) override;
    InstancePtr<DOM::Node> replaceChild(const InstancePtr<DOM::Node>& newChild,
                                        const InstancePtr<DOM::Node>& oldChild) override;
    InstancePtr<DOM::Node> removeChild(const InstancePtr<DOM::Node>& oldChild) override;
    InstancePtr<DOM::Node> appendChild(const InstancePtr<DOM::Node>& newChild) override;
    bool hasChildNodes() const override;

    DomNodeArray& nodes() noexcept { return childList_->nodes(); }
    const DomNodeArray& nodes() const noexcept { return childList_->nodes(); }
    DomArena* childArena() const noexcept { return childList_->arena(); }
    const BasicDOMNodeList* childList() const noexcept { return childList_; }

    // Inserts at the index; a fragment gives up its children instead.
    void insertNodeAt(BasicDOMNode* node, uint32_t position);
    // Inserts a node its document has just made, which is in no list yet, with
    // none of the checks of the DOM operations: the parser's way of building.
    void insertNewChild(BasicDOMNode* node, uint32_t position);
    void appendNewChild(BasicDOMNode* node) { insertNewChild(node, nodes().size()); }
    // Inserts the node, which must be in no child list, right after refNode.
    static void insertAfter(BasicDOMNonTerminalNode* parent, BasicDOMNode* node, BasicDOMNode* refNode);
    InstancePtr<DOM::Node> previousSiblingOf(const BasicDOMNode* child) const;
    InstancePtr<DOM::Node> nextSiblingOf(const BasicDOMNode* child) const;
    // Appends a copy of each child, owned by the copy's document.
    void cloneChildrenInto(BasicDOMNonTerminalNode* copy) const;
    InstancePtr<DOM::NodeList> collectElementsByTagName(const std::string& name) const;

protected:
    // The child list goes to the arena of the new node.
    BasicDOMNonTerminalNode(BasicDOMNode* document, DomArena* arena, uint8_t kind);
    BasicDOMNonTerminalNode(IsDocument, DomArena* arena);
    ~BasicDOMNonTerminalNode() override;

private:
    friend class BasicDOMDocument;

    // Checks on a new child, all made before anything changes.
    BasicDOMNode* checkNewChild(const InstancePtr<DOM::Node>& newChild) const;
    // The child's index in this node's list, or npos when it is not a child.
    uint32_t indexOfChild(const BasicDOMNode* child) const noexcept;
    // Takes the node out of the list of its parent, if it has one; the
    // caller holds a reference to it and gives it its new parent.
    static void leaveParent(BasicDOMNode* node) noexcept;
    static void collectInto(const BasicDOMNonTerminalNode* node, std::string_view name, DomNodeArray& result);

    // A new list with one reference taken for the node.
    static BasicDOMNodeList* newChildList(DomArena* arena);

    // Holds one reference; null only once a document's teardown has freed
    // the tree with its arena.
    BasicDOMNodeList* childList_;
};

class BasicDOMDocumentFragment : public BasicDOMNonTerminalNode, public virtual DOM::DocumentFragment
{
public:
    BasicDOMDocumentFragment(BasicDOMNode* document, DomArena* arena);

    std::string getNodeName() const override;
    void setParentNode(BasicDOMNonTerminalNode* parent) override;
    InstancePtr<BasicDOMNode> copyInto(BasicDOMNode* document, bool deep) const override;

protected:
    ~BasicDOMDocumentFragment() override = default;
};

class BasicDOMElement : public BasicDOMNonTerminalNode, public virtual DOM::Element
{
public:
    // The tag name is checked by the document's factory, not here.
    BasicDOMElement(BasicDOMNode* document, DomArena* arena, const DomName* tagName);

    std::string getNodeName() const override;
    InstancePtr<DOM::NamedNodeMap> getAttributes() const override;
    InstancePtr<BasicDOMNode> copyInto(BasicDOMNode* document, bool deep) const override;

    std::string getTagName() const override;
    std::string getAttribute(const std::string& name) const override;
    void setAttribute(const std::string& name, const std::string& value) override;
    void removeAttribute(const std::string& name) override;
    InstancePtr<DOM::Attr> getAttributeNode(const std::string& name) const override;
    InstancePtr<DOM::Attr> setAttributeNode(const InstancePtr<DOM::Attr>& attribute) override;
    InstancePtr<DOM::Attr> removeAttributeNode(const InstancePtr<DOM::Attr>& attribute) override;
    InstancePtr<DOM::NodeList> getElementsByTagName(const std::string& name) const override;
    void normalize() override;

    const DomName* tagName() const noexcept { return tagName_; }
    // The attribute map, or null while no attribute operation has made it.
    const BasicDOMAttributesNamedNodeMap* attributeMapIfMade() const noexcept { return attributes_.get(); }
    // For the parser: adds an attribute whose name the parser has read (a
    // valid name), unless the element already has one of that name; returns
    // whether it was added.
    bool addNewAttribute(std::string_view name, std::string_view value);
    // Attributes held, without making the map.
    uint32_t attributeCount() const noexcept;

protected:
    ~BasicDOMElement() override;

private:
    BasicDOMAttributesNamedNodeMap& attributeMap() const;

    const DomName* const tagName_;
    // Made on first use.
    mutable InstancePtr<BasicDOMAttributesNamedNodeMap> attributes_;
};

class BasicDOMAttr : public BasicDOMNode, public virtual DOM::Attr
{
public:
    BasicDOMAttr(BasicDOMNode* document, const DomName* name);

    std::string getNodeName() const override;
    std::string getNodeValue() const override;
    void setNodeValue(const std::string& value) override;
    InstancePtr<DOM::Node> getParentNode() const override;
    InstancePtr<DOM::Node> getPreviousSibling() const override;
    InstancePtr<DOM::Node> getNextSibling() const override;
    void setParentNode(BasicDOMNonTerminalNode* parent) override;
    InstancePtr<BasicDOMNode> copyInto(BasicDOMNode* document, bool deep) const override;

    std::string getName() const override;
    bool getSpecified() const override;
    std::string getValue() const override;
    void setValue(const std::string& value) override;
    InstancePtr<DOM::Element> getOwnerElement() const override;

    InstancePtr<BasicDOMAttr> copyAttribute(BasicDOMNode* document) const;
    std::string_view name() const noexcept { return name_->view(); }
    const DomName* internedName() const noexcept { return name_; }
    std::string_view value() const noexcept { return value_.view(); }
    BasicDOMAttributesNamedNodeMap* ownerMap() const noexcept { return ownerMap_; }
    void setOwnerMap(BasicDOMAttributesNamedNodeMap* map) noexcept { ownerMap_ = map; }

protected:
    ~BasicDOMAttr() override = default;

private:
    friend class BasicDOMElement;
    friend class BasicDOMDocument;

    const DomName* const name_;
    DomString value_;
    const bool specified_ = true;
    BasicDOMAttributesNamedNodeMap* ownerMap_ = nullptr;
};

// An element's attributes, kept in ascending byte order of their names.
class BasicDOMAttributesNamedNodeMap final : public DomArenaObject, public virtual DOM::NamedNodeMap
{
public:
    BasicDOMAttributesNamedNodeMap(BasicDOMNode* document, BasicDOMElement* element) noexcept;

    InstancePtr<DOM::Node> getNamedItem(const std::string& name) const override;
    InstancePtr<DOM::Node> setNamedItem(const InstancePtr<DOM::Node>& node) override;
    InstancePtr<DOM::Node> removeNamedItem(const std::string& name) override;
    InstancePtr<DOM::Node> item(int32_t index) const override;
    int32_t getLength() const override;

    // Stores the attribute under its name; returns the one it replaced.
    InstancePtr<BasicDOMAttr> storeAttribute(BasicDOMAttr* attribute);
    // Adds a new attribute under a name not yet present; the name was checked.
    void addAttribute(BasicDOMAttr* attribute);
    BasicDOMAttr* find(std::string_view name) const;
    InstancePtr<BasicDOMAttr> remove(std::string_view name);
    InstancePtr<DOM::Node> previousOf(const BasicDOMAttr* attribute) const;
    InstancePtr<DOM::Node> nextOf(const BasicDOMAttr* attribute) const;

    uint32_t size() const noexcept { return entries_.size(); }
    BasicDOMAttr* at(uint32_t index) const noexcept;
    BasicDOMElement* element() const noexcept { return element_; }
    void clearElement() noexcept { element_ = nullptr; }

private:
    ~BasicDOMAttributesNamedNodeMap() override;

    // The index of the entry with the name, or of the first one after it; found
    // tells which.
    uint32_t lowerBound(std::string_view name, bool& found) const noexcept;

    BasicDOMNode* document_;
    BasicDOMElement* element_;
    // Sorted by name; each entry holds one reference.
    DomNodeArray entries_;
};

class BasicDOMCharacterData : public BasicDOMNode, public virtual DOM::CharacterData
{
public:
    std::string getNodeValue() const override;
    void setNodeValue(const std::string& value) override;

    std::string getData() const override;
    void setData(const std::string& data) override;
    uint32_t getLength() const override;
    std::string substringData(uint32_t offset, uint32_t count) const override;
    void appendData(const std::string& text) override;
    void insertData(uint32_t offset, const std::string& text) override;
    void deleteData(uint32_t offset, uint32_t count) override;
    void replaceData(uint32_t offset, uint32_t count, const std::string& text) override;

    std::string_view data() const noexcept { return data_.view(); }

protected:
    friend class BasicDOMDocument;

    BasicDOMCharacterData(BasicDOMNode* document, DomArena* arena, std::string_view data, uint8_t kind);
    ~BasicDOMCharacterData() override = default;

    DomString data_;
};

class BasicDOMText : public BasicDOMCharacterData, public virtual DOM::Text
{
public:
    BasicDOMText(BasicDOMNode* document, DomArena* arena, std::string_view data);

    std::string getNodeName() const override;
    InstancePtr<BasicDOMNode> copyInto(BasicDOMNode* document, bool deep) const override;
    InstancePtr<DOM::Text> splitText(uint32_t offset) override;

protected:
    // For CDATA sections.
    BasicDOMText(BasicDOMNode* document, DomArena* arena, std::string_view data, uint8_t kind);
    ~BasicDOMText() override = default;
};

class BasicDOMComment : public BasicDOMCharacterData, public virtual DOM::Comment
{
public:
    BasicDOMComment(BasicDOMNode* document, DomArena* arena, std::string_view data);

    std::string getNodeName() const override;
    InstancePtr<BasicDOMNode> copyInto(BasicDOMNode* document, bool deep) const override;

protected:
    ~BasicDOMComment() override = default;
};

class BasicDOMCDATASection : public BasicDOMText, public virtual DOM::CDATASection
{
public:
    BasicDOMCDATASection(BasicDOMNode* document, DomArena* arena, std::string_view data);

    std::string getNodeName() const override;
    InstancePtr<BasicDOMNode> copyInto(BasicDOMNode* document, bool deep) const override;

protected:
    ~BasicDOMCDATASection() override = default;
};

class BasicDOMProcessingInstruction : public BasicDOMNode, public virtual DOM::ProcessingInstruction
{
public:
    BasicDOMProcessingInstruction(BasicDOMNode* document, DomArena* arena, std::string_view target,
                                  std::string_view data);

    std::string getNodeName() const override;
    std::string getNodeValue() const override;
    void setNodeValue(const std::string& value) override;
    InstancePtr<BasicDOMNode> copyInto(BasicDOMNode* document, bool deep) const override;

    std::string getTarget() const override;
    std::string getData() const override;
    void setData(const std::string& data) override;

protected:
    ~BasicDOMProcessingInstruction() override = default;

private:
    friend class BasicDOMDocument;

    DomString target_;
    DomString data_;
};

// Its replacement text is never looked up: it has no children.
class BasicDOMEntityReference : public BasicDOMNode, public virtual DOM::EntityReference
{
public:
    BasicDOMEntityReference(BasicDOMNode* document, DomArena* arena, std::string_view name);

    std::string getNodeName() const override;
    InstancePtr<BasicDOMNode> copyInto(BasicDOMNode* document, bool deep) const override;

protected:
    ~BasicDOMEntityReference() override = default;

private:
    friend class BasicDOMDocument;

    DomString name_;
};

// Made only by documents (one each, with an empty name) and by copying.
// It is not in its document's child list.
class BasicDOMDocumentType : public BasicDOMNode, public DOM::DocumentType
{
public:
    BasicDOMDocumentType(BasicDOMNode* document, DomArena* arena, std::string_view name);

    std::string getNodeName() const override;
    InstancePtr<BasicDOMNode> copyInto(BasicDOMNode* document, bool deep) const override;

    std::string getName() const override;
    InstancePtr<DOM::NamedNodeMap> getEntities() const override;
    InstancePtr<DOM::NamedNodeMap> getNotations() const override;

protected:
    ~BasicDOMDocumentType() override = default;

private:
    DomString name_;
};

class BasicDOMDocument : public BasicDOMNonTerminalNode, public virtual DOM::Document
{
public:
    // A new document in a new arena of its own.
    static InstancePtr<BasicDOMDocument> create();

    std::string getNodeName() const override;
    void setParentNode(BasicDOMNonTerminalNode* parent) override;
    InstancePtr<BasicDOMNode> copyInto(BasicDOMNode* document, bool deep) const override;

    InstancePtr<DOM::DocumentType> getDoctype() const override;
    InstancePtr<DOM::DOMImplementation> getImplementation() const override;
    InstancePtr<DOM::Element> getDocumentElement() const override;
    InstancePtr<DOM::Element> createElement(const std::string& tagName) override;
    InstancePtr<DOM::DocumentFragment> createDocumentFragment() override;
    InstancePtr<DOM::Text> createTextNode(const std::string& data) override;
    InstancePtr<DOM::Comment> createComment(const std::string& data) override;
    InstancePtr<DOM::CDATASection> createCDATASection(const std::string& data) override;
    InstancePtr<DOM::ProcessingInstruction> createProcessingInstruction(const std::string& target,
                                                                        const std::string& data) override;
    InstancePtr<DOM::Attr> createAttribute(const std::string& name) override;
    InstancePtr<DOM::EntityReference> createEntityReference(const std::string& name) override;
    InstancePtr<DOM::NodeList> getElementsByTagName(const std::string& name) const override;

    DomArena* documentArena() const noexcept { return arena_; }

    // The parser's factories: nodes of this document, in no list, with names
    // and data taken as they are (the parser reads only valid names).
    InstancePtr<BasicDOMElement> newElement(std::string_view tagName);
    InstancePtr<BasicDOMNode> newText(std::string_view data);
    InstancePtr<BasicDOMNode> newComment(std::string_view data);
    InstancePtr<BasicDOMNode> newCDATASection(std::string_view data);

protected:
    // Releases the implementation object, then the document type, then the
    // tree: when nothing outside the tree holds any of its objects, by freeing
    // the arena at once instead of node by node.
    ~BasicDOMDocument() override;

private:
    explicit BasicDOMDocument(DomArena* arena);

    // Whether every object of the arena but the document is the tree's and
    // held by the tree alone; collects the strings of the tree that live on
    // the heap. False also when memory for the walk runs out.
    bool treeIsAllTheArenaHolds(std::vector<DomString*>& heapStrings) const noexcept;

    DomArena* const arena_;
    InstancePtr<BasicDOMDocumentType> doctype_;
    InstancePtr<BasicDOMImplementation> implementation_;
};

inline DomArena* BasicDOMNode::arenaFor(BasicDOMNode* document) const noexcept
{
    return document == document_ ? arena() : static_cast<const BasicDOMDocument*>(document)->documentArena();
}

class BasicDOMImplementation : public virtual DOM::DOMImplementation
{
public:
    // The shared instance, made on first use and never destroyed; callers
    // obtain their documents from it with createDocument("", "", "").
    static InstancePtr<DOM::DOMImplementation> instance();

    BasicDOMImplementation() = default;

    // Always false.
    bool hasFeature(const std::string& feature, const std::string& version) const override;
    // Not supported: calling it is a programming error.
    InstancePtr<DOM::DocumentType> createDocumentType(const std::string& qualifiedName,
                                                      const std::string& publicId,
                                                      const std::string& systemId) override;
    InstancePtr<DOM::Document> createDocument(const std::string& namespaceUri,
                                              const std::string& qualifiedName,
                                              const std::string& doctype) override;

protected:
    ~BasicDOMImplementation() override = default;
};
