/*
 * Edits the fields of a packed message spec in place and converts specs to and from XML. The
 * setters clear a field's bits before putting in the masked new value, so unused bits stay zero
 * and equal specs keep equal packed values. One keyword table drives both XML directions: the
 * reader looks up by keyword, the writer by kind, and both take from it whether a number belongs
 * to the kind.
 */
#include "Portable/ParameterControl/Midi/MidiMessageSpec.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <string>

namespace {

struct KindKeyword
{
    uint32_t kind;
    const char* keyword;
    bool hasNumber;
    int32_t maximumNumber;
};

// The keywords are the stored form, so changing one makes elements already written read back
// without a kind. A kind that has no row here is written without attributes. The last column is
// used only for rows that have a number.
const KindKeyword kindKeywords[] = {
    {MidiMessageSpec::noteVelocity, "note-velocity", true, 127},
    {MidiMessageSpec::noteAftertouch, "note-aftertouch", true, 127},
    {MidiMessageSpec::controlChange7Bit, "7-bit-control-change", true, 127},
    {MidiMessageSpec::programChange, "program-change", false, 0},
    {MidiMessageSpec::channelPressure, "channel-pressure", false, 0},
    {MidiMessageSpec::pitchBend, "pitch-bend", false, 0},
    {MidiMessageSpec::controlChange14Bit, "14-bit-control-change", true, 31},
};

const KindKeyword* findKind(uint32_t kind)
{
    for (const KindKeyword& entry : kindKeywords)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

const KindKeyword* findKeyword(const std::string& keyword)
{
    for (const KindKeyword& entry : kindKeywords)
        if (keyword == entry.keyword)
            return &entry;
    return nullptr;
}

// Out of range becomes 0, not the nearest limit: channel 16 reads as 0, not 15.
int32_t withinOrZero(int32_t value, int32_t maximum)
{
    return value >= 0 && value <= maximum ? value : 0;
}

} // namespace

void MidiMessageSpec::setPort(int32_t port)
{
    value_ = (value_ & ~(15u << 16)) | ((static_cast<uint32_t>(port) & 7u) << 16);
}

void MidiMessageSpec::setChannel(int32_t channel)
{
    value_ = (value_ & ~(15u << 8)) | ((static_cast<uint32_t>(channel) & 15u) << 8);
}

void MidiMessageSpec::setNumber(int32_t number)
{
    value_ = (value_ & ~255u) | (static_cast<uint32_t>(number) & 127u);
}

// Going to 14-bit and back can lose the number: 7-bit controller 39 becomes pair 7, and a return
// to 7-bit keeps 7. Controller 100 belongs to no pair and becomes 0.
void MidiMessageSpec::setKind(uint32_t kindByte)
{
    const uint32_t kind = kindByte & 0xF0u;
    int32_t newNumber = 0;
    switch (kind) {
    case noteVelocity:
    case noteAftertouch:
    case controlChange7Bit:
        newNumber = number();
        break;
    case controlChange14Bit:
        // The least significant controller of a pair selects its pair.
        if (number() < 32)
            newNumber = number();
        else if (number() < 64)
            newNumber = number() - 32;
        break;
    // Kinds without a number must carry 0, or two pitch bend specs for the same port and channel
    // would differ by a leftover number and not compare equal.
    default:
        break;
    }
    // The kind byte already has its nibble in bits 4-7, so a shift by 8 takes it to bits 12-15:
    // 0xB0 becomes 0xB000.
    value_ = (value_ & ~(15u << 12)) | (kind << 8);
    setNumber(newNumber);
}

MidiMessageSpec readMidiMessageSpecXml(const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT_MSG(element && element->getNodeName().compare(MidiMessageSpec::tagName()) == 0,
                  "element->getNodeName().compare( tagName() ) == 0");

    const int32_t port = withinOrZero(attributeAsLong(element, "port", 0), MidiMessageSpec::PORT_COUNT - 1);
    const int32_t channel = withinOrZero(attributeAsLong(element, "channel", 0), 15);
    // Left unchecked here because its limit depends on the kind: 40 is valid for a 7-bit control
    // change but becomes 0 for a 14-bit one, without the folding to 8 that setKind does.
    const int32_t number = attributeAsLong(element, "number", 0);

    const KindKeyword* kind = findKeyword(attributeAsString(element, "type"));
    if (kind == nullptr) {
        // No kind: matches nothing, whatever else the element says.
        MidiMessageSpec spec;
        spec.setPort(port);
        return spec;
    }
    return MidiMessageSpec(port, channel, kind->kind,
                           kind->hasNumber ? withinOrZero(number, kind->maximumNumber) : 0);
}

void writeMidiMessageSpecXml(MidiMessageSpec spec, XmlWriter& writer)
{
    writer.beginEmptyElement(MidiMessageSpec::tagName());
    // noKind has no row in the table, so a spec without a kind loses its port and channel when
    // written.
    if (const KindKeyword* kind = findKind(spec.kind())) {
        writer.stringAttribute("type", kind->keyword);
        writer.longAttribute("port", spec.port());
        writer.longAttribute("channel", spec.channel());
        if (kind->hasNumber)
            writer.longAttribute("number", spec.number());
    }
    writer.endElement();
}

MidiMessageSpec readMidiMessageSpecChildXml(const InstancePtr<DOM::Element>& controllerElement)
{
    const InstancePtr<DOM::Element> element =
        findDescendantElement(controllerElement, MidiMessageSpec::tagName());
    if (!element)
        return MidiMessageSpec();
    return readMidiMessageSpecXml(element);
}
