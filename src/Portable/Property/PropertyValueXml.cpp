/*
 * Converts property values to and from their XML elements, and clamps numbers into a range. A
 * reader finds the element by its tag, converts the text and stores the result last, so a refused
 * read leaves the caller's value as it was; a range does this for each bound separately. The
 * writers use the same tags, so their output can be read back. No reader clamps: that is a
 * separate step for the caller. Integers with a 32-bit unsigned range have their own reader,
 * writer and clamp, which must be used together because they see the same int32_t bits
 * differently.
 */
#include "Portable/Property/PropertyValueXml.h"

#include "Portable/Foundation/TextConversion.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <cfloat>
#include <cmath>
#include <string_view>

namespace {

// The value element of a type, when it is there and has content to read.
InstancePtr<DOM::Element> valueElement(const InstancePtr<DOM::Element>& element, const char* tag)
{
    InstancePtr<DOM::Element> found = findDescendantElement(element, tag);
    // An element without children, such as the one writeDoubleElement leaves for an infinite
    // value, counts as absent, so the stored value stays.
    if (found && found->hasChildNodes())
        return found;
    return nullptr;
}

// The magnitude is tested before any narrowing, because converting a double beyond the float range
// is undefined: 1e39 is a finite double but is refused here.
bool isFiniteAsFloat(double value)
{
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(FLT_MAX);
}

bool isTextNode(const InstancePtr<DOM::Node>& node)
{
    const int32_t type = node->getNodeType();
    return type == DOM::Node::TEXT_NODE || type == DOM::Node::CDATA_SECTION_NODE;
}

// A bound of the older "low,high" text: changes the bound only when the text
// is a number a float can hold.
bool readLegacyBound(std::string_view text, float& bound)
{
    double value = 0.0;
    if (!stringToDouble(text, value) || !isFiniteAsFloat(value))
        return false;
    bound = static_cast<float>(value);
    return true;
}

// A "min" or "max" child: text that is not a number reads 0.
bool readBoundElement(const InstancePtr<DOM::Element>& rangeElement, const char* tag, float& bound)
{
    InstancePtr<DOM::Element> element = findDescendantElement(rangeElement, tag);
    if (!element)
        return false;
    const double value = elementTextAsDouble(element, 0.0);
    if (!isFiniteAsFloat(value))
        return false;
    bound = static_cast<float>(value);
    return true;
}

// Shared by the int, enum and snapshot-number readers, which differ only in the tag they pass.
bool readLongValue(const InstancePtr<DOM::Element>& element, const char* tag, int32_t* value)
{
    InstancePtr<DOM::Element> found = valueElement(element, tag);
    if (!found)
        return false;
    *value = elementTextAsLong(found);
    return true;
}

void writeLongElement(XmlWriter& writer, const char* tag, int32_t value)
{
    writer.beginElement(tag);
    writer.longContent(value);
    writer.endElement();
}

// Casting a double outside the int32_t range is undefined, so both ends are tested first; 3e9
// gives INT32_MAX. A NaN bound never gets here, since the clamp's comparison with it is already
// false.
int32_t saturatedInt32(double value)
{
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

// ---- Readers -----------------------------------------------------------------

bool readBoolValueXml(const InstancePtr<DOM::Element>& element, bool* value)
{
    InstancePtr<DOM::Element> found = valueElement(element, "bool");
    if (!found)
        return false;
    *value = elementTextAsBool(found);
    return true;
}

bool readIntValueXml(const InstancePtr<DOM::Element>& element, int32_t* value)
{
    return readLongValue(element, "int", value);
}

bool readEnumValueXml(const InstancePtr<DOM::Element>& element, int32_t* value)
{
    return readLongValue(element, "enum", value);
}

bool readSnapshotNumberValueXml(const InstancePtr<DOM::Element>& element, int32_t* value)
{
    return readLongValue(element, "snapshot-number", value);
}

// True for 0..4294967295, false for 0..2147483647, which fits a signed number, and false for any
// range that starts below 0.
bool holdsUnsigned32(double minimum, double maximum)
{
    return minimum >= 0.0 && maximum > 2147483647.0;
}

// The cast keeps the bit pattern, so the text 4294967295 is stored as -1.
bool readUnsignedIntValueXml(const InstancePtr<DOM::Element>& element, int32_t* value)
{
    InstancePtr<DOM::Element> found = valueElement(element, "int");
    if (!found)
        return false;
    *value = static_cast<int32_t>(elementTextAsUnsignedLong(found));
    return true;
}

bool readDoubleValueXml(const InstancePtr<DOM::Element>& element, double* value)
{
    InstancePtr<DOM::Element> found = valueElement(element, "double");
    if (!found)
        return false;
    // Held in a local first, so that an infinite or NaN result never reaches the caller's value.
    const double read = elementTextAsDouble(found, 0.0);
    if (!std::isfinite(read))
        return false;
    *value = read;
    return true;
}

bool readStringValueXml(const InstancePtr<DOM::Element>& element, std::string* value)
{
    // Searches directly instead of through valueElement, which would treat an element without
    // children as missing and so lose an empty string.
    InstancePtr<DOM::Element> found = findDescendantElement(element, "string");
    if (!found)
        return false;
    *value = elementText(found);
    return true;
}

bool readRangeValueXml(const InstancePtr<DOM::Element>& element, Range* value)
{
    InstancePtr<DOM::Element> range = findDescendantElement(element, "range");
    if (!range)
        return false;

    InstancePtr<DOM::NodeList> children = range->getChildNodes();
    bool changed = false;
    // The number of children selects the form: a single text child is the older one, as in
    // "20,400". A single child of another kind changes nothing.
    if (children->getLength() == 1) {
        InstancePtr<DOM::Node> only = children->item(0);
        if (!isTextNode(only))
            return false;
        // The older form: "low,high" as one text.
        const std::string text = only->getNodeValue();
        // Splits at the first comma; text without a comma, or with nothing after it, is refused
        // before either bound is touched.
        const std::size_t comma = text.find(',');
        if (comma == std::string::npos || comma + 1 == text.size())
            return false;
        const std::string_view view(text);
        changed |= readLegacyBound(view.substr(0, comma), value->low);
        changed |= readLegacyBound(view.substr(comma + 1), value->high);
        return changed;
    }
    // The |= operator does not short-circuit, so "max" is still read after "min" has changed its
    // bound, and one usable bound is enough to return true.
    changed |= readBoundElement(range, "min", value->low);
    changed |= readBoundElement(range, "max", value->high);
    return changed;
}

// ---- Writers -------------------------------------------------------------------

void writeDoubleElement(XmlWriter& writer, double value)
{
    writer.beginElement("double");
    if (std::isfinite(value))
        writer.doubleContent(value);
    writer.endElement();
}

void writeRangeValueXml(XmlWriter& writer, const Range& value)
{
    writer.beginElement("range");
    // Widening a float to double is exact. The order must match the tags below.
    const double bounds[2] = {value.low, value.high};
    const char* const tags[2] = {"min", "max"};
    for (int i = 0; i < 2; ++i) {
        writer.beginElement(tags[i]);
        // Tested per bound: an infinite low leaves "min" empty while "max" still gets its number.
        if (std::isfinite(bounds[i]))
            writer.doubleContent(bounds[i]);
        writer.endElement();
    }
    writer.endElement();
}

void PropertyValueXml<PropertyType<boolPropertyType, bool>>::write(XmlWriter& writer, bool value)
{
    writer.beginElement("bool");
    writer.boolContent(value);
    writer.endElement();
}

void PropertyValueXml<PropertyType<intPropertyType, int32_t>>::write(XmlWriter& writer, int32_t value)
{
    writeLongElement(writer, "int", value);
}

// Undoes the cast of readUnsignedIntValueXml: a stored -1 is written as 4294967295.
void writeUnsignedIntValueXml(XmlWriter& writer, int32_t value)
{
    writer.beginElement("int");
    writer.unsignedLongContent(static_cast<uint32_t>(value));
    writer.endElement();
}

void PropertyValueXml<PropertyType<enumPropertyType, int32_t>>::write(XmlWriter& writer, int32_t value)
{
    writeLongElement(writer, "enum", value);
}

void PropertyValueXml<PropertyType<snapshotNumberPropertyType, int32_t>>::write(XmlWriter& writer,
                                                                                int32_t value)
{
    writeLongElement(writer, "snapshot-number", value);
}

void PropertyValueXml<PropertyType<stringPropertyType, std::string>>::write(XmlWriter& writer,
                                                                            const std::string& value)
{
    writer.beginElement("string");
    writer.textContent(value);
    writer.endElement();
}

// ---- Clamping --------------------------------------------------------------------

int32_t clampToPropertyRange(int32_t value, double minimum, double maximum)
{
    // Bounds may be fractional, so they are rounded inward: with 0.5..10.7, a value of 0 becomes 1
    // and 12 becomes 10. Rounding the other way would leave the range.
    if (value < minimum)
        return saturatedInt32(std::ceil(minimum));
    if (value > maximum)
        return saturatedInt32(std::floor(maximum));
    return value;
}

int32_t clampUnsignedToPropertyRange(int32_t value, double minimum, double maximum)
{
    // Compared as unsigned, so a stored -1 counts as 4294967295 and stays within 0..4294967295.
    // The casts below need bounds that fit 32 unsigned bits; holdsUnsigned32 already rules out
    // negative ones.
    const double unsignedValue = static_cast<uint32_t>(value);
    if (unsignedValue < minimum)
        return static_cast<int32_t>(static_cast<uint32_t>(std::ceil(minimum)));
    if (unsignedValue > maximum)
        return static_cast<int32_t>(static_cast<uint32_t>(std::floor(maximum)));
    return value;
}

// NaN compares false with both bounds and is returned unchanged; readDoubleValueXml refuses it
// earlier.
double clampToPropertyRange(double value, double minimum, double maximum)
{
    if (value < minimum)
        return minimum;
    if (value > maximum)
        return maximum;
    return value;
}

Range clampToPropertyRange(const Range& value, double minimum, double maximum)
{
    // The bounds are not compared with each other, so a low above its high stays that way when
    // both lie inside the range.
    const auto clampBound = [&](float bound) {
        return static_cast<float>(clampToPropertyRange(static_cast<double>(bound), minimum, maximum));
    };
    return Range{clampBound(value.low), clampBound(value.high)};
}
