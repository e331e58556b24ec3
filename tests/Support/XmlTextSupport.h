#pragma once

// XML as text in tests: parse a text into a document, and catch what a
// writer writes.

#include "Portable/XML/BasicDom.h"
#include "Portable/XML/Dom.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"

#include <sstream>
#include <string>
#include <utility>

namespace testsupport {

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

// What `write` writes through a writer (indented or not), declaration line
// included.
template <class Write>
std::string writtenXmlDocument(Write&& write, bool indent = false)
{
    std::ostringstream stream;
    {
        OStreamXmlWriter writer(stream, indent);
        write(static_cast<XmlWriter&>(writer));
    }
    return stream.str();
}

// What `write` writes through an unindented writer, without the declaration
// line.
template <class Write>
std::string writtenXml(Write&& write)
{
    const std::string text = writtenXmlDocument(std::forward<Write>(write));
    return text.substr(text.find('\n') + 1);
}

} // namespace testsupport
