// The preset automation lane in its panel over a real contraption's preset
// bank: the menu of presets run and answered with keys, the tool tips, the
// dimmed numbers of empty slots and the repaint when the bank changes.

#include "PresetLaneSupport.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/PresetTimepoints.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PresetBank.h"
#include "Portable/Property/PropertyT.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/Panel/BuildAutomationChannelPanel.h"
#include "Qt/Automation/Panel/VLDiscreteAutomationChannelPanel.h"
#include "Qt/Automation/VLPresetBreakpointEdit.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"
#include "Support/AppearanceSchemes.h"
#include "Support/PaintCounter.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using presetlanetest::mouse;
using presetlanetest::Points;
using presetlanetest::PresetsSP;

// Runs the preset automation lane inside its real panel, driven by mouse and key events, and
// checks the menu, tool tips, painting and undo stack against a contraption's preset bank. The
// fixture builds a document with one contraption, fills two preset slots, automates the preset and
// gets the lane from the panel built for that automation view. It records the lane's manipulation
// signals as letters and forwards them to the panel, so a test can check both the order of signals
// and the undo verb they produce. The points are read and written under the patch's automation
// lock. Most tests set points, act through the lane and then read the points back.
ContraptionRegistration<PresetsSP> presets("PresetLaneTest.Presets", {0, 1, 0, 0});

class PresetLaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
        box_ = document_.patch().createContraption(Factory<SignalProcessor>::indexOf("Presets"));
        ASSERT_NE(box_, nullptr);
        box_->setName("Box");
        box_->parameterControlSources().ensurePropertyTargets();
        // Slots 1 ("Soft") and 3 (no name) hold presets; 2 is empty.
        bank().storePreset(0);
        // The bank's store and delete calls count slots from 0, while names and timepoints use the
        // number shown, which counts from 1: storePreset(0) fills the slot named here as 1, and
        // storePreset(2) fills number 3.
        bank().setPresetName(1, "Soft");
        bank().storePreset(2);
        ParameterControlSources::TargetSources& target = box_->parameterControlSources().presetTarget();
        // The view is looked up by the target's automation controller, so automation is enabled
        // before the lookup.
        target.enableAutomation();
        AutomationChannelView* view =
            document_.automationViews().viewForController(target.automationController());
        ASSERT_NE(view, nullptr);
        panel_.reset(buildAutomationChannelPanel(*view, document_.undoHistory()));
        auto* presetPanel = dynamic_cast<VLPresetAutomationChannelPanel*>(panel_.get());
        ASSERT_NE(presetPanel, nullptr);
        EXPECT_FALSE(panel_->isHeightResizable());
        lane_ = presetPanel->presetEdit();
        ASSERT_NE(lane_, nullptr);
        panel_->resize(440, view->height());
        panel_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
        // The range covers the times the tests use, 0 to 500, so each point's button lies within
        // the lane.
        lane_->setVisibleRange(0.0, 1000.0);
        lane_->setActiveRange(0.0, 1000.0);
        lane_->setGridShown(false);
        // Each signal adds one letter to signals_: i initiated, s suspended, r resumed, c
        // completed, x cancelled. A test then compares a whole manipulation with one short string
        // such as "isrc".
        for (const auto& [signal, letter] : std::vector<std::pair<void (VLTimelineEditWidget::*)(), char>>{
                 {&VLTimelineEditWidget::manipulationSuspended, 's'},
                 {&VLTimelineEditWidget::manipulationCompleted, 'c'},
                 {&VLTimelineEditWidget::manipulationCancelled, 'x'}}) {
            // A structured binding cannot be captured by a lambda before C++20, so the letter is
            // copied into a plain local first.
            const char l = letter;
            QObject::connect(lane_, signal, lane_, [this, l] { signals_.push_back(l); });
        }
        QObject::connect(lane_, &VLTimelineEditWidget::manipulationInitiated, lane_,
                         [this](double) { signals_.push_back('i'); });
        // The channel container hands a lane's manipulations to its panel,
        // which makes each one undo verb.
        VLAutomationChannelPanel* panel = panel_.get();
        // Qt calls directly connected slots in the order they were connected. The letters i, s, c
        // and x are therefore recorded before the panel reacts, and r, connected last, after it.
        QObject::connect(lane_, &VLTimelineEditWidget::manipulationInitiated, panel,
                         [panel](double t) { panel->manipulationInitiated(t); });
        QObject::connect(lane_, &VLTimelineEditWidget::manipulationSuspended, panel,
                         [panel] { panel->manipulationSuspended(); });
        QObject::connect(lane_, &VLTimelineEditWidget::manipulationResumed, panel,
                         [panel](double t) { panel->manipulationResumed(t); });
        QObject::connect(lane_, &VLTimelineEditWidget::manipulationCompleted, panel,
                         [panel] { panel->manipulationCompleted(); });
        QObject::connect(lane_, &VLTimelineEditWidget::manipulationCancelled, panel,
                         [panel] { panel->manipulationCancelled(); });
        QObject::connect(lane_, &VLTimelineEditWidget::manipulationResumed, lane_,
                         [this](double) { signals_.push_back('r'); });
    }

    // The panel goes first, while the fixture is still whole. Left to the destructor, it would
    // outlive signals_, which is declared after it and which the lane's connections write to.
    // lane_ points into the panel and is not valid after this.
    void TearDown() override { panel_.reset(); }

    PresetBank& bank() { return box_->presetBank(); }
    PresetTimepoints& list() { return *lane_->list(); }
    std::mutex& lock() { return document_.patch().automationDispatcher().automationLock(); }
    UndoHistory& history() { return document_.undoHistory(); }

    // Replaces the whole list and makes that the starting state of a test. The lock is released
    // before the lane is told, because std::mutex is not recursive and a read under the same lock
    // would hang. The undo stack is emptied and pending events are run before signals_ is cleared,
    // so later counts and letters belong to the test's own actions.
    void setPoints(const Points& points)
    {
        {
            std::lock_guard guard(lock());
            list().clear();
            for (const PresetTimepoint& p : points)
                list().insertPoint(p);
        }
        lane_->itemsChanged();
        history().clearUndoStack();
        QApplication::processEvents();
        signals_.clear();
    }
    // Returns a copy made under the lock, so the caller can compare it after the lock is released.
    Points points()
    {
        std::lock_guard guard(lock());
        return Points(list().points().begin(), list().points().end());
    }
    QPoint buttonOf(double time) { return presetlanetest::presetButtonOf(*lane_, time); }
    // Presses the button of the point at time; answer sees the menu while
    // it runs and closes it.
    void runMenu(double time, std::function<void(QMenu&)> answer)
    {
        // Stays false if no popup was active when the timer fired or if the timer did not fire
        // before the release was sent. An ASSERT inside the lambda leaves only the lambda, so this
        // flag is what tells runMenu.
        bool seen = false;
        // The timer is queued before the press because the press does not return while the menu
        // runs; the menu's own event loop fires it. An answer that left the menu open would block
        // the test here.
        QTimer::singleShot(0, lane_, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            seen = true;
            answer(*menu);
        });
        const QPoint button = buttonOf(time);
        // The move makes the button the hovered part, and the check below confirms this before
        // anything is pressed.
        mouse(*lane_, QEvent::MouseMove, button, Qt::NoButton);
        ASSERT_EQ(lane_->currentDelegate()->part(), HANDLE_INNER_BOX_PART);
        mouse(*lane_, QEvent::MouseButtonPress, button, Qt::LeftButton);
        mouse(*lane_, QEvent::MouseButtonRelease, button, Qt::NoButton);
        EXPECT_TRUE(seen);
    }

    VLDocument document_;
    SignalProcessor* box_ = nullptr;
    std::unique_ptr<VLAutomationChannelPanel> panel_;
    VLPresetBreakpointEdit* lane_ = nullptr;
    std::string signals_;
};

TEST_F(PresetLaneTest, MenuListsTwentyNumbersWithEmptySlotsDisabledAndAChoiceIsOneEdit)
{
    setPoints({{0.0, 1}, {400.0, 2}});
    runMenu(400.0, [](QMenu& menu) {
        const QList<QAction*> actions = menu.actions();
        // Twenty entries are listed though the highest stored preset is number 3. The entry at
        // index i stands for number i + 1, so actions[2] carries 3 as its data.
        ASSERT_EQ(actions.size(), 20);
        EXPECT_EQ(actions[0]->text(), "1 Soft");
        EXPECT_TRUE(actions[0]->isEnabled());
        EXPECT_EQ(actions[1]->text(), "2 (Empty)");
        EXPECT_FALSE(actions[1]->isEnabled());
        EXPECT_EQ(actions[2]->text(), "3 (Untitled)");
        EXPECT_TRUE(actions[2]->isEnabled());
        EXPECT_EQ(actions[2]->data().toInt(), 3);
        menu.setActiveAction(actions[2]);
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    EXPECT_EQ(points(), (Points{{0.0, 1}, {400.0, 3}}));
    // The lane suspends its manipulation while the menu runs, then resumes and completes it with
    // the choice. The panel turns the whole sequence into one undo verb, and undoing it brings
    // back 2.
    EXPECT_EQ(signals_, "isrc");
    EXPECT_EQ(history().undoStackSize(), 1u);
    ASSERT_TRUE(history().undo());
    EXPECT_EQ(points(), (Points{{0.0, 1}, {400.0, 2}}));
    EXPECT_FALSE(lane_->currentDelegate()->isCapturing());
}

TEST_F(PresetLaneTest, MenuClosedWithoutAChoiceResumesThenCancels)
{
    setPoints({{0.0, 1}, {400.0, 3}});
    runMenu(400.0, [](QMenu& menu) { QTest::keyClick(&menu, Qt::Key_Escape); });
    EXPECT_EQ(signals_, "isrx");
    EXPECT_EQ(points(), (Points{{0.0, 1}, {400.0, 3}}));
    // Cancelling must leave neither an entry on the undo stack nor a verb still open, which later
    // edits would otherwise join.
    EXPECT_EQ(history().undoStackSize(), 0u);
    EXPECT_FALSE(history().isVerbOpen());
}

TEST_F(PresetLaneTest, MenuGrowsWithTheBank)
{
    // Index 24 is number 25, past the usual twenty entries, so the menu must extend to 25 with the
    // last one enabled.
    bank().storePreset(24);
    setPoints({{0.0, 1}});
    runMenu(0.0, [](QMenu& menu) {
        EXPECT_EQ(menu.actions().size(), 25);
        EXPECT_TRUE(menu.actions().back()->isEnabled());
        menu.close();
    });
}

// A menu takes an ampersand in an entry's text as the mark of its shortcut
// letter; a preset's name shows as it is ("Rock & Roll", not "Rock _Roll").
// An action's default tool tip is its text as the menu shows it.
TEST_F(PresetLaneTest, MenuShowsAmpersandsInNamesAsThemselves)
{
    bank().storePreset(4);
    bank().setPresetName(5, "Rock & Roll");
    bank().storePreset(5);
    bank().setPresetName(6, "R&&B");
    setPoints({{0.0, 5}});
    runMenu(0.0, [](QMenu& menu) {
        const QList<QAction*> actions = menu.actions();
        ASSERT_GE(actions.size(), 6);
        EXPECT_EQ(actions[4]->toolTip(), "5 Rock & Roll");
        // Each ampersand is doubled for the menu, so "R&&B" becomes "R&&&&B", and removing the
        // shortcut marks gives "R&&B" back. Without the doubling it would read "R&B".
        EXPECT_EQ(actions[5]->toolTip(), "6 R&&B");
        EXPECT_EQ(actions[5]->data().toInt(), 6);
        menu.close();
    });
    // The lane's own tool tip is plain text.
    EXPECT_TRUE(lane_->itemTimeText(0).endsWith("\n5 Rock & Roll"));
}

// Numbers from a document may be anything: they read and show as empty.
TEST_F(PresetLaneTest, ToolTipsNameThePresetOrSayEmpty)
{
    // The numbers 0, -4 and 99999 match no slot of the bank, while 2 is a real slot that is empty;
    // all four must read the same way.
    setPoints({{0.0, 1}, {100.0, 2}, {200.0, 3}, {300.0, 0}, {400.0, -4}, {500.0, 99999}});
    const QString time = lane_->timeToText(100.0, 7);
    EXPECT_EQ(lane_->itemTimeText(1), time + "\n2 (Empty)");
    EXPECT_TRUE(lane_->itemTimeText(0).endsWith("\n1 Soft"));
    EXPECT_TRUE(lane_->itemTimeText(2).endsWith("\n3 (Untitled)"));
    EXPECT_TRUE(lane_->itemTimeText(3).endsWith("\n0 (Empty)"));
    EXPECT_TRUE(lane_->itemTimeText(4).endsWith("\n-4 (Empty)"));
    EXPECT_TRUE(lane_->itemTimeText(5).endsWith("\n99999 (Empty)"));
    // Painting them reads the slot flags only inside the array.
    QImage image(lane_->size(), QImage::Format_RGB32);
    lane_->render(&image);
}

// An empty slot's number is drawn dimmed: the line colour shows in an
// available preset's button text only.
TEST_F(PresetLaneTest, EmptySlotNumbersAreDimmed)
{
    const QColor line = appearanceColoursForWidget(lane_)->colour("SchematicLine");
    // Puts one point with the given number on the lane, renders it and searches the inside of its
    // button for the line colour. The rectangle is inset by 3 and 2 pixels so that the button's
    // edge is not taken for text.
    const auto textHasLineColour = [&](int number) {
        setPoints({{200.0, number}});
        QImage image(lane_->size(), QImage::Format_RGB32);
        lane_->render(&image);
        const QRect button =
            VLPresetBreakpointEdit::buttonRect(lane_->itemPosition(0)).adjusted(3, 2, -3, -2);
        for (int y = button.top(); y <= button.bottom(); ++y) {
            for (int x = button.left(); x <= button.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                // The three channel differences are summed, which allows for smoothed glyph edges:
                // 8 off in each channel gives 24 and still matches, 9 in each gives 27 and does
                // not.
                if (std::abs(qRed(p) - line.red()) + std::abs(qGreen(p) - line.green()) +
                        std::abs(qBlue(p) - line.blue()) <=
                    24)
                    return true;
            }
        }
        return false;
    };
    // The available preset comes first as proof that the probe can find the colour; without it,
    // the negative result for number 2 would say little.
    EXPECT_TRUE(textHasLineColour(3));
    EXPECT_FALSE(textHasLineColour(2));
}

TEST_F(PresetLaneTest, StoringOrDeletingAPresetRepaintsTheLane)
{
    setPoints({{0.0, 1}, {400.0, 2}});
    PaintCounter counter;
    lane_->installEventFilter(&counter);
    QApplication::processEvents();
    counter.paints = 0;
    // The first pass drains paints still pending from the setup. This second one shows that an
    // idle lane does not repaint, so paints counted later come from the bank's change.
    QApplication::processEvents();
    ASSERT_EQ(counter.paints, 0);
    // Index 1 is number 2, the empty slot that the point at 400 refers to, so its button has to
    // change from dimmed to available and back after the deletion.
    bank().storePreset(1);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    counter.paints = 0;
    bank().deletePreset(1);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    // The counter is a local and dies before the lane does, so it is taken off the lane here.
    lane_->removeEventFilter(&counter);
}

} // namespace
