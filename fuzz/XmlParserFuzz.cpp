// Documents and clipboard texts are outside input: whatever the bytes, the
// parser must end with a document or an XmlParserException, and within its
// bounds of depth and attributes. What it accepted must also survive being
// written out and read again unchanged, since that is what saving a read
// document does: the same tree (the document element, which is what the
// serializer writes), and a second save that gives the same bytes.

#include "Portable/XML/BasicDom.h"
#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/XmlParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const InstancePtr<DOM::Document> document = newDocument();
    try {
        XmlParser::parseText(document, std::string_view(reinterpret_cast<const char*>(data), size));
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
    return 0;
}
