// The clock's time-signature lane of a channel container dragged with the
// mouse while the program's engine plays the document on a private JACK
// server (dummy backend) and the container follows the playback time: the
// audio thread looks the clock's signature up in the very list the drags
// rewrite. Each drag lands on an allowed pulse as one recorded edit. Under
// ThreadSanitizer this is the check that the lane's reads and writes, under
// the patch lock its services take, and the audio thread's reads do not
// race.

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/EngineStatusQueue.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/VLClock.h"
#include "Qt/Automation/PatchLockExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Support/LiveApplicationFixture.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class TimeSignatureLaneLiveTest : public testsupport::LiveApplicationFixture
{
protected:
    void TearDown() override
    {
        container_.reset();
        services_.reset();
        LiveApplicationFixture::TearDown();
    }

    void send(QEvent::Type type, const QPoint& p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QWidget* lane = container_->globalLane();
        QMouseEvent event(type, QPointF(p), QPointF(lane->mapToGlobal(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(lane, &event);
    }
    // The clock's list as the audio thread sees it, read under its lock.
    std::vector<double> times()
    {
        std::vector<double> result;
        services_->lock();
        for (const TimeSignatureTimepoint& p : clock().points())
            result.push_back(p.time);
        services_->unlock();
        return result;
    }
    TimeSignatureTimepoints& clock() { return document_->patch().clock().timeSignatures(); }

    std::unique_ptr<PatchLockExtendedBreakpointsServices> services_;
    std::unique_ptr<VLTimelineChannelContainer> container_;
};

TEST_F(TimeSignatureLaneLiveTest, DraggingTheClocksSignatureWhileTheEnginePlaysAndTheViewFollows)
{
    // The engine plays a patch that sounds (with no output it opens no
    // stream); 4/4 from 0 and 3/4 from 384, set before it plays.
    ASSERT_NE(document_->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut")), nullptr);
    TimeSignaturePool& pool = *clock().persistenceContext().pool;
    const TimeSignatureRef fourFour = pool.timeSignature(4, 4);
    const TimeSignatureRef threeFour = pool.timeSignature(3, 4);
    clock().clear();
    clock().insertPoint(TimeSignatureTimepoint{0.0, fourFour});
    clock().insertPoint(TimeSignatureTimepoint{384.0, threeFour});
    document_->undoHistory().clearUndoStack();

    services_ = std::make_unique<PatchLockExtendedBreakpointsServices>(document_->patch());
    container_ = std::make_unique<VLTimelineChannelContainer>();
    container_->setLabelColumnWidth(100);
    container_->resize(600, 300);
    container_->setTimeSignatures(&clock(), services_.get());
    container_->setRecordGlobalLaneEdits(&document_->undoHistory());
    container_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(container_.get()));
    container_->showPlaybackCursor();

    GuiThreadTransportState& transport = document_->patch().transportState();
    transport.setPlaybackTime(0.0);
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    transport.play();

    VLTimeSignatureSequenceEdit* lane = container_->globalLane();
    const double targets[] = {576.0, 200.0};
    int drags = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 1500) {
        // The change back and forth between two places the view shows.
        container_->setVisibleTimeRange(0.0, 768.0);
        const std::vector<double> before = times();
        ASSERT_EQ(before.size(), 2u);
        const double target = targets[drags % 2];
        const int y = lane->middleLine();
        const QPoint from(static_cast<int>(lane->timeToX(before[1])), y);
        const QPoint to(static_cast<int>(lane->timeToX(target)), y);
        send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step)
            send(QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        ++drags;

        std::vector<TimeSignatureTimepoint> first{{0.0, fourFour}};
        const double expected = allowedTimeSignatureChangeTime(first, lane->xToTime(to.x()), -1);
        const std::vector<double> after = times();
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[0], 0.0);
        EXPECT_EQ(after[1], expected);
        EXPECT_EQ(clock().point(1).value, threeFour);
        EXPECT_EQ(document_->undoHistory().undoStackSize(), static_cast<std::size_t>(drags));
        EXPECT_EQ(document_->undoHistory().undoVerbName(), "Automation Edit");

        // The drag let go of the following; the user turns it on again
        // and the view follows the playing clock for a few ticks.
        EXPECT_FALSE(container_->isFollowingPlayback());
        container_->setFollowingPlayback(true);
        for (int tick = 0; tick < 3; ++tick) {
            // What the main window's update does with the engine's report.
            transport.updateFromAudioThread(
                engine_->statusQueue().readUpTo(engine_->streamController().currentTime()));
            container_->setPlaybackTime(transport.position());
            QTest::qWait(15);
        }
    }
    EXPECT_TRUE(engine_->audioIsActive());
    EXPECT_GE(drags, 3);
    // The clock moved on while the lane was edited, and the container was
    // given its time.
    EXPECT_GT(transport.position(), 0.0);
    EXPECT_GT(container_->playbackTime(), 0.0);
    transport.stop();
    engine_->stopAudio();
}

} // namespace
