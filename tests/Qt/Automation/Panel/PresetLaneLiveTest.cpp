// The preset lane's menu in the automation panel over the program's document
// while its engine plays on a private JACK server (dummy backend): the
// menu's own event loop runs while the audio thread plays the lane (and
// recalls its presets), a choice is one undo step that the engine then
// plays, closing the menu without a choice changes nothing, and a choice
// made after the recorder wrote into the list meanwhile is refused. Under
// ThreadSanitizer this is the check that the menu, the lane's paints and the
// audio thread's reads and writes of the list do not race.

#include "PresetLaneSupport.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/PresetTimepoints.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PresetBank.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Qt/Automation/Panel/AutomationPanelWidget.h"
#include "Qt/Automation/Panel/VLDiscreteAutomationChannelPanel.h"
#include "Qt/Automation/VLPresetBreakpointEdit.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"
#include "Support/LiveApplicationFixture.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using presetlanetest::mouse;
using presetlanetest::Points;

ContraptionRegistration<presetlanetest::PresetsSP> livePresets("PresetLaneLiveTest.LivePresets",
                                                               {0, 1, 0, 0});

class PresetLaneLiveTest : public testsupport::LiveApplicationFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LiveApplicationFixture::SetUp());
        group_.setExclusive(true);
        scroll_.setCheckable(true);
        grid_.setCheckable(true);
        ASSERT_NE(document_->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut")),
                  nullptr);
        box_ = document_->patch().createContraption(Factory<SignalProcessor>::indexOf("LivePresets"));
        ASSERT_NE(box_, nullptr);
        box_->setName("Box");
        box_->parameterControlSources().ensurePropertyTargets();
        // Presets 1 to 3 hold three levels.
        for (int32_t i = 0; i < 3; ++i) {
            PropertyRef<double>(box_->propertyTable().rep().findProperty("Level")).set(0.1 * (i + 1));
            bank().storePreset(i);
        }

        panel_ = std::make_unique<AutomationPanelWidget>(
            *document_, AutomationMenuActions{&group_, &update_, &scroll_, &grid_});
        panel_->resize(900, 300);
        panel_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
        ParameterControlSources::TargetSources& target = box_->parameterControlSources().presetTarget();
        target.enableAutomation();
        controller_ = target.automationController();
        ASSERT_NE(controller_, nullptr);
        for (int i = 0; i < panel_->container()->countChannelPanels() && lane_ == nullptr; ++i)
            if (auto* panel = dynamic_cast<VLPresetAutomationChannelPanel*>(panel_->channelPanel(i)))
                lane_ = panel->presetEdit();
        ASSERT_NE(lane_, nullptr);
        panel_->container()->setVisibleTimeRange(0.0, 400.0);
        QApplication::processEvents();
        for (const auto& [signal, letter] : std::vector<std::pair<void (VLTimelineEditWidget::*)(), char>>{
                 {&VLTimelineEditWidget::manipulationSuspended, 's'},
                 {&VLTimelineEditWidget::manipulationCompleted, 'c'},
                 {&VLTimelineEditWidget::manipulationCancelled, 'x'}}) {
            const char l = letter;
            QObject::connect(lane_, signal, lane_, [this, l] { signals_.push_back(l); });
        }
        QObject::connect(lane_, &VLTimelineEditWidget::manipulationInitiated, lane_,
                         [this](double) { signals_.push_back('i'); });
        QObject::connect(lane_, &VLTimelineEditWidget::manipulationResumed, lane_,
                         [this](double) { signals_.push_back('r'); });
    }
    void TearDown() override
    {
        panel_.reset();
        LiveApplicationFixture::TearDown();
    }

    PresetBank& bank() { return box_->presetBank(); }
    std::mutex& lock() { return document_->patch().automationDispatcher().automationLock(); }
    PresetTimepoints& list() { return static_cast<PresetTimepoints&>(controller_->timepoints()); }
    Points points()
    {
        std::lock_guard guard(lock());
        return Points(list().points().begin(), list().points().end());
    }
    int32_t revision()
    {
        std::lock_guard guard(lock());
        return list().revision();
    }
    void setPoints(const Points& points)
    {
        {
            std::lock_guard guard(lock());
            list().clear();
            for (const PresetTimepoint& p : points)
                list().insertPoint(p);
        }
        lane_->itemsChanged();
        document_->undoHistory().clearUndoStack();
    }
    // Runs events (the panel's refreshes and paints among them) until done
    // holds, at most 20 s; whether it held.
    static bool waitFor(const std::function<bool()>& done)
    {
        for (QDeadlineTimer deadline(20000); !done();) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
        return true;
    }
    // Whether the engine, playing the loop, makes each of the presets current
    // in turn.
    bool engineRecalls(std::initializer_list<int32_t> presets)
    {
        for (int32_t preset : presets)
            if (!waitFor([&] { return bank().currentPreset() == preset; }))
                return false;
        return true;
    }
    // Presses the button of the point at time; answer sees the running menu
    // and closes it.
    void runMenu(double time, std::function<void(QMenu&)> answer)
    {
        bool seen = false;
        QTimer::singleShot(0, lane_, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            seen = true;
            answer(*menu);
            if (menu->isVisible())
                menu->close();
        });
        const QPoint button = presetlanetest::presetButtonOf(*lane_, time);
        mouse(*lane_, QEvent::MouseMove, button, Qt::NoButton);
        ASSERT_EQ(lane_->currentDelegate()->part(), HANDLE_INNER_BOX_PART);
        mouse(*lane_, QEvent::MouseButtonPress, button, Qt::LeftButton);
        mouse(*lane_, QEvent::MouseButtonRelease, button, Qt::NoButton);
        EXPECT_TRUE(seen);
    }
    static void choose(QMenu& menu, int32_t preset)
    {
        const QList<QAction*> actions = menu.actions();
        ASSERT_GE(actions.size(), preset);
        QAction* action = actions[preset - 1];
        ASSERT_EQ(action->data().toInt(), preset);
        ASSERT_TRUE(action->isEnabled());
        menu.setActiveAction(action);
        QTest::keyClick(&menu, Qt::Key_Return);
    }
    // The engine playing the loop 100 to 160 over the lane.
    void play()
    {
        GuiThreadTransportState& transport = document_->patch().transportState();
        transport.setAutomationLoopRange(100.0, 160.0);
        transport.setAutomationLoopEnabled(true);
        transport.setPlaybackTime(100.0);
        document_->patch().automationDispatcher().start();
        engine_->startAudio();
        ASSERT_TRUE(engine_->audioIsActive());
        transport.play();
        ASSERT_EQ(controller_->mode(), AutomationController::playing);
    }
    void stop()
    {
        document_->patch().transportState().stop();
        controller_->setRecord(false);
        controller_->updateMode();
        document_->patch().automationDispatcher().setState(AutomationControllerDispatcher::recordingOff);
        engine_->stopAudio();
    }

    QActionGroup group_{nullptr};
    QAction update_;
    QAction scroll_;
    QAction grid_;
    std::unique_ptr<AutomationPanelWidget> panel_;
    SignalProcessor* box_ = nullptr;
    AutomationController* controller_ = nullptr;
    VLPresetBreakpointEdit* lane_ = nullptr;
    std::string signals_;
};

TEST_F(PresetLaneLiveTest, AChoiceMadeWhileTheEnginePlaysIsOneEditThatTheEngineThenPlays)
{
    setPoints({{0.0, 1}, {130.0, 2}});
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(engineRecalls({1, 2, 1}));
    UndoHistory& history = document_->undoHistory();

    // Closed without a choice while the engine goes on playing the lane.
    runMenu(130.0, [&](QMenu& menu) {
        EXPECT_TRUE(engineRecalls({1, 2, 1})) << "the engine plays while the menu runs";
        lane_->repaint();
        QTest::keyClick(&menu, Qt::Key_Escape);
    });
    EXPECT_EQ(signals_, "isrx");
    EXPECT_EQ(points(), (Points{{0.0, 1}, {130.0, 2}}));
    EXPECT_EQ(history.undoStackSize(), 0u);
    EXPECT_FALSE(history.isVerbOpen());

    // Preset 3 chosen for the point at 130 once the engine has recalled its
    // presets again under the open menu.
    signals_.clear();
    runMenu(130.0, [&](QMenu& menu) {
        EXPECT_TRUE(engineRecalls({2, 1}));
        lane_->repaint();
        choose(menu, 3);
    });
    EXPECT_EQ(signals_, "isrc");
    EXPECT_EQ(points(), (Points{{0.0, 1}, {130.0, 3}}));
    EXPECT_EQ(history.undoStackSize(), 1u);
    EXPECT_FALSE(history.isVerbOpen());
    EXPECT_TRUE(engineRecalls({3, 1, 3})) << "the engine plays the chosen preset";
    EXPECT_TRUE(engine_->audioIsActive());
    stop();

    ASSERT_TRUE(history.undo());
    EXPECT_EQ(points(), (Points{{0.0, 1}, {130.0, 2}}));
}

// The recorder starts while the menu runs (as a remote record switch would
// start it) and writes into the list: the choice made afterwards is not
// written over what the recorder left, and the manipulation is cancelled.
TEST_F(PresetLaneLiveTest, AChoiceAfterTheRecorderWroteIntoTheListIsRefused)
{
    setPoints({{0.0, 1}, {130.0, 2}});
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_TRUE(engineRecalls({1, 2}));
    const int32_t before = revision();
    runMenu(130.0, [&](QMenu& menu) {
        controller_->setRecord(true);
        controller_->updateMode();
        EXPECT_EQ(controller_->mode(), AutomationController::recordingMode);
        bank().recallPreset(3);
        // The recorder may first write what it passes before the recall
        // reaches the audio thread; what counts is the recalled preset.
        EXPECT_TRUE(waitFor([&] {
            document_->patch().automationDispatcher().serviceRecording();
            const Points now = points();
            return revision() != before &&
                   std::any_of(now.begin(), now.end(), [](const PresetTimepoint& p) { return p.value == 3; });
        })) << "the recorder never wrote the recalled preset";
        lane_->repaint();
        choose(menu, 1);
    });
    EXPECT_EQ(signals_, "isrx");
    EXPECT_FALSE(document_->undoHistory().isVerbOpen());
    EXPECT_EQ(document_->undoHistory().undoStackSize(), 0u);
    stop();
    const Points recorded = points();
    EXPECT_TRUE(
        std::is_sorted(recorded.begin(), recorded.end(),
                       [](const PresetTimepoint& a, const PresetTimepoint& b) { return a.time < b.time; }));
    // The recorder's preset stands where it recorded; the choice, 1, was
    // written nowhere after 0.
    bool recordedThree = false;
    for (const PresetTimepoint& p : recorded) {
        recordedThree = recordedThree || p.value == 3;
        if (p.time > 0.0) {
            EXPECT_NE(p.value, 1) << "at " << p.time;
        }
    }
    EXPECT_TRUE(recordedThree);
}

} // namespace
