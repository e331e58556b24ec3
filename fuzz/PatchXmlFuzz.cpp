// Patch documents and clipboard texts are outside input: whatever the bytes,
// reading them into a patch must end with the patch and its parse messages,
// never an assertion or a crash, whatever element, class names, names, port
// numbers and property values they hold. The contraptions are the program's
// own (every library of them but those that take sound files or reach
// devices, so that no input makes the fuzzer read the disk), and a patch read
// must save as a document that reads back to the same save.

#include "Portable/Application/ContraptionNameMapping.h"
#include "Portable/Application/VLParseMessage.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/XML/BasicDom.h"
#include "Portable/XML/OStreamXmlWriter.h"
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

std::string saved(VLPatch& patch)
{
    std::ostringstream out;
    {
        OStreamXmlWriter writer(out, true);
        patch.writeXml(writer);
    }
    return std::move(out).str();
}

// Reads a document's element into a new patch and returns its save.
std::string readAndSave(const InstancePtr<DOM::Document>& document, std::size_t& messageCount)
{
    VLPatch patch;
    const auto mapping = createContraptionNameMapping();
    VLParseMessageList messages;
    patch.readXml(document->getDocumentElement(), *mapping, messages);
    for (const auto& message : messages) {
        if (message->text().empty())
            std::abort();
    }
    messageCount = messages.size();
    return saved(patch);
}

[[noreturn]] void finding(const char* what, const std::string& first, const std::string& second)
{
    std::fprintf(stderr, "%s\nfirst save:\n%s\nsecond save:\n%s\n", what, first.c_str(), second.c_str());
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
    std::size_t messages = 0;
    const std::string first = readAndSave(document, messages);
    // A foreign document is only reported: the patch stays as it was made,
    // without the time signature every document's patch starts with, so
    // there is no read patch whose save could be compared.
    const InstancePtr<DOM::Element> root = document->getDocumentElement();
    if (!root || root->getNodeName() != VLPatch::tagName())
        return 0;

    const InstancePtr<DOM::Document> again = newDocument();
    try {
        XmlParser::parseText(again, first);
    } catch (const XmlParserException&) {
        finding("a saved patch cannot be parsed", first, std::string());
    }
    std::size_t messagesAgain = 0;
    const std::string second = readAndSave(again, messagesAgain);
    if (messagesAgain != 0)
        finding("a saved patch reads back with parse messages", first, second);
    if (second != first)
        finding("a saved patch reads back to another save", first, second);
    return 0;
}
