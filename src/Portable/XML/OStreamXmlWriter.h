#pragma once

#include "Portable/XML/XmlWriter.h"

#include <iosfwd>
#include <memory>

class OStreamXmlWriterImpl;

// Writes XML text to a byte stream: documents with indentation (one tab per
// enclosing element, each child element on its own line), mementos without.
// Layout goes only between the children of an element that holds no text:
// once an element has received text or number content, its further children
// and its end tag follow without line breaks or tabs, since there they would
// become part of its text.
// The XML declaration line is written by the constructor. Stream errors are not
// reported: a failing stream simply stops taking bytes, and the caller checks
// the stream. Not for the audio thread; one thread at a time.
class OStreamXmlWriter : public XmlWriter
{
public:
    // stream is not owned and must outlive the writer.
    OStreamXmlWriter(std::ostream& stream, bool indent);
    ~OStreamXmlWriter() override;

    OStreamXmlWriter(const OStreamXmlWriter&) = delete;
    OStreamXmlWriter& operator=(const OStreamXmlWriter&) = delete;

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
    std::unique_ptr<OStreamXmlWriterImpl> impl_;
};
