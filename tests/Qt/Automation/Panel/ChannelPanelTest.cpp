// The automation channel panels and their factory over real automated
// properties of a real document, on real widgets offscreen.

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/Panel/BuildAutomationChannelPanel.h"
#include "Qt/Automation/Panel/VLDiscreteAutomationChannelPanel.h"
#include "Qt/Automation/Panel/VLDoubleAutomationChannelPanel.h"
#include "Qt/Automation/Panel/VLIntAutomationChannelPanel.h"
#include "Qt/Automation/Panel/VLRangeAutomationChannelPanel.h"
#include "Qt/Automation/VLBoolBreakpointEdit.h"
#include "Qt/Automation/VLDoubleBreakpointEdit.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLIntBreakpointEdit.h"
#include "Qt/Automation/VLRangeBreakpointEdit.h"
#include "Portable/ParameterControl/Automation/IntTimepoints.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/VLTriggerBreakpointEdit.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Support/AppearanceSchemes.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A contraption with one automatable property of each kind: a linear and a
// logarithmic double, a bool, a trigger, an int and a range.
class EveryKindSP : public SignalProcessor
{
public:
    // The counts 0, 1, 0, 0 given to the base are the same ones the registration below passes, so
    // a change to one belongs in the other too.
    EveryKindSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
        // Each start value lies within the limits its traits set below: 0.5 in 0 to 1, 440 in 20
        // to 20000, 4 in 1 to 16. The trigger is left out because it gets no start value here.
        level_.initValue(0.5);
        pitch_.initValue(440.0);
        on_.initValue(false);
        steps_.initValue(4);
        window_.initValue(Range{0.0f, 1.0f});
    }
    void initPropertyTable() override
    {
        // Static, because the pitch traits below take its address and are static themselves: the
        // scale has to live as long as they do, and it must be declared before them.
        static const LogScale pitchScale(20.0, 20000.0);
        static ScalarPropertyTraits level("Level", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static ScalarPropertyTraits pitch("Pitch", 0, 20.0, 20000.0, &pitchableFrequencyUnit, &pitchScale);
        // Bool and trigger use the plain traits, which carry no limits, unit or scale.
        static PropertyTraits on("On");
        static PropertyTraits hit("Hit");
        static ScalarPropertyTraits steps("Steps", 0, 1.0, 16.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits window("Window", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        // One table serves all instances of this class, so it is filled through bindOnce rather
        // than on each call.
        static StaticPropertyTable table;
        // The order of the binds gives the property indices that the Property enum repeats: Level
        // is 0 and Window is 5. The lambda needs no capture because the traits it names are static
        // locals.
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&EveryKindSP::level_>(level);
            t.bindMember<&EveryKindSP::pitch_>(pitch);
            t.bindMember<&EveryKindSP::on_>(on);
            t.bindMember<&EveryKindSP::hit_>(hit);
            t.bindMember<&EveryKindSP::steps_>(steps);
            t.bindMember<&EveryKindSP::window_>(window);
        });
        // The rep is a member, so each contraption installs its own over the shared table.
        rep_.install(*this, table);
    }
    // Does nothing: the tests work on the properties and the panels, not on sound.
    void process(const ProcessIo&) override {}

    DoubleProperty level_;
    DoubleProperty pitch_;
    BoolProperty on_;
    TriggerProperty hit_;
    IntProperty steps_;
    RangeProperty window_;
    StaticPropertyTableRep rep_;
};

// A namespace-scope object, so the kind is registered during static initialisation, before a test
// body runs. SetUp looks it up by the part after the dot, "EveryKind".
ContraptionRegistration<EveryKindSP> everyKind("ChannelPanelTest.EveryKind", {0, 1, 0, 0});

// Indices into the table above, in bind order. Inserting a bind in the middle shifts the later
// ones and must be matched here.
enum Property
{
    LEVEL = 0,
    PITCH = 1,
    ON = 2,
    HIT = 3,
    STEPS = 4,
    WINDOW = 5,
};

using Points = std::vector<DoubleTimepoint>;

// Sends one mouse event to the widget directly. sendEvent returns after the handlers ran, so a
// check right after it sees what was done at once, and not yet what was queued for the event loop.
void mouse(QWidget& widget, QEvent::Type type, const QPoint& position, Qt::MouseButtons buttons)
{
    // Qt reports no causing button for a move. The buttons argument is the state after the event:
    // LeftButton for a press or a drag, NoButton for a release or a hover.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), QPointF(widget.mapToGlobal(position)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Installs a Set Value answerer for one test and takes it out again.
class SetValueAnswerer
{
public:
    // The answer usually captures a test's locals by reference, so declare the answerer after
    // them; it is then destroyed, and the function removed, before they go.
    explicit SetValueAnswerer(SetValueForDoubleDialogFunction answer)
    {
        setSetValueForDoubleDialog(std::move(answer));
    }
    // Runs also when a failed ASSERT returns early, so a later test finds no dialog installed and
    // may expect its menu action to be disabled.
    ~SetValueAnswerer() { setSetValueForDoubleDialog(nullptr); }
};

// Owns a document with one EveryKind contraption and offers short ways to automate a property,
// build its panel and read its points. The helpers built on lane() assume that levelPanel() was
// called first.
class ChannelPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set for each test, because the gallery test switches schemes and may stop half way on a
        // failed ASSERT.
        useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
        box_ = document_.patch().createContraption(Factory<SignalProcessor>::indexOf("EveryKind"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use box_
        // without checking it.
        ASSERT_NE(box_, nullptr);
        // The lane titles start with this name, as in "Box.Level".
        box_->setName("Box");
        // Done here so that target() can be asked for a property in any test.
        box_->parameterControlSources().ensurePropertyTargets();
    }

    ParameterControlSources::TargetSources& target(int property)
    {
        return box_->parameterControlSources().propertyTarget(property);
    }
    // Turns automation on for the property and returns the view that the document then holds for
    // the new controller. The view belongs to the document, not to the caller.
    AutomationChannelView& automate(int property)
    {
        target(property).enableAutomation();
        AutomationChannelView* view =
            document_.automationViews().viewForController(target(property).automationController());
        // EXPECT rather than ASSERT: ASSERT returns without a value and so does not compile in a
        // function that returns a reference.
        EXPECT_NE(view, nullptr);
        return *view;
    }
    // Builds the panel through the factory and shows it. A null from the factory is passed on, so
    // that the caller's own ASSERT reports it.
    std::unique_ptr<VLAutomationChannelPanel> build(AutomationChannelView& view)
    {
        std::unique_ptr<VLAutomationChannelPanel> panel(buildAutomationChannelPanel(view, history()));
        if (panel) {
            // The view's height is read after the factory ran, because the factory may raise it: a
            // view of 20 becomes 50.
            panel->resize(440, view.height());
            panel->show();
            // Waiting for exposure means that the lane has its final geometry before a test turns
            // times and values into pixels.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        }
        return panel;
    }
    // A shown double panel over "Level", its lane 400 pixels for the
    // times 0 to 1000.
    VLDoubleAutomationChannelPanel& levelPanel()
    {
        AutomationChannelView& view = automate(LEVEL);
        view.setHeight(100);
        panel_ = build(view);
        // Has to be set before the first call of lane(), which goes through shown_ and not through
        // panel_.
        shown_ = panel_.get();
        auto* panel = dynamic_cast<VLDoubleAutomationChannelPanel*>(panel_.get());
        EXPECT_NE(panel, nullptr);
        lane().setVisibleRange(0.0, 1000.0);
        lane().setActiveRange(0.0, 1000.0);
        // Lets the events caused by the new ranges run before a test takes positions from the
        // lane.
        QApplication::processEvents();
        return *panel;
    }
    // Goes through shown_, so it still works after panel_ gave the panel to a container. Once the
    // panel is deleted, neither this nor list(), points(), setPoints() or at() may be called.
    VLDoubleBreakpointEdit& lane() { return *dynamic_cast<VLDoubleBreakpointEdit*>(shown_->editWidget()); }
    DoubleTimepoints& list() { return *lane().doubleTimepoints(); }
    // The mutex that guards the patch's automation lists. It is not recursive: do not call
    // points() or setPoints() while holding it.
    std::mutex& lock() { return document_.patch().automationDispatcher().automationLock(); }
    UndoHistory& history() { return document_.undoHistory(); }

    // Replaces the lane's whole list and leaves an empty undo stack, so that a test can count its
    // undo steps from zero.
    void setPoints(const Points& points)
    {
        {
            // The guard has its own block so that the lock is free again before itemsChanged and
            // the event loop run, as these may lead to code that takes it.
            std::lock_guard guard(lock());
            list().clear();
            for (const DoubleTimepoint& p : points)
                list().insertPoint(p);
        }
        lane().itemsChanged();
        history().clearUndoStack();
        QApplication::processEvents();
    }
    // Returns a copy made under the lock, so the caller can compare it at leisure without holding
    // anything.
    Points points()
    {
        std::lock_guard guard(lock());
        return Points(list().points().begin(), list().points().end());
    }
    QPoint at(double time, double value)
    {
        // The lane gives a fractional position; rounding picks the nearest pixel. For 12.7 that is
        // 13, where a bare cast would give 12.
        const QPointF p = lane().pointPosition(time, value);
        return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
    }

    // Declared first and so destroyed last: a panel still held by panel_ goes before the document
    // whose view and undo history it was built with.
    VLDocument document_;
    // Made by the document's patch; the fixture never deletes it.
    SignalProcessor* box_ = nullptr;
    std::unique_ptr<VLAutomationChannelPanel> panel_;
    // The panel levelPanel made, also once something else owns it.
    VLAutomationChannelPanel* shown_ = nullptr;
};

TEST_F(ChannelPanelTest, FactoryPicksThePanelByControllerKindAndPropertyType)
{
    using Is = bool (*)(VLAutomationChannelPanel*);
    struct Case
    {
        int property;
        const char* title;
        Is panelKind;
        // The expected scaleIsLinear(); it is compared only for lanes that derive from
        // VLTimelineEditWidgetStdManipBase.
        bool linear;
        bool heightResizable;
    };
    // Each of these checks the class of the panel and of its lane together. They capture nothing,
    // which is what lets them convert to the plain function pointer type Is.
    const Is doublePanel = [](VLAutomationChannelPanel* p) {
        return dynamic_cast<VLDoubleAutomationChannelPanel*>(p) != nullptr &&
               dynamic_cast<VLDoubleBreakpointEdit*>(p->editWidget()) != nullptr;
    };
    const Is intPanel = [](VLAutomationChannelPanel* p) {
        return dynamic_cast<VLIntAutomationChannelPanel*>(p) != nullptr &&
               dynamic_cast<VLIntBreakpointEdit*>(p->editWidget()) != nullptr;
    };
    const Is triggerPanel = [](VLAutomationChannelPanel* p) {
        return dynamic_cast<VLTriggerAutomationChannelPanel*>(p) != nullptr &&
               dynamic_cast<VLTriggerBreakpointEdit*>(p->editWidget()) != nullptr;
    };
    const Is boolPanel = [](VLAutomationChannelPanel* p) {
        return dynamic_cast<VLBoolAutomationChannelPanel*>(p) != nullptr &&
               dynamic_cast<VLBoolBreakpointEdit*>(p->editWidget()) != nullptr;
    };
    const Is rangePanel = [](VLAutomationChannelPanel* p) {
        return dynamic_cast<VLRangeAutomationChannelPanel*>(p) != nullptr &&
               dynamic_cast<VLRangeBreakpointEdit*>(p->editWidget()) != nullptr;
    };
    // Pitch is the one property with a logarithmic scale, hence the single false in the linear
    // column. Bool and trigger panels are the two whose height is fixed.
    const Case cases[] = {
        {LEVEL, "Box.Level", doublePanel, true, true}, {PITCH, "Box.Pitch", doublePanel, false, true},
        {ON, "Box.On", boolPanel, true, false},        {HIT, "Box.Hit", triggerPanel, true, false},
        {STEPS, "Box.Steps", intPanel, true, true},    {WINDOW, "Box.Window", rangePanel, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The panel dies at the end of each pass, while the automation it was built for stays on
        // in the document.
        std::unique_ptr<VLAutomationChannelPanel> panel = build(automate(c.property));
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->editWidget(), nullptr);
        // The title is the contraption's name, a dot and the property's name.
        EXPECT_EQ(panel->editWidget()->windowTitle().toStdString(), c.title);
        EXPECT_EQ(panel->isHeightResizable(), c.heightResizable);
        EXPECT_TRUE(c.panelKind(panel.get()));
        // A lane of another base skips these checks without failing; its class was already checked
        // by panelKind above.
        if (auto* lane = dynamic_cast<VLTimelineEditWidgetStdManipBase*>(panel->editWidget())) {
            // The panel must have given the lane services of its own in place of the shared null
            // object.
            EXPECT_NE(lane->extendedBreakpointsServices(), VLExtendedBreakpointsServices::nullServices());
            EXPECT_EQ(lane->extendedBreakpointsServices()->scaleIsLinear(), c.linear);
            EXPECT_TRUE(lane->isEnabled());
        }
        EXPECT_EQ(panel->muteButton()->toolTip(), "Mute");
        EXPECT_EQ(panel->recordButton()->toolTip(), "Record Enable");
    }
}

TEST_F(ChannelPanelTest, LowViewIsRaisedTo50AndResizingWritesTheHeightBack)
{
    AutomationChannelView& view = automate(LEVEL);
    view.setHeight(20);
    // Calls the factory directly, since build() would resize and show the panel. That way the two
    // heights of 50 are seen to come from the construction alone.
    std::unique_ptr<VLAutomationChannelPanel> panel(buildAutomationChannelPanel(view, history()));
    EXPECT_EQ(view.height(), 50);
    EXPECT_EQ(panel->height(), 50);
    panel->show();
    // The other direction: the panel's new height of 80 goes back into the view, so a panel built
    // later for the same view would start with it.
    panel->resize(300, 80);
    QApplication::processEvents();
    EXPECT_EQ(view.height(), 80);
}

// Right-clicking a point offers only "Set Value..."; between points the lane
// menu, "Snap" showing the view's flag.
TEST_F(ChannelPanelTest, RightClickOffersSetValueOnAPointAndTheLaneMenuElsewhere)
{
    VLDoubleAutomationChannelPanel& panel = levelPanel();
    setPoints({{0.0, 0.2}, {400.0, 0.6}});
    panel.view().setSnapTo(true);
    // sendEvent has to come back with the menu still open, since the checks that follow look at
    // the visible menu; a menu run by exec() would block here.
    const auto rightClick = [&](const QPoint& p) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, p, lane().mapToGlobal(p));
        QApplication::sendEvent(&lane(), &event);
    };

    rightClick(at(400.0, 0.6));
    ASSERT_TRUE(panel.setValueMenu()->isVisible());
    EXPECT_EQ(panel.setValueMenu()->actions().size(), 1);
    EXPECT_EQ(panel.setValueMenu()->actions().at(0)->text(), "Set Value...");
    EXPECT_FALSE(panel.setValueAction()->isEnabled()); // no dialog installed
    // Index 1 is the point at 400, the second in the list.
    EXPECT_EQ(panel.setValueIndex(), 1);
    // Closed before the next right click, because an open popup grabs the mouse.
    panel.setValueMenu()->close();

    // Half way across the 400 pixel lane, so about time 500, and close to the bottom: clear of the
    // handles at 0 and 400.
    rightClick(QPoint(200, 90));
    ASSERT_TRUE(panel.laneMenu()->isVisible());
    const QList<QAction*> actions = panel.laneMenu()->actions();
    // Two entries and the separator, which counts as an action too.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Snap");
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Unautomate");
    panel.laneMenu()->close();

    // Triggering a checkable action flips it, here from on to off, and both the view's flag and
    // the lane must follow.
    panel.snapAction()->trigger(); // off
    EXPECT_FALSE(panel.view().snapTo());
    EXPECT_FALSE(lane().isSnappingOn());
}

// A double-click reaches the dialog only after the click's events were
// handled; an accepted value is one undo step, a cancelled one nothing.
TEST_F(ChannelPanelTest, DoubleClickOpensSetValueAfterTheClick)
{
    levelPanel();
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        // Restores the points and empties the undo stack, so the second pass does not build on the
        // first.
        setPoints({{0.0, 0.2}, {400.0, 0.6}});
        int calls = 0;
        double given = -1.0;
        SetValueAnswerer answerer([&](QWidget*, const ControllableParameterSpec& spec, double& value) {
            ++calls;
            given = value;
            EXPECT_EQ(spec.contraption(), box_);
            EXPECT_EQ(spec.index(), LEVEL);
            // Written in the cancelled pass too: there the return value alone must keep 0.9 out of
            // the list.
            value = 0.9;
            return accept;
        });
        const QPoint handle = at(400.0, 0.6);
        // The full sequence Qt delivers for a double-click: the second press arrives as
        // MouseButtonDblClick and has a release of its own.
        mouse(lane(), QEvent::MouseMove, handle, Qt::NoButton);
        mouse(lane(), QEvent::MouseButtonPress, handle, Qt::LeftButton);
        mouse(lane(), QEvent::MouseButtonRelease, handle, Qt::NoButton);
        mouse(lane(), QEvent::MouseButtonDblClick, handle, Qt::LeftButton);
        mouse(lane(), QEvent::MouseButtonRelease, handle, Qt::NoButton);
        // All five events are handled by now, yet the dialog must not have been asked; the call
        // waits in the event queue.
        EXPECT_EQ(calls, 0);
        // Delivers the queued call, which runs the dialog and, if accepted, writes the value.
        QApplication::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_DOUBLE_EQ(given, 0.6);
        if (accept) {
            EXPECT_EQ(points(), (Points{{0.0, 0.2}, {400.0, 0.9}}));
            // Exactly one step: the press and release that came before the double-click must not
            // have left an edit of their own.
            EXPECT_EQ(history().undoStackSize(), 1u);
            EXPECT_EQ(history().undoVerbName(), "Set Automation Value");
            ASSERT_TRUE(history().undo());
            EXPECT_EQ(points(), (Points{{0.0, 0.2}, {400.0, 0.6}}));
        } else {
            EXPECT_EQ(points(), (Points{{0.0, 0.2}, {400.0, 0.6}}));
            EXPECT_EQ(history().undoStackSize(), 0u);
        }
        // Whatever verb the presses opened has to be closed in both passes, or the next edit would
        // run into it.
        EXPECT_FALSE(history().isVerbOpen());
    }
}

// The dialog runs without the automation lock: when the list changed
// meanwhile (the engine recording), the answer is not written anywhere and
// no undo step is made.
TEST_F(ChannelPanelTest, SetValueWritesNothingWhenTheListChangedDuringTheDialog)
{
    VLDoubleAutomationChannelPanel& panel = levelPanel();
    setPoints({{0.0, 0.2}, {400.0, 0.6}, {800.0, 0.4}});
    SetValueAnswerer answerer([&](QWidget*, const ControllableParameterSpec&, double& value) {
        // What the recorder does on the audio thread: replace a stretch of
        // points, unnotified, under the lock.
        std::lock_guard guard(lock());
        // Takes out the point at 400 that the menu was opened on. With 350 and 450 put in, index 1
        // now means the point at 350, so writing 0.77 by the remembered index would change the
        // wrong point.
        list().eraseTimepointsInClosedSpan(300.0, 500.0);
        list().insertTimepointUnnotified(DoubleTimepoint{350.0, 0.1});
        list().insertTimepointUnnotified(DoubleTimepoint{450.0, 0.3});
        value = 0.77;
        return true;
    });
    // The menu remembers index 1 here, before the list changes.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at(400.0, 0.6), lane().mapToGlobal(at(400.0, 0.6)));
    QApplication::sendEvent(&lane(), &event);
    ASSERT_EQ(panel.setValueIndex(), 1);
    ASSERT_TRUE(panel.setValueAction()->isEnabled());
    // trigger() runs the whole exchange before it returns. If the panel held the automation lock
    // while asking, the answerer's own guard would block on it for good.
    panel.setValueAction()->trigger();
    panel.setValueMenu()->close();
    // The list is just as the answerer left it, and 0.77 is nowhere in it.
    EXPECT_EQ(points(), (Points{{0.0, 0.2}, {350.0, 0.1}, {450.0, 0.3}, {800.0, 0.4}}));
    EXPECT_EQ(history().undoStackSize(), 0u);
    EXPECT_FALSE(history().isVerbOpen());
}

// A pixel of the lane over the item, found as the user finds it.
QPoint pointOver(const VLTimelineEditWidgetStdManipBase& lane, int item)
{
    // Scans row by row from the top left and returns the first hit, so the result is a pixel on
    // the item's upper edge and not its middle.
    for (int y = 0; y < lane.height(); ++y)
        for (int x = 0; x < lane.width(); ++x)
            if (lane.itemIndexAt(QPoint(x, y)) == item)
                return QPoint(x, y);
    // Does not stop the test: the caller goes on with the point (0, 0), so look at this message
    // first when later checks fail as well.
    ADD_FAILURE() << "no pixel over item " << item;
    return QPoint();
}

// The int lane asks its own dialog, in whole numbers, and the range lane
// asks for both ends at once; neither goes through the double dialog.
TEST_F(ChannelPanelTest, IntAndRangeLanesSetValueThroughTheirOwnDialogs)
{
    // A tripwire: the test fails if a lane falls back to it. Being installed, it also shows that a
    // double dialog does not enable the int or range action.
    setSetValueForDoubleDialog([](QWidget*, const ControllableParameterSpec&, double&) {
        ADD_FAILURE() << "the double dialog was asked";
        return false;
    });
    // Clears all three dialogs on each way out of the test, early returns by ASSERT included.
    struct Reset
    {
        ~Reset()
        {
            setSetValueForDoubleDialog(nullptr);
            setSetValueForIntDialog(nullptr);
            setSetValueForRangeDialog(nullptr);
        }
    } reset;

    {
        AutomationChannelView& view = automate(STEPS);
        view.setHeight(100);
        std::unique_ptr<VLAutomationChannelPanel> built = build(view);
        auto* panel = dynamic_cast<VLIntAutomationChannelPanel*>(built.get());
        ASSERT_NE(panel, nullptr);
        // The fixture's lane() cannot serve here, as it casts to the double lane of shown_; this
        // test therefore sets up ranges and points itself.
        VLIntBreakpointEdit& lane = *panel->intEdit();
        lane.setVisibleRange(0.0, 1000.0);
        lane.setActiveRange(0.0, 1000.0);
        {
            std::lock_guard guard(lock());
            lane.intTimepoints()->clear();
            lane.intTimepoints()->insertPoint(IntTimepoint{0.0, 2});
            lane.intTimepoints()->insertPoint(IntTimepoint{400.0, 5});
        }
        // Told outside the guard's block, as in setPoints().
        lane.itemsChanged();
        history().clearUndoStack();
        QApplication::processEvents();

        const QPoint over = pointOver(lane, 1);
        // Calls the panel's handler directly with a position in the lane, where other tests send a
        // context menu event.
        panel->editWidgetCustomContextMenuRequested(over);
        ASSERT_TRUE(panel->setValueMenu()->isVisible());
        EXPECT_FALSE(panel->setValueAction()->isEnabled()); // no int dialog yet
        panel->setValueMenu()->close();

        int32_t given = -1;
        // Captured by reference, so changing it later changes what the installed dialog answers.
        int32_t answer = 9;
        setSetValueForIntDialog([&](QWidget*, const ControllableParameterSpec& spec, int32_t& value) {
            EXPECT_EQ(spec.index(), STEPS);
            given = value;
            value = answer;
            return true;
        });
        // The menu is requested again because the action's state is checked per opening: it was
        // disabled before the dialog was installed and has to be enabled now.
        panel->editWidgetCustomContextMenuRequested(over);
        ASSERT_TRUE(panel->setValueAction()->isEnabled());
        panel->setValueAction()->trigger();
        panel->setValueMenu()->close();
        // The dialog was offered the old value of point 1.
        EXPECT_EQ(given, 5);
        {
            std::lock_guard guard(lock());
            EXPECT_EQ(lane.intTimepoints()->point(1).value, 9);
        }
        EXPECT_EQ(history().undoVerbName(), "Set Automation Value");
        // An answer beyond the parameter's range stays within it.
        answer = 40;
        // Called by name, so a misspelt slot does not fail to compile; the value would just stay
        // at 9. On the same thread the call is direct, and the result can be read at once.
        QMetaObject::invokeMethod(panel, "breakpointEditorIntClicked", Q_ARG(int, 1));
        // Taken after the call, because the panel needs the lock to write. Declared last in the
        // block, the guard also lets go before the panel is destroyed.
        std::lock_guard guard(lock());
        // "Steps" runs from 1 to 16, so the answer 40 is held at 16.
        EXPECT_EQ(lane.intTimepoints()->point(1).value, 16);
    }
    {
        AutomationChannelView& view = automate(WINDOW);
        view.setHeight(100);
        std::unique_ptr<VLAutomationChannelPanel> built = build(view);
        auto* panel = dynamic_cast<VLRangeAutomationChannelPanel*>(built.get());
        ASSERT_NE(panel, nullptr);
        VLRangeBreakpointEdit& lane = *panel->rangeEdit();
        lane.setVisibleRange(0.0, 1000.0);
        lane.setActiveRange(0.0, 1000.0);
        {
            std::lock_guard guard(lock());
            lane.rangeTimepoints()->clear();
            lane.rangeTimepoints()->insertPoint(RangeTimepoint{0.0, Range{0.1f, 0.3f}});
            lane.rangeTimepoints()->insertPoint(RangeTimepoint{400.0, Range{0.2f, 0.6f}});
        }
        lane.itemsChanged();
        history().clearUndoStack();
        QApplication::processEvents();

        const QPoint over = pointOver(lane, 1);
        panel->editWidgetCustomContextMenuRequested(over);
        ASSERT_TRUE(panel->setValueMenu()->isVisible());
        EXPECT_EQ(panel->setValueMenu()->actions().at(0)->text(), "Set Value...");
        EXPECT_FALSE(panel->setValueAction()->isEnabled());
        panel->setValueMenu()->close();

        Range given{};
        setSetValueForRangeDialog([&](QWidget*, const ControllableParameterSpec& spec, Range& value) {
            EXPECT_EQ(spec.index(), WINDOW);
            given = value;
            // Entered upside down.
            value = Range{0.9f, 0.4f};
            return true;
        });
        panel->editWidgetCustomContextMenuRequested(over);
        ASSERT_TRUE(panel->setValueAction()->isEnabled());
        panel->setValueAction()->trigger();
        panel->setValueMenu()->close();
        EXPECT_EQ(given, (Range{0.2f, 0.6f}));
        {
            std::lock_guard guard(lock());
            // The ends come out in order: the entered 0.9 and 0.4 are stored as 0.4 to 0.9. The
            // neighbouring point keeps its value.
            EXPECT_EQ(lane.rangeTimepoints()->point(1).value, (Range{0.4f, 0.9f}));
            EXPECT_EQ(lane.rangeTimepoints()->point(0).value, (Range{0.1f, 0.3f}));
        }
        // Both ends change in a single undo step, so one undo below brings back 0.2 and 0.6
        // together.
        EXPECT_EQ(history().undoStackSize(), 1u);
        ASSERT_TRUE(history().undo());
        std::lock_guard guard(lock());
        EXPECT_EQ(lane.rangeTimepoints()->point(1).value, (Range{0.2f, 0.6f}));
    }
}

// "Unautomate" runs after the menu closed: the panel is still whole when
// the action returns; then the automation is gone in one undo step.
TEST_F(ChannelPanelTest, UnautomateIsOneUndoStepAfterTheMenuCloses)
{
    VLDoubleAutomationChannelPanel& panel = levelPanel();
    panel.unautomateAction()->trigger();
    // The action has returned and nothing is gone yet; the removal waits in the event queue.
    EXPECT_NE(target(LEVEL).automationController(), nullptr);
    EXPECT_FALSE(panel.isViewRemoved());
    // Now the queued removal runs, and the controller, the view and the panel's hold on them go
    // together.
    QApplication::processEvents();
    EXPECT_EQ(target(LEVEL).automationController(), nullptr);
    EXPECT_EQ(document_.automationViews().count(), 0);
    EXPECT_TRUE(panel.isViewRemoved());
    EXPECT_FALSE(panel.editWidget()->isEnabled());
    // The panel lets go of everything: painting and deleting it are safe.
    panel.editWidget()->repaint();
    // From here on the panel reference and shown_ dangle, so the rest of the test looks only at
    // the document and its history.
    panel_.reset();
    EXPECT_EQ(history().undoStackSize(), 1u);
    EXPECT_EQ(history().undoVerbName(), "Unautomate");
    ASSERT_TRUE(history().undo());
    EXPECT_NE(target(LEVEL).automationController(), nullptr);
    // Undo brings back the view along with the controller.
    EXPECT_EQ(document_.automationViews().count(), 1);
}

TEST_F(ChannelPanelTest, RenamingTheContraptionRetitlesTheLane)
{
    levelPanel();
    // No events are processed before the check, so the title has to change within setName itself.
    box_->setName("Renamed");
    EXPECT_EQ(lane().windowTitle(), "Renamed.Level");
}

// The header buttons set the controller's flags; a recording lane is
// disabled and repaints whole.
TEST_F(ChannelPanelTest, HeaderButtonsAndRecordingFollowTheController)
{
    VLDoubleAutomationChannelPanel& panel = levelPanel();
    AutomationController& controller = panel.controller();
    // Setting the flags is followed by updateMode, which works out the mode from them: mute and
    // record together give mutedArmed.
    controller.setMute(true);
    controller.setRecord(true);
    controller.updateMode();
    ASSERT_EQ(controller.mode(), AutomationController::mutedArmed);
    // First direction, from controller to buttons: nobody clicked them, yet both show the flags.
    EXPECT_TRUE(panel.muteButton()->isChecked());
    EXPECT_TRUE(panel.recordButton()->isChecked());
    // Other direction, from button to controller. The test does not call updateMode this time, so
    // the click has to bring the mode up to date as well.
    panel.muteButton()->click();
    EXPECT_EQ(controller.mode(), AutomationController::armed);
    EXPECT_FALSE(controller.mute());

    EXPECT_TRUE(lane().isEnabled());
    EXPECT_TRUE(lane().repaintsCursorColumnsOnly());
    AutomationControllerDispatcher& dispatcher = document_.patch().automationDispatcher();
    // An armed controller goes to recordingMode when the dispatcher starts recording.
    dispatcher.setState(AutomationControllerDispatcher::recording);
    ASSERT_EQ(controller.mode(), AutomationController::recordingMode);
    EXPECT_FALSE(lane().isEnabled());
    EXPECT_FALSE(lane().repaintsCursorColumnsOnly());
    // Ending the recording must undo both changes to the lane, without any call to the lane.
    dispatcher.setState(AutomationControllerDispatcher::recordingOff);
    EXPECT_TRUE(lane().isEnabled());
    EXPECT_TRUE(lane().repaintsCursorColumnsOnly());

    panel.recordButton()->click();
    EXPECT_FALSE(controller.record());
    // With mute off since the first click and record off now, playing is what remains.
    EXPECT_EQ(controller.mode(), AutomationController::playing);
}

// A drag is one "Automation Edit" verb; Escape gives it up without one.
// Undoing it notifies under the automation lock; the lane and the
// container's extent are refreshed after the lock is released, and the
// undo returns.
TEST_F(ChannelPanelTest, DragIsOneVerbAndUndoRefreshesAfterTheLockIsReleased)
{
    levelPanel();
    VLTimelineChannelContainer container;
    // The unique_ptr lets go because the container takes the panel over; keeping both would delete
    // it twice. shown_ still points to it, so lane() goes on working.
    VLAutomationChannelPanel* panel = panel_.release();
    container.insertChannelPanel(panel);
    container.resize(600, 300);
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    // Given again because the lane now sits in the container, at another width than levelPanel()
    // laid it out for.
    lane().setVisibleRange(0.0, 1000.0);
    lane().setActiveRange(0.0, 1000.0);
    setPoints({{0.0, 0.2}, {400.0, 0.6}});
    QApplication::processEvents();
    // The extent is the time of the last point, 400.
    EXPECT_DOUBLE_EQ(container.furthestTimepoint(), 400.0);

    // Escape: nothing.
    const QPoint line = at(600.0, 0.6);
    mouse(lane(), QEvent::MouseMove, line, Qt::NoButton);
    mouse(lane(), QEvent::MouseButtonPress, line, Qt::LeftButton);
    EXPECT_TRUE(history().isVerbOpen());
    QTest::keyClick(&lane(), Qt::Key_Escape);
    // The user lets go of the button after Escape, and this late release must neither bring the
    // edit back nor open a new verb.
    mouse(lane(), QEvent::MouseButtonRelease, line, Qt::NoButton);
    EXPECT_FALSE(history().isVerbOpen());
    EXPECT_EQ(history().undoStackSize(), 0u);
    EXPECT_EQ(points(), (Points{{0.0, 0.2}, {400.0, 0.6}}));

    mouse(lane(), QEvent::MouseMove, line, Qt::NoButton);
    mouse(lane(), QEvent::MouseButtonPress, line, Qt::LeftButton);
    // The verb opens at the press, so the added point and its move belong to the same step.
    EXPECT_TRUE(history().isVerbOpen());
    mouse(lane(), QEvent::MouseMove, at(600.0, 0.8), Qt::LeftButton);
    mouse(lane(), QEvent::MouseButtonRelease, at(600.0, 0.8), Qt::NoButton);
    EXPECT_FALSE(history().isVerbOpen());
    ASSERT_EQ(points().size(), 3u);
    EXPECT_EQ(history().undoStackSize(), 1u);
    EXPECT_EQ(history().undoVerbName(), "Automation Edit");
    QApplication::processEvents();
    // Compared with the point's stored time and not with 600, since at() rounds to whole pixels
    // and the time may come out slightly off.
    EXPECT_DOUBLE_EQ(container.furthestTimepoint(), points().back().time);

    // If a listener took the automation lock during the notification, this call would never return
    // and the test would hang.
    ASSERT_TRUE(history().undo());
    // The refresh put off during the undo runs here, and only then is the extent read.
    QApplication::processEvents();
    EXPECT_EQ(points(), (Points{{0.0, 0.2}, {400.0, 0.6}}));
    EXPECT_DOUBLE_EQ(container.furthestTimepoint(), 400.0);
    // Redo goes the same way and brings the third point back.
    ASSERT_TRUE(history().redo());
    QApplication::processEvents();
    EXPECT_EQ(points().size(), 3u);
}

} // namespace

namespace {

// Renders one state of the icon in a fixed size and format, so that two images can be compared
// pixel by pixel and their alpha read.
QImage iconImage(const QIcon& icon, QIcon::State state)
{
    return icon.pixmap(QSize(16, 16), QIcon::Normal, state).toImage().convertToFormat(QImage::Format_ARGB32);
}

// One icon set serves every panel while any exists; the record disc looks
// the same checked, mute shows inverted when checked, and blank is empty.
TEST_F(ChannelPanelTest, LaneIconsAreSharedWhileAPanelExists)
{
    // Holds only if the earlier tests in the same run destroyed their panels; a leaked one would
    // show up here.
    EXPECT_TRUE(VLAutomationChannelPanel::recordIcon().isNull());
    VLDoubleAutomationChannelPanel& panel = levelPanel();
    const QIcon record = VLAutomationChannelPanel::recordIcon();
    const QIcon mute = VLAutomationChannelPanel::muteIcon();
    const QIcon blank = VLAutomationChannelPanel::blankIcon();
    ASSERT_FALSE(record.isNull());
    // Copies of one QIcon share a cache key, so equal keys mean that the button uses the shared
    // icon and not one drawn alike.
    EXPECT_EQ(panel.recordButton()->icon().cacheKey(), record.cacheKey());
    EXPECT_EQ(panel.muteButton()->icon().cacheKey(), mute.cacheKey());

    const QImage recordOff = iconImage(record, QIcon::Off);
    // Counts the pixels that are not fully transparent; more than 20 of the 16 by 16 means that
    // something is really drawn.
    int opaque = 0;
    for (int y = 0; y < recordOff.height(); ++y) {
        for (int x = 0; x < recordOff.width(); ++x)
            opaque += qAlpha(recordOff.pixel(x, y)) > 0 ? 1 : 0;
    }
    EXPECT_GT(opaque, 20);
    EXPECT_EQ(iconImage(record, QIcon::On), recordOff);
    EXPECT_NE(iconImage(mute, QIcon::On), iconImage(mute, QIcon::Off));
    const QImage blankOff = iconImage(blank, QIcon::Off);
    for (int y = 0; y < blankOff.height(); ++y) {
        for (int x = 0; x < blankOff.width(); ++x)
            ASSERT_EQ(qAlpha(blankOff.pixel(x, y)), 0) << x << "," << y;
    }

    panel_.reset();
    // The local copies of the icons are still alive here, so the shared set must go with the last
    // panel, whoever else holds a copy.
    EXPECT_TRUE(VLAutomationChannelPanel::recordIcon().isNull());
}

} // namespace

namespace {

// Two lanes in a channel container, pictured in both colour schemes and
// written to gallery/automation/ in the build folder: a linear and a
// logarithmic double lane, a time selection, a hovered handle on one and a
// dragged handle on the other, which is armed for recording.
TEST_F(ChannelPanelTest, GalleryOfALinearAndALogarithmicLaneInBothSchemes)
{
    // The macro has to be a string literal, as it is joined with the rest at compile time.
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/automation");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Automated once, before the loop: the views outlast the container and panels that each pass
    // builds anew.
    AutomationChannelView& levelView = automate(LEVEL);
    AutomationChannelView& pitchView = automate(PITCH);
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        SCOPED_TRACE(schemeName(scheme));
        useColourScheme(scheme);
        // Set again in each pass, because the layout in the container may resize a panel and so
        // write another height into its view.
        levelView.setHeight(90);
        pitchView.setHeight(90);
        VLTimelineChannelContainer container;
        auto* level =
            dynamic_cast<VLDoubleAutomationChannelPanel*>(buildAutomationChannelPanel(levelView, history()));
        auto* pitch =
            dynamic_cast<VLDoubleAutomationChannelPanel*>(buildAutomationChannelPanel(pitchView, history()));
        ASSERT_NE(level, nullptr);
        ASSERT_NE(pitch, nullptr);
        // The container owns both panels from here on and deletes them at the end of the pass.
        container.insertChannelPanel(level);
        container.insertChannelPanel(pitch);
        container.setTimeSignatures(&document_.patch().clock().timeSignatures());
        container.setGridVisible(true);
        container.resize(640, 300);
        container.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
        container.setVisibleTimeRange(0.0, 1200.0);
        container.setSelectionTimeRange(480.0, 720.0);
        container.setLanesSelectionTimeRange(480.0, 720.0);
        level->doubleEdit()->showSelection(480.0, 720.0);
        pitch->doubleEdit()->showSelection(480.0, 720.0);
        pitch->controller().setRecord(true);
        pitch->controller().updateMode();
        {
            // One guard covers both lists, since the same mutex guards all of the patch's
            // automation. Its block ends before the lanes are told.
            std::lock_guard guard(lock());
            DoubleTimepoints& levels = *level->doubleEdit()->doubleTimepoints();
            levels.clear();
            for (const DoubleTimepoint& p : Points{{0.0, 0.2}, {300.0, 0.8}, {600.0, 0.4}, {900.0, 0.6}})
                levels.insertPoint(p);
            DoubleTimepoints& pitches = *pitch->doubleEdit()->doubleTimepoints();
            // The points hold plain property values between 20 and 20000, not positions on the
            // scale; placing them logarithmically is up to the lane.
            pitches.clear();
            for (const DoubleTimepoint& p : Points{{0.0, 100.0}, {400.0, 8000.0}, {800.0, 300.0}})
                pitches.insertPoint(p);
        }
        level->doubleEdit()->itemsChanged();
        pitch->doubleEdit()->itemsChanged();
        QApplication::processEvents();

        // The same rounding as at(), which knows just the one lane behind shown_.
        const auto handleOf = [](VLDoubleBreakpointEdit* lane, double time, double value) {
            const QPointF p = lane->pointPosition(time, value);
            return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
        };
        const QPoint hovered = handleOf(level->doubleEdit(), 300.0, 0.8);
        mouse(*level->doubleEdit(), QEvent::MouseMove, hovered, Qt::NoButton);
        // Stops here if the move missed the handle, rather than saving a picture without the
        // hover.
        ASSERT_EQ(level->doubleEdit()->currentDelegate()->part(), ITEM_HANDLE_PART);
        const QPoint grabbed = handleOf(pitch->doubleEdit(), 800.0, 300.0);
        mouse(*pitch->doubleEdit(), QEvent::MouseMove, grabbed, Qt::NoButton);
        mouse(*pitch->doubleEdit(), QEvent::MouseButtonPress, grabbed, Qt::LeftButton);
        // Twelve pixels up. The button stays down until the picture is taken, so the handle is
        // shown while being dragged.
        const QPoint dragged = grabbed + QPoint(0, -12);
        mouse(*pitch->doubleEdit(), QEvent::MouseMove, dragged, Qt::LeftButton);

        // Renders the container with its children, so positions in a lane must be mapped to the
        // container before they are looked up in the image.
        const QImage image = container.grab().toImage();
        ASSERT_TRUE(image.save(folder + QStringLiteral("/panel-%1.png").arg(schemeName(scheme))));
        const AppearanceColours* colours = appearanceColoursForWidget(level->doubleEdit());
        const QColor hoveredFill = colours->colour("HoveredSchematicFill");
        const QColor draggedFill = colours->colour("HighlightedActivatedSchematicFill");
        const QPoint hoveredAt = level->doubleEdit()->mapTo(&container, hovered);
        const QPoint draggedAt = pitch->doubleEdit()->mapTo(&container, dragged);
        // The hovered fill is opaque; the dragged one is translucent, so it
        // tints what lies under it towards its own colour.
        EXPECT_EQ(QColor(image.pixel(hoveredAt + QPoint(-1, -1))).rgb(), hoveredFill.rgb());
        const QColor tinted(image.pixel(draggedAt + QPoint(-1, -1)));
        // A sample twelve pixels up and to the left, outside the handle, stands for what lies
        // under the translucent fill.
        const QColor under(image.pixel(draggedAt + QPoint(-12, -12)));
        // True when the pixel seen is closer to the fill than the background is: with fill 200,
        // seen 150 and below 50, the distances are 50 and 150. An untinted pixel gives equal
        // distances and so false.
        const auto towards = [&](int fill, int seen, int below) {
            return std::abs(fill - seen) < std::abs(fill - below);
        };
        // One channel is enough, because the fill and the background may hardly differ in the
        // other.
        EXPECT_TRUE(towards(draggedFill.green(), tinted.green(), under.green()) ||
                    towards(draggedFill.red(), tinted.red(), under.red()));
        EXPECT_TRUE(pitch->recordButton()->isChecked());
        EXPECT_EQ(pitch->recordButton()->icon().cacheKey(),
                  VLAutomationChannelPanel::recordIcon().cacheKey());
        EXPECT_FALSE(level->recordButton()->isChecked());

        // Ends the drag, and with it the open verb, before the container and its panels are
        // destroyed.
        mouse(*pitch->doubleEdit(), QEvent::MouseButtonRelease, dragged, Qt::NoButton);
        // The controller outlives the panel, so it is disarmed here and the next pass starts from
        // the same state.
        pitch->controller().setRecord(false);
        pitch->controller().updateMode();
    }
}

} // namespace
