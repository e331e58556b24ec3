#pragma once

#include "Portable/XML/Dom.h"

class SignalProcessor;
class XmlWriter;

// The "contraption" element of a patch: the attributes "class" (type name)
// and "name" (instance name), the contraption's own attributes, then its
// content. GUI thread.

// element must be a "contraption" element. An element with children is read
// into the contraption under the patch lock, since the contraption may be
// running; one without children changes nothing and takes no lock.
void readContraptionXml(SignalProcessor& contraption, const InstancePtr<DOM::Element>& element);

// The element as a document saves it.
void writeContraptionXml(SignalProcessor& contraption, XmlWriter& writer);

// The element as the clipboard and duplication carry it: without the
// contraption's control sources.
void writeContraptionSelectionXml(SignalProcessor& contraption, XmlWriter& writer);
