#pragma once

#include "Portable/XML/Dom.h"

#include <iosfwd>

// Writes a DOM tree as XML text: used when a document that was read into a DOM
// is written out again. Elements are indented by one tab per enclosing element;
// text stays on the line of its element. Stream errors are not reported (the
// caller checks the stream). Runs on the thread that owns the tree; not for the
// audio thread.

// Writes the declaration line and the document element; other children of the
// document (comments, processing instructions, text) are not written. No line
// feed follows the last end tag.
void serializeDomDocument(const InstancePtr<DOM::Document>& document, std::ostream& stream);

// Writes element and its subtree as if it stood depth elements deep.
void serializeDomNode(std::ostream& stream, int depth, const InstancePtr<DOM::Element>& element);
