#pragma once

#include "Portable/XML/Dom.h"

#include <iosfwd>

// Writes a DOM tree as XML text: used when a document that was read into a DOM
// is written out again. The children of an element that holds only elements
// (and comments and processing instructions) go on lines of their own,
// indented by one tab per enclosing element; an element that holds text or a
// CDATA section is written exactly as it is, with no layout added, since the
// parser keeps whitespace in such content. Attribute values keep tabs and
// line breaks as character references. Stream errors are not reported (the
// caller checks the stream). Runs on the thread that owns the tree; not for the
// audio thread.

// Writes the declaration line and the document element; other children of the
// document (comments, processing instructions, text) are not written. No line
// feed follows the last end tag.
void serializeDomDocument(const InstancePtr<DOM::Document>& document, std::ostream& stream);

// Writes element and its subtree as if it stood depth elements deep.
void serializeDomNode(std::ostream& stream, int depth, const InstancePtr<DOM::Element>& element);
