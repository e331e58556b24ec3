// The clock contraption: its parameters, its automation of tempo and
// transport, and the position conversions the export uses, whose closed
// forms are checked against a period-by-period stepper in Python.

#include "PatchTestSupport.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/DoubleAutomationController.h"
#include "Portable/ParameterControl/Automation/TriggerAutomationController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace patchtest;

// Drives a patch's clock contraption one audio period at a time and checks the clock's tempo,
// position and running state, then checks the conversions between clock positions and frames or
// seconds. The fixture holds one patch at 44100 Hz together with references to its contraption and
// its clock, so a value set on the contraption shows on the clock once a period has been
// processed. Automation tests fill a lane under the dispatcher's lock before they run periods. The
// conversion tests process no periods: they compare results with hand-worked figures or with the
// Python stepper's output.
class ClockPseudoSPTest : public testing::Test
{
protected:
    // The frame counts in these tests rest on this rate: tempo 120 gives 120 * 0.4 = 48 clocks a
    // second, so one clock lasts 44100 / 48 = 918.75 frames.
    ClockPseudoSPTest() { patch.setSampleRate(44100.0); }

    // Gives "Tempo" an automation lane holding exactly these points.
    DoubleAutomationController& automateTempo(const std::vector<DoubleTimepoint>& points)
    {
        // Automation is enabled before the controller is fetched, and the cast confirms that the
        // tempo lane holds doubles. The returned controller lets a test mute the lane or record on
        // it.
        auto& target = clockSp.parameterControlSources().propertyTarget(ClockPseudoSP::tempoIndex);
        target.enableAutomation();
        auto* controller = dynamic_cast<DoubleAutomationController*>(target.automationController());
        VL_ASSERT(controller != nullptr);
        // Held until the function returns, so that clearing and refilling the lane is one step to
        // other holders of this lock.
        std::lock_guard lock(patch.automationDispatcher().automationLock());
        controller->typedTimepoints().clear();
        for (const DoubleTimepoint& point : points)
            controller->typedTimepoints().insertPoint(point);
        return *controller;
    }

    // Declared before the two references, which are initialised from it; members are initialised
    // in the order of their declaration.
    VLPatch patch;
    ClockPseudoSP& clockSp = patch.clockPseudoSP();
    VLClock& clock = patch.clock();
};

TEST_F(ClockPseudoSPTest, ItIsAPortlessContraptionWithTheClocksParameters)
{
    EXPECT_EQ(clockSp.typeName(), "ClockPseudoSP");
    EXPECT_EQ(clockSp.name(), "Clock");
    EXPECT_EQ(clockSp.audioInletCount() + clockSp.audioOutletCount() + clockSp.midiInletCount() +
                  clockSp.midiOutletCount(),
              0);
    // Listed in index order. The loop runs to propertyCount, so a property added to the
    // contraption needs its name here too.
    const char* names[] = {"Tempo", "Start", "Stop", "PlayFromStart", "GoToStart"};
    for (int32_t i = 0; i < ClockPseudoSP::propertyCount; ++i)
        EXPECT_EQ(clockSp.propertyName(i), names[i]);
    EXPECT_EQ(clockSp.tempo().value(), 120.0);
    EXPECT_EQ(clockSp.tempo().minimum(), 1.0);
    EXPECT_EQ(clockSp.tempo().maximum(), 500.0);
    EXPECT_FALSE(clockSp.tempo().isPresettable());
    EXPECT_FALSE(clockSp.start().isAutomatable());
    EXPECT_TRUE(clockSp.stop().isAutomatable());
    // Nothing fires at the first period of a new patch.
    const int32_t revision = clock.revision();
    processPeriod(patch);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.revision(), revision);
}

TEST_F(ClockPseudoSPTest, TempoAutomationSetsTheTempoForThePeriodItPlays)
{
    automateTempo({{0.0, 120.0}, {24.0, 240.0}});
    // The trigger takes effect in the next processed period, hence the check that the clock runs
    // comes after processPeriod.
    clockSp.start().setValue(Trigger{});
    processPeriod(patch);
    ASSERT_TRUE(clock.isRunning());
    // Moved only after the clock has started, so that the next period begins at 12: halfway from 0
    // to 24, where the ramp gives 120 + 120 / 2 = 180.
    clock.setPosition(12.0);
    processPeriod(patch);
    // Played at the period's start: halfway up the ramp.
    EXPECT_DOUBLE_EQ(clock.tempo(), 180.0);
    // One period is 64 frames at 180 * 0.4 = 72 clocks a second, about 0.104 clocks. The tempo
    // read at the start holds for the whole period, although the ramp goes on rising.
    EXPECT_DOUBLE_EQ(clock.position(), 12.0 + 64 * 180.0 * 0.4 / 44100.0);
    EXPECT_EQ(clockSp.tempo().value(), 180.0);
}

TEST_F(ClockPseudoSPTest, AutomatedTriggersMoveTheTransport)
{
    auto& target = clockSp.parameterControlSources().propertyTarget(ClockPseudoSP::goToStartIndex);
    target.enableAutomation();
    auto* controller = dynamic_cast<TriggerAutomationController*>(target.automationController());
    ASSERT_NE(controller, nullptr);
    {
        // The inner scope releases the lock before the periods are run.
        std::lock_guard lock(patch.automationDispatcher().automationLock());
        controller->typedTimepoints().insertPoint(TriggerTimepoint{0.2, Trigger{}});
    }
    clockSp.start().setValue(Trigger{});
    // The periods begin near 0, 0.0697, 0.1393 and 0.2090. The third passes 0.2, and the fourth
    // shows that the clock then stays stopped at the start.
    for (int i = 0; i < 4; ++i)
        processPeriod(patch);
    // 0.0696 clocks a period: the point at 0.2 falls in the third one.
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.position(), 0.0);
}

// The clock's lanes recorded while the user moves the tempo up and down and
// then fires Stop: each lane takes one sample a period, so the tempo lane
// keeps the top of the movement and the stop stays where it was fired.
TEST_F(ClockPseudoSPTest, RecordingTheClocksLanesKeepsWhatTheUserDid)
{
    DoubleAutomationController& tempoLane = automateTempo({{0.0, 120.0}});
    auto& stopTarget = clockSp.parameterControlSources().propertyTarget(ClockPseudoSP::stopIndex);
    stopTarget.enableAutomation();
    auto* stopLane = dynamic_cast<TriggerAutomationController*>(stopTarget.automationController());
    ASSERT_NE(stopLane, nullptr);
    // The casts give both pointers one type, without which the element type of the braced list
    // could not be deduced.
    for (AutomationController* lane :
         {static_cast<AutomationController*>(&tempoLane), static_cast<AutomationController*>(stopLane)}) {
        lane->setRecord(true);
        lane->updateMode();
    }
    patch.automationDispatcher().start();
    ASSERT_EQ(tempoLane.mode(), AutomationController::recordingMode);
    ASSERT_EQ(stopLane->mode(), AutomationController::recordingMode);

    clockSp.start().setValue(Trigger{});
    processPeriod(patch);
    ASSERT_TRUE(clock.isRunning());
    double topAt = -1.0;
    for (int period = 1; period <= 80; ++period) {
        // Read before the period is processed, because the lane's sample is expected at the
        // position where the period begins. Period 40 sets 120 + 2 * 40 = 200, and period 41
        // already falls to 198.
        if (period == 40)
            topAt = clock.position();
        clockSp.tempo().setValue(period <= 40 ? 120.0 + 2.0 * period : 200.0 - 2.0 * (period - 40));
        processPeriod(patch);
    }
    // Also taken before the period that handles the stop, since the recorded point must carry that
    // period's starting position.
    const double stopAt = clock.position();
    clockSp.stop().setValue(Trigger{});
    processPeriod(patch);
    ASSERT_FALSE(clock.isRunning());
    // One more period with the clock stopped: the stop lane must still hold exactly one point
    // afterwards.
    processPeriod(patch);

    std::lock_guard lock(patch.automationDispatcher().automationLock());
    std::vector<double> stops;
    for (const TriggerTimepoint& point : stopLane->typedTimepoints().points())
        stops.push_back(point.time);
    EXPECT_EQ(stops, std::vector<double>{stopAt});
    const auto tempi = tempoLane.typedTimepoints().points();
    EXPECT_TRUE(std::any_of(tempi.begin(), tempi.end(),
                            [&](const DoubleTimepoint& p) { return p.time == topAt && p.value == 200.0; }))
        << "points: " << tempi.size();
}

// In the period the clock starts, the clock was still when the clock's own
// lanes would have played: the patch's automation pass plays them then, so a
// stop where the clock starts stops it at once.
TEST_F(ClockPseudoSPTest, AClockLanesPointWhereTheClockStartsActsInTheFirstPeriod)
{
    auto& target = clockSp.parameterControlSources().propertyTarget(ClockPseudoSP::stopIndex);
    target.enableAutomation();
    auto* controller = dynamic_cast<TriggerAutomationController*>(target.automationController());
    ASSERT_NE(controller, nullptr);
    {
        std::lock_guard lock(patch.automationDispatcher().automationLock());
        controller->typedTimepoints().insertPoint(TriggerTimepoint{0.0, Trigger{}});
    }
    clockSp.start().setValue(Trigger{});
    processPeriod(patch);
    EXPECT_FALSE(clock.isRunning());
}

TEST_F(ClockPseudoSPTest, WithoutAutomationTheConversionsUseTheClocksRate)
{
    clock.setTempo(120.0);
    EXPECT_DOUBLE_EQ(clockSp.framesBetweenPositions(0.0, 96.0), 96.0 * 918.75);
    EXPECT_EQ(clockSp.framesBetweenPositions(96.0, 96.0), 0.0);
    // A range that runs backwards gives zero frames, not a negative count.
    EXPECT_EQ(clockSp.framesBetweenPositions(100.0, 96.0), 0.0);
    EXPECT_DOUBLE_EQ(clockSp.positionBeforeFrames(96.0, 918.75 * 24.0), 72.0);
    EXPECT_DOUBLE_EQ(clockSp.positionAfterSeconds(10.0, 1.0), 10.0 + 48.0);
    EXPECT_EQ(clockSp.positionAfterSeconds(10.0, 0.0), 10.0);
    // A muted lane counts as none.
    DoubleAutomationController& controller = automateTempo({{0.0, 60.0}});
    // The mute is followed by updateMode before the conversion is asked again. If the lane still
    // counted, its tempo of 60 would double the result to 176400 frames.
    controller.setMute(true);
    controller.updateMode();
    EXPECT_DOUBLE_EQ(clockSp.framesBetweenPositions(0.0, 96.0), 96.0 * 918.75);
}

TEST_F(ClockPseudoSPTest, AConstantAutomatedTempoMovesInWholePeriods)
{
    automateTempo({{0.0, 120.0}});
    // 1378 whole periods, then 8 frames of the last: 88200.
    double samplesPerClock = 0.0;
    // 88200 / 64 = 1378.125, so the end falls inside a period and the count must include the 8
    // frames of that part, not round up to a full period.
    EXPECT_NEAR(clockSp.framesBetweenPositions(0.0, 96.0, &samplesPerClock), 88200.0, 1e-6);
    EXPECT_DOUBLE_EQ(samplesPerClock, 918.75);
    // One second is 690 periods, 44160 frames.
    EXPECT_NEAR(clockSp.positionAfterSeconds(0.0, 1.0), 44160.0 / 918.75, 1e-9);
    EXPECT_EQ(clockSp.positionBeforeFrames(96.0, 0.0), 96.0);
    // 6400 frames are exactly 100 periods, so no rounding to whole periods enters here: the clock
    // goes back about 6.966 clocks, to 89.034.
    EXPECT_NEAR(clockSp.positionBeforeFrames(96.0, 6400.0), 96.0 - 6400.0 / 918.75, 1e-9);
}

TEST_F(ClockPseudoSPTest, TheClosedFormsAgreeWithAPeriodByPeriodStepper)
{
    // Long ramps up and down, a short step of half a clock, and a fall from 200 to 30 within one
    // clock.
    const std::vector<DoubleTimepoint> points = {
        {0.0, 120.0}, {96.0, 240.0}, {192.0, 60.0}, {192.5, 61.0}, {400.0, 200.0}, {401.0, 30.0}};
    automateTempo(points);

    struct Query
    {
        std::string kind;
        double first;
        double second;
    };
    // Some queries start before the first point or after the last, and others cross several
    // points, so the stretches outside the lane are checked as well as the joins between ramps.
    const std::vector<Query> queries = {
        {"after", -50.0, 2.0},   {"after", 0.0, 1.0},      {"after", 10.0, 3.5},   {"after", 150.0, 4.0},
        {"after", 192.2, 0.01},  {"after", 380.0, 6.0},    {"after", 500.0, 1.0},  {"before", 96.0, 44100.0},
        {"before", 300.0, 150000.0}, {"before", 410.0, 64.0}, {"before", 401.0, 100000.0},
        {"before", 20.0, 200000.0},  {"before", 193.0, 500.0}, {"between", 0.0, 96.0},
        {"between", -10.0, 420.0},   {"between", 191.0, 195.0}, {"between", 399.9, 401.2},
    };

    // The stream writes six significant digits by default. Points and queries must fit in that, or
    // the peer would compute with other numbers than the calls below.
    std::ostringstream arguments;
    arguments << "'" << testsupport::testSourceFile("Portable/Application", "clock_stepper.py") << "' 44100 '";
    for (std::size_t i = 0; i < points.size(); ++i)
        arguments << (i > 0 ? "," : "") << points[i].time << ":" << points[i].value;
    arguments << "'";
    for (const Query& q : queries)
        arguments << ' ' << q.kind << ':' << q.first << ':' << q.second;
    const std::vector<double> expected =
        testsupport::numberLines(testsupport::runPythonPeer(arguments.str()));
    // Stops the test on a mismatch, because the loop below indexes the expected values by query:
    // the peer must print one number per query, in the same order.
    ASSERT_EQ(expected.size(), queries.size());

    for (std::size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        SCOPED_TRACE(q.kind + " " + std::to_string(q.first) + " " + std::to_string(q.second));
        // Any kind other than the first two is taken as "between". Positions are compared within
        // 1e-8 clocks, frame counts within 1e-6 frames.
        if (q.kind == "after")
            EXPECT_NEAR(clockSp.positionAfterSeconds(q.first, q.second), expected[i], 1e-8);
        else if (q.kind == "before")
            EXPECT_NEAR(clockSp.positionBeforeFrames(q.first, q.second), expected[i], 1e-8);
        else
            EXPECT_NEAR(clockSp.framesBetweenPositions(q.first, q.second), expected[i], 1e-6);
    }
}

TEST_F(ClockPseudoSPTest, ConversionsEndOnLanesFromDamagedFiles)
{
    // Points at one time, a slope far beyond one period per clock, values
    // out of range: every conversion still ends, moving the clock.
    automateTempo({{0.0, 0.0}, {1.0, 9000.0}, {1.0, 2.0}, {1.0000001, 500.0}, {1.0000002, 1.0}});
    // The lane starts at tempo 0, which taken literally would leave the clock standing at 0; the
    // strict comparison requires that it moves.
    EXPECT_GT(clockSp.positionAfterSeconds(0.0, 0.5), 0.0);
    EXPECT_LT(clockSp.positionBeforeFrames(2.0, 48000.0), 2.0);
    EXPECT_GT(clockSp.framesBetweenPositions(0.0, 2.0), 0.0);
    for (const double value : {clockSp.positionAfterSeconds(0.5, 0.3), clockSp.positionBeforeFrames(1.5, 5000.0)})
        EXPECT_TRUE(std::isfinite(value));
}

} // namespace
