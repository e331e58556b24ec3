/*
 * Checks the packed 32-bit form of a MIDI message spec and its XML form. The number sits in bits 0
 * to 6, the channel in bits 8 to 11, the kind in bits 12 to 15 and the port in bits 16 to 18.
 * Constructor and setters mask what does not fit, whereas the XML reader replaces out-of-range
 * attributes with 0. The tests compare whole packed values, so a bit spilled into a neighbouring
 * field is caught as well.
 */
#include "Portable/ParameterControl/Midi/MidiMessageSpec.h"
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using miditest::parseXml;
using miditest::writtenXml;

TEST(MidiMessageSpecTest, PacksEachFieldIntoItsBits)
{
    // The kind is kept in place as the upper half of a status byte: 0xB0 with channel 9 gives
    // 0xB9, port 3 goes above it and number 7 below.
    const MidiMessageSpec spec(3, 9, MidiMessageSpec::controlChange7Bit, 7);
    EXPECT_EQ(spec.value(), 0x0003B907u);
    EXPECT_EQ(spec.port(), 3);
    EXPECT_EQ(spec.channel(), 9);
    EXPECT_EQ(spec.kind(), 0xB0u);
    EXPECT_EQ(spec.number(), 7);
    EXPECT_TRUE(spec.hasKind());

    // Fields beyond their width are masked, never spilled into neighbours.
    EXPECT_EQ(MidiMessageSpec(9, 17, MidiMessageSpec::noteVelocity, 200).value(), 0x00019148u);
    EXPECT_FALSE(MidiMessageSpec().hasKind());
    // Only the kind decides: a spec with a port, a channel and a number still counts as having
    // none.
    EXPECT_FALSE(MidiMessageSpec(5, 3, MidiMessageSpec::noKind, 9).hasKind());
}

TEST(MidiMessageSpecTest, FieldSettersReplaceOnlyTheirField)
{
    MidiMessageSpec spec(3, 9, MidiMessageSpec::controlChange7Bit, 7);
    spec.setPort(9); // stores 1, bit 19 stays clear
    EXPECT_EQ(spec.value(), 0x0001B907u);
    // 0x1F keeps its low four bits, 0xF. The fifth bit would otherwise land in the kind and turn
    // 0xB into another message.
    spec.setChannel(0x1F);
    EXPECT_EQ(spec.value(), 0x0001BF07u);
    spec.setNumber(0xFF); // 127, bit 7 clear
    EXPECT_EQ(spec.value(), 0x0001BF7Fu);

    // Stray bits from a packed value are cleared by the setters.
    MidiMessageSpec raw(0x000F00FFu);
    // The raw value has bit 19 set above the port and bit 7 set above the number. Both have to go,
    // or two specs with equal fields would compare as different.
    raw.setPort(2);
    raw.setNumber(5);
    EXPECT_EQ(raw.value(), 0x00020005u);
}

// One change of kind: the spec before it, the new kind and the number that must remain.
struct SetKindCase
{
    uint32_t fromKind;
    int32_t fromNumber;
    uint32_t toKind;
    int32_t expectedNumber;
};

TEST(MidiMessageSpecTest, SetKindKeepsPortAndChannelAndAdjustsTheNumber)
{
    // Kinds without a number force it to 0. A 14-bit controller pairs number n, 0 to 31, with n +
    // 32 for the low half, so a 7-bit number from 32 to 63 moves to its partner (40 becomes 8, 63
    // becomes 31). From 64 on there is no pair and the number becomes 0.
    const SetKindCase cases[] = {
        {MidiMessageSpec::noteVelocity, 60, MidiMessageSpec::noteAftertouch, 60},
        {MidiMessageSpec::noteVelocity, 60, MidiMessageSpec::controlChange7Bit, 60},
        {MidiMessageSpec::noteVelocity, 60, MidiMessageSpec::programChange, 0},
        {MidiMessageSpec::controlChange7Bit, 20, MidiMessageSpec::controlChange14Bit, 20},
        {MidiMessageSpec::controlChange7Bit, 40, MidiMessageSpec::controlChange14Bit, 8},
        {MidiMessageSpec::controlChange7Bit, 63, MidiMessageSpec::controlChange14Bit, 31},
        {MidiMessageSpec::controlChange7Bit, 64, MidiMessageSpec::controlChange14Bit, 0},
        {MidiMessageSpec::controlChange7Bit, 100, MidiMessageSpec::pitchBend, 0},
        {MidiMessageSpec::controlChange7Bit, 100, MidiMessageSpec::noKind, 0},
    };
    for (const SetKindCase& c : cases) {
        MidiMessageSpec spec(5, 11, c.fromKind, c.fromNumber);
        spec.setKind(c.toKind);
        // Comparing with a freshly built spec also proves that port 5 and channel 11 came through
        // unchanged.
        EXPECT_EQ(spec.value(), MidiMessageSpec(5, 11, c.toKind, c.expectedNumber).value())
            << std::hex << c.fromKind << " " << std::dec << c.fromNumber << " -> " << std::hex << c.toKind;
    }
}

TEST(MidiMessageSpecTest, WritesEachKindWithItsAttributes)
{
    struct Case
    {
        MidiMessageSpec spec;
        const char* xml;
    };
    // The number attribute appears just for kinds that have one, and a spec without a kind is
    // written as an empty element.
    const Case cases[] = {
        {MidiMessageSpec(), "<midi-message-spec/>"},
        {MidiMessageSpec(1, 2, MidiMessageSpec::noteVelocity, 60),
         R"(<midi-message-spec type="note-velocity" port="1" channel="2" number="60"/>)"},
        {MidiMessageSpec(0, 0, MidiMessageSpec::noteAftertouch, 61),
         R"(<midi-message-spec type="note-aftertouch" port="0" channel="0" number="61"/>)"},
        {MidiMessageSpec(7, 15, MidiMessageSpec::controlChange7Bit, 127),
         R"(<midi-message-spec type="7-bit-control-change" port="7" channel="15" number="127"/>)"},
        {MidiMessageSpec(2, 3, MidiMessageSpec::programChange, 0),
         R"(<midi-message-spec type="program-change" port="2" channel="3"/>)"},
        {MidiMessageSpec(2, 3, MidiMessageSpec::channelPressure, 0),
         R"(<midi-message-spec type="channel-pressure" port="2" channel="3"/>)"},
        {MidiMessageSpec(2, 3, MidiMessageSpec::pitchBend, 0),
         R"(<midi-message-spec type="pitch-bend" port="2" channel="3"/>)"},
        {MidiMessageSpec(4, 5, MidiMessageSpec::controlChange14Bit, 31),
         R"(<midi-message-spec type="14-bit-control-change" port="4" channel="5" number="31"/>)"},
    };
    for (const Case& c : cases) {
        const std::string xml = writtenXml([&](XmlWriter& w) { writeMidiMessageSpecXml(c.spec, w); });
        EXPECT_EQ(xml, c.xml);
        // The written text must also read back to an equal spec, so writer and reader have to
        // agree on the type names.
        const auto parsed = parseXml(xml);
        EXPECT_EQ(readMidiMessageSpecXml(parsed.root), c.spec) << xml;
    }
}

TEST(MidiMessageSpecTest, ReadingReplacesOutOfRangeAttributes)
{
    struct Case
    {
        const char* xml;
        MidiMessageSpec expected;
    };
    // Values are replaced, not masked: port -1 gives 0, where a mask would give 7. Number 40 on a
    // 14-bit controller also gives 0 here, unlike setKind(), which would turn it into 8. Text that
    // is no number, or a number too large, counts as 0 too.
    const Case cases[] = {
        {R"(<midi-message-spec type="14-bit-control-change" port="1" channel="2" number="40"/>)",
         MidiMessageSpec(1, 2, MidiMessageSpec::controlChange14Bit, 0)},
        {R"(<midi-message-spec type="pitch-bend" port="1" channel="2" number="40"/>)",
         MidiMessageSpec(1, 2, MidiMessageSpec::pitchBend, 0)},
        {R"(<midi-message-spec type="note-velocity" port="8" channel="16" number="128"/>)",
         MidiMessageSpec(0, 0, MidiMessageSpec::noteVelocity, 0)},
        {R"(<midi-message-spec type="7-bit-control-change" port="-1" channel="-3" number="-5"/>)",
         MidiMessageSpec(0, 0, MidiMessageSpec::controlChange7Bit, 0)},
        {R"(<midi-message-spec type="note-aftertouch" port="x" channel="" number="99999999999"/>)",
         MidiMessageSpec(0, 0, MidiMessageSpec::noteAftertouch, 0)},
        // No usable kind: nothing but the port survives.
        {R"(<midi-message-spec type="sysex" port="3" channel="4" number="5"/>)",
         MidiMessageSpec(0x00030000u)},
        {R"(<midi-message-spec port="3" channel="4" number="5"/>)", MidiMessageSpec(0x00030000u)},
        {R"(<midi-message-spec type=""/>)", MidiMessageSpec()},
    };
    for (const Case& c : cases) {
        const auto parsed = parseXml(c.xml);
        const MidiMessageSpec spec = readMidiMessageSpecXml(parsed.root);
        EXPECT_EQ(spec.value(), c.expected.value()) << c.xml;
    }
}

TEST(MidiMessageSpecTest, ChildReaderFindsTheFirstSpecAtAnyDepth)
{
    const auto nested =
        parseXml(R"(<midi-controller><wrapper><midi-message-spec type="program-change" port="1" )"
                 R"(channel="1"/></wrapper><midi-message-spec type="pitch-bend" port="2" channel="2"/>)"
                 R"(</midi-controller>)");
    // The search follows document order: the spec inside the wrapper starts before its sibling, so
    // it wins although it lies deeper.
    EXPECT_EQ(readMidiMessageSpecChildXml(nested.root),
              MidiMessageSpec(1, 1, MidiMessageSpec::programChange, 0));

    const auto none = parseXml("<midi-controller/>");
    // Without a spec the caller gets one that has no kind, not an error.
    EXPECT_EQ(readMidiMessageSpecChildXml(none.root), MidiMessageSpec());
}

TEST(MidiMessageSpecDeathTest, ReadingAnotherElementIsAProgrammingError)
{
    const auto parsed = parseXml(R"(<midi-spec type="pitch-bend"/>)");
    // The second argument is a regular expression matched against the text of the failed
    // assertion, so changing that assertion's wording breaks this test.
    EXPECT_DEATH(readMidiMessageSpecXml(parsed.root),
                 "element->getNodeName\\(\\).compare\\( tagName\\(\\) \\) == 0");
}

} // namespace
