// Legacy text documents and older XML documents are outside input: whatever
// the bytes, the converters must end in a whole result or a failure, what
// they produce must parse, and the upgrade chain must run over any DOM our
// parser builds, never asserting, faulting or reading out of bounds.

#include "Portable/Application/DocumentUpgradeChain.h"
#include "Portable/Application/LegacyDocumentConversion.h"
#include "Portable/XML/BasicDom.h"
#include "Portable/XML/XmlParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace {

// Parses the text as our loader does and runs the chain and the check of the
// current version over the result; parse failures end quietly.
void parseAndUpgrade(std::string_view text)
{
    const InstancePtr<DOM::Document> document =
        BasicDOMImplementation::instance()->createDocument(std::string(), std::string(), std::string());
    try {
        XmlParser::parseText(document, text);
    } catch (const std::exception&) {
        return;
    }
    usesChangedSSpat(document);
    runDocumentUpgradeChain(document);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string text06;
    if (convertDocumentText05To06(input, text06)) {
        std::string xml;
        if (convertDocumentText06To09(text06, xml))
            parseAndUpgrade(xml);
    } else if (!text06.empty()) {
        std::abort(); // a failed conversion leaves nothing behind
    }

    std::string xml;
    if (convertDocumentText06To09(input, xml)) {
        // What the converter writes is always a document our parser reads.
        const InstancePtr<DOM::Document> document =
            BasicDOMImplementation::instance()->createDocument(std::string(), std::string(), std::string());
        try {
            XmlParser::parseText(document, xml);
        } catch (const std::exception&) {
            std::abort();
        }
        runDocumentUpgradeChain(document);
    } else if (!xml.empty()) {
        std::abort();
    }

    // Older XML documents go through the chain as they are.
    parseAndUpgrade(input);
    return 0;
}
