/*
 * Exercises ParameterControlSources, which holds one target per property plus one for the preset
 * number, each able to carry an automation controller and a MIDI controller. The early tests use
 * SixSP and the sources it inherits, checking addressing, activation and notifier chaining without
 * any controllers. The later ones use ControlledSources, which joins a separate sources object to
 * two dispatchers and EverythingSP, while ControllerLog records what the contraption's notifiers
 * announce. Saved XML goes in through readXml, activate hands the resulting controllers to the
 * dispatchers, and writeXml gives the text back. Order matters throughout: readXml needs inactive
 * sources, enabling, disabling and removing controllers need active ones, and property targets
 * must have been made before one is asked for.
 */
#include "../PatchCore/PatchCoreTestSupport.h"

#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Midi/MidiController.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/ParameterControl/Midi/ScalarMidiController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Win32/Midi/MidiInputQueues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using patchtest::EverythingSP;
using patchtest::parseXml;
using patchtest::TestPatch;
using patchtest::writtenXmlDocument;

// Six properties "P0" ... "P5", as a contraption whose properties were
// reordered between versions would have them.
class SixSP : public SignalProcessor
{
public:
    // With the default null context the processor belongs to no patch, and several tests depend on
    // that. Only the notifier chaining test passes a context.
    explicit SixSP(ContraptionContext* context = nullptr) : SignalProcessor("SixSP", context, 1, 1, 0, 0) {}

    void initPropertyTable() override
    {
        // Static storage lets the capture-less lambda below use the traits, and all SixSP objects
        // share them along with the table.
        static ScalarPropertyTraits traits[6] = {
            {"P0", 0, 0.0, 1.0, &noUnit, &linearScale}, {"P1", 0, 0.0, 1.0, &noUnit, &linearScale},
            {"P2", 0, 0.0, 1.0, &noUnit, &linearScale}, {"P3", 0, 0.0, 1.0, &noUnit, &linearScale},
            {"P4", 0, 0.0, 1.0, &noUnit, &linearScale}, {"P5", 0, 0.0, 1.0, &noUnit, &linearScale},
        };
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            // The same i picks the traits and the element of values_, so property i is always
            // values_[i]. The activation test compares addresses on that basis.
            for (int32_t i = 0; i < 6; ++i)
                t.bindElement<&SixSP::values_>(traits[i], i);
        });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    // Opens the inherited sources to the tests, which otherwise have no way to reach them from
    // outside the class.
    ParameterControlSources& sources() { return parameterControlSources(); }

    DoubleProperty values_[6];
    StaticPropertyTableRep rep_;
};

TEST(ParameterControlSources, PropertySourcesAddressAPropertyByIndexOrName)
{
    // A name that matches decides, whatever the index says: index 3 with name "P5" gives 5. The
    // index counts only when the name is absent or unknown, so index 2 with "Gone" gives 2. It
    // must then lie in 0 to 5; 6 is one past the end and gives -1, as do -1 and an element with no
    // attributes.
    const struct
    {
        const char* attributes;
        int32_t expected;
    } cases[] = {
        {"property-index=\"3\"", 3},
        {"property-index=\"3\" property-name=\"P3\"", 3},
        {"property-index=\"3\" property-name=\"P5\"", 5}, // the property moved
        {"property-index=\"99\" property-name=\"P5\"", 5},
        {"property-index=\"2\" property-name=\"Gone\"", 2},
        {"property-index=\"99\" property-name=\"Gone\"", -1},
        {"property-index=\"-1\"", -1},
        {"property-index=\"6\"", -1},
        {"property-index=\"x\" property-name=\"P1\"", 1},
        {"property-name=\"P0\"", 0},
        {"", -1},
    };
    SixSP sp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The attributes go into a lone self-closing element, so the parsed root is itself the
        // property-sources element that the lookup expects.
        const patchtest::ParsedXml parsed = parseXml(std::string("<property-sources ") + c.attributes + "/>");
        EXPECT_EQ(sp.sources().propertyIndexAddressedBy(parsed.root), c.expected);
    }
}

TEST(ParameterControlSources, ReadingMakesPropertyTargetsOnlyForAnAddressedProperty)
{
    // The rows separate near misses from the one hit. A preset-sources element holds a controller
    // but needs no property target, and text-sources carries a valid index under a tag that does
    // not count.
    const struct
    {
        const char* what;
        const char* content;
        bool targets;
    } cases[] = {
        {"nothing", "", false},
        {"unknown property", "<property-sources property-index=\"40\" property-name=\"Gone\"/>", false},
        {"preset number", "<preset-sources><automation-controller/></preset-sources>", false},
        {"other elements", "<text-sources property-index=\"1\"/>", false},
        {"a property",
         "<property-sources property-name=\"P4\" property-index=\"4\"><midi-controller/></property-sources>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh processor for each row keeps targets made by one row from showing up in the
        // next.
        SixSP sp;
        const patchtest::ParsedXml parsed =
            parseXml(std::string("<modulation-sources>") + c.content + "</modulation-sources>");
        sp.sources().readXml(parsed.root);
        EXPECT_EQ(sp.sources().hasPropertyTargets(), c.targets);
        // Targets come all together or not at all: addressing P4 alone makes six, one for each
        // property.
        EXPECT_EQ(sp.sources().propertyTargetCount(), c.targets ? 6 : 0);
        EXPECT_FALSE(sp.sources().isActive());
    }
}

TEST(ParameterControlSources, WritesTheElementEvenWhenEmpty)
{
    SixSP sp;
    // Six targets without controllers must still write no property-sources elements, so only the
    // enclosing element is expected.
    sp.sources().ensurePropertyTargets();
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                 "<modulation-sources></modulation-sources>";
    EXPECT_EQ(writtenXmlDocument([&](XmlWriter& w) { sp.sources().writeXml(w); }), expected);
}

TEST(ParameterControlSources, TargetsFollowTheHolderInAndOutOfThePatch)
{
    SixSP sp;
    ParameterControlSources& sources = sp.sources();
    // The preset number is not a property, so its target reports index -1 and refers to the shared
    // null property instead of one of the processor's own.
    EXPECT_EQ(sources.presetTarget().propertyIndex(), -1);
    EXPECT_EQ(sources.presetTarget().property(), &nullProperty());

    sp.activate();
    EXPECT_TRUE(sources.isActive());
    EXPECT_TRUE(sources.presetTarget().isActive());
    // Targets made while the holder is active are active at once.
    sources.ensurePropertyTargets();
    // Asserted rather than expected, because the loop below asks for targets 0 to 5 and must not
    // run with fewer.
    ASSERT_EQ(sources.propertyTargetCount(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(sources.propertyTarget(i).isActive());
        EXPECT_EQ(sources.propertyTarget(i).property(), &sp.values_[i]);
    }
    // Has to come before deactivate, since removing controllers from inactive sources fails an
    // assertion. There are none to remove here, which is allowed.
    sources.removeAllControllers();
    sp.deactivate();
    EXPECT_FALSE(sources.presetTarget().isActive());
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_FALSE(sources.propertyTarget(i).isActive());
    // A second activation keeps the targets.
    sp.activate();
    EXPECT_EQ(sources.propertyTargetCount(), 6);
    EXPECT_TRUE(sources.propertyTarget(5).isActive());
    sp.deactivate();
}

// Counts notifications without looking at what they carry, so tests can send null subjects. One
// instance listens at the contraption and another at the patch, to show how far a notification
// travels.
struct ControllerEvents
{
    void automation(const Notification<AutomationController>&) { ++automation_; }
    void midi(MidiController*) { ++midi_; }
    int automation_ = 0;
    int midi_ = 0;
};

TEST(ParameterControlSources, TargetNotifiersChainToTheContraptionAndOnToThePatch)
{
    TestPatch patch;
    SixSP sp(&patch);
    sp.sources().ensurePropertyTargets();
    ControllerEvents atContraption;
    ControllerEvents atPatch;
    sp.automationNotifiers().registered_.addListener(&atContraption, &ControllerEvents::automation);
    sp.midiControllerNotifiers().specChanged_.addListener(&atContraption, &ControllerEvents::midi);
    patch.automation_.registered_.addListener(&atPatch, &ControllerEvents::automation);

    ParameterControlSources::TargetSources& target = sp.sources().propertyTarget(2);
    // Sent at a single property target, this has to arrive at the contraption and then at the
    // patch, so both counters go to 1.
    target.automationNotifiers().registered_.notify(Notification<AutomationController>(nullptr));
    // Nobody listens to unregistered_ here. If it were chained to the wrong notifier, the
    // automation counts below would be 2 instead of 1.
    target.automationNotifiers().unregistered_.notify(Notification<AutomationController>(nullptr));
    // The preset target has to chain to the same contraption notifiers as the property targets.
    sp.sources().presetTarget().midiControllerNotifiers().specChanged_.notify(nullptr);
    EXPECT_EQ(atContraption.automation_, 1);
    EXPECT_EQ(atPatch.automation_, 1);
    EXPECT_EQ(atContraption.midi_, 1);

    sp.automationNotifiers().registered_.removeListener(&atContraption, &ControllerEvents::automation);
    sp.midiControllerNotifiers().specChanged_.removeListener(&atContraption, &ControllerEvents::midi);
}

TEST(ParameterControlSourcesDeathTest, MisuseIsAProgrammingError)
{
    // In this style each death statement runs in a newly started process that repeats the test up
    // to that point, so the two documents parsed below exist there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const patchtest::ParsedXml sources = parseXml("<modulation-sources/>");
    // Differs from the expected tag only by the missing final "s", so the tag check has to compare
    // the whole name.
    const patchtest::ParsedXml wrong = parseXml("<modulation-source/>");
    // Activation does not nest: a second activate without a deactivate between them is an error,
    // not a no-op. The processor is built inside the statement so that it lives only in the
    // process meant to die.
    EXPECT_DEATH(
        {
            SixSP sp;
            sp.activate();
            sp.activate();
        },
        "Assertion failed: active_ == false");
    EXPECT_DEATH(
        {
            SixSP sp;
            sp.deactivate();
        },
        "Assertion failed: active_ == true");
    EXPECT_DEATH(
        {
            SixSP sp;
            sp.sources().removeAllControllers();
        },
        "Assertion failed: active_");
    // Reading replaces controllers, and it is refused while the sources are active. Callers must
    // deactivate first.
    EXPECT_DEATH(
        {
            SixSP sp;
            sp.activate();
            sp.sources().readXml(sources.root);
        },
        "Assertion failed: !active_");
    // The message is matched as a regular expression, which is why its parentheses are escaped.
    EXPECT_DEATH(
        {
            SixSP sp;
            sp.sources().readXml(wrong.root);
        },
        "Assertion failed: modulationSourcesElement->getNodeName\\(\\).compare\\( tagName\\(\\) \\) == 0");
}

// ---- With controllers -----------------------------------------------------------

// The properties of EverythingSP by index.
enum : int32_t
{
    // The order must follow EverythingSP's property table. The golden text pins part of it, with
    // Enabled at 0, Steps at 2, Gain at 4 and Window at 5, so inserting a value here shifts every
    // later index away from that text.
    enabledIndex = 0,
    fireIndex,
    stepsIndex,
    modeIndex,
    gainIndex,
    windowIndex,
    labelIndex,
    snapshotIndex,
    levelIndex,
};

// The sources of a contraption in a patch: they reach the patch's two
// dispatchers and the contraption's presets.
class ControlledSources
{
public:
    // This sources object is separate from the one sp_ inherits. Tests activate and deactivate it
    // directly, while sp_ itself is never activated.
    ControlledSources()
        : sources_(ControlledContraption{&sp_, &sp_.propertyTable(), &sp_.automationNotifiers(),
                                         &sp_.midiControllerNotifiers(), &sp_.presetBank(), &automation_,
                                         &midi_})
    {
    }
    ~ControlledSources()
    {
        // Runs before any member is destroyed, so controllers still active leave the dispatchers
        // while those exist. The check is for tests that never activated the sources or already
        // deactivated them.
        if (sources_.isActive())
            sources_.deactivate();
    }

    ParameterControlSources::TargetSources& target(int32_t index)
    {
        // Makes the targets on first use. Later calls keep the existing ones with their
        // controllers, so a test can call target() repeatedly to look at the same controller. The
        // preset number has no index here; tests reach it through presetTarget().
        sources_.ensurePropertyTargets();
        return sources_.propertyTarget(index);
    }

    std::string written()
    {
        std::string text = writtenXmlDocument([&](XmlWriter& w) { sources_.writeXml(w); });
        // Drops the XML declaration by cutting after the first newline. Newlines further on, such
        // as those between timepoints, stay, so the result can be compared with the golden text
        // directly.
        return text.substr(text.find('\n') + 1);
    }

    // Declaration order matters: sources_ comes last because its constructor takes the addresses
    // of the members above it, and being last it is also destroyed first.
    AutomationControllerDispatcher automation_;
    MidiControllerDispatcher midi_;
    TestPatch patch_;
    EverythingSP sp_{"EverythingSP", &patch_};
    ParameterControlSources sources_;
};

// What the contraption's notifiers hear of its controllers.
class ControllerLog
{
public:
    // Adds itself to six of the contraption's notifiers, so one string shows the order of events
    // across automation and MIDI.
    explicit ControllerLog(SignalProcessor& sp) : sp_(sp)
    {
        sp.automationNotifiers().automationEnabled_.addListener(this, &ControllerLog::enabled);
        sp.automationNotifiers().registered_.addListener(this, &ControllerLog::registered);
        sp.automationNotifiers().automationDisabled_.addListener(this, &ControllerLog::disabled);
        sp.automationNotifiers().unregistered_.addListener(this, &ControllerLog::unregistered);
        sp.midiControllerNotifiers().activated_.addListener(this, &ControllerLog::activated);
        sp.midiControllerNotifiers().deactivated_.addListener(this, &ControllerLog::deactivated);
    }
    // Each addListener has its matching removal here. Tests declare the log after the
    // ControlledSources, so it goes first and the closing deactivation is not recorded.
    ~ControllerLog()
    {
        sp_.automationNotifiers().automationEnabled_.removeListener(this, &ControllerLog::enabled);
        sp_.automationNotifiers().registered_.removeListener(this, &ControllerLog::registered);
        sp_.automationNotifiers().automationDisabled_.removeListener(this, &ControllerLog::disabled);
        sp_.automationNotifiers().unregistered_.removeListener(this, &ControllerLog::unregistered);
        sp_.midiControllerNotifiers().activated_.removeListener(this, &ControllerLog::activated);
        sp_.midiControllerNotifiers().deactivated_.removeListener(this, &ControllerLog::deactivated);
    }

    // Returns the log and empties it, so each expectation covers only what happened since the last
    // call.
    std::string take() { return std::exchange(log_, std::string()); }

private:
    void enabled(const Notification<AutomationController>& n)
    {
        // The lane is complete when its automation is announced.
        log_ += "enabled(" + std::to_string(n.subject()->timepointsConst().pointCount()) + ") ";
    }
    void registered(const Notification<AutomationController>&) { log_ += "registered "; }
    void disabled(const Notification<AutomationController>&) { log_ += "disabled "; }
    void unregistered(const Notification<AutomationController>&) { log_ += "unregistered "; }
    void activated(MidiController*) { log_ += "activated "; }
    void deactivated(MidiController*) { log_ += "deactivated "; }

    SignalProcessor& sp_;
    std::string log_;
};

// Automation on the preset number, Steps and Gain; MIDI mappings on the
// preset number, Enabled, Gain and Window (a range mapping with two specs).
const char* const golden =
    "<modulation-sources>"
    "<preset-sources>"
    "<automation-controller mute=\"0\" record=\"0\"><preset-timepoints>0\t2\n384\t1\n</preset-timepoints>"
    "</automation-controller>"
    "<midi-controller offset=\"-1\"><midi-message-spec type=\"program-change\" port=\"1\" channel=\"0\"/>"
    "</midi-controller>"
    "</preset-sources>"
    "<property-sources property-name=\"Enabled\" property-index=\"0\">"
    "<midi-controller invert=\"0\" toggle=\"1\" threshold=\"8064\">"
    "<midi-message-spec type=\"note-velocity\" port=\"0\" channel=\"9\" number=\"36\"/></midi-controller>"
    "</property-sources>"
    "<property-sources property-name=\"Steps\" property-index=\"2\">"
    "<automation-controller mute=\"0\" record=\"1\"><int-timepoints>0\t4\n96\t16\n</int-timepoints>"
    "</automation-controller>"
    "</property-sources>"
    "<property-sources property-name=\"Gain\" property-index=\"4\">"
    "<automation-controller mute=\"1\" record=\"0\"><double-timepoints>0\t0.5\n96\t1.25\n</double-timepoints>"
    "</automation-controller>"
    "<midi-controller smoothing=\"0.5\" map-minimum=\"0.5\" map-maximum=\"2\">"
    "<midi-message-spec type=\"7-bit-control-change\" port=\"2\" channel=\"0\" number=\"7\"/>"
    "<midi-mapping-curve><mapping-point in=\"0\" out=\"0\"/><mapping-point in=\"8192\" out=\"0.25\"/>"
    "<mapping-point in=\"16383\" out=\"1\"/></midi-mapping-curve></midi-controller>"
    "</property-sources>"
    "<property-sources property-name=\"Window\" property-index=\"5\">"
    "<midi-controller smoothing=\"0\" map-minimum=\"0\" map-maximum=\"1\" mode=\"center-range\">"
    "<midi-message-spec type=\"14-bit-control-change\" port=\"3\" channel=\"1\" number=\"20\"/>"
    "<midi-message-spec type=\"7-bit-control-change\" port=\"3\" channel=\"1\" number=\"21\"/>"
    "<midi-mapping-curve><mapping-point in=\"0\" out=\"0\"/><mapping-point in=\"16383\" out=\"1\"/>"
    "</midi-mapping-curve></midi-controller>"
    "</property-sources>"
    "</modulation-sources>";

TEST(ParameterControlSourcesWithControllers, GoldenTextRoundTrip)
{
    ControlledSources s;
    const patchtest::ParsedXml parsed = parseXml(golden);
    // The sources are still inactive, as readXml demands, so the controllers are made here without
    // being registered anywhere yet.
    s.sources_.readXml(parsed.root);

    ASSERT_TRUE(s.sources_.hasPropertyTargets());
    // Index -1 stands for the preset target. Rows with neither kind matter too: once any property
    // is addressed, Fire or Label gets a target as well, and it must stay empty.
    struct
    {
        int32_t index;
        bool automation;
        bool midi;
    } const expected[] = {
        {-1, true, true},           {enabledIndex, false, true}, {fireIndex, false, false},
        {stepsIndex, true, false},  {modeIndex, false, false},   {gainIndex, true, true},
        {windowIndex, false, true}, {labelIndex, false, false},  {snapshotIndex, false, false},
        {levelIndex, false, false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.index);
        auto& target = e.index < 0 ? s.sources_.presetTarget() : s.target(e.index);
        EXPECT_EQ(target.automationController() != nullptr, e.automation);
        EXPECT_EQ(target.midiController() != nullptr, e.midi);
    }
    EXPECT_EQ(s.target(gainIndex).automationController()->timepointsConst().pointCount(), 2);
    // This is the second spec in the Window element: port 3, channel 1, number 21. The first,
    // number 20, is the main one.
    EXPECT_EQ(s.target(windowIndex).midiController()->secondaryMessageSpec(),
              MidiMessageSpec(3, 1, MidiMessageSpec::controlChange7Bit, 21));

    // An exact string comparison, so attribute order, number formatting and element order count as
    // well: the preset number first, then properties by index, with empty targets leaving no
    // trace.
    EXPECT_EQ(s.written(), golden);

    // Read controllers reach the dispatchers only with the contraption.
    AutomationController* gainAutomation = s.target(gainIndex).automationController();
    MidiController* gainMidi = s.target(gainIndex).midiController();
    EXPECT_FALSE(s.automation_.controllerIsRegistered(gainAutomation));
    EXPECT_FALSE(s.midi_.controllerIsAttatched(gainMidi));
    s.sources_.activate();
    EXPECT_TRUE(s.automation_.controllerIsRegistered(gainAutomation));
    EXPECT_TRUE(s.midi_.controllerIsAttatched(gainMidi));
    EXPECT_TRUE(s.automation_.controllerIsRegistered(s.sources_.presetTarget().automationController()));
    EXPECT_TRUE(s.midi_.controllerIsAttatched(s.target(windowIndex).midiController()));

    // What a running contraption writes reads back the same.
    const std::string running = s.written();
    ControlledSources copy;
    // The parsed document is a temporary that ends with this statement, so the writing below shows
    // that the copy depends on nothing left in it.
    copy.sources_.readXml(parseXml(running).root);
    EXPECT_EQ(copy.written(), golden);
}

TEST(ParameterControlSourcesWithControllers, EnablingAndDisablingKeepRegistrationInStep)
{
    ControlledSources s;
    ControllerLog log(s.sp_);
    s.sources_.activate();
    auto& gain = s.target(gainIndex);

    // On active sources a new lane is announced as enabled first and registered second, and both
    // have happened by the time the call returns.
    gain.enableAutomation();
    AutomationController* automation = gain.automationController();
    ASSERT_NE(automation, nullptr);
    EXPECT_TRUE(s.automation_.controllerIsRegistered(automation));
    // A new lane starts with the property's current value at time 0.
    EXPECT_EQ(log.take(), "enabled(1) registered ");
    // Enabling twice keeps the same controller and announces nothing, so callers need not check
    // first.
    gain.enableAutomation();
    EXPECT_EQ(gain.automationController(), automation);
    EXPECT_EQ(log.take(), "");

    gain.enableMidiControl();
    MidiController* midi = gain.midiController();
    ASSERT_NE(midi, nullptr);
    EXPECT_TRUE(midi->isActivated());
    EXPECT_EQ(log.take(), "activated ");
    const MidiMessageSpec spec(0, 0, MidiMessageSpec::controlChange7Bit, 7);
    midi->setMessageSpec(spec);
    EXPECT_TRUE(s.midi_.controllerIsAttatched(midi));

    // Leaving the patch keeps the controllers and their settings, without
    // announcing their removal; coming back does not announce them anew.
    s.sources_.deactivate();
    EXPECT_EQ(log.take(), "unregistered deactivated ");
    // The same pointers must survive, not equal replacements: settings such as the MIDI spec live
    // in these controllers and have to be there after the next activate.
    EXPECT_EQ(gain.automationController(), automation);
    EXPECT_EQ(gain.midiController(), midi);
    EXPECT_FALSE(s.automation_.controllerIsRegistered(automation));
    EXPECT_FALSE(s.midi_.controllerIsAttatched(midi));
    s.sources_.activate();
    EXPECT_EQ(log.take(), "registered activated ");
    EXPECT_TRUE(s.automation_.controllerIsRegistered(automation));
    EXPECT_TRUE(s.midi_.controllerIsAttatched(midi));
    EXPECT_EQ(midi->messageSpec(), spec);

    gain.disableAutomation();
    EXPECT_EQ(gain.automationController(), nullptr);
    EXPECT_FALSE(s.automation_.controllerIsRegistered(automation));
    // Removal mirrors enabling in kind but not in order: "disabled" comes before "unregistered".
    // Merely leaving the patch gave "unregistered" alone, which is how a listener can tell the two
    // apart.
    EXPECT_EQ(log.take(), "disabled unregistered ");
    gain.disableMidiControl();
    EXPECT_EQ(gain.midiController(), nullptr);
    EXPECT_EQ(log.take(), "deactivated ");
    EXPECT_FALSE(s.midi_.controllerIsAttatched(midi));
    // With nothing left to disable, both calls are quiet no-ops as long as the target is active.
    gain.disableAutomation();
    gain.disableMidiControl();
    EXPECT_EQ(log.take(), "");
}

TEST(ParameterControlSourcesWithControllers, EachTargetGetsTheControllersItsValueTypeAllows)
{
    ControlledSources s;
    s.sources_.activate();
    // Mode and Snapshot take a MIDI mapping but no automation, and Label takes neither.
    const struct
    {
        int32_t index;
        bool automation;
        bool midi;
    } cases[] = {
        {-1, true, true},          {enabledIndex, true, true}, {fireIndex, true, true},
        {stepsIndex, true, true},  {modeIndex, false, true},   {gainIndex, true, true},
        {windowIndex, true, true}, {labelIndex, false, false}, {snapshotIndex, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        auto& target = c.index < 0 ? s.sources_.presetTarget() : s.target(c.index);
        // Asking for a kind the value type does not allow is not an error: the call returns and
        // the controller stays null.
        target.enableAutomation();
        target.enableMidiControl();
        EXPECT_EQ(target.automationController() != nullptr, c.automation);
        EXPECT_EQ(target.midiController() != nullptr, c.midi);
    }

    // Created only after the enabling above, so the log holds nothing but the removals.
    ControllerLog log(s.sp_);
    s.sources_.removeAllControllers();
    // Property targets are cleared in index order and the preset target last. Within a target the
    // mapping goes before the lane. Label had no controllers and so leaves no entry.
    EXPECT_EQ(log.take(), std::string("deactivated disabled unregistered ") + // Enabled
                              "deactivated disabled unregistered " +          // Fire
                              "deactivated disabled unregistered " +          // Steps
                              "deactivated " +                                // Mode
                              "deactivated disabled unregistered " +          // Gain
                              "deactivated disabled unregistered " +          // Window
                              "deactivated " +                                // Snapshot
                              "deactivated disabled unregistered ");          // preset number
    for (const auto& c : cases) {
        auto& target = c.index < 0 ? s.sources_.presetTarget() : s.target(c.index);
        EXPECT_EQ(target.automationController(), nullptr);
        EXPECT_EQ(target.midiController(), nullptr);
    }
    EXPECT_EQ(s.written(), "<modulation-sources></modulation-sources>");
}

TEST(ParameterControlSourcesWithControllers, AutomationFromXmlIsRestoredBeforeItIsAnnounced)
{
    ControlledSources s;
    ControllerLog log(s.sp_);
    s.sources_.activate();
    const patchtest::ParsedXml saved =
        parseXml("<automation-controller mute=\"1\" record=\"0\">"
                 "<double-timepoints>0\t0.5\n96\t1\n192\t2\n</double-timepoints>"
                 "</automation-controller>");
    auto& gain = s.target(gainIndex);
    gain.enableAutomationFromXml(saved.root);
    ASSERT_NE(gain.automationController(), nullptr);
    EXPECT_TRUE(gain.automationController()->mute());
    EXPECT_TRUE(s.automation_.controllerIsRegistered(gain.automationController()));
    // The count of 3 proves that the saved points were in place when the lane was announced; a
    // lane made without XML is announced with 1.
    EXPECT_EQ(log.take(), "enabled(3) registered ");

    // An existing lane is left alone.
    const patchtest::ParsedXml other = parseXml("<automation-controller mute=\"0\"/>");
    // This element says mute="0" and has no points, so reading it into the existing lane would
    // show at once in the checks below.
    gain.enableAutomationFromXml(other.root);
    EXPECT_TRUE(gain.automationController()->mute());
    EXPECT_EQ(gain.automationController()->timepointsConst().pointCount(), 3);
}

TEST(ParameterControlSourcesWithControllers, ReadingKeepsExactlyWhatTheElementHolds)
{
    // The two specs differ only in their number, so the spec found afterwards tells which mapping
    // was kept: 7 for the second, 8 for the third.
    const std::string cc7 =
        "<midi-message-spec type=\"7-bit-control-change\" port=\"0\" channel=\"0\" number=\"7\"/>";
    const std::string cc8 =
        "<midi-message-spec type=\"7-bit-control-change\" port=\"0\" channel=\"0\" number=\"8\"/>";
    ControlledSources s;
    // Two mappings, the first without a message kind: the second is kept.
    // Of two lanes the first is read.
    s.sources_.readXml(parseXml("<modulation-sources><property-sources property-index=\"4\">"
                                "<midi-controller><midi-message-spec/></midi-controller>"
                                "<midi-controller>" +
                                cc7 +
                                "</midi-controller>"
                                "<midi-controller>" +
                                cc8 +
                                "</midi-controller>"
                                "<automation-controller mute=\"1\"/>"
                                "<automation-controller mute=\"0\"/>"
                                "</property-sources></modulation-sources>")
                           .root);
    ASSERT_NE(s.target(gainIndex).midiController(), nullptr);
    EXPECT_EQ(s.target(gainIndex).midiController()->messageSpec(),
              MidiMessageSpec(0, 0, MidiMessageSpec::controlChange7Bit, 7));
    ASSERT_NE(s.target(gainIndex).automationController(), nullptr);
    // The first lane has mute="1" and the second mute="0", so a muted lane means the first was
    // read.
    EXPECT_TRUE(s.target(gainIndex).automationController()->mute());

    // Read again without a lane and with a mapping that has no kind: both go.
    // Index 3 names Mode, but the name finds Gain, which moved.
    s.sources_.readXml(parseXml("<modulation-sources>"
                                "<property-sources property-name=\"Gain\" property-index=\"3\">"
                                "<midi-controller><midi-message-spec type=\"bogus\"/></midi-controller>"
                                "</property-sources></modulation-sources>")
                           .root);
    EXPECT_EQ(s.target(gainIndex).midiController(), nullptr);
    EXPECT_EQ(s.target(gainIndex).automationController(), nullptr);
    // Were the index taken over the name, this reading would have addressed Mode and left Gain
    // with its old controllers.
    EXPECT_EQ(s.target(modeIndex).midiController(), nullptr);

    // The preset number loses a lane its element does not hold.
    s.sources_.readXml(parseXml("<modulation-sources><preset-sources><automation-controller/></"
                                "preset-sources></modulation-sources>")
                           .root);
    // Shows that the lane exists, so its absence after the next reading means it was removed and
    // not that it was never made.
    ASSERT_NE(s.sources_.presetTarget().automationController(), nullptr);
    s.sources_.readXml(parseXml("<modulation-sources><preset-sources><midi-controller offset=\"3\">" + cc7 +
                                "</midi-controller></preset-sources></modulation-sources>")
                           .root);
    EXPECT_EQ(s.sources_.presetTarget().automationController(), nullptr);
    EXPECT_NE(s.sources_.presetTarget().midiController(), nullptr);
}

TEST(ParameterControlSourcesWithControllers, OutsideAPatchSavedControllersArePassedOver)
{
    SixSP sp;
    // Index 1 is a valid address, so targets are made and propertyTarget(1) can be asked for,
    // although both saved controllers are dropped.
    sp.sources().readXml(parseXml("<modulation-sources><property-sources property-index=\"1\">"
                                  "<automation-controller/><midi-controller>"
                                  "<midi-message-spec type=\"pitch-bend\" port=\"0\" channel=\"0\"/>"
                                  "</midi-controller></property-sources></modulation-sources>")
                             .root);
    EXPECT_EQ(sp.sources().propertyTarget(1).automationController(), nullptr);
    EXPECT_EQ(sp.sources().propertyTarget(1).midiController(), nullptr);
    sp.activate();
    // Even on an active target, enabling makes nothing when the processor has no patch, and it
    // does so without an assertion. Activating first is still necessary, because an inactive
    // target would fail one.
    sp.sources().propertyTarget(1).enableAutomation();
    sp.sources().propertyTarget(1).enableMidiControl();
    EXPECT_EQ(sp.sources().propertyTarget(1).automationController(), nullptr);
    EXPECT_EQ(sp.sources().propertyTarget(1).midiController(), nullptr);
    sp.deactivate();
}

TEST(ParameterControlSourcesWithControllersDeathTest, EnablingOnAnInactiveTargetIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ControlledSources s;
            s.target(gainIndex).enableAutomation();
        },
        "Assertion failed: active_");
    // Disabling asserts on an inactive target even when there is no mapping to remove.
    EXPECT_DEATH(
        {
            ControlledSources s;
            s.sources_.presetTarget().disableMidiControl();
        },
        "Assertion failed: active_");
}

// A MIDI driver thread hands each message to the mapping dispatcher and to
// the port's input queue, as the engine's port consumer does, while a
// simulated audio thread runs control periods: it dispatches what is due,
// lets the controllers move their properties, and reads the chunk's events.
TEST(ParameterControlSourcesWithControllers, MidiInputReachesAMappedPropertyAcrossThreads)
{
    ControlledSources s;
    s.sources_.activate();
    auto& gain = s.target(gainIndex);
    gain.enableMidiControl();
    // The generic controller type is not enough here, because the expected value at the end comes
    // from mapValue on the scalar type.
    auto* controller = dynamic_cast<ScalarMidiController*>(gain.midiController());
    ASSERT_NE(controller, nullptr);
    constexpr int32_t port = 2;
    // Matches what the driver sends: status 0xB0 is a control change on channel 0, and the number
    // is 7.
    controller->setMessageSpec(MidiMessageSpec(port, 0, MidiMessageSpec::controlChange7Bit, 7));

    const auto queues = MidiInputQueues::create();
    constexpr int32_t frames = 64;
    constexpr double period = frames / 48000.0;
    constexpr int32_t messages = 6000;
    // The counters run from the audio loop to the driver: periods is the simulated clock used for
    // time stamps, and delivered says how many messages have been read. Only the audio loop writes
    // them.
    std::atomic<int64_t> periods{0};
    std::atomic<int32_t> delivered{0};

    std::thread driver([&] {
        for (int32_t i = 0; i < messages; ++i) {
            // Stay inside both queues' capacities: a control change below 64
            // takes two of the dispatcher's slots (its 7-bit and its 14-bit
            // event).
            while (i - delivered.load(std::memory_order_acquire) > 900)
                std::this_thread::yield();
            // Stamps use the last period the audio loop published, so a message is never dated
            // later than the start of the period that loop is in or about to begin.
            const double now = periods.load(std::memory_order_acquire) * period;
            // 37 is odd, so any 128 messages in a row use every value from 0 to 127 once, starting
            // 0, 37, 74, 111, 20. Neighbouring messages always differ.
            const auto value = static_cast<uint8_t>((i * 37) % 128);
            s.midi_.postIncomingMessage(port, 0xB0, 7, value, now);
            queues->push(port, 0xB0, 7, value, now);
        }
    });

    int32_t read = 0;
    int64_t current = 0;
    while (read < messages) {
        const double start = current * period;
        // Dispatching comes before processing, so a message due by the end of this period can move
        // the property within the same period.
        s.midi_.dispatchQueuedMessages(start + period);
        s.midi_.processActivatedControllers();
        queues->readEvents(frames, start, start + period);
        read += queues->events(port).numEvents;
        // The release store pairs with the driver's acquire load. It comes after the events have
        // been read, since it allows the driver to send more.
        delivered.store(read, std::memory_order_release);
        periods.store(++current, std::memory_order_release);
        if (queues->events(port).numEvents == 0)
            std::this_thread::yield();
    }
    // All messages have been read, so the driver has nothing left to wait for. It must end before
    // the final dispatch and before the locals it uses by reference go away.
    driver.join();
    // Anything still due, then one more period to move the property.
    s.midi_.dispatchQueuedMessages(1e9);
    s.midi_.processActivatedControllers();

    // The value of the final message: 5999 * 37 = 221963, which leaves 11 modulo 128.
    const int32_t last = ((messages - 1) * 37) % 128;
    double expected = 0.0;
    {
        std::lock_guard lock(s.midi_.controllerLock());
        // Widens the 7-bit value to 14 bits by repeating it in both halves, so 0 stays 0 and 127
        // becomes 16383. Here 11 becomes 11 + 1408 = 1419. The call is made under the dispatcher's
        // controller lock.
        expected = controller->mapValue(last | last << 7);
    }
    EXPECT_EQ(read, messages);
    EXPECT_DOUBLE_EQ(s.sp_.gain_.value(), expected);
    // Rules out a hollow match, where a mapping that yields 0 would agree with a property still
    // standing at 0.
    EXPECT_GT(expected, 0.0);
}

} // namespace
