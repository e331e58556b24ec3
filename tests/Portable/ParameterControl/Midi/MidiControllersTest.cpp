/*
 * Tests the controllers that turn 14-bit MIDI values into property changes, presets and snapshot
 * numbers. The send helper posts a message to a real dispatcher and dispatches it at once, so a
 * test can check the property right after each call. A controller hears messages only while it is
 * activated and has a spec, and it must be deactivated before it is destroyed. Change counters
 * show whether a property was written even where its value stays the same. Further tests cover
 * notifications, the choice of controller by property type, and settings written to and read from
 * XML.
 */
#include "MidiTestSupport.h"
#include "Portable/ParameterControl/Midi/BoolMidiController.h"
#include "Portable/ParameterControl/Midi/DoubleMidiController.h"
#include "Portable/ParameterControl/Midi/EnumMidiController.h"
#include "Portable/ParameterControl/Midi/IntMidiController.h"
#include "Portable/ParameterControl/Midi/PresetMidiController.h"
#include "Portable/ParameterControl/Midi/RangeMidiController.h"
#include "Portable/ParameterControl/Midi/SnapshotNumberMidiController.h"
#include "Portable/ParameterControl/Midi/TriggerMidiController.h"
#include "Portable/Property/HasProperties.h"
#include "Portable/Property/PresetBank.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace miditest;

const MidiMessageSpec bendSpec(0, 0, MidiMessageSpec::pitchBend, 0);
const MidiMessageSpec programSpec(1, 4, MidiMessageSpec::programChange, 0);

// Drives controllers through the real dispatcher: every value is sent as a
// pitch bend (which carries any 14-bit value) and dispatched at once.
class ControllerTest : public ::testing::Test
{
protected:
    // For kinds other than pitch bend, the high seven bits of the value go out as the single data
    // byte, so 5 << 7 sends program change 5 and the low bits are lost. This suits kinds that
    // carry their value in the first data byte, not notes or control changes.
    void send(uint16_t value, MidiMessageSpec spec = bendSpec)
    {
        if (spec.kind() == MidiMessageSpec::pitchBend)
            dispatcher_.postIncomingMessage(spec.port(), static_cast<uint8_t>(0xE0 | spec.channel()),
                                            static_cast<uint8_t>(value & 127),
                                            static_cast<uint8_t>(value >> 7), 0.0);
        else
            dispatcher_.postIncomingMessage(spec.port(), static_cast<uint8_t>(spec.kind() | spec.channel()),
                                            static_cast<uint8_t>(value >> 7), 0, 0.0);
        // Messages are stamped 0.0 and dispatched at 0.0, which makes them due at once.
        dispatcher_.dispatchQueuedMessages(0.0);
    }

    MidiControllerDispatcher dispatcher_;
};

// ---- Bool ---------------------------------------------------------------------------

struct BoolCase
{
    const char* name;
    bool invert;
    bool toggle;
    // A value counts as high only when it is greater than this; one equal to it is low.
    uint16_t threshold;
    std::vector<uint16_t> values;
    std::vector<bool> expected; // the property after each value
};

TEST_F(ControllerTest, BoolControllerFollowsThresholdToggleAndInversion)
{
    // Toggle flips the property when the input goes from low to high, and inversion is applied
    // before that. In the toggle case the second 127 changes nothing because the input is still
    // high; after the 0, the next 127 flips the property back. In the inverted toggle case 0 is
    // the high input: the first 0 flips to true, the repeated 0 does nothing, 127 is low, and the
    // last 0 flips to false.
    const BoolCase cases[] = {
        {"plain", false, false, 8064, {widened(62), widened(63), 0}, {false, true, false}},
        {"plain, at the threshold", false, false, 8064, {8065, 8064}, {true, false}},
        {"inverted", true, false, 8064, {widened(127), 0, 8064, 8065}, {false, true, true, false}},
        {"toggle",
         false,
         true,
         8064,
         {widened(127), widened(127), 0, widened(127)},
         {true, true, true, false}},
        {"toggle, starting low", false, true, 8064, {0, widened(127), widened(127)}, {false, true, true}},
        {"inverted toggle",
         true,
         true,
         8064,
         {widened(127), 0, 0, widened(127), 0},
         {false, true, true, true, false}},
        {"low threshold", false, false, 100, {101, 100}, {true, false}},
    };
    for (const BoolCase& c : cases) {
        // A new property and controller for each case keep the toggle state and the last input
        // level of one case out of the next.
        TestProperty<BoolProperty> property(switchTraits());
        BoolMidiController controller(dispatcher_, property, nullptr);
        controller.setInvert(c.invert);
        controller.setToggle(c.toggle);
        controller.setThreshold(c.threshold);
        controller.setMessageSpec(bendSpec);
        controller.activate();
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            // Taken before each message, so that the difference below shows whether this one
            // message wrote to the property.
            const int32_t counter = property.changeCounter();
            const bool before = property.value();
            send(c.values[i]);
            EXPECT_EQ(property.value(), c.expected[i]) << c.name << ", message " << i;
            // Only a change is written.
            EXPECT_EQ(property.changeCounter() - counter, before != c.expected[i] ? 1 : 0)
                << c.name << ", " << i;
        }
        // The controller dies at the end of this pass through the loop, and it must not still be
        // filed with the dispatcher then.
        controller.deactivate();
    }
}

// Velocity 100 arrives as 12900 and switches on; velocity 1 arrives as 129, below the threshold,
// and switches off. Note 61 and channel 8 are sent with full velocity while the property is false,
// so a message that got past the spec would turn it true.
TEST_F(ControllerTest, NoteOnAndOffSwitchABoolMappedToTheNote)
{
    TestProperty<BoolProperty> property(switchTraits());
    BoolMidiController controller(dispatcher_, property, nullptr);
    controller.setMessageSpec(MidiMessageSpec(2, 9, MidiMessageSpec::noteVelocity, 60));
    controller.activate();
    const struct
    {
        uint8_t status, note, velocity;
        bool expected;
    } messages[] = {
        {0x99, 60, 100, true}, {0x89, 60, 100, false}, {0x99, 60, 1, false},   {0x99, 61, 127, false},
        {0x99, 60, 127, true}, {0x99, 60, 0, false},   {0x98, 60, 127, false},
    };
    for (const auto& m : messages) {
        dispatcher_.postIncomingMessage(2, m.status, m.note, m.velocity, 0.0);
        dispatcher_.dispatchQueuedMessages(0.0);
        EXPECT_EQ(property.value(), m.expected)
            << std::hex << int(m.status) << std::dec << " " << int(m.note) << " " << int(m.velocity);
    }
    controller.deactivate();
}

// ---- Trigger, preset and snapshot number --------------------------------------------

TEST_F(ControllerTest, TriggerFiresOnEveryMessageAboveItsThreshold)
{
    TestProperty<TriggerProperty> property(fireTraits());
    TriggerMidiController controller(dispatcher_, property, nullptr);
    controller.setMessageSpec(bendSpec);
    controller.activate();

    const int32_t start = property.changeCounter();
    send(widened(127));
    send(widened(127));
    EXPECT_EQ(property.changeCounter() - start, 2);
    send(8064);
    send(0);
    EXPECT_EQ(property.changeCounter() - start, 2);
    send(8065);
    EXPECT_EQ(property.changeCounter() - start, 3);
    controller.deactivate();
}

// A contraption-like owner of one presettable value and its presets.
class PresetOwner : public HasProperties
{
public:
    void initPropertyTable() override
    {
        static ScalarPropertyTraits traits("Steps", 0, 0.0, 100.0, &intNoUnit, &linearScale);
        // Static, so one table and its traits serve every owner, while each owner installs them in
        // its own rep_.
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) { t.bindMember<&PresetOwner::steps_>(traits); });
        rep_.install(*this, table);
    }

    IntProperty steps_;
    StaticPropertyTableRep rep_;
    // Declared last so that steps_ and rep_ are already built when its initialiser asks for the
    // property table.
    PresetBank bank_{propertyTable()};
};

// The preset number is the program number plus the offset plus 1, and presets count from 1. With
// offset -1, program 0 gives 0 and is ignored, while program 1 gives preset 1 and recalls the
// value 10.
TEST_F(ControllerTest, PresetControllerRecallsValuePlusOffsetPlusOne)
{
    PresetOwner owner;
    // Preset n holds the value 10 n; without an engine the bank works at once.
    for (int32_t n = 1; n <= 6; ++n) {
        owner.steps_.setValue(10 * n);
        // Storing takes an index from 0, whereas currentPreset below counts from 1.
        owner.bank_.storePreset(n - 1);
    }
    // Moves the property away from the stored values, so that the first recall has to change it.
    owner.steps_.setValue(0);

    PresetMidiController controller(dispatcher_, owner.bank_, nullptr);
    controller.setMessageSpec(programSpec);
    controller.activate();

    send(5 << 7, programSpec); // program change 5, offset 0: preset 6
    EXPECT_EQ(owner.steps_.value(), 60);
    EXPECT_EQ(owner.bank_.currentPreset(), 6);

    controller.setOffset(-1);
    send(0, programSpec); // n = 0: nothing
    EXPECT_EQ(owner.bank_.currentPreset(), 6);
    send(1 << 7, programSpec);
    EXPECT_EQ(owner.steps_.value(), 10);
    EXPECT_EQ(owner.bank_.currentPreset(), 1);

    // Program 1 now gives 1 + 100 + 1 = 102.
    controller.setOffset(100); // beyond the bank: ignored
    send(1 << 7, programSpec);
    EXPECT_EQ(owner.bank_.currentPreset(), 1);
    controller.deactivate();
}

// The number written is the high seven bits of the value plus the offset plus 1, so value 0 with
// offset 3 gives 4. Offsets are held within -128 to 128, and results outside the property's range
// end at its nearest limit.
TEST_F(ControllerTest, SnapshotNumberControllerWritesEveryMessageWithinTheRange)
{
    TestProperty<SnapshotNumberProperty> property(snapshotTraits());
    SnapshotNumberMidiController controller(dispatcher_, property, nullptr);
    controller.setOffset(3);
    controller.setMessageSpec(bendSpec);
    controller.activate();

    const int32_t start = property.changeCounter();
    send(0);
    EXPECT_EQ(property.value(), 4);
    send(0);
    // Where the bool controller skips a write that changes nothing, this one writes for each
    // message, so sending the same number twice counts as two changes.
    EXPECT_EQ(property.changeCounter() - start, 2); // unchanged, written again
    send(widened(120));
    EXPECT_EQ(property.value(), 120 + 3 + 1);
    controller.setOffset(500); // held at 128
    EXPECT_EQ(controller.offset(), 128);
    send(widened(127));
    EXPECT_EQ(property.value(), 128); // 256 is beyond the property
    controller.setOffset(-128);
    // 0 - 128 + 1 is -127, which ends at the lower limit, 1.
    send(0);
    EXPECT_EQ(property.value(), 1);
    controller.deactivate();
}

// ---- Life in the dispatcher --------------------------------------------------------

// Counts the three notifications, as a parameter target would hear them.
struct NotificationLog
{
    // Registers its own address with the notifiers, so the log has to stay in place for as long as
    // they may call it.
    explicit NotificationLog(MidiControllerNotifiers& n)
    {
        n.activated_.addListener(this, &NotificationLog::activated);
        n.deactivated_.addListener(this, &NotificationLog::deactivated);
        n.specChanged_.addListener(this, &NotificationLog::specChanged);
    }
    // Records 1 for a controller pointer that is not null.
    void activated(MidiController* c) { events.push_back("activated " + std::to_string(c != nullptr)); }
    void deactivated(MidiController*) { events.push_back("deactivated"); }
    void specChanged(MidiController* c)
    {
        // Reads the spec back from the controller, so the entry shows the spec that is in force
        // when the listener is called.
        events.push_back("spec " + std::to_string(c->messageSpec().value()));
    }
    std::vector<std::string> events;
};

// A spec alone does not file the controller: the first send reaches nothing. Once activated, a new
// spec moves it, and an empty spec takes it out of the dispatcher while it still counts as
// activated. The later deactivate is therefore still needed and still notifies.
TEST_F(ControllerTest, ControllerIsFiledUnderItsSpecOnlyWhileActivated)
{
    // Target and log are declared before the controller, so they outlive it.
    MidiControllerNotifiers target;
    NotificationLog log(target);
    TestProperty<TriggerProperty> property(fireTraits());
    TriggerMidiController controller(dispatcher_, property, &target);
    const int32_t start = property.changeCounter();

    controller.setMessageSpec(bendSpec);
    controller.setMessageSpec(bendSpec); // unchanged: no notification
    send(16383);
    EXPECT_EQ(property.changeCounter(), start);

    controller.activate();
    EXPECT_TRUE(dispatcher_.controllerIsAttatched(&controller));
    send(16383);
    EXPECT_EQ(property.changeCounter(), start + 1);

    const MidiMessageSpec other(0, 5, MidiMessageSpec::pitchBend, 0);
    controller.setMessageSpec(other);
    send(16383); // the old spec no longer reaches it
    EXPECT_EQ(property.changeCounter(), start + 1);
    send(16383, other);
    EXPECT_EQ(property.changeCounter(), start + 2);

    controller.setMessageSpec(MidiMessageSpec());
    EXPECT_FALSE(dispatcher_.controllerIsAttatched(&controller));
    EXPECT_FALSE(controller.hasMessageSpec());
    controller.deactivate();

    // Two calls with the same spec leave one entry, and the empty spec is reported with value 0.
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"spec " + std::to_string(bendSpec.value()), "activated 1",
                                        "spec " + std::to_string(other.value()), "spec 0", "deactivated"}));
}

TEST(MidiControllerDeathTest, DeletingAnActivatedControllerIsAProgrammingError)
{
    // The whole setup sits inside the statement, so it is built in the child process that is
    // expected to die. At the closing brace the controller is destroyed first, still filed with
    // the dispatcher, which trips the assertion.
    EXPECT_DEATH(
        {
            MidiControllerDispatcher dispatcher;
            TestProperty<TriggerProperty> property(fireTraits());
            TriggerMidiController controller(dispatcher, property, nullptr);
            controller.setMessageSpec(bendSpec);
            controller.activate();
        },
        "controllerIsAttatched");
}

TEST(MidiControllerFactoryTest, ChoosesTheControllerByPropertyType)
{
    MidiControllerDispatcher dispatcher;
    TestProperty<BoolProperty> boolProperty(switchTraits());
    TestProperty<TriggerProperty> triggerProperty(fireTraits());
    TestProperty<IntProperty> intProperty(stepsTraits());
    TestProperty<EnumProperty> enumProperty(shapeTraits());
    TestProperty<DoubleProperty> doubleProperty(levelTraits());
    TestProperty<RangeProperty> rangeProperty(bandTraits());
    TestProperty<SnapshotNumberProperty> snapshotProperty(snapshotTraits());
    static const PropertyTraits nameTraits("Name");
    TestProperty<StringProperty> stringProperty(nameTraits);

    struct Case
    {
        Property* property;
        // Null means that the factory has no controller for this property type.
        const std::type_info* expected;
    };
    const Case cases[] = {
        {&boolProperty, &typeid(BoolMidiController)},
        {&triggerProperty, &typeid(TriggerMidiController)},
        {&intProperty, &typeid(IntMidiController)},
        {&enumProperty, &typeid(EnumMidiController)},
        {&doubleProperty, &typeid(DoubleMidiController)},
        {&rangeProperty, &typeid(RangeMidiController)},
        {&snapshotProperty, &typeid(SnapshotNumberMidiController)},
        {&stringProperty, nullptr},
    };
    for (const Case& c : cases) {
        const auto controller = createPropertyMidiController(dispatcher, *c.property, nullptr);
        if (c.expected == nullptr) {
            EXPECT_EQ(controller, nullptr) << c.property->name();
            // Goes on to the next case, because the checks below dereference the controller.
            continue;
        }
        ASSERT_NE(controller, nullptr) << c.property->name();
        // Applied to the object and not the pointer, typeid gives the dynamic type, so a base
        // class or a sibling would fail.
        EXPECT_EQ(typeid(*controller), *c.expected) << c.property->name();
        EXPECT_EQ(&controller->property(), c.property);
    }
}

// ---- XML ----------------------------------------------------------------------------

TEST_F(ControllerTest, ImmediateControllersWriteTheirSettingsAndSpec)
{
    TestProperty<BoolProperty> switchProperty(switchTraits());
    BoolMidiController boolController(dispatcher_, switchProperty, nullptr);
    boolController.setInvert(true);
    boolController.setThreshold(100);
    boolController.setMessageSpec(MidiMessageSpec(1, 2, MidiMessageSpec::noteVelocity, 60));
    const std::string boolXml = writtenXml([&](XmlWriter& w) { boolController.writeXml(w); });
    EXPECT_EQ(boolXml, R"(<midi-controller invert="1" toggle="0" threshold="100">)"
                       R"(<midi-message-spec type="note-velocity" port="1" channel="2" number="60"/>)"
                       R"(</midi-controller>)");

    BoolMidiController readBack(dispatcher_, switchProperty, nullptr);
    // Reading into a new controller and writing it again must give the same text, which checks
    // reader and writer against each other.
    readBack.readXml(parseXml(boolXml).root);
    EXPECT_EQ(writtenXml([&](XmlWriter& w) { readBack.writeXml(w); }), boolXml);

    PresetOwner owner;
    PresetMidiController presetController(dispatcher_, owner.bank_, nullptr);
    presetController.setOffset(-5);
    presetController.setMessageSpec(programSpec);
    EXPECT_EQ(
        writtenXml([&](XmlWriter& w) { presetController.writeXml(w); }),
        R"(<midi-controller offset="-5"><midi-message-spec type="program-change" port="1" channel="4"/>)"
        R"(</midi-controller>)");

    TestProperty<TriggerProperty> fire(fireTraits());
    TriggerMidiController trigger(dispatcher_, fire, nullptr);
    EXPECT_EQ(writtenXml([&](XmlWriter& w) { trigger.writeXml(w); }),
              R"(<midi-controller threshold="8064"><midi-message-spec/></midi-controller>)");
}

// Bad settings fall back to defaults instead of leaving the old value in place. For the preset
// offset the two failures differ: a missing one becomes -1, one out of range becomes 0. The
// snapshot offset becomes 0 either way.
TEST_F(ControllerTest, ReadingReplacesMissingAndOutOfRangeSettings)
{
    PresetOwner owner;
    TestProperty<TriggerProperty> fire(fireTraits());
    TestProperty<BoolProperty> switchProperty(switchTraits());
    TestProperty<SnapshotNumberProperty> snapshot(snapshotTraits());

    PresetMidiController preset(dispatcher_, owner.bank_, nullptr);
    TriggerMidiController trigger(dispatcher_, fire, nullptr);
    BoolMidiController boolController(dispatcher_, switchProperty, nullptr);
    SnapshotNumberMidiController snapshotController(dispatcher_, snapshot, nullptr);

    preset.readXml(parseXml("<midi-controller/>").root);
    EXPECT_EQ(preset.offset(), -1);
    preset.readXml(parseXml(R"(<midi-controller offset="129"/>)").root);
    EXPECT_EQ(preset.offset(), 0);
    // The lower limit itself is still accepted, while 129 above lies one past the upper limit.
    preset.readXml(parseXml(R"(<midi-controller offset="-128"/>)").root);
    EXPECT_EQ(preset.offset(), -128);

    snapshotController.readXml(parseXml(R"(<midi-controller offset="7"/>)").root);
    EXPECT_EQ(snapshotController.offset(), 7);
    snapshotController.readXml(parseXml("<midi-controller/>").root);
    EXPECT_EQ(snapshotController.offset(), 0);
    snapshotController.readXml(parseXml(R"(<midi-controller offset="-200"/>)").root);
    EXPECT_EQ(snapshotController.offset(), 0);

    for (const char* threshold : {"20000", "-1", "junk"}) {
        // Set to a value other than the default first, so the check fails if reading merely keeps
        // the old threshold.
        trigger.setThreshold(5);
        trigger.readXml(parseXml(std::string(R"(<midi-controller threshold=")") + threshold + "\"/>").root);
        EXPECT_EQ(trigger.threshold(), 8064) << threshold;
    }

    // Both flags are set beforehand because the element below leaves them out, and reading must
    // clear them. Its threshold, 16384, is one more than the largest 14-bit value, and the spec is
    // found although it lies inside another element.
    boolController.setInvert(true);
    boolController.setToggle(true);
    boolController.readXml(parseXml(R"(<midi-controller threshold="16384"><x><midi-message-spec )"
                                    R"(type="channel-pressure" port="2" channel="3"/></x></midi-controller>)")
                               .root);
    EXPECT_FALSE(boolController.invert());
    EXPECT_FALSE(boolController.toggle());
    EXPECT_EQ(boolController.threshold(), 8064);
    EXPECT_EQ(boolController.messageSpec(), MidiMessageSpec(2, 3, MidiMessageSpec::channelPressure, 0));
}

// Reading a spec acts like setting one: an activated controller leaves its old place and is filed
// under the new spec without being activated again. The bend on channel 0 therefore no longer
// fires, and the one on channel 5 does.
TEST_F(ControllerTest, ReadingWhileActivatedRefilesTheController)
{
    TestProperty<TriggerProperty> fire(fireTraits());
    TriggerMidiController trigger(dispatcher_, fire, nullptr);
    trigger.setMessageSpec(bendSpec);
    trigger.activate();
    trigger.readXml(parseXml(R"(<midi-controller><midi-message-spec type="pitch-bend" port="0" channel="5"/>)"
                             R"(</midi-controller>)")
                        .root);
    // Taken after the reading, so only firings caused by the two messages below are counted.
    const int32_t start = fire.changeCounter();
    send(16383);
    EXPECT_EQ(fire.changeCounter(), start);
    send(16383, MidiMessageSpec(0, 5, MidiMessageSpec::pitchBend, 0));
    EXPECT_EQ(fire.changeCounter(), start + 1);
    trigger.deactivate();
}

} // namespace
