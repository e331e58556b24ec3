#pragma once

#include "Portable/XML/Dom.h"

#include <iosfwd>
#include <memory>
#include <string>

class OStreamXmlWriter;
class XmlWriter;

// An object's state kept as XML text (presets and other snapshots): written
// once through an unindented OStreamXmlWriter, parsed into a DOM on the first
// read and cached until the next write. GUI thread only.
class XmlMemento
{
public:
    XmlMemento();
    // A write must not be in progress.
    ~XmlMemento();

    XmlMemento(const XmlMemento&) = delete;
    XmlMemento& operator=(const XmlMemento&) = delete;

    // Starts a write (none may be in progress) and discards the cached DOM.
    // The caller writes one element tree through the returned writer, which
    // lives until endWrite.
    XmlWriter& beginWrite();
    // Ends the write begun last; what was written becomes the text.
    void endWrite();

    // The document element of the text (which must not be empty), parsed on
    // first use. Lets an XmlParserException of the text pass.
    InstancePtr<DOM::Element> element();

    // The stored XML text, declaration line included.
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::unique_ptr<std::ostringstream> outputStream_;
    std::unique_ptr<OStreamXmlWriter> writer_;
    InstancePtr<DOM::Document> document_;
    InstancePtr<DOM::Element> element_;
};

// Deletes the memento when memento is not null.
void deleteXmlMemento(XmlMemento* memento);
