// Every lane kind dragged, toggled and painted over the program's document
// while its engine plays on a private JACK server (dummy backend) and
// records into each lane's list: every gesture ends as one edit or none,
// the lists stay in time order, and the recorder keeps writing. Under
// ThreadSanitizer this is the check that the lanes and the audio thread do
// not race.

#include "KindLaneFixture.h"

#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/PresetTimepoints.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/Property/PropertyRef.h"
#include "Qt/Automation/VLBoolBreakpointEdit.h"
#include "Qt/Automation/VLIntBreakpointEdit.h"
#include "Qt/Automation/VLPresetBreakpointEdit.h"
#include "Qt/Automation/VLRangeBreakpointEdit.h"
#include "Qt/Automation/VLTriggerBreakpointEdit.h"
#include "Support/LiveApplicationFixture.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace kindlanes {
namespace {

template <class Points>
bool sorted(const Points& points)
{
    return std::is_sorted(points.begin(), points.end(),
                          [](const auto& a, const auto& b) { return a.time < b.time; });
}

// The point nearest time 130 other than the first (which is pinned).
template <class Span>
auto nearestToMiddle(const Span& points)
{
    std::size_t nearest = points.size() > 1 ? 1 : 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (std::abs(points[i].time - 130.0) < std::abs(points[nearest].time - 130.0))
            nearest = i;
    }
    return points[nearest];
}

class LaneKindsLiveTest : public testsupport::LiveApplicationFixture
{
protected:
    void TearDown() override
    {
        intLane_.reset();
        rangeLane_.reset();
        triggerLane_.reset();
        boolLane_.reset();
        presetLane_.reset();
        LiveApplicationFixture::TearDown();
    }

    std::unique_ptr<KindLaneFixture<VLIntBreakpointEdit, IntTimepoints>> intLane_;
    std::unique_ptr<KindLaneFixture<VLRangeBreakpointEdit, RangeTimepoints>> rangeLane_;
    std::unique_ptr<KindLaneFixture<VLTriggerBreakpointEdit, TriggerTimepoints>> triggerLane_;
    std::unique_ptr<KindLaneFixture<VLBoolBreakpointEdit, BoolTimepoints>> boolLane_;
    std::unique_ptr<KindLaneFixture<VLPresetBreakpointEdit, PresetTimepoints>> presetLane_;
};

// One gesture on a lane: press at from, three moves to to, release. It
// ends as completed or cancelled, or never starts (nothing under the press
// once the recorder moved it).
template <class Fixture>
void gesture(Fixture& f, const QPoint& from, const QPoint& to, int& completed, const char* kind)
{
    f.takeSignals();
    const int initiated = f.initiated();
    f.press(from);
    for (int step = 1; step <= 3; ++step) {
        f.moveTo(from + (to - from) * step / 3);
        f.lane().repaint();
    }
    f.release(to);
    f.lane().repaint();
    const std::string emitted = f.takeSignals();
    if (f.initiated() != initiated) {
        ASSERT_FALSE(emitted.empty()) << kind;
        EXPECT_TRUE(emitted.back() == 'c' || emitted.back() == 'x') << kind << " ended with " << emitted;
        completed += emitted.back() == 'c' ? 1 : 0;
    }
    EXPECT_FALSE(f.history().isVerbOpen()) << kind;
    EXPECT_TRUE(sorted(f.points())) << kind;
}

TEST_F(LaneKindsLiveTest, EveryLaneKindEditedWhileTheEngineRecordsIt)
{
    ASSERT_NE(document_->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut")), nullptr);
    const int scheme = AppearanceSettings::LIGHT_COLOUR_SCHEME;
    intLane_ =
        std::make_unique<KindLaneFixture<VLIntBreakpointEdit, IntTimepoints>>(COUNT, scheme, document_);
    rangeLane_ =
        std::make_unique<KindLaneFixture<VLRangeBreakpointEdit, RangeTimepoints>>(WINDOW, scheme, document_);
    triggerLane_ =
        std::make_unique<KindLaneFixture<VLTriggerBreakpointEdit, TriggerTimepoints>>(HIT, scheme, document_);
    boolLane_ =
        std::make_unique<KindLaneFixture<VLBoolBreakpointEdit, BoolTimepoints>>(ON, scheme, document_);
    presetLane_ = std::make_unique<KindLaneFixture<VLPresetBreakpointEdit, PresetTimepoints>>(PRESET, scheme,
                                                                                              document_);
    rangeLane_->lane().setMargins(0, 7, 0, 8);

    intLane_->setPoints({{0.0, 0}, {120.0, 5}, {140.0, -5}});
    rangeLane_->setPoints({{0.0, Range{0.2f, 0.6f}}, {130.0, Range{0.3f, 0.8f}}});
    triggerLane_->setPoints({{110.0, {}}, {130.0, {}}, {150.0, {}}});
    boolLane_->setPoints({{0.0, false}, {120.0, true}, {140.0, false}});
    presetLane_->box().presetBank().storePreset(0);
    presetLane_->box().presetBank().storePreset(1);
    presetLane_->setPoints({{0.0, 1}, {130.0, 2}});
    for (VLTimelineEditWidget* lane : {static_cast<VLTimelineEditWidget*>(&intLane_->lane()),
                                       static_cast<VLTimelineEditWidget*>(&rangeLane_->lane()),
                                       static_cast<VLTimelineEditWidget*>(&triggerLane_->lane()),
                                       static_cast<VLTimelineEditWidget*>(&boolLane_->lane()),
                                       static_cast<VLTimelineEditWidget*>(&presetLane_->lane())}) {
        lane->setVisibleRange(100.0, 160.0);
        lane->setActiveRange(0.0, 1000.0);
    }

    // Every lane armed and recording while the clock loops over 100 to 160.
    std::vector<AutomationController*> controllers;
    for (SignalProcessor* box :
         {&intLane_->box(), &rangeLane_->box(), &triggerLane_->box(), &boolLane_->box()}) {
        for (int property : {COUNT, WINDOW, HIT, ON}) {
            if (AutomationController* c =
                    box->parameterControlSources().propertyTarget(property).automationController())
                controllers.push_back(c);
        }
    }
    controllers.push_back(presetLane_->box().parameterControlSources().presetTarget().automationController());
    ASSERT_EQ(controllers.size(), 5u);
    AutomationControllerDispatcher& dispatcher = document_->patch().automationDispatcher();
    for (AutomationController* c : controllers) {
        c->setRecord(true);
        c->updateMode();
    }
    dispatcher.start();
    GuiThreadTransportState& transport = document_->patch().transportState();
    transport.setAutomationLoopRange(100.0, 160.0);
    transport.setAutomationLoopEnabled(true);
    transport.setPlaybackTime(100.0);
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    transport.play();

    ::Property* count = intLane_->box().propertyTable().rep().findProperty("Count");
    ::Property* window = rangeLane_->box().propertyTable().rep().findProperty("Window");
    ::Property* on = boolLane_->box().propertyTable().rep().findProperty("On");
    ASSERT_NE(count, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(on, nullptr);
    const int32_t intRevision = [&] {
        std::lock_guard guard(intLane_->lock());
        return intLane_->list().revision();
    }();

    int completed[5] = {};
    const auto intRevisions = [&] {
        std::lock_guard guard(intLane_->lock());
        return intLane_->list().revision() - intRevision;
    };
    // A second and a half of rounds at least, and on until every kind has
    // completed a gesture and the recorder has written besides them: a busy
    // machine may give the GUI thread only a few rounds in that time.
    const auto enoughRounds = [&] {
        return std::all_of(std::begin(completed), std::end(completed), [](int n) { return n > 0; }) &&
               intRevisions() > completed[0];
    };
    QElapsedTimer elapsed;
    elapsed.start();
    for (int round = 0; elapsed.elapsed() < 1500 || (!enoughRounds() && elapsed.elapsed() < 120000);
         ++round) {
        // The knobs turn, so the recorder writes.
        PropertyRef<int32_t>(count).set(round % 2 == 0 ? 9 : -9);
        PropertyRef<Range>(window).set(round % 2 == 0 ? Range{0.1f, 0.4f} : Range{0.5f, 0.9f});
        PropertyRef<bool>(on).set(round % 2 == 0);
        dispatcher.serviceRecording();

        const int dx = round % 2 == 0 ? 30 : -30;
        // The value lanes' handles nearest the middle of the loop, as the
        // recorder has left them.
        const QPoint intHandle = [&] {
            std::lock_guard guard(intLane_->lock());
            const IntTimepoint p = nearestToMiddle(intLane_->list().points());
            const QPointF at = intLane_->lane().pointPosition(p.time, p.value);
            return QPoint(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())));
        }();
        gesture(*intLane_, intHandle, intHandle + QPoint(dx / 3, round % 3 == 0 ? -20 : 20), completed[0],
                "int");
        const QPoint rangeHandle = [&] {
            std::lock_guard guard(rangeLane_->lock());
            const RangeTimepoint p = nearestToMiddle(rangeLane_->list().points());
            const QPointF at = rangeLane_->lane().pointPosition(p.time, p.value.high);
            return QPoint(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())) - 3);
        }();
        gesture(*rangeLane_, rangeHandle, rangeHandle + QPoint(dx / 3, 15), completed[1], "range");
        const int base = triggerLane_->lane().baselineY();
        gesture(*triggerLane_, QPoint(200, base), QPoint(200 + dx, base), completed[2], "trigger");
        // A bool point's box toggled, then a new point made and dragged.
        const QPointF b = boolLane_->lane().pointPosition(120.0);
        const QPoint box =
            VLBoolBreakpointEdit::checkBoxRect(QPoint(static_cast<int>(b.x()), static_cast<int>(b.y())))
                .center();
        gesture(*boolLane_, box, box, completed[3], "bool toggle");
        gesture(*boolLane_, QPoint(300, base), QPoint(300 + dx, base), completed[3], "bool");
        gesture(*presetLane_, QPoint(250, base), QPoint(250 + dx, base), completed[4], "preset");
        QApplication::processEvents();
    }
    EXPECT_TRUE(engine_->audioIsActive());
    transport.stop();
    for (AutomationController* c : controllers) {
        c->setRecord(false);
        c->updateMode();
    }
    dispatcher.setState(AutomationControllerDispatcher::recordingOff);
    engine_->stopAudio();

    for (int kind = 0; kind < 5; ++kind)
        EXPECT_GT(completed[kind], 0) << "lane kind " << kind;
    // The recorder wrote besides the gestures.
    const int32_t revisionsNow = intRevisions();
    EXPECT_GT(revisionsNow, completed[0]);
    std::cout << "[ live ] gestures completed: int " << completed[0] << ", range " << completed[1]
              << ", trigger " << completed[2] << ", bool " << completed[3] << ", preset " << completed[4]
              << "; int list revisions " << revisionsNow << "\n";
}

} // namespace
} // namespace kindlanes
