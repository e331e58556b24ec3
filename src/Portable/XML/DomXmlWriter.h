#pragma once

#include "Portable/XML/Dom.h"
#include "Portable/XML/XmlWriter.h"

#include <memory>

class DomXmlWriterImpl;

// Builds what an OStreamXmlWriter would write as nodes of a DOM document:
// elements, attributes (values as they are, not escaped) and text nodes.
// Runs on the thread that owns the document; not for the audio thread.
class DomXmlWriter : public XmlWriter
{
public:
    // New nodes are appended below the document, which the writer holds.
    explicit DomXmlWriter(const InstancePtr<DOM::Document>& document);
    ~DomXmlWriter() override;

    DomXmlWriter(const DomXmlWriter&) = delete;
    DomXmlWriter& operator=(const DomXmlWriter&) = delete;

    void beginElement(const char* name) override;
    void beginEmptyElement(const char* name) override;
    void endElement() override;

    void stringAttribute(const char* name, const std::string& value) override;
    void doubleAttribute(const char* name, double value) override;
    void unsignedLongAttribute(const char* name, uint32_t value) override;
    void longAttribute(const char* name, int32_t value) override;
    void boolAttribute(const char* name, bool value) override;

    void closeStartTag() override;

    void doubleContent(double value) override;
    void unsignedLongContent(uint32_t value) override;
    void longContent(int32_t value) override;
    void boolContent(bool value) override;
    void base64Content(const void* data, std::size_t length) override;
    void textContent(const std::string& text) override;

private:
    std::unique_ptr<DomXmlWriterImpl> impl_;
};
