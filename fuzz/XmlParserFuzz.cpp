// Documents and clipboard texts are outside input: whatever the bytes, the
// parser must end with a document or an XmlParserException, and within its
// bounds of depth and attributes. What it accepted must also survive being
// written out and read again, since that is what saving a read document does.

#include "Portable/XML/BasicDom.h"
#include "Portable/XML/DomSerializer.h"
#include "Portable/XML/XmlParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace {

InstancePtr<DOM::Document> newDocument()
{
    return BasicDOMImplementation::instance()->createDocument(std::string(), std::string(), std::string());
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

    std::ostringstream written;
    serializeDomDocument(document, written);
    try {
        XmlParser::parseText(newDocument(), written.str());
    } catch (const XmlParserException&) {
        // A document we wrote that we cannot read back is a finding.
        std::abort();
    }
    return 0;
}
