#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The one streaming interface through which every persistent object writes
// itself. Element and attribute names are static texts: a writer may keep the
// pointer until the element is closed, so the caller keeps them alive that long.
// Writers are used by one thread at a time and never on the audio thread.
class XmlWriter
{
public:
    virtual ~XmlWriter();

    // Opens an element that may receive attributes, content and children.
    virtual void beginElement(const char* name) = 0;
    // Opens an element that receives attributes only; it is closed by endElement.
    virtual void beginEmptyElement(const char* name) = 0;
    virtual void endElement() = 0;

    virtual void stringAttribute(const char* name, const std::string& value) = 0;
    // value must be finite: values are kept finite where they are set.
    virtual void doubleAttribute(const char* name, double value) = 0;
    virtual void unsignedLongAttribute(const char* name, uint32_t value) = 0;
    virtual void intAttribute(const char* name, int value);
    virtual void longAttribute(const char* name, int32_t value) = 0;
    virtual void boolAttribute(const char* name, bool value) = 0;

    // Ends the start tag of the open element without giving it content yet.
    virtual void closeStartTag() = 0;

    // value must be finite.
    virtual void doubleContent(double value) = 0;
    virtual void unsignedLongContent(uint32_t value) = 0;
    virtual void longContent(int32_t value) = 0;
    virtual void boolContent(bool value) = 0;
    // data points to length bytes, read during the call only.
    virtual void base64Content(const void* data, std::size_t length) = 0;
    virtual void textContent(const std::string& text) = 0;
};
