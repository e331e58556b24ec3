#pragma once

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/Range.h"
#include "Portable/Property/Trigger.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <string>

class XmlWriter;

// The XML value elements of the property types, shared with the other
// writers of values (snapshots, automation) so that every value looks the
// same wherever it is stored.
//
// Each reader looks for the first descendant element named after the type
// below the given element (normally a "property" element) and changes the
// value only when that element is there and has content it can use; it
// returns whether it changed the value. Text that does not convert gives the
// type's default (false, 0, 0.0). Numbers that are not finite (as a double,
// or for a range as a float) are refused: the value is kept. GUI thread, or
// whichever thread owns the DOM tree.

bool readBoolValueXml(const InstancePtr<DOM::Element>& element, bool* value);
bool readIntValueXml(const InstancePtr<DOM::Element>& element, int32_t* value);
// Read as a signed number; the caller clamps it into the choices.
bool readEnumValueXml(const InstancePtr<DOM::Element>& element, int32_t* value);
bool readDoubleValueXml(const InstancePtr<DOM::Element>& element, double* value);
// Reads the "min" and "max" children, or the older "low,high" text form.
bool readRangeValueXml(const InstancePtr<DOM::Element>& element, Range* value);
// A "string" element that is present but empty sets the empty string.
bool readStringValueXml(const InstancePtr<DOM::Element>& element, std::string* value);
bool readSnapshotNumberValueXml(const InstancePtr<DOM::Element>& element, int32_t* value);

// An integer property whose range reaches past INT32_MAX from 0 (a mask of
// 32 bits) keeps all 32 bits in its int32_t: read signed, its upper half
// would not convert, and a value with bit 31 would clamp to 0. Its "int"
// text is the unsigned number.
bool holdsUnsigned32(double minimum, double maximum);
bool readUnsignedIntValueXml(const InstancePtr<DOM::Element>& element, int32_t* value);
void writeUnsignedIntValueXml(XmlWriter& writer, int32_t value);

// Write one value element. A value that is not finite (which nothing should
// store) gives an element without content, which readers pass over, rather
// than text that could not be read back.
void writeDoubleElement(XmlWriter& writer, double value);
void writeRangeValueXml(XmlWriter& writer, const Range& value);

// The reading and writing of one value type's element, used by PropertyT.
// Later value types specialise it for their own PropertyType.
template <class Type>
struct PropertyValueXml;

template <>
struct PropertyValueXml<PropertyType<nullPropertyType, int32_t>>
{
    static bool read(const InstancePtr<DOM::Element>&, int32_t*) { return false; }
    static void write(XmlWriter&, int32_t) {}
};

template <>
struct PropertyValueXml<PropertyType<boolPropertyType, bool>>
{
    static bool read(const InstancePtr<DOM::Element>& element, bool* value)
    {
        return readBoolValueXml(element, value);
    }
    static void write(XmlWriter& writer, bool value);
};

template <>
struct PropertyValueXml<PropertyType<triggerPropertyType, Trigger>>
{
    static bool read(const InstancePtr<DOM::Element>&, Trigger*) { return false; }
    static void write(XmlWriter&, Trigger) {}
};

template <>
struct PropertyValueXml<PropertyType<intPropertyType, int32_t>>
{
    static bool read(const InstancePtr<DOM::Element>& element, int32_t* value)
    {
        return readIntValueXml(element, value);
    }
    static void write(XmlWriter& writer, int32_t value);
};

template <>
struct PropertyValueXml<PropertyType<enumPropertyType, int32_t>>
{
    static bool read(const InstancePtr<DOM::Element>& element, int32_t* value)
    {
        return readEnumValueXml(element, value);
    }
    static void write(XmlWriter& writer, int32_t value);
};

template <>
struct PropertyValueXml<PropertyType<doublePropertyType, double>>
{
    static bool read(const InstancePtr<DOM::Element>& element, double* value)
    {
        return readDoubleValueXml(element, value);
    }
    static void write(XmlWriter& writer, double value) { writeDoubleElement(writer, value); }
};

template <>
struct PropertyValueXml<PropertyType<rangePropertyType, Range>>
{
    static bool read(const InstancePtr<DOM::Element>& element, Range* value)
    {
        return readRangeValueXml(element, value);
    }
    static void write(XmlWriter& writer, const Range& value) { writeRangeValueXml(writer, value); }
};

template <>
struct PropertyValueXml<PropertyType<stringPropertyType, std::string>>
{
    static bool read(const InstancePtr<DOM::Element>& element, std::string* value)
    {
        return readStringValueXml(element, value);
    }
    static void write(XmlWriter& writer, const std::string& value);
};

// The musical values resolve their texts against the pools published for the
// read (TimeSignaturePool::persistenceInstance_ and
// RhythmicUnitPool::persistenceInstance_); reading without them is a
// programming error.
template <>
struct PropertyValueXml<PropertyType<rhythmicUnitPropertyType, RhythmicUnitRef>>
{
    static bool read(const InstancePtr<DOM::Element>& element, RhythmicUnitRef* value)
    {
        return readRhythmicUnitValueXml(element, value);
    }
    static void write(XmlWriter& writer, RhythmicUnitRef value) { writeRhythmicUnitValueXml(writer, value); }
};

template <>
struct PropertyValueXml<PropertyType<timeSignaturePropertyType, TimeSignatureRef>>
{
    static bool read(const InstancePtr<DOM::Element>& element, TimeSignatureRef* value)
    {
        return readTimeSignatureValueXml(element, value);
    }
    static void write(XmlWriter& writer, TimeSignatureRef value)
    {
        writeTimeSignatureValueXml(writer, value);
    }
};

template <>
struct PropertyValueXml<PropertyType<snapshotNumberPropertyType, int32_t>>
{
    static bool read(const InstancePtr<DOM::Element>& element, int32_t* value)
    {
        return readSnapshotNumberValueXml(element, value);
    }
    static void write(XmlWriter& writer, int32_t value);
};

// Clamping of values read from outside into a descriptor's range. A range's
// bounds are clamped one by one.
int32_t clampToPropertyRange(int32_t value, double minimum, double maximum);
// The same for a value held as unsigned 32 bits (holdsUnsigned32).
int32_t clampUnsignedToPropertyRange(int32_t value, double minimum, double maximum);
double clampToPropertyRange(double value, double minimum, double maximum);
Range clampToPropertyRange(const Range& value, double minimum, double maximum);
