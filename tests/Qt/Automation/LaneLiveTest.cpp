// The test lane dragged and painted while the program's engine plays the
// document on a private JACK server (dummy backend) with the lane's list
// recording: the audio thread writes points into the very list the drags
// rewrite. Each drag must end as one undoable edit, or as an abandon that
// writes nothing once the list moved underneath it; the list stays sorted
// and the document's undo still replays. Under ThreadSanitizer this is the
// check that the lane's reads and writes and the audio thread's recording
// do not race.

#include "TimelineTestLane.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Support/LiveApplicationFixture.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace timelinetest {
namespace {

using Points = std::vector<DoubleTimepoint>;

void moveTo(QWidget& widget, const QPoint& position, Qt::MouseButtons buttons)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(position), QPointF(widget.mapToGlobal(position)), Qt::NoButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

bool sorted(const Points& points)
{
    return std::is_sorted(points.begin(), points.end(),
                          [](const DoubleTimepoint& a, const DoubleTimepoint& b) { return a.time < b.time; });
}

// The points of a that b does not hold (each point of b matching one of a).
Points pointsMissingFrom(const Points& a, Points b)
{
    Points missing;
    for (const DoubleTimepoint& p : a) {
        const auto match = std::find_if(b.begin(), b.end(), [&](const DoubleTimepoint& q) {
            return q.time == p.time && q.value == p.value;
        });
        if (match == b.end())
            missing.push_back(p);
        else
            b.erase(match);
    }
    return missing;
}

bool samePoints(const Points& a, const Points& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const DoubleTimepoint& p, const DoubleTimepoint& q) {
        return p.time == q.time && p.value == q.value;
    });
}

// The values the "Level" knob is turned to while recording. No drag can
// write one: a drag's values are whole ninetieths (the lane's inner height
// is 90 pixels), and these lie between them. Each turn reverses the
// direction, so the recorder writes a turning point soon after it.
constexpr double kTurns[] = {0.15, 0.75, 0.35, 0.95};

bool isRecordedValue(double value)
{
    return std::find(std::begin(kTurns), std::end(kTurns), value) != std::end(kTurns);
}

class LaneLiveTest : public testsupport::LiveApplicationFixture
{
protected:
    void TearDown() override
    {
        lane_.reset();
        LiveApplicationFixture::TearDown();
    }

    // The list and its revision, read together under the lock.
    struct Snapshot
    {
        int32_t revision;
        Points points;
    };
    Snapshot snapshot()
    {
        std::lock_guard guard(lane_->lock());
        return Snapshot{lane_->list().revision(), Points(lane_->list().points().begin(),
                                                         lane_->list().points().end())};
    }

    std::unique_ptr<LaneFixture> lane_;
};

TEST_F(LaneLiveTest, DraggingWhileTheEngineRecordsTheLane)
{
    // The engine plays a patch that sounds (with no output it opens no
    // stream).
    ASSERT_NE(document_->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut")), nullptr);
    lane_ = std::make_unique<LaneFixture>(*document_);
    LaneFixture& f = *lane_;
    TestLane& lane = f.lane();
    Property* level = f.box().propertyTable().rep().findProperty("Level");
    ASSERT_NE(level, nullptr);
    AutomationController* controller = f.box().parameterControlSources().propertyTarget(0).automationController();
    ASSERT_NE(controller, nullptr);
    AutomationControllerDispatcher& dispatcher = document_->patch().automationDispatcher();

    // The clock loops over 100 to 160 (1.25 s at the default tempo), the
    // span the drags work in; points on both sides stay out of its reach.
    f.setPoints({{0.0, 0.5}, {115.0, 0.2}, {130.0, 0.6}, {145.0, 0.4}, {400.0, 0.7}});
    GuiThreadTransportState& transport = document_->patch().transportState();
    transport.setAutomationLoopRange(100.0, 160.0);
    transport.setAutomationLoopEnabled(true);
    transport.setPlaybackTime(100.0);

    // The lane armed and recording, then the engine playing.
    controller->setRecord(true);
    controller->updateMode();
    dispatcher.start();
    ASSERT_EQ(controller->mode(), AutomationController::recordingMode);
    PropertyRef<double>(level).set(kTurns[0]);
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    transport.play();

    int completed = 0;
    int abandoned = 0;
    int stepsCheckedForStaleWrites = 0;
    int turn = 0;
    // A second and a half of drags at least, and on until one completed and
    // the recorder wrote a turn of the knob: a busy machine may give the
    // GUI thread only a few drags in that time.
    const auto enoughDrags = [&] {
        const Snapshot now = snapshot();
        return completed > 0 &&
               std::any_of(now.points.begin(), now.points.end(),
                           [](const DoubleTimepoint& p) { return isRecordedValue(p.value); });
    };
    QElapsedTimer elapsed;
    elapsed.start();
    for (int drag = 0; elapsed.elapsed() < 1500 || (!enoughDrags() && elapsed.elapsed() < 120000); ++drag) {
        // Grab the point nearest the middle of the loop (never the pinned
        // first one): the recorder may have replaced the one from before.
        QPoint handle;
        {
            std::lock_guard guard(f.lock());
            const auto& points = f.list().points();
            int nearest = 1;
            for (int i = 1; i < static_cast<int>(points.size()); ++i)
                if (std::abs(points[std::size_t(i)].time - 130.0) <
                    std::abs(points[std::size_t(nearest)].time - 130.0))
                    nearest = i;
            const DoubleTimepoint& p = points[std::size_t(nearest)];
            handle = lane.pointPosition(p.time, p.value);
        }
        const std::size_t undoBefore = f.history().undoStackSize();
        f.resetCounts();
        f.signals_.clear();

        moveTo(lane, handle, Qt::NoButton);
        QTest::mousePress(&lane, Qt::LeftButton, Qt::NoModifier, handle);
        // Back and forth across the loop, and up or down.
        const int direction = drag % 2 == 0 ? 1 : -1;
        QPoint position = handle;
        // The point the drag holds, as its last step left it, once known.
        std::optional<DoubleTimepoint> held;
        for (int step = 1; step <= 6; ++step) {
            // Every third drag the knob turns mid-drag and the drag waits
            // (briefly) until the recorder has written: the next step finds
            // the list moved underneath it.
            const bool waitForTheRecorder = drag % 3 == 2 && step == 3;
            if (waitForTheRecorder || elapsed.elapsed() / 100 > turn) {
                turn = static_cast<int>(elapsed.elapsed() / 100) + 1;
                PropertyRef<double>(level).set(kTurns[std::size_t(turn) % std::size(kTurns)]);
            }
            if (waitForTheRecorder) {
                const int32_t from = snapshot().revision;
                QElapsedTimer waited;
                waited.start();
                while (snapshot().revision == from && waited.elapsed() < 300)
                    QTest::qWait(2);
            }
            dispatcher.serviceRecording();
            const bool dragging = f.signals_.empty() || (f.signals_.back() != "completed" &&
                                                         f.signals_.back() != "cancelled");
            const Snapshot before = snapshot();
            position = handle + QPoint(direction * 3 * step, step % 2 == 0 ? -4 : 4);
            moveTo(lane, position, Qt::LeftButton);
            const Snapshot after = snapshot();
            // A step that ended the drag because the list moved wrote no
            // point: where the audio thread did not record in between, the
            // list is as before, but for the revision of the abandon's
            // commit of what the drag had written.
            if (dragging && !f.signals_.empty() && f.signals_.back() == "cancelled" &&
                after.revision == before.revision) {
                EXPECT_TRUE(samePoints(after.points, before.points)) << "drag " << drag << " step " << step;
                ++stepsCheckedForStaleWrites;
            }
            if (dragging && !f.signals_.empty() && f.signals_.back() == "completed" &&
                after.revision == before.revision + 1) {
                EXPECT_TRUE(samePoints(after.points, before.points)) << "drag " << drag << " step " << step;
                ++stepsCheckedForStaleWrites;
            }
            // A step that wrote, where the audio thread did not record in
            // between, moved the drag's own point and nothing else: a write
            // at a stale index would replace another point.
            const bool stillDragging = !f.signals_.empty() && f.signals_.back() != "completed" &&
                                       f.signals_.back() != "cancelled";
            if (stillDragging && after.revision == before.revision) {
                const Points removed = pointsMissingFrom(before.points, after.points);
                const Points added = pointsMissingFrom(after.points, before.points);
                if (!removed.empty() || !added.empty()) {
                    ASSERT_EQ(removed.size(), 1u) << "drag " << drag << " step " << step;
                    ASSERT_EQ(added.size(), 1u) << "drag " << drag << " step " << step;
                    if (held) {
                        EXPECT_EQ(removed[0].time, held->time) << "drag " << drag << " step " << step;
                        EXPECT_EQ(removed[0].value, held->value) << "drag " << drag << " step " << step;
                        ++stepsCheckedForStaleWrites;
                    }
                    held = added[0];
                }
            }
            lane.repaint();
        }
        QTest::mouseRelease(&lane, Qt::LeftButton, Qt::NoModifier, position);
        lane.repaint();
        QApplication::processEvents();

        const Snapshot now = snapshot();
        EXPECT_TRUE(sorted(now.points)) << "after drag " << drag;
        if (f.signals_.empty()) {
            // The press found no handle (the recorder replaced the point
            // meanwhile): nothing was edited.
            EXPECT_EQ(f.history().undoStackSize(), undoBefore);
            EXPECT_EQ(f.counts().total(), 0);
            continue;
        }
        EXPECT_EQ(f.signals_.front(), "initiated") << "drag " << drag;
        const std::string& end = f.signals_.back();
        ASSERT_TRUE(end == "completed" || end == "cancelled") << "drag " << drag << " ended with " << end;
        if (end == "completed") {
            // One notified edit, one undo step.
            ++completed;
            EXPECT_EQ(f.history().undoStackSize(), undoBefore + 1) << "drag " << drag;
            EXPECT_EQ(f.counts().total(), 1) << "drag " << drag;
            EXPECT_EQ(f.counts().changed + f.counts().reordered, 1) << "drag " << drag;
        } else {
            // Abandoned: nothing recorded for undo, nothing notified.
            ++abandoned;
            EXPECT_EQ(f.history().undoStackSize(), undoBefore) << "drag " << drag;
            EXPECT_EQ(f.counts().total(), 0) << "drag " << drag;
        }
    }
    EXPECT_TRUE(engine_->audioIsActive());

    // Recording off, the clock stopped: the recorder finishes its pass.
    transport.stop();
    controller->setRecord(false);
    controller->updateMode();
    dispatcher.setState(AutomationControllerDispatcher::recordingOff);
    {
        // Until the revision has stood for a while: the pass is finished.
        Snapshot last = snapshot();
        QElapsedTimer settled;
        settled.start();
        QElapsedTimer limit;
        limit.start();
        while (settled.elapsed() < 100 && limit.elapsed() < 3000) {
            QTest::qWait(10);
            const Snapshot now = snapshot();
            if (now.revision != last.revision)
                settled.restart();
            last = now;
        }
    }

    const Snapshot recorded = snapshot();
    EXPECT_TRUE(sorted(recorded.points));
    EXPECT_GT(completed, 0) << "no drag completed";
    // Points the knob's turns were recorded into the list meanwhile.
    EXPECT_GT(std::count_if(recorded.points.begin(), recorded.points.end(),
                            [](const DoubleTimepoint& p) { return isRecordedValue(p.value); }),
              0);
    std::cout << "[ live ] drags completed " << completed << ", abandoned " << abandoned
              << ", stale steps checked " << stepsCheckedForStaleWrites << ", points now "
              << recorded.points.size() << "\n";

    // With the recorder quiet, a drag and its undo and redo replay exactly.
    QPoint handle;
    {
        std::lock_guard guard(f.lock());
        const DoubleTimepoint p = f.list().point(f.list().pointCount() - 1);
        handle = lane.pointPosition(p.time, p.value);
    }
    const std::size_t undoBefore = f.history().undoStackSize();
    moveTo(lane, handle, Qt::NoButton);
    QTest::mousePress(&lane, Qt::LeftButton, Qt::NoModifier, handle);
    moveTo(lane, handle + QPoint(20, 10), Qt::LeftButton);
    QTest::mouseRelease(&lane, Qt::LeftButton, Qt::NoModifier, handle + QPoint(20, 10));
    ASSERT_EQ(f.history().undoStackSize(), undoBefore + 1);
    const Snapshot dragged = snapshot();
    EXPECT_FALSE(samePoints(dragged.points, recorded.points));
    ASSERT_TRUE(f.history().undo());
    EXPECT_TRUE(samePoints(snapshot().points, recorded.points));
    ASSERT_TRUE(f.history().redo());
    EXPECT_TRUE(samePoints(snapshot().points, dragged.points));

    // The steps of the live drags: the recorder moved the list after each,
    // so undo refuses them (the entry stays) rather than write at indices
    // that name other points now; the list is left exactly as it was.
    ASSERT_TRUE(f.history().undo());
    ASSERT_EQ(f.history().undoStackSize(), undoBefore);
    ASSERT_GT(undoBefore, 0u);
    const Snapshot beforeLiveUndo = snapshot();
    EXPECT_FALSE(f.history().undo());
    EXPECT_EQ(f.history().undoStackSize(), undoBefore);
    const Snapshot afterLiveUndo = snapshot();
    EXPECT_EQ(afterLiveUndo.revision, beforeLiveUndo.revision);
    EXPECT_TRUE(samePoints(afterLiveUndo.points, beforeLiveUndo.points));
    EXPECT_TRUE(samePoints(afterLiveUndo.points, recorded.points));
    lane.repaint();
    engine_->stopAudio();
}

} // namespace
} // namespace timelinetest
