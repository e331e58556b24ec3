/*
 * Exercises a dialog facade that sits between display values and the MIDI controller attached to
 * one parameter of a Kinds object. The tests build a facade for a parameter index, give it a MIDI
 * message through assignPrimary, then read results back through the facade, the controller or a
 * second facade on the same index. A controller exists only while some message spec has a kind, so
 * setters and lock() need such an assignment first, while the getters for the parameter's own kind
 * also answer without one. The last tests cover the lock shared by the controllers and the
 * assertions that stop misuse.
 */
#include "ParameterDialogsTestSupport.h"

#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/ParameterControl/Midi/BoolMidiController.h"
#include "Portable/ParameterControl/Midi/MidiMappingCurve.h"
#include "Portable/ParameterControl/Midi/PresetMidiController.h"
#include "Portable/ParameterControl/Midi/RangeMidiController.h"
#include "Portable/ParameterControl/Midi/ScalarMidiController.h"
#include "Portable/ParameterControl/Midi/SnapshotNumberMidiController.h"
#include "Portable/ParameterControl/Midi/TriggerMidiController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace dialogtest {
namespace {

constexpr int32_t kPreset = ParameterDialogFacade::kPresetNumberIndex;
// Two specs that differ only in their last number, so a test can tell which one ended up as
// primary and which as secondary.
const MidiMessageSpec cc7(0, 0, MidiMessageSpec::controlChange7Bit, 7);
const MidiMessageSpec cc8(0, 0, MidiMessageSpec::controlChange7Bit, 8);

// What the dialog does when the user picks the primary MIDI message.
void assignPrimary(MidiParameterControlDialogFacade& facade, MidiMessageSpec spec)
{
    // Must come first, because the next call reads this value back through editedPrimarySpec().
    facade.setEditedPrimarySpec(spec);
    // The secondary spec goes in before the primary one. The current secondary and range mode are
    // handed back unchanged, so picking a primary does not reset them. rangeMode() asserts on a
    // parameter that is not a range, hence the 0 for the other kinds.
    facade.setMessageSpecs(facade.editedSecondarySpec(), facade.editedPrimarySpec(),
                           facade.isRangeParameter() ? facade.rangeMode() : 0);
    facade.setModified();
}

class MidiFacadeTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        DocumentFixture::SetUp();
        // Created anew for each test after the base set-up has run, so no controller carries over
        // from one test to the next. The pointer only refers to the object that make returned by
        // reference.
        kinds_ = &make<KindsSP>("Kinds", "Kinds 1");
    }
    KindsSP* kinds_ = nullptr;
};

TEST_F(MidiFacadeTest, WithoutAControllerTheGettersAnswerNeutrally)
{
    const MidiParameterControlDialogFacade cutoff(kinds_, kCutoff);
    EXPECT_FALSE(cutoff.midiIsEnabled());
    EXPECT_FALSE(cutoff.loadedPrimarySpec().hasKind());
    EXPECT_EQ(cutoff.smoothingTime(), 0.0);
    // With no controller to ask, the limits are the parameter's full range.
    EXPECT_EQ(cutoff.displayLowerLimit(), 20.0);
    EXPECT_EQ(cutoff.displayUpperLimit(), 20000.0);
    // False here although this parameter's scale is logarithmic: the choice is offered only once a
    // controller exists, as the next test shows.
    EXPECT_FALSE(cutoff.nonLinearScaleAvailable());
    EXPECT_FALSE(cutoff.usesNonLinearScale());
    EXPECT_EQ(cutoff.mappingCurve(), nullptr);
    // In display units: the level's minimum shown in dB.
    EXPECT_NEAR(MidiParameterControlDialogFacade(kinds_, kLevel).displayLowerLimit(), -60.0, 1e-9);
    EXPECT_EQ(MidiParameterControlDialogFacade(kinds_, kFire).triggerThreshold(), 8064);
    const MidiParameterControlDialogFacade switchFacade(kinds_, kSwitch);
    EXPECT_EQ(switchFacade.boolThreshold(), 8064);
    EXPECT_FALSE(switchFacade.boolToggle());
    EXPECT_FALSE(switchFacade.boolInverted());
    EXPECT_EQ(MidiParameterControlDialogFacade(kinds_, kPreset).presetOrSnapshotOffset(), 0);
    EXPECT_EQ(MidiParameterControlDialogFacade(kinds_, kSnapshot).presetOrSnapshotOffset(), 0);
    EXPECT_FALSE(cutoff.isModified());
}

TEST_F(MidiFacadeTest, AFirstSpecMakesAControllerWithDefaultSettings)
{
    MidiParameterControlDialogFacade cutoff(kinds_, kCutoff);
    assignPrimary(cutoff, cc7);
    ASSERT_TRUE(cutoff.midiIsEnabled());
    EXPECT_TRUE(cutoff.isModified());
    // The facade and its target must name the same controller object, not two equal ones.
    EXPECT_EQ(cutoff.target().midiController(), cutoff.midiController());
    EXPECT_EQ(cutoff.midiController()->messageSpec(), cc7);
    EXPECT_TRUE(cutoff.midiController()->isActivated());
    EXPECT_EQ(cutoff.smoothingTime(), 0.0);
    EXPECT_EQ(cutoff.displayLowerLimit(), 20.0);
    EXPECT_EQ(cutoff.displayUpperLimit(), 20000.0);
    ASSERT_NE(cutoff.mappingCurve(), nullptr);
    // Compares the curves by value, so a default-constructed curve stands for the untouched
    // mapping.
    EXPECT_EQ(*cutoff.mappingCurve(), MidiMappingCurve());
    // The cutoff's scale is logarithmic.
    EXPECT_TRUE(cutoff.nonLinearScaleAvailable());

    MidiParameterControlDialogFacade fire(kinds_, kFire);
    assignPrimary(fire, cc8);
    EXPECT_EQ(fire.triggerThreshold(), 8064);
    MidiParameterControlDialogFacade switchFacade(kinds_, kSwitch);
    assignPrimary(switchFacade, cc8);
    EXPECT_EQ(switchFacade.boolThreshold(), 8064);

    // A facade built later finds the controller with its MIDI message.
    const MidiParameterControlDialogFacade again(kinds_, kCutoff);
    EXPECT_TRUE(again.midiIsEnabled());
    EXPECT_EQ(again.loadedPrimarySpec(), cc7);
    EXPECT_EQ(again.editedPrimarySpec(), cc7);
}

TEST_F(MidiFacadeTest, ClearingTheOnlySpecDeletesTheControllerWithItsSettings)
{
    MidiParameterControlDialogFacade cutoff(kinds_, kCutoff);
    assignPrimary(cutoff, cc7);
    // Limit, smoothing and curve are all moved off their defaults, so finding defaults at the end
    // proves that a new controller was made and the old settings were not kept.
    cutoff.setLowerLimit(100.0);
    cutoff.setSmoothingTime(0.25);
    // The curve is edited directly through a pointer rather than by a facade setter, so the caller
    // has to hold the lock around the write. lock() itself requires an enabled controller.
    cutoff.lock();
    cutoff.mappingCurve()->point(1).output = 0.5;
    cutoff.unlock();

    // A default-constructed spec has no kind, which is how a message is cleared.
    assignPrimary(cutoff, MidiMessageSpec());
    EXPECT_FALSE(cutoff.midiIsEnabled());
    EXPECT_EQ(cutoff.target().midiController(), nullptr);

    assignPrimary(cutoff, cc7);
    EXPECT_EQ(cutoff.displayLowerLimit(), 20.0);
    EXPECT_EQ(cutoff.smoothingTime(), 0.0);
    EXPECT_EQ(*cutoff.mappingCurve(), MidiMappingCurve());
}

TEST_F(MidiFacadeTest, ARangeKeepsItsControllerWhileEitherSpecHasAKind)
{
    MidiParameterControlDialogFacade band(kinds_, kBand);
    assignPrimary(band, cc7);
    band.setRangeMode(RangeMidiController::centerRange);
    band.setSecondaryMessageSpec(cc8);
    auto* controller = dynamic_cast<RangeMidiController*>(band.midiController());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->messageSpec(), cc7);
    EXPECT_EQ(controller->secondaryMessageSpec(), cc8);
    EXPECT_EQ(controller->rangeMode(), RangeMidiController::centerRange);

    // The primary cleared: the secondary still drives the range.
    assignPrimary(band, MidiMessageSpec());
    ASSERT_TRUE(band.midiIsEnabled());
    // The same object is kept and changed in place, which is why the pointer taken earlier may
    // still be used below.
    EXPECT_EQ(band.midiController(), controller);
    EXPECT_FALSE(controller->messageSpec().hasKind());
    EXPECT_EQ(controller->secondaryMessageSpec(), cc8);

    const MidiParameterControlDialogFacade loaded(kinds_, kBand);
    EXPECT_EQ(loaded.loadedSecondarySpec(), cc8);
    EXPECT_EQ(loaded.rangeMode(), RangeMidiController::centerRange);

    // Both cleared: the controller goes.
    band.setSecondaryMessageSpec(MidiMessageSpec());
    EXPECT_FALSE(band.midiIsEnabled());
    EXPECT_EQ(band.target().midiController(), nullptr);
}

TEST_F(MidiFacadeTest, SettersReachTheControllerInPropertyUnits)
{
    MidiParameterControlDialogFacade level(kinds_, kLevel);
    assignPrimary(level, cc7);
    auto* scalar = dynamic_cast<ScalarMidiController*>(level.midiController());
    ASSERT_NE(scalar, nullptr);
    level.setLowerLimit(-20.0);
    level.setUpperLimit(0.0);
    // The facade takes decibels while the controller stores gain: 10^(-20/20) = 0.1, and 0 dB
    // gives 10^0 = 1.0. The tolerances absorb rounding in the conversion both ways.
    EXPECT_NEAR(scalar->lowerLimit(), 0.1, 1e-12);
    EXPECT_NEAR(scalar->upperLimit(), 1.0, 1e-12);
    EXPECT_NEAR(level.displayLowerLimit(), -20.0, 1e-9);
    level.setSmoothingTime(0.5);
    // The controller holds the time as a float; 0.5 is exact in binary, so plain equality works.
    EXPECT_EQ(scalar->smoothingTime(), 0.5f);
    EXPECT_LT(scalar->smoothingGain(), 1.0);

    MidiParameterControlDialogFacade cutoff(kinds_, kCutoff);
    assignPrimary(cutoff, cc7);
    cutoff.setUseNonLinearScale(false);
    EXPECT_FALSE(cutoff.usesNonLinearScale());
    cutoff.setUseNonLinearScale(true);
    EXPECT_TRUE(cutoff.usesNonLinearScale());

    MidiParameterControlDialogFacade fire(kinds_, kFire);
    assignPrimary(fire, cc7);
    // The highest value the setter accepts; the last test shows that 0x4000, one more, trips the
    // assertion.
    fire.setTriggerThreshold(0x3FFF);
    EXPECT_EQ(dynamic_cast<TriggerMidiController*>(fire.midiController())->threshold(), 0x3FFF);

    MidiParameterControlDialogFacade switchFacade(kinds_, kSwitch);
    assignPrimary(switchFacade, cc7);
    switchFacade.setBoolThreshold(100);
    switchFacade.setBoolToggle(true);
    switchFacade.setBoolInverted(true);
    auto* boolController = dynamic_cast<BoolMidiController*>(switchFacade.midiController());
    EXPECT_EQ(boolController->threshold(), 100);
    EXPECT_TRUE(boolController->toggle());
    EXPECT_TRUE(boolController->invert());
    EXPECT_TRUE(switchFacade.boolToggle());
    EXPECT_TRUE(switchFacade.boolInverted());

    // Both parameters share one offset getter and setter, so the same steps run for each index.
    const struct
    {
        int32_t index;
        const char* what;
    } offsets[] = {{kPreset, "preset number"}, {kSnapshot, "snapshot number"}};
    for (const auto& c : offsets) {
        SCOPED_TRACE(c.what);
        MidiParameterControlDialogFacade facade(kinds_, c.index);
        assignPrimary(facade, MidiMessageSpec(0, 0, MidiMessageSpec::programChange, 0));
        ASSERT_TRUE(facade.midiIsEnabled());
        facade.setPresetOrSnapshotOffset(-5);
        EXPECT_EQ(facade.presetOrSnapshotOffset(), -5);
        // A fresh facade sees -5 as well, so the offset lives with the parameter's controller and
        // not in the facade that set it.
        EXPECT_EQ(MidiParameterControlDialogFacade(kinds_, c.index).presetOrSnapshotOffset(), -5);
    }
}

// The audio thread maps under the dispatcher's controller lock: no setter
// changes a mapping while someone else holds it.
TEST_F(MidiFacadeTest, EverySetterWaitsForTheDispatchersLock)
{
    MidiParameterControlDialogFacade level(kinds_, kLevel);
    MidiParameterControlDialogFacade cutoff(kinds_, kCutoff);
    MidiParameterControlDialogFacade band(kinds_, kBand);
    MidiParameterControlDialogFacade fire(kinds_, kFire);
    MidiParameterControlDialogFacade switchFacade(kinds_, kSwitch);
    MidiParameterControlDialogFacade preset(kinds_, kPreset);
    MidiParameterControlDialogFacade snapshot(kinds_, kSnapshot);
    // Each facade needs a controller before the table runs, since the setters and level.lock()
    // assert without one.
    for (MidiParameterControlDialogFacade* facade : {&level, &cutoff, &band, &fire, &switchFacade})
        assignPrimary(*facade, cc7);
    for (MidiParameterControlDialogFacade* facade : {&preset, &snapshot})
        assignPrimary(*facade, MidiMessageSpec(0, 0, MidiMessageSpec::programChange, 0));

    // Each row pairs a setter with a check that its value has arrived. The values must differ from
    // the defaults and from what earlier rows left behind, because the loop first demands that the
    // check is false.
    const struct
    {
        const char* what;
        std::function<void()> set;
        std::function<bool()> done;
    } setters[] = {
        {"lower limit", [&] { level.setLowerLimit(-20.0); },
         [&] { return std::abs(level.displayLowerLimit() + 20.0) < 1e-9; }},
        {"upper limit", [&] { level.setUpperLimit(0.0); },
         [&] { return std::abs(level.displayUpperLimit()) < 1e-9; }},
        {"smoothing", [&] { level.setSmoothingTime(2.0); }, [&] { return level.smoothingTime() == 2.0; }},
        {"non-linear scale", [&] { cutoff.setUseNonLinearScale(false); },
         [&] { return !cutoff.usesNonLinearScale(); }},
        {"range mode", [&] { band.setRangeMode(RangeMidiController::maxRange); },
         [&] {
             return dynamic_cast<RangeMidiController*>(band.midiController())->rangeMode() ==
                    RangeMidiController::maxRange;
         }},
        {"trigger threshold", [&] { fire.setTriggerThreshold(99); },
         [&] { return fire.triggerThreshold() == 99; }},
        {"bool threshold", [&] { switchFacade.setBoolThreshold(99); },
         [&] { return switchFacade.boolThreshold() == 99; }},
        {"toggle", [&] { switchFacade.setBoolToggle(true); }, [&] { return switchFacade.boolToggle(); }},
        {"invert", [&] { switchFacade.setBoolInverted(true); }, [&] { return switchFacade.boolInverted(); }},
        {"preset offset", [&] { preset.setPresetOrSnapshotOffset(3); },
         [&] { return preset.presetOrSnapshotOffset() == 3; }},
        {"snapshot offset", [&] { snapshot.setPresetOrSnapshotOffset(3); },
         [&] { return snapshot.presetOrSnapshotOffset() == 3; }},
    };
    for (const auto& c : setters) {
        SCOPED_TRACE(c.what);
        // Placed before the lock and the thread: a fatal assertion returns from the test at once,
        // which here leaves nothing locked or running.
        ASSERT_FALSE(c.done());
        // Only level is locked, yet setters of the other facades must wait too, so the lock is
        // common to all these controllers and not one per facade.
        level.lock();
        std::thread setter(c.set);
        // Gives the thread time to reach the lock; a setter that did not wait would have stored
        // its value by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Not an ASSERT, since returning before join() would destroy a running std::thread and
        // terminate the program.
        EXPECT_FALSE(c.done());
        // Must precede join(), or the setter would wait for the lock while this thread waits for
        // the setter.
        level.unlock();
        setter.join();
        EXPECT_TRUE(c.done());
    }
}

TEST_F(MidiFacadeTest, WrongKindsAndMissingControllersAreProgrammingErrors)
{
    MidiParameterControlDialogFacade cutoff(kinds_, kCutoff);
    // Each death test runs its statement in a child process, so the facade here stays unchanged
    // for the following lines. The string is a regular expression matched against the error
    // output, so it follows the wording of the asserted condition and needs its parentheses
    // escaped.
    EXPECT_DEATH(cutoff.setLowerLimit(30.0), "scalarController != NULL");
    EXPECT_DEATH(cutoff.lock(), "midiIsEnabled\\(\\) == true");
    // From here the getters are asked for a kind that the parameter does not have; unlike a
    // missing controller, that gets no neutral answer.
    EXPECT_DEATH(cutoff.triggerThreshold(), "isTriggerParameter\\(\\)");
    EXPECT_DEATH(cutoff.rangeMode(), "isRangeParameter\\(\\)");
    EXPECT_DEATH(cutoff.presetOrSnapshotOffset(), "false");
    MidiParameterControlDialogFacade fire(kinds_, kFire);
    // With a controller in place, only the range check can stop the next call.
    assignPrimary(fire, cc7);
    EXPECT_DEATH(fire.setTriggerThreshold(0x4000), "threshold <= 0x3FFF");
    // The kind is right here and only the controller is missing: boolToggle() would answer false,
    // but the setter has nothing to write to.
    EXPECT_DEATH(MidiParameterControlDialogFacade(kinds_, kSwitch).setBoolToggle(true),
                 "boolController != NULL");
}

} // namespace
} // namespace dialogtest
