#include "../PatchCore/PatchCoreTestSupport.h"

#include "Portable/ParameterControl/ParameterControlSources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using patchtest::parseXml;
using patchtest::TestPatch;
using patchtest::writtenXml;

// Six properties "P0" ... "P5", as a contraption whose properties were
// reordered between versions would have them.
class SixSP : public SignalProcessor
{
public:
    explicit SixSP(ContraptionContext* context = nullptr) : SignalProcessor("SixSP", context, 1, 1, 0, 0) {}

    void initPropertyTable() override
    {
        static ScalarPropertyTraits traits[6] = {
            {"P0", 0, 0.0, 1.0, &noUnit, &linearScale}, {"P1", 0, 0.0, 1.0, &noUnit, &linearScale},
            {"P2", 0, 0.0, 1.0, &noUnit, &linearScale}, {"P3", 0, 0.0, 1.0, &noUnit, &linearScale},
            {"P4", 0, 0.0, 1.0, &noUnit, &linearScale}, {"P5", 0, 0.0, 1.0, &noUnit, &linearScale},
        };
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            for (int32_t i = 0; i < 6; ++i)
                t.bindElement<&SixSP::values_>(traits[i], i);
        });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    ParameterControlSources& sources() { return parameterControlSources(); }

    DoubleProperty values_[6];
    StaticPropertyTableRep rep_;
};

TEST(ParameterControlSources, PropertySourcesAddressAPropertyByIndexOrName)
{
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
        const patchtest::ParsedXml parsed = parseXml(std::string("<property-sources ") + c.attributes + "/>");
        EXPECT_EQ(sp.sources().propertyIndexAddressedBy(parsed.root), c.expected);
    }
}

TEST(ParameterControlSources, ReadingMakesPropertyTargetsOnlyForAnAddressedProperty)
{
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
        SixSP sp;
        const patchtest::ParsedXml parsed =
            parseXml(std::string("<modulation-sources>") + c.content + "</modulation-sources>");
        sp.sources().readXml(parsed.root);
        EXPECT_EQ(sp.sources().hasPropertyTargets(), c.targets);
        EXPECT_EQ(sp.sources().propertyTargetCount(), c.targets ? 6 : 0);
        EXPECT_FALSE(sp.sources().isActive());
    }
}

TEST(ParameterControlSources, WritesTheElementEvenWhenEmpty)
{
    SixSP sp;
    sp.sources().ensurePropertyTargets();
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                 "<modulation-sources></modulation-sources>";
    EXPECT_EQ(writtenXml([&](XmlWriter& w) { sp.sources().writeXml(w); }), expected);
}

TEST(ParameterControlSources, TargetsFollowTheHolderInAndOutOfThePatch)
{
    SixSP sp;
    ParameterControlSources& sources = sp.sources();
    EXPECT_EQ(sources.presetTarget().propertyIndex(), -1);
    EXPECT_EQ(sources.presetTarget().property(), &nullProperty());

    sp.activate();
    EXPECT_TRUE(sources.isActive());
    EXPECT_TRUE(sources.presetTarget().isActive());
    // Targets made while the holder is active are active at once.
    sources.ensurePropertyTargets();
    ASSERT_EQ(sources.propertyTargetCount(), 6);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(sources.propertyTarget(i).isActive());
        EXPECT_EQ(sources.propertyTarget(i).property(), &sp.values_[i]);
    }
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
    target.automationNotifiers().registered_.notify(Notification<AutomationController>(nullptr));
    target.automationNotifiers().unregistered_.notify(Notification<AutomationController>(nullptr));
    sp.sources().presetTarget().midiControllerNotifiers().specChanged_.notify(nullptr);
    EXPECT_EQ(atContraption.automation_, 1);
    EXPECT_EQ(atPatch.automation_, 1);
    EXPECT_EQ(atContraption.midi_, 1);

    sp.automationNotifiers().registered_.removeListener(&atContraption, &ControllerEvents::automation);
    sp.midiControllerNotifiers().specChanged_.removeListener(&atContraption, &ControllerEvents::midi);
}

TEST(ParameterControlSourcesDeathTest, MisuseIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const patchtest::ParsedXml sources = parseXml("<modulation-sources/>");
    const patchtest::ParsedXml wrong = parseXml("<modulation-source/>");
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
    EXPECT_DEATH(
        {
            SixSP sp;
            sp.activate();
            sp.sources().readXml(sources.root);
        },
        "Assertion failed: !active_");
    EXPECT_DEATH(
        {
            SixSP sp;
            sp.sources().readXml(wrong.root);
        },
        "Assertion failed: modulationSourcesElement->getNodeName\\(\\).compare\\( tagName\\(\\) \\) == 0");
}

} // namespace
