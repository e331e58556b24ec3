/*
 * Runs the scalar and range controllers through the real dispatcher and checks what reaches their
 * properties. A message sets only a controller's target; the property changes in the following
 * period, at once or along a one-pole filter when a smoothing time is set. The tests therefore
 * send first, then run periods, then look at the value. Change counters show whether a controller
 * wrote at all, even where the value stayed the same. The last part checks the XML form, including
 * what replaces missing or unusable attributes.
 */
#include "MidiTestSupport.h"
#include "Portable/ParameterControl/Midi/DoubleMidiController.h"
#include "Portable/ParameterControl/Midi/EnumMidiController.h"
#include "Portable/ParameterControl/Midi/IntMidiController.h"
#include "Portable/ParameterControl/Midi/RangeMidiController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace miditest;

// Pitch bends carry all 14 bits in one message, so a test can send an exact value. The two specs
// differ in channel alone.
const MidiMessageSpec firstSpec(0, 0, MidiMessageSpec::pitchBend, 0);
const MidiMessageSpec secondSpec(0, 1, MidiMessageSpec::pitchBend, 0);
constexpr double controlRate = 44100.0 / 64.0; // 689.0625 periods a second

// Drives controllers through the real dispatcher at 44.1 kHz: messages are
// pitch bends (any 14-bit value) dispatched at once; a period runs the
// per-block list as the patch's control-rate step does.
class ScalarTest : public ::testing::Test
{
protected:
    ScalarTest() { dispatcher_.setBlockRate(controlRate); }

    // Only port and channel are taken from the spec; the message is a pitch bend whatever its
    // kind. The low seven bits go first: 8192 is sent as 0 and 64. The value must not exceed
    // 16383.
    void send(uint16_t value, MidiMessageSpec spec = firstSpec)
    {
        dispatcher_.postIncomingMessage(spec.port(), static_cast<uint8_t>(0xE0 | spec.channel()),
                                        static_cast<uint8_t>(value & 127), static_cast<uint8_t>(value >> 7),
                                        0.0);
        dispatcher_.dispatchQueuedMessages(0.0);
    }
    void periods(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            dispatcher_.processActivatedControllers();
    }
    // Leaves the controller active, so the test has to deactivate it.
    template <class C>
    void start(C& controller, MidiMessageSpec spec = firstSpec)
    {
        controller.setMessageSpec(spec);
        controller.activate();
    }

    // As a fixture member it outlives the controllers that a test body declares.
    MidiControllerDispatcher dispatcher_;
};

// ---- Smoothing coefficients ----------------------------------------------------------

TEST_F(ScalarTest, SmoothingIsAOnePoleLowPassAtTheControlRate)
{
    TestProperty<DoubleProperty> level(levelTraits());
    DoubleMidiController controller(dispatcher_, level, nullptr);
    // Gain 1 and pole 0 mean that the next value is the target itself, so there is no smoothing.
    EXPECT_EQ(controller.smoothingGain(), 1.0);
    EXPECT_EQ(controller.smoothingPole(), 0.0);

    controller.setSmoothingTime(1.0f);
    // The cutoff is 1 / T, here 1 Hz. With w = 2 pi / 689.0625 = 0.00912 and b = 2 - cos(w), the
    // pole is b - sqrt(b * b - 1), about 0.99092.
    EXPECT_NEAR(controller.smoothingPole(), 0.99092, 1e-5);
    EXPECT_DOUBLE_EQ(controller.smoothingGain(), 1.0 - controller.smoothingPole());

    // Zero, a negative time and NaN all turn smoothing off.
    for (float none : {0.0f, -1.0f, std::nanf("")}) {
        controller.setSmoothingTime(none);
        EXPECT_EQ(controller.smoothingPole(), 0.0) << none;
        EXPECT_EQ(controller.smoothingGain(), 1.0) << none;
    }

    // Times of two control periods or less put the cutoff at or past the
    // Nyquist frequency of the control rate; there the pole stays at its
    // Nyquist value instead of climbing back toward 1 (and freezing the
    // parameter at exactly one period).
    const double nyquistPole = 3.0 - std::sqrt(8.0);
    // At two periods w is pi, so cos(w) is -1, b is 3 and the pole is about 0.1716. At one period
    // the same formula would come back to b = 1 and a pole of 1.
    for (double periodsOfTime : {2.0, 1.0, 0.5}) {
        controller.setSmoothingTime(static_cast<float>(periodsOfTime / controlRate));
        EXPECT_NEAR(controller.smoothingPole(), nyquistPole, 1e-6) << periodsOfTime;
    }
}

// Smoothing times come from documents too. A huge one would put the pole at
// exactly 1 and freeze the parameter while rewriting it every period: times
// are held at the longest smoothing, where the filter still moves, and a
// movement at that bound reaches its target and ends, also on a range whose
// values are large beside its width.
TEST_F(ScalarTest, SmoothingTimesAreBoundedWhereTheFilterStillMoves)
{
    static const ScalarPropertyTraits offsetTraits("Offset", 0, 1000.0, 1001.0, &noUnit, &linearScale);
    TestProperty<DoubleProperty> level(levelTraits());
    TestProperty<DoubleProperty> offset(offsetTraits);
    offset.setValue(1000.0);
    level.setValue(0.0);
    DoubleMidiController levelController(dispatcher_, level, nullptr);
    DoubleMidiController offsetController(dispatcher_, offset, nullptr);
    const float longest = ScalarMidiController::maximumSmoothingTime;
    ASSERT_GT(longest, 10.0f);

    // std::to_string writes plain digits without an exponent, so these times reach the reader as
    // long numbers that are still finite.
    for (double seconds : {1e9, 1e30, static_cast<double>(longest) * 2}) {
        const ParsedXml parsed = parseXml("<midi-controller smoothing=\"" + std::to_string(seconds) + "\"/>");
        levelController.readXml(parsed.root);
        EXPECT_EQ(levelController.smoothingTime(), longest) << seconds;
        EXPECT_LT(levelController.smoothingPole(), 1.0) << seconds;
    }
    offsetController.setSmoothingTime(1e9f);
    EXPECT_EQ(offsetController.smoothingTime(), longest);
    levelController.setSmoothingTime(longest);
    EXPECT_EQ(levelController.smoothingTime(), longest);

    // The specs are set after the reads above, because reading an element without a spec leaves
    // the controller without one.
    start(levelController, firstSpec);
    start(offsetController, secondSpec);
    send(16383, firstSpec);
    send(16383, secondSpec);
    periods();
    const double firstLevel = level.value();
    const double firstOffset = offset.value();
    // One period at the longest smoothing must already change both properties; a pole rounded to 1
    // would leave them where they were.
    EXPECT_GT(firstLevel, 0.0);
    EXPECT_GT(firstOffset, 1000.0);
    // Both arrive, at the latest when they are within the snap tolerance (a
    // 1e-10 share of the range), some 23 time constants of T x R / 2 pi periods.
    const int bound = static_cast<int>(longest * controlRate * 4);
    // 23 time constants come to about 3.7 x T x R periods, so the factor 4 in the bound leaves
    // some room and still ends the loop if a value never arrives.
    int moving = 0;
    while (moving < bound && (level.value() != 1.0 || offset.value() != 1001.0)) {
        periods();
        ++moving;
    }
    EXPECT_EQ(level.value(), 1.0);
    EXPECT_EQ(offset.value(), 1001.0);
    const int32_t levelCounter = level.changeCounter();
    const int32_t offsetCounter = offset.changeCounter();
    // After arrival the controllers must stop writing, not rewrite the same value in each period.
    periods(10);
    EXPECT_EQ(level.changeCounter(), levelCounter);
    EXPECT_EQ(offset.changeCounter(), offsetCounter);
    levelController.deactivate();
    offsetController.deactivate();
}

TEST_F(ScalarTest, BlockRateReachesActiveAndLaterActivatedControllers)
{
    TestProperty<DoubleProperty> a(levelTraits());
    TestProperty<DoubleProperty> b(levelTraits());
    DoubleMidiController active(dispatcher_, a, nullptr);
    DoubleMidiController inactive(dispatcher_, b, nullptr);
    active.setSmoothingTime(1.0f);
    inactive.setSmoothingTime(1.0f);
    inactive.setMessageSpec(secondSpec);
    start(active);

    const double rate = 48000.0 / 64.0;
    dispatcher_.setBlockRate(rate);
    // The expected pole for a time of 1 s at 750 periods a second, worked out independently of the
    // controller.
    const double b48 = 2.0 - std::cos(2.0 * std::numbers::pi / rate);
    const double pole48 = b48 - std::sqrt(b48 * b48 - 1.0);
    EXPECT_DOUBLE_EQ(active.smoothingPole(), pole48);

    // The rate changed while this controller was inactive; it must have the new coefficients as
    // soon as it is activated.
    inactive.activate();
    EXPECT_DOUBLE_EQ(inactive.smoothingPole(), pole48);
    active.deactivate();
    inactive.deactivate();
}

// ---- Int and enum -------------------------------------------------------------------

TEST_F(ScalarTest, IntControllerMapsLinearlyAndRoundsToTheProperty)
{
    TestProperty<IntProperty> steps(stepsTraits());
    IntMidiController controller(dispatcher_, steps, nullptr);
    start(controller);

    send(widened(64)); // 8256
    // 8256 / 16383 of the range 0 to 10. The target keeps its fraction, and rounding happens only
    // for the property, which gets 5.
    EXPECT_NEAR(controller.targetValue(), 5.039, 1e-3);
    EXPECT_EQ(steps.value(), 0); // nothing before the period
    periods();
    EXPECT_EQ(steps.value(), 5);
    send(widened(127));
    periods();
    EXPECT_EQ(steps.value(), 10);
    controller.deactivate();
}

TEST_F(ScalarTest, NegativeRangesRoundHalfAwayFromZero)
{
    struct Case
    {
        double x;
        double rounded;
    };
    // The negative halves matter: adding 0.5 and taking the floor would turn -2.5 into -2 and -0.5
    // into 0.
    for (const Case c : {Case{2.5, 3.0}, {-2.5, -3.0}, {-2.3, -2.0}, {2.3, 2.0}, {-0.5, -1.0}, {-6.49, -6.0}})
        EXPECT_EQ(roundHalfAwayFromZero(c.x), c.rounded) << c.x;

    // A transposition of -24..24: 6000 maps to -6.42, one step above -7.
    TestProperty<IntProperty> transpose(transposeTraits());
    IntMidiController controller(dispatcher_, transpose, nullptr);
    start(controller);
    // 6000 / 16383 x 48 - 24 is -6.42; rounding down instead of to the nearest would give -7.
    send(6000);
    periods();
    EXPECT_EQ(transpose.value(), -6);
    send(0);
    periods();
    EXPECT_EQ(transpose.value(), -24);
    controller.deactivate();
}

TEST_F(ScalarTest, IntMovementWritesEveryPeriodAndEndsExactlyOnTheTarget)
{
    TestProperty<IntProperty> steps(stepsTraits());
    IntMidiController controller(dispatcher_, steps, nullptr);
    controller.setSmoothingTime(0.05f);
    start(controller);

    send(widened(127));
    std::vector<int32_t> written;
    // The loop watches the controller's unrounded value, since the rounded property can show 10
    // before the movement is over. The limit of 200 periods ends the test if the target is never
    // met.
    for (int i = 0; i < 200 && controller.currentValue() != controller.targetValue(); ++i) {
        const int32_t counter = steps.changeCounter();
        periods();
        // Exactly one write per period, also in periods where the rounded value does not change.
        ASSERT_EQ(steps.changeCounter(), counter + 1) << "period " << i;
        written.push_back(steps.value());
    }
    ASSERT_GT(written.size(), 3u);
    EXPECT_EQ(written.back(), 10);
    EXPECT_EQ(controller.currentValue(), 10.0);
    for (std::size_t i = 1; i < written.size(); ++i)
        EXPECT_LE(written[i - 1], written[i]);

    const int32_t settled = steps.changeCounter();
    periods(5);
    EXPECT_EQ(steps.changeCounter(), settled);
    controller.deactivate();
}

TEST_F(ScalarTest, EnumControllerSpreadsTheRangeOverItsValues)
{
    TestProperty<EnumProperty> shape(shapeTraits());
    EnumMidiController controller(dispatcher_, shape, nullptr);
    // The range is scaled to 0 to 3 and rounded, so the change from 0 to 1 lies at 0.5: 2730 gives
    // 0.4999 and 2731 gives 0.5001. The first and last values thus get half as many inputs as the
    // ones between.
    start(controller);
    for (const auto& [value, expected] : std::vector<std::pair<uint16_t, int32_t>>{
             {0, 0}, {2730, 0}, {2731, 1}, {8191, 1}, {8192, 2}, {13653, 3}, {16383, 3}}) {
        send(value);
        periods();
        EXPECT_EQ(shape.value(), expected) << value;
    }
    controller.deactivate();
}

// ---- Double -------------------------------------------------------------------------

TEST_F(ScalarTest, DoubleWithoutSmoothingReachesItsTargetAtTheNextPeriod)
{
    TestProperty<DoubleProperty> level(levelTraits());
    DoubleMidiController controller(dispatcher_, level, nullptr);
    start(controller);
    send(4000);
    periods();
    EXPECT_DOUBLE_EQ(level.value(), 4000.0 / 16383.0);

    // Limits the other way round invert the mapping.
    controller.setLowerLimit(1.0);
    // The lower limit is now above the upper one. This is a valid mapping and is not sorted: input
    // 0 gives 1.0 and the full input gives 0.0.
    controller.setUpperLimit(0.0);
    send(0);
    periods();
    EXPECT_DOUBLE_EQ(level.value(), 1.0);
    send(widened(127));
    periods();
    EXPECT_DOUBLE_EQ(level.value(), 0.0);
    controller.deactivate();
}

TEST_F(ScalarTest, AWriteDuringAMovementStopsItThere)
{
    TestProperty<DoubleProperty> level(levelTraits());
    DoubleMidiController controller(dispatcher_, level, nullptr);
    controller.setSmoothingTime(1.0f);
    start(controller);
    send(16383);
    periods(3);
    // Three periods at a pole of 0.99092 cover about 2.7 % of the way, so the movement is
    // certainly still running when the next write comes.
    ASSERT_GT(level.value(), 0.0);
    ASSERT_LT(level.value(), 0.1);

    level.setValue(0.3); // the GUI
    // Taken after the outside write, so an equal count later proves that the controller wrote
    // nothing in ten periods.
    const int32_t counter = level.changeCounter();
    periods(10);
    EXPECT_EQ(level.value(), 0.3);
    EXPECT_EQ(level.changeCounter(), counter);
    // The written value has become the target as well, so nothing is left to move to.
    EXPECT_EQ(controller.targetValue(), 0.3);
    controller.deactivate();
}

TEST_F(ScalarTest, AWriteWhileIdleIsNotAdopted)
{
    TestProperty<DoubleProperty> level(levelTraits());
    DoubleMidiController controller(dispatcher_, level, nullptr);
    start(controller);
    send(13106); // 0.79997
    periods();
    const double mapped = level.value();
    ASSERT_NEAR(mapped, 0.8, 1e-4);

    // Changing the smoothing time does not start a movement: the controller stays idle and leaves
    // the outside value 0.2 alone.
    controller.setSmoothingTime(1.0f);
    level.setValue(0.2);
    periods(3);
    EXPECT_EQ(level.value(), 0.2);

    // The next message moves from the controller's own value, not from 0.2.
    send(8192);
    periods();
    // One filter step from 0.79997 towards 0.50003 gives about 0.797. A start from the property's
    // 0.2 would have given about 0.203.
    EXPECT_DOUBLE_EQ(level.value(),
                     mapped * controller.smoothingPole() + (8192.0 / 16383.0) * controller.smoothingGain());
    EXPECT_GT(level.value(), 0.79);
    controller.deactivate();
}

TEST_F(ScalarTest, NonLinearScaleMapsAlongTheScale)
{
    TestProperty<DoubleProperty> frequency(frequencyTraits());
    DoubleMidiController controller(dispatcher_, frequency, nullptr);
    EXPECT_TRUE(controller.nonLinearScaleIsAvailable());
    EXPECT_TRUE(controller.usesNonLinearScale());
    start(controller);

    {
        std::lock_guard lock(dispatcher_.controllerLock());
        // Half way along a logarithmic scale is the geometric mean, about 632, while the linear
        // mapping further down gives about 10010 for the same input.
        EXPECT_NEAR(controller.mapValue(8192), std::sqrt(20.0 * 20000.0), 1.0);
        EXPECT_NEAR(controller.mapValue(0), 20.0, 1e-9);
        // The way back may be off by one, as it has to end on a whole input.
        EXPECT_NEAR(controller.valueToMidi(controller.mapValue(4000)), 4000, 1);
    }
    controller.setUseNonLinearScale(false);
    EXPECT_FALSE(controller.usesNonLinearScale());
    {
        std::lock_guard lock(dispatcher_.controllerLock());
        EXPECT_NEAR(controller.mapValue(8192), 20.0 + 19980.0 * 8192.0 / 16383.0, 1e-9);
    }
    controller.deactivate();
}

TEST(ScalarMidiControllerDeathTest, NonLinearModeNeedsANonLinearScale)
{
    MidiControllerDispatcher dispatcher;
    TestProperty<DoubleProperty> level(levelTraits());
    DoubleMidiController controller(dispatcher, level, nullptr);
    // The level's scale is linear, so asking for the non-linear mode trips the assertion. The
    // pattern is a regular expression, hence the escaped bars and brackets.
    EXPECT_DEATH(controller.setUseNonLinearScale(true),
                 "!useNonLinearScale \\|\\| \\(useNonLinearScale && nonLinearScaleIsAvailable\\(\\) \\)");
}

TEST_F(ScalarTest, SevenAnd14BitControllersOfOnePairEachFollowTheirOwnValue)
{
    TestProperty<DoubleProperty> coarse(levelTraits());
    TestProperty<DoubleProperty> fine(levelTraits());
    DoubleMidiController coarseController(dispatcher_, coarse, nullptr);
    DoubleMidiController fineController(dispatcher_, fine, nullptr);
    start(coarseController, MidiMessageSpec(0, 0, MidiMessageSpec::controlChange7Bit, 7));
    start(fineController, MidiMessageSpec(0, 0, MidiMessageSpec::controlChange14Bit, 7));

    // The 7-bit controller widens 100 to 12900. The 14-bit one takes it as the upper half, 100 x
    // 128 = 12800, with the lower half still 0.
    dispatcher_.postIncomingMessage(0, 0xB0, 7, 100, 0.0);
    dispatcher_.dispatchQueuedMessages(0.0);
    periods();
    EXPECT_DOUBLE_EQ(coarse.value(), 12900.0 / 16383.0);
    EXPECT_DOUBLE_EQ(fine.value(), 12800.0 / 16383.0);

    // Controller 39 is 7 + 32, the partner of 7. It adds 5 to the fine value and must not move the
    // coarse one.
    dispatcher_.postIncomingMessage(0, 0xB0, 39, 5, 0.0); // the low half
    dispatcher_.dispatchQueuedMessages(0.0);
    periods();
    EXPECT_DOUBLE_EQ(coarse.value(), 12900.0 / 16383.0);
    EXPECT_DOUBLE_EQ(fine.value(), 12805.0 / 16383.0);
    coarseController.deactivate();
    fineController.deactivate();
}

// ---- Per-block membership ------------------------------------------------------------

TEST_F(ScalarTest, ControllerIsProcessedWhileActivatedWithASpec)
{
    TestProperty<DoubleProperty> level(levelTraits());
    DoubleMidiController controller(dispatcher_, level, nullptr);
    controller.activate(); // no spec yet
    // Being activated is not enough: without a kind there is nothing to receive, so the controller
    // joins the per-block list only when a spec is set.
    EXPECT_FALSE(dispatcher_.controllerIsAttatched(&controller));
    controller.setMessageSpec(firstSpec);
    EXPECT_TRUE(dispatcher_.controllerIsAttatched(&controller));
    send(16383);
    periods();
    EXPECT_EQ(level.value(), 1.0);
    controller.setMessageSpec(MidiMessageSpec());
    // Clearing the spec takes the controller off the list although it is still activated.
    EXPECT_FALSE(dispatcher_.controllerIsAttatched(&controller));
    controller.deactivate();

    // A range controller stays while either spec has a kind.
    TestProperty<RangeProperty> band(bandTraits());
    RangeMidiController range(dispatcher_, band, nullptr);
    range.setMessageSpec(firstSpec);
    range.setSecondaryMessageSpec(secondSpec);
    range.activate();
    range.setMessageSpec(MidiMessageSpec());
    EXPECT_TRUE(range.hasMessageSpec());
    EXPECT_TRUE(dispatcher_.controllerIsAttatched(&range));
    range.setSecondaryMessageSpec(MidiMessageSpec());
    EXPECT_FALSE(dispatcher_.controllerIsAttatched(&range));
    range.deactivate();
}

// ---- Range --------------------------------------------------------------------------

class RangeTest : public ScalarTest
{
protected:
    RangeTest()
    {
        controller_.setMessageSpec(firstSpec);
        controller_.setSecondaryMessageSpec(secondSpec);
        controller_.activate();
    }
    // Runs before the members are destroyed, so the controller is deactivated while band and
    // dispatcher still exist.
    ~RangeTest() override { controller_.deactivate(); }

    // The range holds [0.25, 0.75] before the controller is made.
    struct Band : TestProperty<RangeProperty>
    {
        // Both bounds are exact as floats, so the tests can compare them with doubles without a
        // tolerance.
        Band() : TestProperty<RangeProperty>(bandTraits()) { initValue(Range{0.25f, 0.75f}); }
    };

    // Must stay above the controller: members are built in this order, and the controller is given
    // the band.
    Band band_;
    RangeMidiController controller_{dispatcher_, band_, nullptr};
};

TEST_F(RangeTest, CentreAndWidthAreHeldWithinTheMidiRange)
{
    controller_.setRangeMode(RangeMidiController::centerRange);
    send(16383, firstSpec);
    send(16383, secondSpec);
    // Centre and width are both 16383. Half the width below the centre is 8191.5, which ends up as
    // 8191, and the upper bound would pass the top and is held at 16383.
    EXPECT_DOUBLE_EQ(controller_.targetMinimum(), 8191.0 / 16383.0);
    EXPECT_DOUBLE_EQ(controller_.targetMaximum(), 1.0);
    periods();
    EXPECT_EQ(band_.value(), (Range{static_cast<float>(8191.0 / 16383.0), 1.0f}));
}

TEST_F(RangeTest, MinMaxMovesOnlyTheHalfThatWasSent)
{
    send(16383, firstSpec); // a minimum above the present maximum
    // The maximum comes from the property, as no message has set it. The target minimum, 1.0, is
    // above it, and only the written range is put in order.
    EXPECT_EQ(controller_.targetMaximum(), 0.75);
    periods();
    EXPECT_EQ(band_.value(), (Range{0.75f, 1.0f})); // written swapped
}

TEST_F(RangeTest, EqualSpecsSetBothBoundsToOneValue)
{
    // With equal specs a single message serves as minimum and maximum, so the range shrinks to one
    // value.
    controller_.setSecondaryMessageSpec(firstSpec);
    send(4000, firstSpec);
    periods();
    const float value = static_cast<float>(4000.0 / 16383.0);
    EXPECT_EQ(band_.value(), (Range{value, value}));
}

TEST_F(RangeTest, AMessageStartsFromThePropertysPresentRange)
{
    controller_.setRangeMode(RangeMidiController::minRange);
    send(4096, secondSpec); // the width alone: the minimum stays at the property's
    periods();
    // In this mode the second value is a width: 4096 / 16383 is 0.25, which is added to the
    // minimum of 0.25.
    EXPECT_NEAR(band_.value().low, 0.25, 1e-4);
    EXPECT_NEAR(band_.value().high, 0.5, 1e-4);

    // Someone else writes the range: it is adopted and the next message
    // starts from it.
    band_.setValue(Range{0.1f, 0.2f});
    // Adopting an outside range must not write it back, so the counter has to stand still. This
    // differs from the double controller, which ignores a write while it is idle.
    const int32_t counter = band_.changeCounter();
    periods(3);
    EXPECT_EQ(band_.changeCounter(), counter);
    send(8192, secondSpec);
    periods();
    EXPECT_NEAR(band_.value().low, 0.1, 1e-4);
    // The adopted minimum 0.1 plus a width of 0.5; starting from the old range would give 0.75.
    EXPECT_NEAR(band_.value().high, 0.6, 1e-3);
}

TEST_F(RangeTest, ChangingTheModeReinterpretsTheStoredValues)
{
    // Before any message the stored numbers mean nothing: a new mapping's
    // mode must not move the property.
    const int32_t counter = band_.changeCounter();
    controller_.setRangeMode(RangeMidiController::minRange);
    controller_.setRangeMode(RangeMidiController::minMax);
    periods(3);
    EXPECT_EQ(band_.changeCounter(), counter);
    EXPECT_EQ(band_.value(), (Range{0.25f, 0.75f}));

    send(4000, firstSpec);
    send(12000, secondSpec);
    periods();
    EXPECT_EQ(band_.value(),
              (Range{static_cast<float>(4000.0 / 16383.0), static_cast<float>(12000.0 / 16383.0)}));
    // No message follows: the change of mode alone recomputes the target from the stored 4000 and
    // 12000, and the next period writes it. The upper bound is their sum, 16000.
    controller_.setRangeMode(RangeMidiController::minRange); // 4000, width 12000
    periods();
    EXPECT_EQ(band_.value(),
              (Range{static_cast<float>(4000.0 / 16383.0), static_cast<float>(16000.0 / 16383.0)}));
    // The minimum would be 4000 - 12000 = -8000 and is held at 0.
    controller_.setRangeMode(RangeMidiController::maxRange); // top 4000, width 12000
    periods();
    EXPECT_EQ(band_.value(), (Range{0.0f, static_cast<float>(4000.0 / 16383.0)}));
}

// ---- XML ----------------------------------------------------------------------------

TEST_F(ScalarTest, DoubleControllerWritesItsMappingAndReadsItBack)
{
    TestProperty<DoubleProperty> frequency(frequencyTraits());
    DoubleMidiController controller(dispatcher_, frequency, nullptr);
    controller.setSmoothingTime(0.1f);
    controller.setLowerLimit(100.0);
    controller.setUpperLimit(5000.0);
    controller.setMessageSpec(MidiMessageSpec(0, 0, MidiMessageSpec::controlChange7Bit, 7));
    {
        // mappingCurve() gives direct access to the curve, so the edit is made under the
        // dispatcher's lock.
        std::lock_guard lock(dispatcher_.controllerLock());
        controller.mappingCurve().insertPoint(1, {8000, 0.25});
    }
    const std::string xml = writtenXml([&](XmlWriter& w) { controller.writeXml(w); });
    // Smoothing is written in the short form of the float, 0.1, and the limits in units of the
    // property, not as shares of its range.
    EXPECT_EQ(xml,
              R"(<midi-controller use-non-linear-scale="1" smoothing="0.1" map-minimum="100" )"
              R"(map-maximum="5000"><midi-message-spec type="7-bit-control-change" port="0" channel="0" )"
              R"(number="7"/><midi-mapping-curve><mapping-point in="0" out="0"/><mapping-point in="8000" )"
              R"(out="0.25"/><mapping-point in="16383" out="1"/></midi-mapping-curve></midi-controller>)");

    DoubleMidiController read(dispatcher_, frequency, nullptr);
    read.readXml(parseXml(xml).root);
    EXPECT_EQ(read.smoothingTime(), 0.1f);
    // The pole is not in the document; reading has to derive it again from the smoothing time.
    EXPECT_EQ(read.smoothingPole(), controller.smoothingPole());
    EXPECT_EQ(read.mappingCurve(), controller.mappingCurve());
    // Writing the second controller must give the same text, which covers whatever the single
    // checks leave out.
    EXPECT_EQ(writtenXml([&](XmlWriter& w) { read.writeXml(w); }), xml);

    controller.setUseNonLinearScale(false);
    EXPECT_NE(writtenXml([&](XmlWriter& w) { controller.writeXml(w); }).find(R"(use-non-linear-scale="0")"),
              std::string::npos);
}

TEST_F(ScalarTest, RangeControllerWritesModeAndBothSpecs)
{
    TestProperty<RangeProperty> band(bandTraits());
    RangeMidiController controller(dispatcher_, band, nullptr);
    controller.setMessageSpec(firstSpec);
    controller.setSecondaryMessageSpec(MidiMessageSpec(1, 2, MidiMessageSpec::controlChange14Bit, 3));
    controller.setRangeMode(RangeMidiController::centerRange);
    const std::string xml = writtenXml([&](XmlWriter& w) { controller.writeXml(w); });
    // A linear property never writes the non-linear flag.
    EXPECT_EQ(xml, R"(<midi-controller smoothing="0" map-minimum="0" map-maximum="1" mode="center-range">)"
                   R"(<midi-message-spec type="pitch-bend" port="0" channel="0"/>)"
                   R"(<midi-message-spec type="14-bit-control-change" port="1" channel="2" number="3"/>)"
                   R"(<midi-mapping-curve><mapping-point in="0" out="0"/><mapping-point in="16383" out="1"/>)"
                   R"(</midi-mapping-curve></midi-controller>)");

    RangeMidiController read(dispatcher_, band, nullptr);
    read.readXml(parseXml(xml).root);
    // Nothing in the document marks a spec as the secondary one. Their order decides, so the
    // writer has to put the primary spec first.
    EXPECT_EQ(read.messageSpec(), controller.messageSpec());
    EXPECT_EQ(read.secondaryMessageSpec(), controller.secondaryMessageSpec());
    EXPECT_EQ(read.rangeMode(), RangeMidiController::centerRange);
    EXPECT_EQ(writtenXml([&](XmlWriter& w) { read.writeXml(w); }), xml);

    // Read into a controller that already has a mode and a second spec: an unknown mode must reset
    // it to minMax, and a missing second spec must clear the old one.
    read.readXml(parseXml(R"(<midi-controller mode="sideways"><midi-message-spec type="pitch-bend" port="0" )"
                          R"(channel="0"/></midi-controller>)")
                     .root);
    EXPECT_EQ(read.rangeMode(), RangeMidiController::minMax);
    EXPECT_FALSE(read.secondaryMessageSpec().hasKind());
}

TEST_F(ScalarTest, ReadingReplacesMissingAndOutOfRangeMapping)
{
    TestProperty<DoubleProperty> level(levelTraits());
    DoubleMidiController controller(dispatcher_, level, nullptr);
    // The settings are moved off their defaults first, so that anything the read leaves in place
    // shows up.
    controller.setSmoothingTime(2.0f);
    controller.setLowerLimit(0.5);
    {
        std::lock_guard lock(dispatcher_.controllerLock());
        controller.mappingCurve().insertPoint(1, {5, 0.5});
    }
    controller.readXml(
        parseXml(R"(<midi-controller smoothing="1e999" map-minimum="-5" map-maximum="7"/>)").root);
    // A number too large for its type counts as unusable and turns smoothing off, whereas a finite
    // time that is too long is held at the maximum.
    EXPECT_EQ(controller.smoothingTime(), 0.0f);
    EXPECT_EQ(controller.smoothingGain(), 1.0);
    // Limits outside the property's range go to its nearer end: -5 to 0 and 7 to 1.
    EXPECT_EQ(controller.lowerLimit(), 0.0);
    EXPECT_EQ(controller.upperLimit(), 1.0);
    EXPECT_EQ(controller.mappingCurve(), MidiMappingCurve());
    EXPECT_FALSE(controller.hasMessageSpec());

    TestProperty<DoubleProperty> frequency(frequencyTraits());
    DoubleMidiController log(dispatcher_, frequency, nullptr);
    log.readXml(parseXml(R"(<midi-controller use-non-linear-scale="0" map-minimum="1"/>)").root);
    EXPECT_FALSE(log.usesNonLinearScale());
    // 1 lies below the property's lowest value and becomes 20; the missing maximum becomes the top
    // of the range.
    EXPECT_EQ(log.lowerLimit(), 20.0);
    EXPECT_EQ(log.upperLimit(), 20000.0);
}

} // namespace
