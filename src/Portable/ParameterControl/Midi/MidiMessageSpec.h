#pragma once

#include "Portable/XML/Dom.h"

#include <compare>
#include <cstdint>

class XmlWriter;

// Names one kind of incoming MIDI message: the input port it arrives on, its
// channel, its message kind and, for the kinds that have one, its note or
// controller number. A mapping listens to one spec (a range mapping to two),
// and the dispatcher files its controllers under them, so two specs are equal
// exactly when their packed values are.
//
// Packing of the 32-bit value:
//   bits 0-6   note or controller number (0-31 for 14-bit control changes)
//   bits 8-11  channel 0-15
//   bits 12-15 kind: the high nibble of the status byte (below)
//   bits 16-18 input port 0-7
// every other bit is zero. Specs order as unsigned integers.
//
// A plain value: copy it freely; any thread.
class MidiMessageSpec
{
public:
    // Kind bytes: the kind nibble times 16. Note offs arrive as note velocity 0,
    // so 0x80 never names a spec; 0xF0, a system status on the wire, names the
    // 14-bit control change of a controller pair n and n + 32.
    enum Kind : uint32_t
    {
        noKind = 0x00,
        noteVelocity = 0x90,
        noteAftertouch = 0xA0,
        controlChange7Bit = 0xB0,
        programChange = 0xC0,
        channelPressure = 0xD0,
        pitchBend = 0xE0,
        controlChange14Bit = 0xF0,
    };

    static constexpr int32_t PORT_COUNT = 8;

    static const char* tagName() { return "midi-message-spec"; }

    // The empty spec: no kind, matches nothing.
    constexpr MidiMessageSpec() = default;
    constexpr explicit MidiMessageSpec(uint32_t value) : value_(value) {}
    // Each field is masked to its width; kindByte is one of Kind.
    constexpr MidiMessageSpec(int32_t port, int32_t channel, uint32_t kindByte, int32_t number)
        : value_((((static_cast<uint32_t>(port) & 7u) << 8 | (static_cast<uint32_t>(channel) & 15u) |
                   (kindByte & 0xF0u))
                  << 8) |
                 (static_cast<uint32_t>(number) & 127u))
    {
    }

    constexpr uint32_t value() const { return value_; }

    constexpr int32_t port() const { return static_cast<int32_t>((value_ >> 16) & 7u); }
    constexpr int32_t channel() const { return static_cast<int32_t>((value_ >> 8) & 15u); }
    // The kind byte (a Kind value).
    constexpr uint32_t kind() const { return (value_ >> 8) & 0xF0u; }
    constexpr int32_t number() const { return static_cast<int32_t>(value_ & 127u); }
    constexpr bool hasKind() const { return kind() != noKind; }

    // port AND 7; bit 19 is cleared with the old port.
    void setPort(int32_t port);
    // channel AND 15.
    void setChannel(int32_t channel);
    // number AND 127; bit 7 is cleared.
    void setNumber(int32_t number);
    // Keeps port and channel and adjusts the number to the new kind: note
    // velocity, note aftertouch and 7-bit control changes keep it; the 14-bit
    // control change keeps 0-31, takes 32-63 to their pair's 0-31 and makes
    // anything higher 0; every other kind byte (0 included) makes it 0.
    void setKind(uint32_t kindByte);

    friend constexpr auto operator<=>(const MidiMessageSpec&, const MidiMessageSpec&) = default;

private:
    uint32_t value_ = 0;
};

// Reads a "midi-message-spec" element (any other tag is a programming error).
// Outside input: out-of-range attributes are replaced, never refused; an
// unknown or missing "type" gives a spec without a kind. GUI thread.
MidiMessageSpec readMidiMessageSpecXml(const InstancePtr<DOM::Element>& element);

// Writes the attribute-only "midi-message-spec" element; a spec without a
// kind has no attributes. GUI thread.
void writeMidiMessageSpecXml(MidiMessageSpec spec, XmlWriter& writer);

// The first "midi-message-spec" element anywhere below a controller's element
// (depth first, in document order), read; the empty spec when there is none.
MidiMessageSpec readMidiMessageSpecChildXml(const InstancePtr<DOM::Element>& controllerElement);
