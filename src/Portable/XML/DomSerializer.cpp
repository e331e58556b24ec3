#include "Portable/XML/DomSerializer.h"

#include "Portable/XML/BasicDom.h"
#include "Portable/XML/XmlEscaping.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameByte(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isName(std::string_view text)
{
    return !text.empty() && isNameStart(text.front()) && std::all_of(text.begin(), text.end(), isNameByte);
}

// Walks the tree through the implementation's own fields: no counted
// reference, string copy or cast per node, which through the interfaces cost
// more than the writing itself.
class Serializer
{
public:
    explicit Serializer(std::ostream& stream) : stream_(stream) {}
    ~Serializer() { flush(); }

    // Iterative, so that the depth of the tree never meets the depth of the stack.
    void element(int depth, const InstancePtr<DOM::Element>& root)
    {
        const auto* rootElement = static_cast<const BasicDOMElement*>(BasicDOMNode::fromInterface(root.get()));
        if (!openTag(rootElement))
            return;
        std::vector<Frame> stack;
        stack.push_back(frameFor(rootElement, depth));
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.children->size()) {
                if (frame.wroteLines)
                    newLine(frame.depth);
                out_ += "</";
                out_ += frame.element->tagName()->view();
                out_ += '>';
                stack.pop_back();
                continue;
            }
            const BasicDOMNode* child = (*frame.children)[frame.next++];
            const int childDepth = frame.depth + 1;
            // Layout goes only where whitespace is not content: between the
            // children of an element that holds no text.
            const bool layout = !frame.mixed;
            switch (child->kind()) {
            case DOM::Node::ELEMENT_NODE: {
                if (layout) {
                    frame.wroteLines = true;
                    newLine(childDepth);
                }
                const auto* childElement = static_cast<const BasicDOMElement*>(child);
                if (openTag(childElement))
                    stack.push_back(frameFor(childElement, childDepth));
                break;
            }
            case DOM::Node::TEXT_NODE:
                appendEscapedXmlText(out_, static_cast<const BasicDOMCharacterData*>(child)->data());
                break;
            case DOM::Node::CDATA_SECTION_NODE:
                cdata(static_cast<const BasicDOMCharacterData*>(child)->data());
                break;
            case DOM::Node::COMMENT_NODE:
                if (layout) {
                    frame.wroteLines = true;
                    newLine(childDepth);
                }
                comment(static_cast<const BasicDOMCharacterData*>(child)->data());
                break;
            case DOM::Node::PROCESSING_INSTRUCTION_NODE:
                if (processingInstruction(child->getNodeName(), child->getNodeValue(),
                                          layout ? childDepth : -1))
                    frame.wroteLines |= layout;
                break;
            default:
                // Entity references (never made by the parser) have no text here.
                break;
            }
            if (out_.size() >= kFlushSize)
                flush();
        }
    }

    void append(std::string_view text) { out_ += text; }

private:
    static constexpr std::size_t kFlushSize = 64 * 1024;

    struct Frame
    {
        const BasicDOMElement* element;
        const DomNodeArray* children;
        uint32_t next;
        int depth;
        // It holds text or a CDATA section: its content is written exactly.
        bool mixed;
        bool wroteLines;
    };

    static Frame frameFor(const BasicDOMElement* element, int depth)
    {
        const DomNodeArray& children = element->nodes();
        bool mixed = false;
        for (const BasicDOMNode* child : children) {
            const uint8_t kind = child->kind();
            if (kind == DOM::Node::TEXT_NODE || kind == DOM::Node::CDATA_SECTION_NODE) {
                mixed = true;
                break;
            }
        }
        return Frame{element, &children, 0, depth, mixed, false};
    }

    void flush()
    {
        stream_.write(out_.data(), static_cast<std::streamsize>(out_.size()));
        out_.clear();
    }

    void newLine(int depth)
    {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(std::max(depth, 0)), '\t');
    }

    // Writes the start tag; true when children follow, false when it was closed with "/>".
    bool openTag(const BasicDOMElement* element)
    {
        out_ += '<';
        out_ += element->tagName()->view();
        if (const BasicDOMAttributesNamedNodeMap* attributes = element->attributeMapIfMade()) {
            for (uint32_t i = 0; i < attributes->size(); ++i) {
                const BasicDOMAttr* attribute = attributes->at(i);
                out_ += ' ';
                out_ += attribute->name();
                out_ += "=\"";
                appendEscapedXmlAttribute(out_, attribute->value());
                out_ += '"';
            }
        }
        if (element->nodes().empty()) {
            out_ += "/>";
            return false;
        }
        out_ += '>';
        return true;
    }

    // The DOM takes any content for the nodes below, but XML does not: content
    // that cannot stand in its own construct is written in a form that keeps
    // the document well formed. Documents the program writes hold none of them.

    // A section holding "]]>", a control byte or a carriage return (which every
    // reader turns into a line feed) is written as escaped text.
    void cdata(std::string_view content)
    {
        const bool representable = content.find("]]>") == std::string_view::npos &&
                                   std::none_of(content.begin(), content.end(), [](char c) {
                                       return c == '\r' || isForbiddenXmlControlByte(static_cast<unsigned char>(c));
                                   });
        if (!representable) {
            appendEscapedXmlText(out_, content);
            return;
        }
        out_ += "<![CDATA[";
        out_ += content;
        out_ += "]]>";
    }

    // A comment may not hold "--" or end in '-': such hyphens get a space after
    // them. Control bytes, which no comment can hold, are left out first, so
    // that the hyphens around one are seen as the neighbours they become.
    void comment(std::string_view content)
    {
        std::string kept;
        kept.reserve(content.size());
        for (char c : content) {
            if (!isForbiddenXmlControlByte(static_cast<unsigned char>(c)))
                kept += c;
        }
        out_ += "<!--";
        for (std::size_t i = 0; i < kept.size(); ++i) {
            out_ += kept[i];
            if (kept[i] == '-' && (i + 1 == kept.size() || kept[i + 1] == '-'))
                out_ += ' ';
        }
        out_ += "-->";
    }

    // Written with its target, on a line of its own at depth unless depth is
    // negative; one whose target is not a name, or whose data would end it
    // early or holds a control byte, cannot be written and is left out.
    // Returns whether it was written.
    bool processingInstruction(const std::string& target, const std::string& data, int depth)
    {
        const bool reservedTarget = target.size() == 3 && (target[0] | 0x20) == 'x' &&
                                    (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';
        const bool writable = isName(target) && !reservedTarget && data.find("?>") == std::string::npos &&
                              std::none_of(data.begin(), data.end(), [](char c) {
                                  return isForbiddenXmlControlByte(static_cast<unsigned char>(c));
                              });
        if (!writable)
            return false;
        if (depth >= 0)
            newLine(depth);
        out_ += "<?";
        out_ += target;
        if (!data.empty()) {
            out_ += ' ';
            out_ += data;
        }
        out_ += "?>";
        return true;
    }

    std::ostream& stream_;
    std::string out_;
};

} // namespace

void serializeDomDocument(const InstancePtr<DOM::Document>& document, std::ostream& stream)
{
    Serializer serializer(stream);
    serializer.append("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
    const InstancePtr<DOM::Element> root = document->getDocumentElement();
    if (root)
        serializer.element(0, root);
}

void serializeDomNode(std::ostream& stream, int depth, const InstancePtr<DOM::Element>& element)
{
    Serializer(stream).element(depth, element);
}
