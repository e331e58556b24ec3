/*
 * Checks what a dialog facade, built from a contraption and a property index, says about that
 * parameter: its name, kind, range, unit and place on the scale. The first test looks a property
 * up by name in an SDelay; the others use KindsSP and its KindsIndex constants, so those must stay
 * in the order of its property table. The last test changes state through automate() and
 * unautomate(), then follows the target's controller and the document's undo history, where each
 * step builds on the one before.
 */
#include "ParameterDialogsTestSupport.h"

#include "Portable/Application/ParameterDialogs/AutomationParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/ParameterDialogFacade.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/Property/PropertyTableRep.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dialogtest {
namespace {

// Stands for the contraption's preset number, which is not in the property table but is passed to
// the facades in place of a property index.
constexpr int32_t kPreset = ParameterDialogFacade::kPresetNumberIndex;

class ParameterDialogFacadeTest : public DocumentFixture
{
};

TEST_F(ParameterDialogFacadeTest, NamesTheTargetAfterTheContraptionAndItsProperty)
{
    SignalProcessor& delay = make("SDelay", "Delay 1");
    int32_t feedback = -1;
    // The index is searched by name, so the test does not depend on where the class keeps the
    // property in its table. If nothing matches it stays -1 and the assertion below stops the test
    // before a facade is built on it.
    for (int32_t i = 0; i < delay.propertyTable().rep().propertyCount(); ++i)
        if (delay.propertyName(i) == "Feedback")
            feedback = i;
    ASSERT_GE(feedback, 0);
    EXPECT_EQ(ParameterDialogFacade(&delay, feedback).targetName(), "Delay 1.Feedback");
    EXPECT_EQ(ParameterDialogFacade(&delay, kPreset).targetName(), "Delay 1.Preset Number");
}

TEST_F(ParameterDialogFacadeTest, TellsTheKindsOfParameterApart)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    const std::string none;
    // The near misses matter most here. An enum counts as integer but not as int, and is not
    // automatable; a range is scalar but not double; a snapshot number is not scalar, although its
    // traits are. Cutoff and High share the pitchable unit, yet only Cutoff has a pitch range, so
    // the unit alone does not decide it.
    const struct
    {
        int32_t index;
        const char* what;
        bool scalar, integer, snapshot, isDouble, range, trigger, isBool, isInt, automatable, pitch;
        // Built from the unit's own rangeText for most rows, so those check which unit and bounds
        // the facade picks rather than the wording. Empty for a trigger and a string, which have
        // no range to show.
        std::string rangeText;
    } cases[] = {
        // what        scal   integ  snap   dbl    range  trig   bool   int    auto   pitch
        {kPreset, "preset", false, false, false, false, false, false, false, false, true, false, "1 to 128"},
        {kSwitch, "bool", false, false, false, false, false, false, true, false, true, false,
         "true or false"},
        {kFire, "trigger", false, false, false, false, false, true, false, false, true, false, none},
        {kSteps, "int", true, true, false, false, false, false, false, true, true, false,
         intNoUnit.rangeText(-10.0, 10.0)},
        {kMode, "enum", true, true, false, false, false, false, false, false, false, false,
         intNoUnit.rangeText(0.0, 3.0)},
        {kCutoff, "double 20-20000 Hz", true, false, false, true, false, false, false, false, true, true,
         pitchableFrequencyUnit.rangeText(20.0, 20000.0)},
        {kHigh, "double 7000-20000 Hz", true, false, false, true, false, false, false, false, true, false,
         pitchableFrequencyUnit.rangeText(7000.0, 20000.0)},
        {kBand, "range", true, false, false, false, true, false, false, false, true, false,
         noUnit.rangeText(100.0, 1000.0)},
        {kSnapshot, "snapshot number", false, false, true, false, false, false, false, false, false, false,
         intNoUnit.rangeText(1.0, 128.0)},
        {kLabel, "string", false, false, false, false, false, false, false, false, false, false, none},
        {kLevel, "double in dB", true, false, false, true, false, false, false, false, true, false,
         gainUnit.rangeText(0.001, 2.0)},
        {kFixed, "not automatable", true, false, false, true, false, false, false, false, false, false,
         noUnit.rangeText(0.0, 1.0)},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, since every row fails on the same source
        // lines.
        SCOPED_TRACE(c.what);
        const AutomationParameterControlDialogFacade facade(&kinds, c.index);
        EXPECT_EQ(facade.isScalarParameter(), c.scalar);
        EXPECT_EQ(facade.isIntegerParameter(), c.integer);
        EXPECT_EQ(facade.isSnapshotNumberParameter(), c.snapshot);
        EXPECT_EQ(facade.isDoubleParameter(), c.isDouble);
        EXPECT_EQ(facade.isRangeParameter(), c.range);
        EXPECT_EQ(facade.isTriggerParameter(), c.trigger);
        EXPECT_EQ(facade.isBoolParameter(), c.isBool);
        EXPECT_EQ(facade.isIntParameter(), c.isInt);
        EXPECT_EQ(facade.isAutomatable(), c.automatable);
        EXPECT_EQ(facade.hasPitchRange(), c.pitch);
        EXPECT_EQ(facade.valueRangeText(), c.rangeText);
    }
}

TEST_F(ParameterDialogFacadeTest, ShowsValuesInTheUnitAndPlacesThemOnTheScale)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    const ParameterDialogFacade level(&kinds, kLevel);
    // Level is stored as a factor and shown as 20 log10 of it: the minimum 0.001 gives -60 dB, the
    // maximum 2 about 6.02 dB, and -20 dB goes back to 0.1.
    EXPECT_NEAR(level.displayMinimum(), -60.0, 1e-9);
    EXPECT_NEAR(level.displayMaximum(), 20.0 * std::log10(2.0), 1e-9);
    EXPECT_EQ(level.unitSymbol(), "dB");
    EXPECT_NEAR(level.toDisplayValue(0.5), -6.0206, 1e-4);
    EXPECT_NEAR(level.fromDisplayValue(-20.0), 0.1, 1e-12);
    // formatDisplayValue takes decibels while the unit's formatValue takes the stored factor, so
    // -6 dB is first turned into about 0.501 for the comparison.
    EXPECT_EQ(level.formatDisplayValue(-6.0), gainUnit.formatValue(std::pow(10.0, -6.0 / 20.0)));

    // The cutoff's scale is logarithmic, its positions spread over the same
    // span as its values: the middle position is the geometric mean, and 200
    // Hz (a decade up of three) lies a third of the way.
    const ParameterDialogFacade cutoff(&kinds, kCutoff);
    // Position 10010 is halfway between 20 and 20000 and gives about 632.5 Hz, the square root of
    // 400000. In the other direction, 200 Hz lands at 20 + 19980 / 3 = 6680.
    EXPECT_NEAR(cutoff.valueFromScalePosition((20.0 + 20000.0) / 2.0), std::sqrt(20.0 * 20000.0), 1e-6);
    EXPECT_NEAR(cutoff.scalePositionFromValue(200.0), 20.0 + (20000.0 - 20.0) / 3.0, 1e-6);
    EXPECT_EQ(cutoff.unitSymbol(), "Hz");
}

TEST_F(ParameterDialogFacadeTest, DisplayQuestionsAreForScalarParametersOnly)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    // The statement runs in a child process, so its abort leaves this test's document intact. The
    // pattern is a regular expression matched against the error output, hence the escaped
    // parentheses; it is tied to the text of the asserted condition and must change with it.
    EXPECT_DEATH(ParameterDialogFacade(&kinds, kSwitch).displayMinimum(), "isScalarParameter\\(\\) == true");
    EXPECT_DEATH(ParameterDialogFacade(&kinds, kPreset).toDisplayValue(1.0),
                 "isScalarParameter\\(\\) == true");
}

TEST_F(ParameterDialogFacadeTest, AutomateAndUnautomateAreUndoableVerbs)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    UndoHistory& history = document_->undoHistory();
    // Creating the contraption may already have marked the document, so the flag is cleared for
    // isModified() below to show the effect of automate().
    document_->clearModified();

    AutomationParameterControlDialogFacade cutoff(&kinds, kCutoff);
    ASSERT_EQ(cutoff.target().automationController(), nullptr);
    cutoff.automate();
    EXPECT_NE(cutoff.target().automationController(), nullptr);
    EXPECT_EQ(history.undoVerbName(), "Automate");
    EXPECT_TRUE(document_->isModified());

    // The same facade is kept across undo and redo, and the controller is asked for again through
    // target() each time, because a pointer taken earlier need not be the current one.
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(cutoff.target().automationController(), nullptr);
    ASSERT_TRUE(history.redo());
    EXPECT_NE(cutoff.target().automationController(), nullptr);

    cutoff.unautomate();
    EXPECT_EQ(cutoff.target().automationController(), nullptr);
    EXPECT_EQ(history.undoVerbName(), "Unautomate");
    // Undoing the removal must bring a controller back, so the history has to cover both
    // directions.
    ASSERT_TRUE(history.undo());
    EXPECT_NE(cutoff.target().automationController(), nullptr);

    // The preset number is automated on its own target.
    AutomationParameterControlDialogFacade preset(&kinds, kPreset);
    // Compares addresses: the facade must hand out the contraption's own preset target, not an
    // equal copy, or the controller would not show up there below.
    EXPECT_EQ(&preset.target(), &kinds.parameterControlSources().presetTarget());
    preset.automate();
    EXPECT_NE(kinds.parameterControlSources().presetTarget().automationController(), nullptr);
    EXPECT_EQ(history.undoVerbName(), "Automate");
}

} // namespace
} // namespace dialogtest
