#pragma once

// The document object model of every XML text the program reads or builds in
// memory: an intrusive reference count, the counted pointer that holds every
// object of the model, and the node interfaces of namespace DOM. The one
// implementation lives in "Portable/XML/BasicDom.h"; everything else works
// through these interfaces and obtains documents from
// BasicDOMImplementation::instance().
//
// Threads: a tree, its node lists and maps are used by one thread at a time.
// Different trees may be used on different threads at once; the two shared
// objects of the model (the empty node list and the implementation instance)
// take no part in counting, so they are never written by two threads.
//
// Ownership: a parent holds its children, an element its attribute map, a map
// its attributes, a document its document type and implementation object, a
// node list its nodes. Links back (to a parent, an owner document, a map's
// element, an attribute's map) hold no reference, so the tree has no cycles;
// whoever keeps a node must keep its owner document alive as well.

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

// The count shared by every object of the model. Every interface derives
// from it as a virtual base, so one object has one count whatever number of
// interfaces it implements.
class CountedObject
{
public:
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;

    // Plain, unsynchronised counting: a tree belongs to one thread at a time.
    void addReference() noexcept
    {
        if (!immortal_)
            ++count_;
    }

    // Destroys the object when the count drops below 1.
    void releaseReference() noexcept
    {
        if (!immortal_ && --count_ < 1)
            delete this;
    }

    int32_t referenceCount() const noexcept { return count_; }

protected:
    CountedObject() noexcept = default;
    virtual ~CountedObject() = default;

    // For the model's shared objects, reached from every tree on any thread:
    // their reference operations do nothing from here on, so no release can
    // destroy them and concurrent use of different trees writes nothing shared.
    // Call only before the object is published.
    void makeImmortal() noexcept
    {
        immortal_ = true;
        count_ = 1;
    }

private:
    int32_t count_ = 0;
    bool immortal_ = false;
};

namespace DOM {
class Node;
class NodeList;
class NamedNodeMap;
class Element;
class Attr;
class Document;
class DocumentFragment;
class DocumentType;
class CharacterData;
class Text;
class Comment;
class CDATASection;
class ProcessingInstruction;
class EntityReference;
class DOMImplementation;
} // namespace DOM

// An InstancePtr<From> converts implicitly to an InstancePtr<To> of a base.
template <class From, class To>
concept InstancePtrConvertible = std::is_convertible_v<From*, To*>;

// The counted pointer through which every object of the model is held and
// passed. T is any class of the model (an interface or an implementation
// class); a null pointer takes part in no counting.
template <class T>
class InstancePtr
{
public:
    InstancePtr() noexcept = default;
    InstancePtr(std::nullptr_t) noexcept {}

    // Takes a reference to the object (the first one, for a new object).
    explicit InstancePtr(T* object) noexcept : object_(object) { acquire(object_); }

    InstancePtr(const InstancePtr& other) noexcept : object_(other.object_) { acquire(object_); }
    InstancePtr(InstancePtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

    // Conversion to a base interface shares the object.
    template <InstancePtrConvertible<T> U>
    InstancePtr(const InstancePtr<U>& other) noexcept : object_(other.get())
    {
        acquire(object_);
    }

    template <InstancePtrConvertible<T> U>
    InstancePtr(InstancePtr<U>&& other) noexcept : object_(std::exchange(other.object_, nullptr))
    {
    }

    ~InstancePtr() { release(object_); }

    // The new object is counted before the old one is released: the old one
    // may be what keeps the new one alive (a parent assigned its own child).
    InstancePtr& operator=(const InstancePtr& other) noexcept
    {
        reset(other.object_);
        return *this;
    }

    InstancePtr& operator=(InstancePtr&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(object_, std::exchange(other.object_, nullptr));
            release(old);
        }
        return *this;
    }

    InstancePtr& operator=(std::nullptr_t) noexcept
    {
        reset(nullptr);
        return *this;
    }

    // Holds the given object instead; does nothing when it is the held one.
    void reset(T* object = nullptr) noexcept
    {
        if (object == object_)
            return;
        acquire(object);
        T* old = std::exchange(object_, object);
        release(old);
    }

    T* get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    template <class U>
    bool operator==(const InstancePtr<U>& other) const noexcept
    {
        return object_ == other.get();
    }
    bool operator==(std::nullptr_t) const noexcept { return object_ == nullptr; }

    // Checked conversions to a derived interface: a new reference when the
    // object really is one, null otherwise (also when this pointer is null).
    InstancePtr<DOM::Element> castToElement() const;
    InstancePtr<DOM::Attr> castToAttr() const;
    InstancePtr<DOM::DocumentType> castToDocumentType() const;

private:
    template <class U>
    friend class InstancePtr;

    static void acquire(T* object) noexcept
    {
        if (object)
            static_cast<CountedObject*>(object)->addReference();
    }
    static void release(T* object) noexcept
    {
        if (object)
            static_cast<CountedObject*>(object)->releaseReference();
    }

    T* object_ = nullptr;
};

namespace DOM {

// Thrown by value, caught by reference. The implementation throws only the
// codes HIERARCHY_REQUEST_ERR, WRONG_DOCUMENT_ERR, INVALID_CHARACTER_ERR,
// NOT_FOUND_ERR and INUSE_ATTRIBUTE_ERR.
class DOMException : public std::exception
{
public:
    enum ExceptionCode : int32_t
    {
        INDEX_SIZE_ERR = 1,
        DOMSTRING_SIZE_ERR = 2,
        HIERARCHY_REQUEST_ERR = 3,
        WRONG_DOCUMENT_ERR = 4,
        INVALID_CHARACTER_ERR = 5,
        NO_DATA_ALLOWED_ERR = 6,
        NO_MODIFICATION_ALLOWED_ERR = 7,
        NOT_FOUND_ERR = 8,
        NOT_SUPPORTED_ERR = 9,
        INUSE_ATTRIBUTE_ERR = 10,
    };

    explicit DOMException(int32_t code) noexcept : code_(code) {}
    ~DOMException() override;

    int32_t code() const noexcept { return code_; }

    // "DOMException: <code name>", or "DOMException: unknown exception code".
    const char* what() const noexcept override;

private:
    int32_t code_;
};

// Strings are byte strings taken as UTF-8 by the parser and writers; lengths
// and offsets count bytes. Every operation that yields an object returns an
// InstancePtr holding its own reference; every string result is a copy.
class Node : public virtual CountedObject
{
public:
    enum NodeType : int32_t
    {
        ELEMENT_NODE = 1,
        ATTRIBUTE_NODE = 2,
        TEXT_NODE = 3,
        CDATA_SECTION_NODE = 4,
        ENTITY_REFERENCE_NODE = 5,
        ENTITY_NODE = 6,
        PROCESSING_INSTRUCTION_NODE = 7,
        COMMENT_NODE = 8,
        DOCUMENT_NODE = 9,
        DOCUMENT_TYPE_NODE = 10,
        DOCUMENT_FRAGMENT_NODE = 11,
        NOTATION_NODE = 12,
    };

    virtual std::string getNodeName() const = 0;
    // The empty string for nodes that have no value.
    virtual std::string getNodeValue() const = 0;
    virtual void setNodeValue(const std::string& value) = 0;
    virtual int32_t getNodeType() const = 0;
    virtual InstancePtr<Node> getParentNode() const = 0;
    // Live: later insertions and removals show in the list.
    virtual InstancePtr<NodeList> getChildNodes() const = 0;
    virtual InstancePtr<Node> getFirstChild() const = 0;
    virtual InstancePtr<Node> getLastChild() const = 0;
    virtual InstancePtr<Node> getPreviousSibling() const = 0;
    virtual InstancePtr<Node> getNextSibling() const = 0;
    // Null except for elements; an element makes its map on first use.
    virtual InstancePtr<NamedNodeMap> getAttributes() const = 0;
    virtual InstancePtr<Document> getOwnerDocument() const = 0;
    // A new child that already lies below this node is refused with
    // HIERARCHY_REQUEST_ERR rather than moved: remove it first.
    virtual InstancePtr<Node> insertBefore(const InstancePtr<Node>& newChild,
                                           const InstancePtr<Node>& refChild) = 0;
    // Returns the old child.
    virtual InstancePtr<Node> replaceChild(const InstancePtr<Node>& newChild,
                                           const InstancePtr<Node>& oldChild) = 0;
    // Returns the old child, which the caller then holds.
    virtual InstancePtr<Node> removeChild(const InstancePtr<Node>& oldChild) = 0;
    virtual InstancePtr<Node> appendChild(const InstancePtr<Node>& newChild) = 0;
    virtual bool hasChildNodes() const = 0;
    virtual InstancePtr<Node> cloneNode(bool deep) const = 0;

protected:
    ~Node() override = default;
};

class NodeList : public virtual CountedObject
{
public:
    // Null for an index out of range.
    virtual InstancePtr<Node> item(int32_t index) const = 0;
    virtual int32_t getLength() const = 0;

protected:
    ~NodeList() override = default;
};

class NamedNodeMap : public virtual CountedObject
{
public:
    virtual InstancePtr<Node> getNamedItem(const std::string& name) const = 0;
    // Returns the node it replaced, or null.
    virtual InstancePtr<Node> setNamedItem(const InstancePtr<Node>& node) = 0;
    // Returns the removed node.
    virtual InstancePtr<Node> removeNamedItem(const std::string& name) = 0;
    virtual InstancePtr<Node> item(int32_t index) const = 0;
    virtual int32_t getLength() const = 0;

protected:
    ~NamedNodeMap() override = default;
};

class Element : public virtual Node
{
public:
    virtual std::string getTagName() const = 0;
    // The empty string when there is no such attribute.
    virtual std::string getAttribute(const std::string& name) const = 0;
    virtual void setAttribute(const std::string& name, const std::string& value) = 0;
    virtual void removeAttribute(const std::string& name) = 0;
    virtual InstancePtr<Attr> getAttributeNode(const std::string& name) const = 0;
    // Returns the attribute it replaced, or null.
    virtual InstancePtr<Attr> setAttributeNode(const InstancePtr<Attr>& attribute) = 0;
    virtual InstancePtr<Attr> removeAttributeNode(const InstancePtr<Attr>& attribute) = 0;
    // Descendants in document order; filled once, does not follow later changes.
    virtual InstancePtr<NodeList> getElementsByTagName(const std::string& name) const = 0;
    virtual void normalize() = 0;

protected:
    ~Element() override = default;
};

class Attr : public virtual Node
{
public:
    virtual std::string getName() const = 0;
    virtual bool getSpecified() const = 0;
    virtual std::string getValue() const = 0;
    virtual void setValue(const std::string& value) = 0;
    virtual InstancePtr<Element> getOwnerElement() const = 0;

protected:
    ~Attr() override = default;
};

class Document : public virtual Node
{
public:
    virtual InstancePtr<DocumentType> getDoctype() const = 0;
    virtual InstancePtr<DOMImplementation> getImplementation() const = 0;
    // The first child element, or null.
    virtual InstancePtr<Element> getDocumentElement() const = 0;
    virtual InstancePtr<Element> createElement(const std::string& tagName) = 0;
    virtual InstancePtr<DocumentFragment> createDocumentFragment() = 0;
    virtual InstancePtr<Text> createTextNode(const std::string& data) = 0;
    virtual InstancePtr<Comment> createComment(const std::string& data) = 0;
    virtual InstancePtr<CDATASection> createCDATASection(const std::string& data) = 0;
    virtual InstancePtr<ProcessingInstruction> createProcessingInstruction(const std::string& target,
                                                                           const std::string& data) = 0;
    virtual InstancePtr<Attr> createAttribute(const std::string& name) = 0;
    virtual InstancePtr<EntityReference> createEntityReference(const std::string& name) = 0;
    virtual InstancePtr<NodeList> getElementsByTagName(const std::string& name) const = 0;

protected:
    ~Document() override = default;
};

class DocumentFragment : public virtual Node
{
protected:
    ~DocumentFragment() override = default;
};

class DocumentType : public virtual Node
{
public:
    virtual std::string getName() const = 0;
    virtual InstancePtr<NamedNodeMap> getEntities() const = 0;
    virtual InstancePtr<NamedNodeMap> getNotations() const = 0;

protected:
    ~DocumentType() override = default;
};

class EntityReference : public virtual Node
{
protected:
    ~EntityReference() override = default;
};

class ProcessingInstruction : public virtual Node
{
public:
    virtual std::string getTarget() const = 0;
    virtual std::string getData() const = 0;
    virtual void setData(const std::string& data) = 0;

protected:
    ~ProcessingInstruction() override = default;
};

// Offsets beyond the data throw std::out_of_range and change nothing; a count
// that reaches past the end stops at the end.
class CharacterData : public virtual Node
{
public:
    virtual std::string getData() const = 0;
    virtual void setData(const std::string& data) = 0;
    virtual uint32_t getLength() const = 0;
    virtual std::string substringData(uint32_t offset, uint32_t count) const = 0;
    virtual void appendData(const std::string& text) = 0;
    virtual void insertData(uint32_t offset, const std::string& text) = 0;
    virtual void deleteData(uint32_t offset, uint32_t count) = 0;
    virtual void replaceData(uint32_t offset, uint32_t count, const std::string& text) = 0;

protected:
    ~CharacterData() override = default;
};

class Text : public virtual CharacterData
{
public:
    // Keeps the bytes before the offset; a new text node with the rest follows
    // this one in its parent and is returned.
    virtual InstancePtr<Text> splitText(uint32_t offset) = 0;

protected:
    ~Text() override = default;
};

class Comment : public virtual CharacterData
{
protected:
    ~Comment() override = default;
};

class CDATASection : public virtual Text
{
protected:
    ~CDATASection() override = default;
};

class DOMImplementation : public virtual CountedObject
{
public:
    virtual bool hasFeature(const std::string& feature, const std::string& version) const = 0;
    virtual InstancePtr<DocumentType> createDocumentType(const std::string& qualifiedName,
                                                         const std::string& publicId,
                                                         const std::string& systemId) = 0;
    // A new empty document; the arguments are ignored and no document element is made.
    virtual InstancePtr<Document> createDocument(const std::string& namespaceUri,
                                                 const std::string& qualifiedName,
                                                 const std::string& doctype) = 0;

protected:
    ~DOMImplementation() override = default;
};

} // namespace DOM

// Checked conversions on plain pointers: null when the node is not of that
// interface (or is null). No reference is taken.
inline DOM::Element* castNodeToElement(DOM::Node* node) noexcept
{
    return dynamic_cast<DOM::Element*>(node);
}

inline DOM::Document* castNodeToDocument(DOM::Node* node) noexcept
{
    return dynamic_cast<DOM::Document*>(node);
}

template <class T>
InstancePtr<DOM::Element> InstancePtr<T>::castToElement() const
{
    return InstancePtr<DOM::Element>(dynamic_cast<DOM::Element*>(object_));
}

template <class T>
InstancePtr<DOM::Attr> InstancePtr<T>::castToAttr() const
{
    return InstancePtr<DOM::Attr>(dynamic_cast<DOM::Attr*>(object_));
}

template <class T>
InstancePtr<DOM::DocumentType> InstancePtr<T>::castToDocumentType() const
{
    return InstancePtr<DOM::DocumentType>(dynamic_cast<DOM::DocumentType*>(object_));
}
