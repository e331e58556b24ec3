/*
 * Turns parts of a parsed DOM tree into C++ values. The typed element readers convert what
 * elementText returns, and the typed attribute readers convert what attributeAsString returns.
 * Those two answer a null element with "", so the numeric and bool readers built on them need no
 * null test and fall back to their default when the conversion fails.
 */
#include "Portable/XML/XmlReading.h"

#include "Portable/Foundation/TextConversion.h"

#include <utility>
#include <vector>

InstancePtr<DOM::Element> findDescendantElement(const InstancePtr<DOM::Element>& element,
                                                const std::string& name)
{
    if (!element)
        return nullptr;
    // Iterative pre-order walk: parsed documents may nest deeply.
    std::vector<std::pair<InstancePtr<DOM::NodeList>, int32_t>> stack;
    // Each entry pairs a child list with the index of the next child to visit. The walk starts
    // below element, so element itself is never a match.
    stack.emplace_back(element->getChildNodes(), 0);
    while (!stack.empty()) {
        // Bound by reference, so next++ below advances the index stored in the stack and the walk
        // resumes there after a subtree. Searching a(b(c), d) for d visits b, c, then d at index
        // 1.
        auto& [children, next] = stack.back();
        if (next >= children->getLength()) {
            stack.pop_back();
            continue;
        }
        InstancePtr<DOM::Node> child = children->item(next++);
        if (child->getNodeType() != DOM::Node::ELEMENT_NODE)
            continue;
        if (child->getNodeName() == name)
            return child.castToElement();
        // The push may reallocate the stack and leave children and next dangling, so nothing may
        // use them after it in this pass.
        if (child->hasChildNodes())
            stack.emplace_back(child->getChildNodes(), 0);
    }
    return nullptr;
}

std::string elementText(const InstancePtr<DOM::Element>& element)
{
    if (!element)
        return std::string();
    const InstancePtr<DOM::Node> first = element->getFirstChild();
    if (!first)
        return std::string();
    // Only the first child counts: a comment ahead of the text gives "", and text after a first
    // text node is not joined to it.
    const int32_t type = first->getNodeType();
    if (type != DOM::Node::TEXT_NODE && type != DOM::Node::CDATA_SECTION_NODE)
        return std::string();
    return first->getNodeValue();
}

bool elementTextAsBool(const InstancePtr<DOM::Element>& element)
{
    bool value = false;
    if (!stringToBool(elementText(element), value))
        return false;
    return value;
}

int32_t elementTextAsLong(const InstancePtr<DOM::Element>& element)
{
    int32_t value = 0;
    if (!stringToLong(elementText(element), value))
        return 0;
    return value;
}

uint32_t elementTextAsUnsignedLong(const InstancePtr<DOM::Element>& element)
{
    uint32_t value = 0;
    if (!stringToUnsignedLong(elementText(element), value))
        return 0;
    return value;
}

double elementTextAsDouble(const InstancePtr<DOM::Element>& element, double defaultValue)
{
    double value = 0.0;
    if (!stringToDouble(elementText(element), value))
        return defaultValue;
    return value;
}

bool elementTextAsBinary(const InstancePtr<DOM::Element>& element, std::size_t& length,
                         std::unique_ptr<uint8_t[]>& buffer)
{
    // Cleared before the null test, so a reused buffer never keeps old data on an early return.
    buffer.reset();
    length = 0;
    if (!element)
        return false;
    return base64ToBinary(elementText(element), buffer, length);
}

std::string attributeAsString(const InstancePtr<DOM::Element>& element, const std::string& name)
{
    if (!element)
        return std::string();
    return element->getAttribute(name);
}

bool attributeAsBool(const InstancePtr<DOM::Element>& element, const std::string& name, bool defaultValue)
{
    bool value = false;
    const std::string text = attributeAsString(element, name);
    // Testing for empty first gives the default whatever the conversion makes of "".
    if (text.empty() || !stringToBool(text, value))
        return defaultValue;
    return value;
}

int32_t attributeAsLong(const InstancePtr<DOM::Element>& element, const std::string& name,
                        int32_t defaultValue)
{
    int32_t value = 0;
    const std::string text = attributeAsString(element, name);
    if (text.empty() || !stringToLong(text, value))
        return defaultValue;
    return value;
}

double attributeAsDouble(const InstancePtr<DOM::Element>& element, const std::string& name,
                         double defaultValue)
{
    double value = 0.0;
    const std::string text = attributeAsString(element, name);
    if (text.empty() || !stringToDouble(text, value))
        return defaultValue;
    return value;
}
