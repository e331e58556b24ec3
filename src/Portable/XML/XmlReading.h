#pragma once

#include "Portable/XML/Dom.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Typed readers over a parsed DOM, used by the readers of every persistent
// object. They never throw: an element argument may be null, and a missing or
// unconvertible value gives the default. Texts convert as in
// TextConversion.h. They run on the thread that owns the tree.

// The first element of that name among all descendants of element, in
// document order (a child's own descendants are searched before its next
// sibling); null when there is none.
InstancePtr<DOM::Element> findDescendantElement(const InstancePtr<DOM::Element>& element,
                                                const std::string& name);

// The value of the element's first child when that child is text (a text node
// or a CDATA section); "" otherwise.
std::string elementText(const InstancePtr<DOM::Element>& element);

bool elementTextAsBool(const InstancePtr<DOM::Element>& element);             // false by default
int32_t elementTextAsLong(const InstancePtr<DOM::Element>& element);          // 0 by default
uint32_t elementTextAsUnsignedLong(const InstancePtr<DOM::Element>& element); // 0 by default
double elementTextAsDouble(const InstancePtr<DOM::Element>& element, double defaultValue);

// Decodes the element text as base64 into a new buffer owned by the caller.
// Returns false, with buffer empty and length 0, when the element is null or
// the text is not valid base64 or decodes to no bytes.
bool elementTextAsBinary(const InstancePtr<DOM::Element>& element, std::size_t& length,
                         std::unique_ptr<uint8_t[]>& buffer);

// The attribute's value; "" when the element is null or the attribute missing.
std::string attributeAsString(const InstancePtr<DOM::Element>& element, const std::string& name);

// The default when the element is null, the attribute is missing or empty, or
// its text does not convert.
bool attributeAsBool(const InstancePtr<DOM::Element>& element, const std::string& name, bool defaultValue);
int32_t attributeAsLong(const InstancePtr<DOM::Element>& element, const std::string& name,
                        int32_t defaultValue);
double attributeAsDouble(const InstancePtr<DOM::Element>& element, const std::string& name,
                         double defaultValue);
