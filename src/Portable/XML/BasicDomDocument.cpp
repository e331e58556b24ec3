#include "Portable/XML/BasicDom.h"

#include "Portable/Foundation/Assert.h"

// ---------------------------------------------------------------------------
// BasicDOMDocumentType

BasicDOMDocumentType::BasicDOMDocumentType(BasicDOMNode* document, DomArena* arena, std::string_view name)
    : BasicDOMNode(document)
{
    name_.assign(arena, name);
}

std::string BasicDOMDocumentType::getNodeName() const
{
    return std::string(name_.view());
}

int32_t BasicDOMDocumentType::getNodeType() const
{
    return DOCUMENT_TYPE_NODE;
}

InstancePtr<BasicDOMNode> BasicDOMDocumentType::copyInto(BasicDOMNode* document, bool) const
{
    DomArena* arena = arenaFor(document);
    return InstancePtr<BasicDOMNode>(new (arena) BasicDOMDocumentType(document, arena, name_.view()));
}

std::string BasicDOMDocumentType::getName() const
{
    return std::string(name_.view());
}

InstancePtr<DOM::NamedNodeMap> BasicDOMDocumentType::getEntities() const
{
    return nullptr;
}

InstancePtr<DOM::NamedNodeMap> BasicDOMDocumentType::getNotations() const
{
    return nullptr;
}

// ---------------------------------------------------------------------------
// BasicDOMDocument

InstancePtr<BasicDOMDocument> BasicDOMDocument::create()
{
    // Should the document not be made, its arena goes with the failed allocation.
    DomArena* arena = DomArena::create();
    return InstancePtr<BasicDOMDocument>(new (arena) BasicDOMDocument(arena));
}

BasicDOMDocument::BasicDOMDocument(DomArena* arena)
    : BasicDOMNonTerminalNode(IsDocument{}, arena), arena_(arena),
      doctype_(new (arena) BasicDOMDocumentType(this, arena, std::string_view())),
      implementation_(new BasicDOMImplementation)
{
}

BasicDOMDocument::~BasicDOMDocument()
{
    implementation_ = nullptr;
    doctype_ = nullptr;
}

std::string BasicDOMDocument::getNodeName() const
{
    return "#document";
}

int32_t BasicDOMDocument::getNodeType() const
{
    return DOCUMENT_NODE;
}

void BasicDOMDocument::setParentNode(BasicDOMNonTerminalNode*)
{
    VL_ASSERT(false);
}

InstancePtr<BasicDOMNode> BasicDOMDocument::copyInto(BasicDOMNode*, bool deep) const
{
    // The copies of the children belong to the new document, so that they
    // live as long as it and accept the nodes it makes.
    InstancePtr<BasicDOMDocument> copy = create();
    if (deep)
        cloneChildrenInto(copy.get());
    return copy;
}

InstancePtr<DOM::DocumentType> BasicDOMDocument::getDoctype() const
{
    return doctype_;
}

InstancePtr<DOM::DOMImplementation> BasicDOMDocument::getImplementation() const
{
    return implementation_;
}

InstancePtr<DOM::Element> BasicDOMDocument::getDocumentElement() const
{
    for (BasicDOMNode* child : nodes()) {
        if (child->getNodeType() == ELEMENT_NODE)
            return InstancePtr<DOM::Element>(static_cast<BasicDOMElement*>(child));
    }
    return nullptr;
}

InstancePtr<DOM::Element> BasicDOMDocument::createElement(const std::string& tagName)
{
    if (!isValidXmlName(tagName))
        throw DOM::DOMException(DOM::DOMException::INVALID_CHARACTER_ERR);
    return InstancePtr<DOM::Element>(new (arena_) BasicDOMElement(this, arena_, arena_->intern(tagName)));
}

InstancePtr<DOM::DocumentFragment> BasicDOMDocument::createDocumentFragment()
{
    return InstancePtr<DOM::DocumentFragment>(new (arena_) BasicDOMDocumentFragment(this, arena_));
}

InstancePtr<DOM::Text> BasicDOMDocument::createTextNode(const std::string& data)
{
    return InstancePtr<DOM::Text>(new (arena_) BasicDOMText(this, arena_, data));
}

InstancePtr<DOM::Comment> BasicDOMDocument::createComment(const std::string& data)
{
    return InstancePtr<DOM::Comment>(new (arena_) BasicDOMComment(this, arena_, data));
}

InstancePtr<DOM::CDATASection> BasicDOMDocument::createCDATASection(const std::string& data)
{
    return InstancePtr<DOM::CDATASection>(new (arena_) BasicDOMCDATASection(this, arena_, data));
}

InstancePtr<DOM::ProcessingInstruction>
BasicDOMDocument::createProcessingInstruction(const std::string& target, const std::string& data)
{
    return InstancePtr<DOM::ProcessingInstruction>(
        new (arena_) BasicDOMProcessingInstruction(this, arena_, target, data));
}

InstancePtr<DOM::Attr> BasicDOMDocument::createAttribute(const std::string& name)
{
    if (!isValidXmlName(name))
        throw DOM::DOMException(DOM::DOMException::INVALID_CHARACTER_ERR);
    return InstancePtr<DOM::Attr>(new (arena_) BasicDOMAttr(this, arena_->intern(name)));
}

InstancePtr<DOM::EntityReference> BasicDOMDocument::createEntityReference(const std::string& name)
{
    return InstancePtr<DOM::EntityReference>(new (arena_) BasicDOMEntityReference(this, arena_, name));
}

InstancePtr<DOM::NodeList> BasicDOMDocument::getElementsByTagName(const std::string& name) const
{
    return collectElementsByTagName(name);
}

// ---------------------------------------------------------------------------
// BasicDOMImplementation

InstancePtr<DOM::DOMImplementation> BasicDOMImplementation::instance()
{
    // Never destroyed, so that a reference to it released while static
    // objects are torn down at exit still finds it valid.
    static BasicDOMImplementation* const shared = [] {
        auto* implementation = new BasicDOMImplementation;
        implementation->makeImmortal();
        return implementation;
    }();
    return InstancePtr<DOM::DOMImplementation>(shared);
}

bool BasicDOMImplementation::hasFeature(const std::string&, const std::string&) const
{
    return false;
}

InstancePtr<DOM::DocumentType>
BasicDOMImplementation::createDocumentType(const std::string&, const std::string&, const std::string&)
{
    VL_ASSERT(false);
    return nullptr;
}

InstancePtr<DOM::Document> BasicDOMImplementation::createDocument(const std::string&, const std::string&,
                                                                  const std::string&)
{
    return BasicDOMDocument::create();
}
