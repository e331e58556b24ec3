/*
 * Exercises single property objects without a contraption class around them: change counters,
 * descriptor queries, XML in and out, mementos, and text shared between two threads. A typical
 * test attaches a descriptor, seeds the value with initValue, which leaves the change counter
 * alone, then writes, reads or restores and compares both value and counter. XML goes out through
 * propertyXml and comes in through readInto or a parsed tree. The descriptors at the top are
 * shared by the tests and must stay unbound, because binding to a table changes the index and the
 * expected XML relies on index 0.
 */
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/XML/XmlWriter.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

namespace {

using proptest::parseXml;
using proptest::writtenXml;

// Descriptors as a contraption class would build them, indices set by hand
// instead of by a table.
ScalarPropertyTraits gainTraits("Gain", 0, -10.0, 10.0, &gainUnit, &linearScale);
// The limits of these descriptors decide the clamped results expected further down: -1000 steps
// become -100, mode 7 becomes 3, a window bound of 3 becomes 1 and snapshot 65 becomes 64.
ScalarPropertyTraits stepsTraits("Steps", 0, -100.0, 100.0, &intNoUnit, &linearScale);
ScalarPropertyTraits modeTraits("Mode", 0, 0.0, 3.0, &intNoUnit, &linearScale);
ScalarPropertyTraits windowTraits("Window", 0, 0.0, 1.0, &fractionUnit, &linearScale);
ScalarPropertyTraits snapshotTraits("Snapshot", 0, 0.0, 64.0, &intNoUnit, &linearScale);
PropertyTraits bypassTraits("Bypass");
PropertyTraits labelTraits("Label");
PropertyTraits fireTraits("Fire", PropertyTraits::notPresettable);

template <class P>
void attach(P& property, const PropertyTraits& traits)
{
    // The property gets the address of the descriptor, so the descriptor has to live at least as
    // long as the property uses it.
    property.setTraits(&traits);
}

// The "property" element as the table writes it around a property.
std::string propertyXml(const Property& property)
{
    // writeXml adds the index and name attributes as well as the value element, so it has to run
    // right after beginElement, while the start tag can still take attributes.
    return writtenXml([&](XmlWriter& writer) {
        writer.beginElement("property");
        property.writeXml(writer);
        writer.endElement();
    });
}

// Reads `content` as the inside of a "property" element into the property.
void readInto(Property& property, const std::string& content)
{
    // The content is pasted in as raw XML, so special characters must already be escaped by the
    // caller. The name "x" matches none of the descriptors, yet the values are read, so these
    // tests also show that reading does not depend on the name.
    const proptest::ParsedXml parsed =
        parseXml("<property index=\"0\" name=\"x\">" + content + "</property>");
    property.readXml(parsed.root);
}

// A property counts as changed while its seen counter differs from its change counter. It starts
// with 1 against 0; takeChange reports the difference and catches up, so a second call gives
// false. setValue and restoreMemento each add one, even when the value stays the same, which takes
// the counter here from 1 to 2 to 3.
TEST(PropertyCounters, WritesMoveTheChangeCounterAndTheConsumerSeesThem)
{
    DoubleProperty gain;
    attach(gain, gainTraits);
    EXPECT_EQ(gain.changeCounter(), 1);
    EXPECT_EQ(gain.seenCounter(), 0);
    EXPECT_TRUE(gain.takeChange()); // a fresh property is seen as changed
    EXPECT_FALSE(gain.takeChange());

    gain.initValue(0.25);
    EXPECT_FALSE(gain.takeChange());   // the owner's initial value is no change
    EXPECT_EQ(gain.setValue(0.25), 2); // writing the same value still counts
    EXPECT_TRUE(gain.takeChange());

    const auto memento = gain.createMemento();
    gain.restoreMemento(*memento);
    EXPECT_EQ(gain.changeCounter(), 3);
    EXPECT_EQ(gain.value(), 0.25);

    gain.setSeenCounter(gain.changeCounter() - 1); // forces a recomputation
    EXPECT_TRUE(gain.takeChange());
}

TEST(PropertyFlags, QueriesFollowTheDescriptorBits)
{
    // The raw flag bits and the four answers they must lead to. A failing check prints the flags
    // to identify the row.
    struct Case
    {
        uint32_t flags;
        bool presettable, readOnly, controllable, automatable;
    };
    // Bit 1 takes away presets, bit 2 makes the property read-only and with that neither
    // controllable nor automatable, bit 4 takes away control and automation together, and bit 8
    // takes away automation alone. The sums check that bits combine: 9 is 1 + 8, so presets and
    // automation go but control stays.
    for (const Case& c : {Case{0, true, false, true, true}, Case{1, false, false, true, true},
                          Case{2, false, true, false, false}, Case{4, true, false, false, false},
                          Case{8, true, false, true, false}, Case{9, false, false, true, false},
                          Case{5, false, false, false, false}}) {
        // Declared before the property so that it is destroyed after it.
        const PropertyTraits traits("P", c.flags);
        BoolProperty property;
        attach(property, traits);
        EXPECT_EQ(property.isPresettable(), c.presettable) << c.flags;
        EXPECT_EQ(property.isReadOnly(), c.readOnly) << c.flags;
        EXPECT_EQ(property.isControllable(), c.controllable) << c.flags;
        EXPECT_EQ(property.isAutomatable(), c.automatable) << c.flags;
    }
}

TEST(PropertyTypes, CodesAndXmlNames)
{
    // The position in this array is the type code, so the order matters. The names also serve as
    // XML element names, as in the golden elements below, so changing one would change the written
    // format.
    const char* const names[] = {
        "null",   "bool",      "trigger", "int",           "enum",           "double",  "range",
        "string", "soundfile", "sample",  "rhythmic-unit", "time-signature", "pattern", "snapshot-number"};
    for (int32_t code = 0; code < 14; ++code)
        EXPECT_STREQ(propertyTypeName(code), names[code]);

    // Codes 8 to 12 are covered by their names only; the other codes are also checked on a
    // property object.
    EXPECT_EQ(NullProperty().typeCode(), 0);
    EXPECT_EQ(BoolProperty().typeCode(), 1);
    EXPECT_EQ(TriggerProperty().typeCode(), 2);
    EXPECT_EQ(IntProperty().typeCode(), 3);
    EXPECT_EQ(EnumProperty().typeCode(), 4);
    EXPECT_EQ(DoubleProperty().typeCode(), 5);
    EXPECT_EQ(RangeProperty().typeCode(), 6);
    EXPECT_EQ(StringProperty().typeCode(), 7);
    EXPECT_EQ(SnapshotNumberProperty().typeCode(), 13);
    EXPECT_TRUE(IntProperty().isInteger());
    EXPECT_TRUE(EnumProperty().isInteger());
    EXPECT_FALSE(DoubleProperty().isInteger());
}

// 14 is the first code past the last name. The DeathTest suffix makes GoogleTest run the suite
// ahead of the ordinary ones, before the threaded test below starts its thread.
TEST(PropertyTypesDeathTest, UnknownCodeIsAProgrammingError)
{
    EXPECT_DEATH(propertyTypeName(14), "Assertion failed: false");
}

// Unit and scale are compared by address: the property hands out the very objects named in its
// descriptor, not equal ones.
TEST(ScalarProperties, AnswerFromTheirDescriptor)
{
    DoubleProperty gain;
    attach(gain, gainTraits);
    EXPECT_EQ(gain.minimum(), -10.0);
    EXPECT_EQ(gain.maximum(), 10.0);
    EXPECT_EQ(gain.unit(), &gainUnit);
    EXPECT_EQ(gain.scale(), &linearScale);
    EXPECT_STREQ(gain.name(), "Gain");
}

TEST(PropertyXml, GoldenValueElements)
{
    // Binding gives the index: two properties come before it.
    PropertyTraits first("First");
    PropertyTraits second("Second");
    ScalarPropertyTraits gainAtTwo("Gain", 0, 0.0, 4.0, &gainUnit, &linearScale);
    StaticPropertyTable table;
    // Returns null because only the index given out by binding matters here; the property is
    // attached by hand and not looked up through the table.
    const PropertyAccessor unused = [](HasProperties&, int32_t) -> Property* { return nullptr; };
    table.bindProperty(first, unused);
    table.bindProperty(second, unused);
    table.bindProperty(gainAtTwo, unused);
    DoubleProperty gain;
    attach(gain, gainAtTwo);
    gain.initValue(0.5);
    EXPECT_EQ(propertyXml(gain), "<property index=\"2\" name=\"Gain\"><double>0.5</double></property>");

    BoolProperty bypass;
    attach(bypass, bypassTraits);
    bypass.initValue(true);
    EXPECT_EQ(propertyXml(bypass), "<property index=\"0\" name=\"Bypass\"><bool>1</bool></property>");

    IntProperty steps;
    attach(steps, stepsTraits);
    steps.initValue(-7);
    EXPECT_EQ(propertyXml(steps), "<property index=\"0\" name=\"Steps\"><int>-7</int></property>");

    EnumProperty mode;
    attach(mode, modeTraits);
    mode.initValue(3);
    EXPECT_EQ(propertyXml(mode), "<property index=\"0\" name=\"Mode\"><enum>3</enum></property>");

    RangeProperty window;
    attach(window, windowTraits);
    window.initValue(Range{0.25f, 0.75f});
    EXPECT_EQ(propertyXml(window), "<property index=\"0\" name=\"Window\"><range><min>0.25</min>"
                                   "<max>0.75</max></range></property>");

    StringProperty label;
    attach(label, labelTraits);
    label.initValue("a<b");
    // Text is escaped on writing, and the empty text just below still gets its element, which lets
    // a reload tell an empty string from a missing one.
    EXPECT_EQ(propertyXml(label), "<property index=\"0\" name=\"Label\"><string>a&lt;b</string></property>");
    label.initValue("");
    EXPECT_EQ(propertyXml(label), "<property index=\"0\" name=\"Label\"><string></string></property>");

    TriggerProperty fire;
    attach(fire, fireTraits);
    // A trigger has no value to store, so only the attributes are written.
    EXPECT_EQ(propertyXml(fire), "<property index=\"0\" name=\"Fire\"></property>");

    SnapshotNumberProperty snapshot;
    attach(snapshot, snapshotTraits);
    snapshot.initValue(4);
    EXPECT_EQ(propertyXml(snapshot),
              "<property index=\"0\" name=\"Snapshot\"><snapshot-number>4</snapshot-number></property>");
}

TEST(PropertyXml, ValuesSurviveWriteAndRead)
{
    DoubleProperty source;
    attach(source, gainTraits);
    // The sum is 0.30000000000000004, not 0.3. The exact comparison below therefore fails if the
    // writer drops digits.
    source.initValue(0.1 + 0.2);
    DoubleProperty target;
    attach(target, gainTraits);
    const proptest::ParsedXml parsed = parseXml(propertyXml(source));
    target.readXml(parsed.root);
    EXPECT_EQ(target.value(), source.value());
    EXPECT_EQ(target.changeCounter(), 2);

    RangeProperty range;
    attach(range, windowTraits);
    range.initValue(Range{0.1f, 0.9f});
    RangeProperty rangeCopy;
    attach(rangeCopy, windowTraits);
    rangeCopy.readXml(parseXml(propertyXml(range)).root);
    EXPECT_EQ(rangeCopy.value(), range.value());
}

// The start value 7.0 differs from zero and from both limits, so the result shows which path was
// taken. Text that is no number gives 0, and 20 is clamped to 10. Text too large for a double,
// such as 1e999, an empty element or an element of another type leaves 7.0, while -1e300 still
// fits a double and is clamped to -10. A matching element is also found inside a wrapper.
TEST(PropertyXml, DoubleReadingClampsRefusesAndDefaults)
{
    struct Case
    {
        const char* content;
        double expected;
    };
    for (const Case& c :
         {Case{"<double>2.5</double>", 2.5}, Case{"<double>abc</double>", 0.0},
          Case{"<double>20</double>", 10.0}, Case{"<double>-1e300</double>", -10.0},
          Case{"<double>1e999</double>", 7.0}, Case{"<double>-1e999</double>", 7.0}, Case{"<double/>", 7.0},
          Case{"<int>3</int>", 7.0}, Case{"<wrapper><double>1.5</double></wrapper>", 1.5}}) {
        DoubleProperty gain;
        attach(gain, gainTraits);
        gain.initValue(7.0);
        readInto(gain, c.content);
        EXPECT_EQ(gain.value(), c.expected) << c.content;
        EXPECT_EQ(gain.changeCounter(), 2) << c.content; // moves whatever was read
    }
}

TEST(PropertyXml, IntegerEnumBoolAndSnapshotReading)
{
    IntProperty steps;
    attach(steps, stepsTraits);
    steps.initValue(5);
    readInto(steps, "<int>abc</int>");
    EXPECT_EQ(steps.value(), 0);
    // Set again because the previous read left 0, and the kept value must be distinguishable from
    // a failed conversion.
    steps.initValue(5);
    readInto(steps, "<double>3</double>");
    EXPECT_EQ(steps.value(), 5);
    // Conversion stops at the first character that is not part of the number, so the leading 12
    // counts.
    readInto(steps, "<int>12abc</int>");
    EXPECT_EQ(steps.value(), 12);
    readInto(steps, "<int>-1000</int>");
    EXPECT_EQ(steps.value(), -100);

    EnumProperty mode;
    attach(mode, modeTraits);
    readInto(mode, "<enum>2</enum>");
    EXPECT_EQ(mode.value(), 2);
    readInto(mode, "<enum>-3</enum>"); // signed, then clamped into the choices
    EXPECT_EQ(mode.value(), 0);
    // Ends at the minimum 0 and not at the maximum 3, which is what -1, the same 32 bits read as
    // signed, clamps to.
    readInto(mode, "<enum>4294967295</enum>");
    EXPECT_EQ(mode.value(), 0);
    readInto(mode, "<enum>7</enum>");
    EXPECT_EQ(mode.value(), 3);

    BoolProperty bypass;
    attach(bypass, bypassTraits);
    readInto(bypass, "<bool> true </bool>");
    EXPECT_TRUE(bypass.value());
    // Unknown text overwrites the true read just before with false; it does not keep the old
    // value.
    readInto(bypass, "<bool>yes</bool>");
    EXPECT_FALSE(bypass.value());

    SnapshotNumberProperty snapshot;
    attach(snapshot, snapshotTraits);
    readInto(snapshot, "<snapshot-number>12</snapshot-number>");
    EXPECT_EQ(snapshot.value(), 12);
    readInto(snapshot, "<snapshot-number>65</snapshot-number>");
    EXPECT_EQ(snapshot.value(), 64);
}

// In the comma form both parts must be present, or the whole range stays; a part that is no
// number, or too large for a float such as 1e300, leaves just its own bound. In the element form a
// min of "abc" becomes 0 instead, and a max of 3 is clamped to 1. A lone max element changes
// nothing, whereas min followed by an unknown element still sets the lower bound.
TEST(PropertyXml, RangeReadingForms)
{
    struct Case
    {
        const char* content;
        Range expected;
    };
    const Range start{0.5f, 0.5f};
    for (const Case& c :
         {Case{"<range>0.25,0.75</range>", Range{0.25f, 0.75f}},
          Case{"<range> 0.25 , 0.75 </range>", Range{0.25f, 0.75f}}, Case{"<range>0.25,</range>", start},
          Case{"<range>0.25</range>", start}, Case{"<range>x,0.75</range>", Range{0.5f, 0.75f}},
          Case{"<range>1e999,0.75</range>", Range{0.5f, 0.75f}},
          Case{"<range>1e300,0.75</range>", Range{0.5f, 0.75f}},
          Case{"<range><min>0.25</min><max>0.75</max></range>", Range{0.25f, 0.75f}},
          Case{"<range><max>0.75</max></range>", start},
          Case{"<range><min>0.2</min><junk/></range>", Range{0.2f, 0.5f}},
          Case{"<range><min>abc</min><max>3</max></range>", Range{0.0f, 1.0f}}, Case{"<range/>", start},
          Case{"<double>1</double>", start}}) {
        RangeProperty window;
        attach(window, windowTraits);
        window.initValue(start);
        readInto(window, c.content);
        EXPECT_EQ(window.value(), c.expected) << c.content;
        EXPECT_EQ(window.changeCounter(), 2) << c.content;
    }
}

TEST(PropertyXml, RangeWithMaxAndBlankTextChangesOnlyTheUpperBound)
{
    // The parser drops blank text between elements, so build the tree by hand.
    const proptest::ParsedXml parsed = parseXml("<property index=\"0\" name=\"Window\"><range/></property>");
    const InstancePtr<DOM::Element> range = parsed.root->getFirstChild().castToElement();
    const InstancePtr<DOM::Element> max = parsed.document->createElement("max");
    max->appendChild(InstancePtr<DOM::Node>(parsed.document->createTextNode("0.75")));
    range->appendChild(InstancePtr<DOM::Node>(max));
    // This blank node is the point of the test: with max as the only child the range would stay at
    // 0.5 to 0.5, as in the table above.
    range->appendChild(InstancePtr<DOM::Node>(parsed.document->createTextNode("   ")));

    RangeProperty window;
    attach(window, windowTraits);
    window.initValue(Range{0.5f, 0.5f});
    window.readXml(parsed.root);
    EXPECT_EQ(window.value(), (Range{0.5f, 0.75f}));
}

TEST(PropertyXml, StringTriggerAndNullReading)
{
    StringProperty label;
    attach(label, labelTraits);
    label.initValue("kept");
    readInto(label, "<bool>1</bool>");
    EXPECT_EQ(label.value(), "kept");
    readInto(label, "<string>a &amp; b</string>");
    EXPECT_EQ(label.value(), "a & b");
    // An empty element is an empty text, not a missing one: it survives a reload.
    readInto(label, "<string></string>");
    EXPECT_EQ(label.value(), "");
    // Three reads took the counter from 1 to 4, including the first one, which found no string
    // element and kept the value.
    EXPECT_EQ(label.changeCounter(), 4);

    TriggerProperty fire;
    attach(fire, fireTraits);
    readInto(fire, "<trigger>1</trigger>");
    // The moved counter is the whole effect of reading a trigger, since its value carries no
    // state.
    EXPECT_EQ(fire.changeCounter(), 2);
    EXPECT_EQ(fire.value(), Trigger{});
}

TEST(NullPropertyObject, IsAUsableReadOnlyNothing)
{
    NullProperty& null = nullProperty();
    EXPECT_EQ(&null, &nullProperty());
    EXPECT_EQ(null.typeCode(), 0);
    EXPECT_STREQ(null.name(), "");
    EXPECT_EQ(null.index(), 0);
    EXPECT_TRUE(null.isReadOnly());
    EXPECT_FALSE(null.isPresettable());
    EXPECT_FALSE(null.isControllable());
    EXPECT_FALSE(null.isAutomatable());
    // The null property is one shared object whose counter carries over from earlier use, so the
    // check is relative and not against a fixed number.
    const int32_t before = null.changeCounter();
    readInto(null, "<null>5</null>");
    EXPECT_EQ(null.changeCounter(), before + 1);
    EXPECT_EQ(null.value(), 0);
}

TEST(PropertyMementos, CopyRestoreAndXmlWithoutMovingCounters)
{
    DoubleProperty gain;
    attach(gain, gainTraits);
    gain.initValue(1.5);
    const auto memento = gain.createMemento();
    const auto copy = memento->clone();
    gain.setValue(-2.0);

    EXPECT_EQ(writtenXml([&](XmlWriter& writer) { memento->writeXml(writer); }), "<double>1.5</double>");

    // Reading from outside clamps like the property does, and moves nothing.
    const int32_t counter = gain.changeCounter();
    memento->readXml(parseXml("<property><double>99</double></property>").root);
    EXPECT_EQ(gain.changeCounter(), counter);
    gain.restoreMemento(*memento);
    EXPECT_EQ(gain.value(), 10.0);
    EXPECT_EQ(gain.changeCounter(), counter + 1);

    // The number is refused, so the memento keeps the clamped 10.0 of the previous read.
    memento->readXml(parseXml("<property><double>1e999</double></property>").root);
    gain.restoreMemento(*memento);
    EXPECT_EQ(gain.value(), 10.0);

    gain.restoreMemento(*copy); // the clone kept its own value
    EXPECT_EQ(gain.value(), 1.5);

    TriggerProperty fire;
    attach(fire, fireTraits);
    EXPECT_EQ(writtenXml([&](XmlWriter& writer) { fire.createMemento()->writeXml(writer); }), "");
}

// The pattern matches the text of the failed assertion, with star and parentheses escaped for the
// regular expression. Rewording the cast in restoreMemento breaks this test even if the behaviour
// stays the same.
TEST(PropertyMementosDeathTest, MementoOfAnotherClassIsAProgrammingError)
{
    DoubleProperty gain;
    attach(gain, gainTraits);
    IntProperty steps;
    attach(steps, stepsTraits);
    const auto memento = steps.createMemento();
    EXPECT_DEATH(gain.restoreMemento(*memento), "dynamic_cast<const MementoT\\*>\\( memento \\)");
}

// NaN and infinity leave the element empty instead of writing a word for them. In a range this
// goes bound by bound, so the finite 0.5 is still written. Read back, an empty double element
// keeps the value already there.
TEST(PropertyValueWriters, NonFiniteValuesGiveEmptyElements)
{
    EXPECT_EQ(writtenXml([](XmlWriter& writer) {
                  writeDoubleElement(writer, std::numeric_limits<double>::quiet_NaN());
              }),
              "<double></double>");
    EXPECT_EQ(writtenXml([](XmlWriter& writer) {
                  writeRangeValueXml(writer, Range{std::numeric_limits<float>::infinity(), 0.5f});
              }),
              "<range><min></min><max>0.5</max></range>");
}

// The audio thread reads a text (a path a contraption parses in its update)
// while the GUI thread keeps replacing it and releasing the texts it
// displaced, and a preset recall on the audio thread publishes another: the
// reader always sees one whole text, never a freed one (the sanitizers
// watch the memory).
TEST(PropertyText, ATextReadOnTheAudioThreadOutlivesItsReplacement)
{
    StringProperty path;
    attach(path, labelTraits);
    // Long enough to live on the heap.
    const std::string texts[] = {std::string(200, 'a'), std::string(300, 'b'), std::string(250, 'c')};
    path.setValue(texts[0]);
    // Taken before the thread starts, so it holds the first text, which the loop below never sets
    // again.
    const auto recalled = path.createMemento();

    std::atomic<bool> done{false};
    std::atomic<int64_t> reads{0};
    std::atomic<int64_t> wrong{0};
    std::thread audio([&] {
        while (!done.load()) {
            // The comparison stays inside the callback, because the view is only used while
            // readText is running. Mismatches are counted and checked after the join.
            path.readText([&](std::string_view text) {
                bool known = false;
                for (const std::string& t : texts)
                    known = known || text == t;
                if (!known)
                    ++wrong;
            });
            // Each 64th read recalls the first text, so both threads publish and not just the GUI
            // side.
            if (++reads % 64 == 0)
                path.restoreMemento(*recalled);
        }
    });
    // Runs for at least 20000 writes and until 1000 reads have happened, so a late start of the
    // audio thread cannot end the test without overlap. The index alternates between 1 and 2.
    for (int i = 0; i < 20000 || reads.load() < 1000; ++i)
        path.setValue(texts[1 + i % 2]);
    // Must come before the join, or the audio loop would never end.
    done = true;
    audio.join();
    EXPECT_EQ(wrong.load(), 0);
    // With the thread gone, both ways of reading must agree on the latest text, whichever side
    // published it.
    std::string last;
    path.readText([&](std::string_view text) { last = text; });
    EXPECT_EQ(last, path.value());
}

} // namespace
