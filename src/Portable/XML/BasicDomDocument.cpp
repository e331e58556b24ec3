/*
 * Builds and tears down the root of a DOM tree: a document that owns an arena and makes its nodes
 * there. The create functions answer in DOM interface types, while the new functions do similar
 * work for callers that use the concrete node types. On destruction the document drops its
 * doctype, then checks whether the arena holds nothing but its own tree. If so, the objects are
 * forgotten in one go; otherwise the ordinary release runs node by node. The implementation object
 * is allocated apart from the arena and plays no part in that check.
 */
#include "Portable/XML/BasicDom.h"

#include "Portable/Foundation/Assert.h"

#include <new>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// BasicDOMDocumentType

BasicDOMDocumentType::BasicDOMDocumentType(BasicDOMNode* document, DomArena* arena, std::string_view name)
    : BasicDOMNode(document, DOCUMENT_TYPE_NODE)
{
    name_.assign(arena, name);
}

std::string BasicDOMDocumentType::getNodeName() const
{
    return std::string(name_.view());
}

// The deep flag has no effect, since the name is all there is to copy. The new node must come from
// the arena of the document it is made for, which may differ from the arena of this one.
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
    // The doctype lives in the arena but is not counted by the check below, so it has to be
    // released first. If someone outside still holds it, it stays live, the totals differ and the
    // quick path is not taken.
    doctype_ = nullptr;
    // A parsed document is usually dropped whole: then its tree is all the
    // arena holds, and freeing the arena frees it without a destructor call
    // per node. Anything held from outside keeps the release node by node.
    std::vector<DomString*> heapStrings;
    if (!treeIsAllTheArenaHolds(heapStrings))
        return;
    // Strings that moved to the heap are not part of the arena's memory, and no node destructor
    // will run to free them, so each one is cleared here.
    for (DomString* string : heapStrings)
        string->clear();
    // This is a plain pointer, so setting it to null releases neither the list nor its nodes.
    childList_ = nullptr;
    // Everything but this document; its own release frees the arena.
    arena_->forgetObjects(arena_->liveObjects() - 1);
}

namespace {

// A count of one means that the reference held by the tree is the only one. A handle kept by
// outside code makes it two or more.
template <class T>
bool heldByItsOwnerAlone(const T* object)
{
    return static_cast<const CountedObject*>(object)->referenceCount() == 1;
}

} // namespace

// Walks the tree, counting each object that the tree alone refers to, and compares the total with
// the arena's live count. Take a root element with one attribute and one text child: document and
// child list make 2, the element 3, its child list 4, its attribute map 5, the attribute 6 and the
// text 7. With 7 live objects the answer is true; a detached node kept elsewhere would make it 8
// and the answer false. The strings gathered are of use only when the answer is true.
bool BasicDOMDocument::treeIsAllTheArenaHolds(std::vector<DomString*>& heapStrings) const noexcept
{
    if (!heldByItsOwnerAlone(childList_))
        return false;
    // The document itself and its child list.
    std::size_t objects = 2;
    auto noteString = [&heapStrings](DomString& string) {
        if (string.onHeap())
            heapStrings.push_back(&string);
    };
    // The stack and the string list may both run out of memory, and the method is noexcept, so the
    // exception must not leave it.
    try {
        // Iterative: a tree built through the DOM may be deep.
        std::vector<std::pair<const BasicDOMNonTerminalNode*, uint32_t>> stack;
        stack.emplace_back(this, 0);
        while (!stack.empty()) {
            // Both names refer into the top stack entry. Pushing an inner node can move the
            // entries, so next is advanced before the push and neither name is used after it.
            auto& [parent, next] = stack.back();
            if (next == parent->nodes().size()) {
                stack.pop_back();
                continue;
            }
            BasicDOMNode* node = parent->nodes()[next++];
            if (!heldByItsOwnerAlone(node))
                return false;
            ++objects;
            switch (node->kind()) {
            case ELEMENT_NODE:
            case DOCUMENT_FRAGMENT_NODE: {
                const auto* inner = static_cast<const BasicDOMNonTerminalNode*>(node);
                // A node list handed out to a caller can outlive the node it came from, so the
                // child list needs its own check besides that of the node.
                if (!heldByItsOwnerAlone(inner->childList()))
                    return false;
                ++objects;
                stack.emplace_back(inner, 0);
                // A fragment shares the child handling above but has no attributes, so the cast to
                // an element below must not be reached for it.
                if (node->kind() != ELEMENT_NODE)
                    break;
                // Asks for the map without making one. Calling attributeMap() here would allocate
                // in the arena and change the very count being checked.
                const BasicDOMAttributesNamedNodeMap* map =
                    static_cast<const BasicDOMElement*>(node)->attributeMapIfMade();
                if (map == nullptr)
                    break;
                if (!heldByItsOwnerAlone(map))
                    return false;
                ++objects;
                for (uint32_t i = 0; i < map->size(); ++i) {
                    BasicDOMAttr* attribute = map->at(i);
                    if (!heldByItsOwnerAlone(attribute))
                        return false;
                    ++objects;
                    // The value alone is noted, because the name is an interned DomName and not a
                    // string owned by the attribute.
                    noteString(attribute->value_);
                }
                break;
            }
            case TEXT_NODE:
            case CDATA_SECTION_NODE:
            case COMMENT_NODE:
                noteString(static_cast<BasicDOMCharacterData*>(node)->data_);
                break;
            case PROCESSING_INSTRUCTION_NODE:
                noteString(static_cast<BasicDOMProcessingInstruction*>(node)->target_);
                noteString(static_cast<BasicDOMProcessingInstruction*>(node)->data_);
                break;
            case ENTITY_REFERENCE_NODE:
                noteString(static_cast<BasicDOMEntityReference*>(node)->name_);
                break;
            default:
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // Answering false is a sound way out: the destructor then falls back to the ordinary
        // release.
        return false;
    }
    // Equality is what rules out objects outside the tree, such as a created node that was never
    // inserted but is still held.
    return objects == arena_->liveObjects();
}

std::string BasicDOMDocument::getNodeName() const
{
    return "#document";
}

// A document is the top of its tree and must never be given a parent.
void BasicDOMDocument::setParentNode(BasicDOMNonTerminalNode*)
{
    VL_ASSERT(false);
}

// The document passed in is ignored, as a copied document becomes the owner of its own nodes. A
// shallow copy has no children.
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

// Takes the first element among the direct children, passing over comments and processing
// instructions that stand before it. The result is null while the document has no element.
InstancePtr<DOM::Element> BasicDOMDocument::getDocumentElement() const
{
    for (BasicDOMNode* child : nodes()) {
        if (child->kind() == ELEMENT_NODE)
            return InstancePtr<DOM::Element>(static_cast<BasicDOMElement*>(child));
    }
    return nullptr;
}

// The name is checked before anything is interned or allocated, so a rejected name leaves the
// arena as it was.
InstancePtr<DOM::Element> BasicDOMDocument::createElement(const std::string& tagName)
{
    if (!isValidXmlName(tagName))
        throw DOM::DOMException(DOM::DOMException::INVALID_CHARACTER_ERR);
    return InstancePtr<DOM::Element>(new (arena_) BasicDOMElement(this, arena_, arena_->intern(tagName)));
}

// Unlike createElement, this does not check the name, so the caller must have made sure that it is
// valid.
InstancePtr<BasicDOMElement> BasicDOMDocument::newElement(std::string_view tagName)
{
    return InstancePtr<BasicDOMElement>(new (arena_) BasicDOMElement(this, arena_, arena_->intern(tagName)));
}

InstancePtr<BasicDOMNode> BasicDOMDocument::newText(std::string_view data)
{
    return InstancePtr<BasicDOMNode>(new (arena_) BasicDOMText(this, arena_, data));
}

InstancePtr<BasicDOMNode> BasicDOMDocument::newComment(std::string_view data)
{
    return InstancePtr<BasicDOMNode>(new (arena_) BasicDOMComment(this, arena_, data));
}

InstancePtr<BasicDOMNode> BasicDOMDocument::newCDATASection(std::string_view data)
{
    return InstancePtr<BasicDOMNode>(new (arena_) BasicDOMCDATASection(this, arena_, data));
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

// The attribute starts without a value or an owner map. It gets its map when an element stores it.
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
        // The lambda runs once, on the first call, and the language makes that initialization
        // thread-safe.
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
