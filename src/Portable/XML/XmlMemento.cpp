/*
 * Keeps one XML text and moves between its two forms: beginWrite and endWrite collect a writer's
 * output into text_, and element parses that text into a DOM that later calls reuse.
 */
#include "Portable/XML/XmlMemento.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/XML/BasicDom.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"

#include <sstream>

XmlMemento::XmlMemento() = default;

XmlMemento::~XmlMemento()
{
    VL_ASSERT_MSG(outputStream_ == nullptr, "outputStream_ == NULL");
    VL_ASSERT_MSG(writer_ == nullptr, "writer_ == NULL");
    // The element is a node of the document: let it go first.
    element_ = nullptr;
    document_ = nullptr;
}

XmlWriter& XmlMemento::beginWrite()
{
    // endWrite leaves the cache alone, so it is dropped here; element must not be called before
    // endWrite, or it would parse and cache the previous text.
    element_ = nullptr;
    document_ = nullptr;
    VL_ASSERT_MSG(outputStream_ == nullptr, "outputStream_ == NULL");
    VL_ASSERT_MSG(writer_ == nullptr, "writer_ == NULL");
    outputStream_ = std::make_unique<std::ostringstream>();
    writer_ = std::make_unique<OStreamXmlWriter>(*outputStream_, false);
    return *writer_;
}

void XmlMemento::endWrite()
{
    VL_ASSERT_MSG(outputStream_ != nullptr, "outputStream_ != NULL");
    VL_ASSERT_MSG(writer_ != nullptr, "writer_ != NULL");
    text_ = std::move(*outputStream_).str();
    // The writer was built on the stream, so it goes first.
    writer_.reset();
    outputStream_.reset();
}

InstancePtr<DOM::Element> XmlMemento::element()
{
    VL_ASSERT_MSG(text_.empty() == false, "text_.empty() == false");
    if (!document_) {
        // Parsed through a local: if parseText throws, document_ stays null and the next call
        // parses again instead of returning a null element.
        InstancePtr<DOM::Document> document =
            BasicDOMImplementation::instance()->createDocument(std::string(), std::string(), std::string());
        XmlParser::parseText(document, text_);
        element_ = document->getDocumentElement();
        document_ = document;
    }
    return element_;
}

void deleteXmlMemento(XmlMemento* memento)
{
    delete memento;
}
