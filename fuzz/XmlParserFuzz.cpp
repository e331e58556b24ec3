// Documents and clipboard texts are outside input: whatever the bytes, the
// parser must end with a document or an XmlParserException, and within its
// bounds of depth and attributes. What it accepted must also survive being
// written out and read again unchanged, since that is what saving a read
// document does: the same tree (the document element, which is what the
// serializer writes), and a second save that gives the same bytes.
//
// Our own reading of our own save cannot show that both readings differ from
// what XML says the input holds. So the input is also read by a plain
// reference reading of the rules (attribute values normalised, line ends
// folded, references decoded, text and tails kept but for indentation), and
// the tree read back from the save must equal it: attribute values, texts and
// tails included.

#include "Portable/XML/BasicDom.h"
#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/XmlParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

InstancePtr<DOM::Document> newDocument()
{
    return BasicDOMImplementation::instance()->createDocument(std::string(), std::string(), std::string());
}

// The tree below a node in a form where every text carries its length, so
// that different trees never give the same string.
void appendTree(std::string& out, const InstancePtr<DOM::Node>& node)
{
    auto text = [&out](char kind, const std::string& value) {
        out += kind;
        out += std::to_string(value.size());
        out += ':';
        out += value;
    };
    const int32_t type = node->getNodeType();
    text(static_cast<char>('0' + type), node->getNodeName());
    if (type != DOM::Node::ELEMENT_NODE) {
        text('v', node->getNodeValue());
        return;
    }
    const InstancePtr<DOM::NamedNodeMap> attributes = node->getAttributes();
    for (int32_t i = 0; i < attributes->getLength(); ++i) {
        const InstancePtr<DOM::Node> attribute = attributes->item(i);
        text('a', attribute->getNodeName());
        text('=', attribute->getNodeValue());
    }
    out += '(';
    const InstancePtr<DOM::NodeList> children = node->getChildNodes();
    for (int32_t i = 0; i < children->getLength(); ++i)
        appendTree(out, children->item(i));
    out += ')';
}

std::string treeOf(const InstancePtr<DOM::Document>& document)
{
    std::string out;
    appendTree(out, document->getDocumentElement());
    return out;
}

std::string serialized(const InstancePtr<DOM::Document>& document)
{
    std::ostringstream written;
    serializeDomDocument(document, written);
    return std::move(written).str();
}

[[noreturn]] void finding(const char* what, const std::string& written)
{
    std::fprintf(stderr, "%s\nwritten:\n%s\n", what, written.c_str());
    std::abort();
}

// ---------------------------------------------------------------------------
// The reference reading: a tree of elements with their attributes (by name),
// and between their children (elements and comments) the text as XML gives
// it to every reader.

struct Item
{
    bool comment = false;
    std::string name; // the tag, or the comment's text
    std::map<std::string, std::string> attributes;
    std::vector<std::string> texts{std::string()}; // one more than children
    std::vector<std::unique_ptr<Item>> children;
};

bool isIndentation(const std::string& text)
{
    return text.empty() ||
           (text.find_first_not_of(" \t\r\n") == std::string::npos && text.find('\n') != std::string::npos);
}

// Attributes in name order, then texts and children; the texts around the
// children of an element are left out when all of them are indentation.
void appendCanonical(std::string& out, const Item& item)
{
    auto text = [&out](char kind, const std::string& value) {
        out += kind;
        out += std::to_string(value.size());
        out += ':';
        out += value;
    };
    if (item.comment) {
        text('c', item.name);
        return;
    }
    text('e', item.name);
    for (const auto& [name, value] : item.attributes) {
        text('a', name);
        text('=', value);
    }
    bool layout = !item.children.empty();
    for (const std::string& t : item.texts)
        layout = layout && isIndentation(t);
    out += '(';
    for (std::size_t i = 0; i < item.texts.size(); ++i) {
        if (!layout && !item.texts[i].empty())
            text('t', item.texts[i]);
        if (i < item.children.size())
            appendCanonical(out, *item.children[i]);
    }
    out += ')';
}

// Our tree as items: text and CDATA sections are one text between children.
std::unique_ptr<Item> itemOf(const InstancePtr<DOM::Node>& element)
{
    auto item = std::make_unique<Item>();
    item->name = element->getNodeName();
    const InstancePtr<DOM::NamedNodeMap> attributes = element->getAttributes();
    for (int32_t i = 0; i < attributes->getLength(); ++i)
        item->attributes[attributes->item(i)->getNodeName()] = attributes->item(i)->getNodeValue();
    const InstancePtr<DOM::NodeList> children = element->getChildNodes();
    for (int32_t i = 0; i < children->getLength(); ++i) {
        const InstancePtr<DOM::Node> child = children->item(i);
        switch (child->getNodeType()) {
        case DOM::Node::TEXT_NODE:
        case DOM::Node::CDATA_SECTION_NODE:
            item->texts.back() += child->getNodeValue();
            break;
        case DOM::Node::COMMENT_NODE: {
            auto comment = std::make_unique<Item>();
            comment->comment = true;
            comment->name = child->getNodeValue();
            item->children.push_back(std::move(comment));
            item->texts.emplace_back();
            break;
        }
        case DOM::Node::ELEMENT_NODE:
            item->children.push_back(itemOf(child));
            item->texts.emplace_back();
            break;
        default:
            break;
        }
    }
    return item;
}

class ReferenceReading
{
public:
    explicit ReferenceReading(std::string_view input) : in_(input)
    {
        if (in_.starts_with("\xEF\xBB\xBF"))
            at_ = 3;
    }

    // The document element, from an input that our parser accepted; null
    // when the rules read it otherwise than our parser can (a finding).
    std::unique_ptr<Item> read()
    {
        std::vector<Item*> open;
        std::unique_ptr<Item> root;
        while (at_ < in_.size()) {
            if (starts("<!--")) {
                const std::size_t end = in_.find("-->", at_ + 4);
                if (end == std::string_view::npos)
                    return nullptr;
                if (!open.empty()) {
                    auto comment = std::make_unique<Item>();
                    comment->comment = true;
                    comment->name = lineEnds(in_.substr(at_ + 4, end - at_ - 4));
                    open.back()->children.push_back(std::move(comment));
                    open.back()->texts.emplace_back();
                }
                at_ = end + 3;
            } else if (starts("<![CDATA[")) {
                const std::size_t end = in_.find("]]>", at_ + 9);
                if (end == std::string_view::npos || open.empty())
                    return nullptr;
                open.back()->texts.back() += lineEnds(in_.substr(at_ + 9, end - at_ - 9));
                at_ = end + 3;
            } else if (starts("<!")) {
                skipDeclaration();
            } else if (starts("<?")) {
                const std::size_t end = in_.find("?>", at_ + 2);
                if (end == std::string_view::npos)
                    return nullptr;
                at_ = end + 2;
            } else if (starts("</")) {
                at_ = in_.find('>', at_);
                if (at_ == std::string_view::npos || open.empty())
                    return nullptr;
                ++at_;
                open.pop_back();
            } else if (in_[at_] == '<') {
                bool empty = false;
                std::unique_ptr<Item> element = startTag(empty);
                if (!element)
                    return nullptr;
                Item* raw = element.get();
                if (open.empty())
                    root = std::move(element);
                else {
                    open.back()->children.push_back(std::move(element));
                    open.back()->texts.emplace_back();
                }
                if (!empty)
                    open.push_back(raw);
            } else {
                const std::size_t end = std::min(in_.find('<', at_), in_.size());
                std::string decoded;
                if (!decode(in_.substr(at_, end - at_), false, decoded))
                    return nullptr;
                if (!open.empty())
                    open.back()->texts.back() += decoded;
                at_ = end;
            }
        }
        return root;
    }

private:
    bool starts(std::string_view prefix) const { return in_.substr(at_).starts_with(prefix); }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    static std::string lineEnds(std::string_view text)
    {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                out += '\n';
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // A document type or notation declaration, up to its '>' past quotes.
    void skipDeclaration()
    {
        char quote = 0;
        for (++at_; at_ < in_.size(); ++at_) {
            const char c = in_[at_];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                ++at_;
                return;
            }
        }
    }

    std::unique_ptr<Item> startTag(bool& empty)
    {
        auto element = std::make_unique<Item>();
        ++at_;
        while (at_ < in_.size() && !isSpace(in_[at_]) && in_[at_] != '>' && in_[at_] != '/')
            element->name += in_[at_++];
        for (;;) {
            while (at_ < in_.size() && isSpace(in_[at_]))
                ++at_;
            if (at_ >= in_.size())
                return nullptr;
            if (in_[at_] == '>') {
                ++at_;
                return element;
            }
            if (in_[at_] == '/') {
                at_ += 2;
                empty = true;
                return element;
            }
            std::string name;
            while (at_ < in_.size() && !isSpace(in_[at_]) && in_[at_] != '=')
                name += in_[at_++];
            while (at_ < in_.size() && in_[at_] != '"' && in_[at_] != '\'')
                ++at_;
            if (at_ >= in_.size())
                return nullptr;
            const char quote = in_[at_++];
            const std::size_t end = in_.find(quote, at_);
            if (end == std::string_view::npos)
                return nullptr;
            std::string value;
            if (!decode(in_.substr(at_, end - at_), true, value))
                return nullptr;
            element->attributes[name] = value;
            at_ = end + 1;
        }
    }

    static void appendUtf8(std::string& out, uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Text or an attribute value as XML reads it: line ends folded (to a
    // space in a value, with tabs and line feeds), references decoded; the
    // writers' references to bytes XML cannot carry give those bytes.
    static bool decode(std::string_view raw, bool attribute, std::string& out)
    {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\r') {
                out += attribute ? ' ' : '\n';
                if (i + 1 < raw.size() && raw[i + 1] == '\n')
                    ++i;
            } else if (attribute && (c == '\t' || c == '\n')) {
                out += ' ';
            } else if (c != '&') {
                out += c;
            } else {
                const std::size_t end = raw.find(';', i);
                if (end == std::string_view::npos)
                    return false;
                const std::string_view name = raw.substr(i + 1, end - i - 1);
                i = end;
                if (name == "lt")
                    out += '<';
                else if (name == "gt")
                    out += '>';
                else if (name == "amp")
                    out += '&';
                else if (name == "apos")
                    out += '\'';
                else if (name == "quot")
                    out += '"';
                else if (name.size() > 1 && name[0] == '#') {
                    const bool hex = name[1] == 'x';
                    const std::string digits(name.substr(hex ? 2 : 1));
                    if (digits.empty())
                        return false;
                    uint32_t code = 0;
                    for (char d : digits) {
                        const uint32_t value = d <= '9' ? static_cast<uint32_t>(d - '0')
                                                        : static_cast<uint32_t>((d | 0x20) - 'a' + 10);
                        code = std::min<uint32_t>(code * (hex ? 16 : 10) + value, 0x110000);
                    }
                    const bool writersForm =
                        hex && digits.size() == 4 && digits.compare(0, 2, "E0") == 0 &&
                        digits.find_first_of("abcdef") == std::string::npos &&
                        ((code - 0xE000 < 0x20 && code != 0xE009 && code != 0xE00A && code != 0xE00D) ||
                         code - 0xE000 >= 0x80);
                    if (writersForm)
                        out += static_cast<char>(code - 0xE000);
                    else
                        appendUtf8(out, code);
                } else {
                    return false;
                }
            }
        }
        return true;
    }

    std::string_view in_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const InstancePtr<DOM::Document> document = newDocument();
    try {
        XmlParser::parseText(document, input);
    } catch (const XmlParserException&) {
        return 0;
    }

    const std::string first = serialized(document);
    const InstancePtr<DOM::Document> again = newDocument();
    try {
        XmlParser::parseText(again, first);
    } catch (const XmlParserException&) {
        finding("a document we wrote cannot be read back", first);
    }
    if (treeOf(again) != treeOf(document))
        finding("the document read back differs from the one written", first);
    if (serialized(again) != first)
        finding("the second save differs from the first", first);

    const std::unique_ptr<Item> reference = ReferenceReading(input).read();
    if (!reference)
        finding("the rules of XML do not read the accepted input", first);
    std::string expected;
    appendCanonical(expected, *reference);
    std::string readBack;
    appendCanonical(readBack, *itemOf(again->getDocumentElement()));
    if (readBack != expected)
        finding("the save read back holds other values, texts or tails than XML reads from the input", first);
    return 0;
}
