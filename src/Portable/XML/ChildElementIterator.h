#pragma once

#include "Portable/XML/Dom.h"

// Visits the child elements of one name of a node, in document order; other
// children (text, comments, elements of other names) are passed over. Runs on
// the thread that owns the tree. The iterator holds the child list, and the
// caller keeps the document alive while it iterates.
class ChildElementIterator
{
public:
    // tagName is kept by pointer: the caller keeps it alive (a static text).
    // A null node gives an iteration that is over at once.
    ChildElementIterator(const InstancePtr<DOM::Node>& node, const char* tagName);

    // The current element, or null when the iteration is over.
    InstancePtr<DOM::Element> current() const { return current_; }

    // Moves to the next child element of the name.
    void next();

private:
    InstancePtr<DOM::NodeList> childNodes_;
    const char* tagName_;
    int32_t index_ = -1;
    InstancePtr<DOM::Element> current_;
};
