#pragma once

#include "Portable/XML/BasicDom.h"
#include "Portable/XML/Dom.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"

#include <sstream>
#include <string>

namespace proptest {

// A parsed text; the document is kept so that its elements stay valid.
struct ParsedXml
{
    InstancePtr<DOM::Document> document;
    InstancePtr<DOM::Element> root;
};

inline ParsedXml parseXml(const std::string& text)
{
    ParsedXml parsed;
    parsed.document = BasicDOMImplementation::instance()->createDocument("", "", "");
    XmlParser::parseText(parsed.document, text);
    parsed.root = parsed.document->getDocumentElement();
    return parsed;
}

// What `write` writes through an unindented writer, without the declaration
// line.
template <class Write>
std::string writtenXml(Write&& write)
{
    std::ostringstream stream;
    {
        OStreamXmlWriter writer(stream, false);
        write(static_cast<XmlWriter&>(writer));
    }
    const std::string text = stream.str();
    return text.substr(text.find('\n') + 1);
}

} // namespace proptest
