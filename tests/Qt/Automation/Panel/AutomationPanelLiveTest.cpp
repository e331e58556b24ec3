// The automation panel over the program's document while its engine plays
// on a private JACK server (dummy backend) and records one lane: lane rows
// are dragged, points of the playing lane dragged and set through the Set
// Value seam, and everything painted, while the audio thread writes into the
// recording lane's list. Every gesture must end as exactly one undo step,
// the lanes must stay in the document's order, and undoing everything must
// give the playing lane and the order back. Under ThreadSanitizer this is
// the check that the panel's lanes and the recorder do not race.

#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Qt/Automation/Panel/AutomationPanelWidget.h"
#include "Qt/Automation/Panel/VLDoubleAutomationChannelPanel.h"
#include "Qt/Automation/VLDoubleBreakpointEdit.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Support/PrivateJackServer.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A contraption whose only use is to own two automatable doubles; process() writes no signal. The
// test finds its lanes by property number, 0 for Level and 1 for Pitch, so the order in which the
// table binds them matters.
class LiveLanesSP : public SignalProcessor
{
public:
    LiveLanesSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
        level_.initValue(0.5);
        pitch_.initValue(440.0);
    }
    void initPropertyTable() override
    {
        // The scale, the traits and the table are function-local statics because the traits keep
        // the address of the scale and the table is shared by all instances. bindOnce does the
        // binding for the first instance, and install then ties the shared table to this object's
        // own rep_.
        static const LogScale pitchScale(20.0, 20000.0);
        static ScalarPropertyTraits level("Level", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static ScalarPropertyTraits pitch("Pitch", 0, 20.0, 20000.0, &pitchableFrequencyUnit, &pitchScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&LiveLanesSP::level_>(level);
            t.bindMember<&LiveLanesSP::pitch_>(pitch);
        });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    DoubleProperty level_;
    DoubleProperty pitch_;
    StaticPropertyTableRep rep_;
};

// Static initialisation registers the type before a test runs. The test asks the factory for
// "LiveLanes", the part after the dot.
ContraptionRegistration<LiveLanesSP> liveLanes("AutomationPanelLiveTest.LiveLanes", {0, 1, 0, 0});

using Points = std::vector<DoubleTimepoint>;

// The values the "Level" knob is turned to while it records; no gesture of
// the test writes them into the Level lane.
constexpr double kTurns[] = {0.15, 0.75, 0.35, 0.95};

// Delivers the event straight to the widget and returns only after it was handled, so a gesture
// needs no event loop between its steps. As in Qt, button is the one that changed and buttons the
// state afterwards: a drag move passes NoButton and LeftButton, the release LeftButton and
// NoButton.
void send(QWidget* widget, QEvent::Type type, const QPoint& p, Qt::MouseButton button,
          Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(p), QPointF(widget->mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Equal times count as sorted, because the comparison is a strict less-than: 100, 100, 160 passes
// and 100, 160, 100 does not.
bool sorted(const Points& points)
{
    return std::is_sorted(points.begin(), points.end(),
                          [](const DoubleTimepoint& a, const DoubleTimepoint& b) { return a.time < b.time; });
}

class AutomationPanelLiveTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        group_.setExclusive(true);
        scroll_.setCheckable(true);
        grid_.setCheckable(true);
    }
    // The dialog answerer goes first, as it captures locals of a test body that has already ended.
    // The rest is taken down from the user to the used: the panel before the application whose
    // document it shows, the application before the server its engine plays on, and the settings
    // folder last.
    void TearDown() override
    {
        setSetValueForDoubleDialog(nullptr);
        panel_.reset();
        delete VelmoraApplication::instance();
        server_.reset();
        SettingsFolderFixture::TearDown();
    }

    // The lane of the controller, wherever its row is now.
    VLDoubleAutomationChannelPanel* laneOf(const AutomationController* controller)
    {
        // The search runs anew on each call because a row drag changes the index of a lane. Rows
        // that are not double lanes are passed over by the cast, and a controller without a row
        // gives null.
        for (int i = 0; i < panel_->container()->countChannelPanels(); ++i) {
            auto* lane = dynamic_cast<VLDoubleAutomationChannelPanel*>(panel_->channelPanel(i));
            if (lane != nullptr && &lane->controller() == controller)
                return lane;
        }
        return nullptr;
    }
    Points points(AutomationController* controller)
    {
        // The list is copied under the automation lock, so the caller gets a snapshot that the
        // recorder cannot change while it is being read. The lock is a plain std::mutex, so this
        // must not be called by a thread that already holds it.
        std::lock_guard guard(lock());
        const auto& list = static_cast<const DoubleTimepoints&>(controller->timepoints());
        return Points(list.points().begin(), list.points().end());
    }
    void setPoints(AutomationController* controller, const Points& points)
    {
        {
            // The lock covers the clearing and refilling as one change, and the scope ends before
            // the widget is told, so that its handling runs without the lock held. No undo step is
            // opened here; the test clears the history after using this.
            std::lock_guard guard(lock());
            auto& list = static_cast<DoubleTimepoints&>(controller->timepoints());
            list.clear();
            for (const DoubleTimepoint& p : points)
                list.insertPoint(p);
        }
        laneOf(controller)->editWidget()->itemsChanged();
    }
    std::mutex& lock() { return VLDocument::singleton()->patch().automationDispatcher().automationLock(); }
    // Every row shows the view at its index.
    bool rowsFollowTheViews()
    {
        AutomationChannelViewCollection& views = VLDocument::singleton()->automationViews();
        // The counts are compared first so that the loop below only uses indices that exist on
        // both sides.
        if (panel_->container()->countChannelPanels() != views.count())
            return false;
        for (int i = 0; i < views.count(); ++i)
            if (&panel_->channelPanel(i)->view() != views.viewAt(i) || panel_->channelPanel(i)->index() != i)
                return false;
        return true;
    }
    // Rounds to the nearest pixel instead of cutting off, so that a handle at x 12.7 is pressed at
    // 13 and not at 12.
    static QPoint rounded(const QPointF& p)
    {
        return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    QActionGroup group_{nullptr};
    QAction update_;
    QAction scroll_;
    QAction grid_;
    // Declared last so that it would also be destroyed first, before the actions whose addresses
    // it was given.
    std::unique_ptr<AutomationPanelWidget> panel_;
};

// Pitch is the lane the gestures edit, so its content is checked exactly. Level is written by the
// recorder at times the test cannot foresee, so only its order and the presence of turned values
// are checked.
TEST_F(AutomationPanelLiveTest, LanesAreMovedDraggedAndSetWhileTheEngineRecords)
{
    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
    // The settings are stored after the server has started and before the application is created,
    // and anything loaded earlier is dropped, so that the engine starts from the values just
    // written.
    forgetLoadedSettings();
    VelmoraApplication::create();
    RealTimeEngine* engine = RealTimeEngine::instance();
    VLDocument* document = VLDocument::singleton();
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut")), nullptr);
    SignalProcessor* box =
        document->patch().createContraption(Factory<SignalProcessor>::indexOf("LiveLanes"));
    ASSERT_NE(box, nullptr);
    box->setName("Live");
    // The targets must exist before propertyTarget() is asked for them below.
    box->parameterControlSources().ensurePropertyTargets();

    panel_ = std::make_unique<AutomationPanelWidget>(
        *document, AutomationMenuActions{&group_, &update_, &scroll_, &grid_});
    panel_->resize(900, 400);
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    // Automation is switched on with the panel already showing, so the two rows have to appear
    // through the panel following the document.
    box->parameterControlSources().propertyTarget(0).enableAutomation();
    box->parameterControlSources().propertyTarget(1).enableAutomation();
    AutomationController* level = box->parameterControlSources().propertyTarget(0).automationController();
    AutomationController* pitch = box->parameterControlSources().propertyTarget(1).automationController();
    ASSERT_NE(laneOf(level), nullptr);
    ASSERT_NE(laneOf(pitch), nullptr);
    ASSERT_TRUE(rowsFollowTheViews());
    // The gestures aim at pixels, so every point they touch has to be in view; the last Pitch
    // point lies at 300, inside 0 to 400.
    panel_->container()->setVisibleTimeRange(0.0, 400.0);
    QApplication::processEvents();

    // The test relies on these positions: index 2, at 130, is the point that is dragged, with
    // neighbours at 115 and 145, and the last one, at 300, is the point set through the menu. The
    // middle three lie inside the loop from 100 to 160, so they are played while they are edited.
    const Points pitchPoints{{0.0, 200.0}, {115.0, 300.0}, {130.0, 1000.0}, {145.0, 400.0}, {300.0, 250.0}};
    setPoints(level, {{0.0, 0.5}, {400.0, 0.7}});
    setPoints(pitch, pitchPoints);
    UndoHistory& history = document->undoHistory();
    // From here on the stack holds only steps of the gestures, so undoing down to an empty stack
    // leads back to exactly these points and this order.
    history.clearUndoStack();
    const std::vector<const AutomationChannelView*> order{&panel_->channelPanel(0)->view(),
                                                          &panel_->channelPanel(1)->view()};

    // Level records over the loop 100 to 160 while Pitch plays.
    GuiThreadTransportState& transport = document->patch().transportState();
    transport.setAutomationLoopRange(100.0, 160.0);
    transport.setAutomationLoopEnabled(true);
    transport.setPlaybackTime(100.0);
    AutomationControllerDispatcher& dispatcher = document->patch().automationDispatcher();
    // The record flag, the mode and the dispatcher are settled and the mode is checked before
    // audio starts, because everything below depends on Level really recording. The knob also gets
    // its first value before the transport runs.
    level->setRecord(true);
    level->updateMode();
    dispatcher.start();
    ASSERT_EQ(level->mode(), AutomationController::recordingMode);
    PropertyRef<double>(box->propertyTable().rep().findProperty("Level")).set(kTurns[0]);
    engine->startAudio();
    ASSERT_TRUE(engine->audioIsActive());
    transport.play();
    QApplication::processEvents();
    EXPECT_TRUE(panel_->container()->isPlaybackCursorShown());
    // The recording lane takes no gestures.
    EXPECT_FALSE(laneOf(level)->editWidget()->isEnabled());
    EXPECT_TRUE(laneOf(pitch)->editWidget()->isEnabled());

    double answer = 0.0;
    int dialogs = 0;
    // Stands in for the modal dialog, which would wait for a user. It counts its calls, hands out
    // whatever answer holds at that moment, and returns true for accepted.
    setSetValueForDoubleDialog([&](QWidget*, const ControllableParameterSpec&, double& value) {
        ++dialogs;
        value = answer;
        return true;
    });

    int moves = 0;
    int drags = 0;
    int sets = 0;
    // Exact comparison is enough, since only an unchanged knob value should count, not one lying
    // between two of them. The lane starts with 0.5 and 0.7, neither of which is in kTurns, so the
    // count starts at zero.
    const auto turnsRecorded = [&] {
        const Points now = points(level);
        return std::count_if(now.begin(), now.end(), [](const DoubleTimepoint& p) {
            return std::find(std::begin(kTurns), std::end(kTurns), p.value) != std::end(kTurns);
        });
    };
    // A second and a half of gestures at least, and on until every kind ran
    // and the recorder wrote a turn of the knob: a busy machine may give the
    // GUI thread only a few gestures in that time.
    const auto enoughGestures = [&] { return sets > 0 && turnsRecorded() > 0; };
    QElapsedTimer elapsed;
    elapsed.start();
    // Up to 1500 ms the loop runs regardless; after that it goes on only while something is still
    // lacking, and 120000 ms ends it in any case. At 2000 ms with a value set but no turn recorded
    // it continues. A set is the third kind in the cycle, so once one has run, a move and a drag
    // have run too.
    for (int gesture = 0; elapsed.elapsed() < 1500 || (!enoughGestures() && elapsed.elapsed() < 120000);
         ++gesture) {
        SCOPED_TRACE(testing::Message() << "gesture " << gesture);
        // The value changes with each gesture so that there is something to record: gesture 5
        // takes index 5 % 4 = 1, which is 0.75.
        PropertyRef<double>(box->propertyTable().rep().findProperty("Level"))
            .set(kTurns[std::size_t(gesture) % std::size(kTurns)]);
        dispatcher.serviceRecording();
        // Read after the recorder was serviced, so the difference checked below belongs to the
        // gesture.
        const std::size_t undoBefore = history.undoStackSize();
        std::string verb;
        switch (gesture % 3) {
        case 0: {
            // The bottom row dragged above the top one, in the label column
            // below the header buttons.
            QTableWidget* table = panel_->container()->table();
            QWidget* viewport = table->viewport();
            const int x = panel_->container()->labelColumnWidth() / 2;
            // Eight pixels above the lower edge of row 1 lies below the header buttons and still
            // above the resize handle in the panel's last rows. Whichever lane is at the bottom is
            // taken, so the two lanes change places on every move.
            const int y = table->rowViewportPosition(1) + table->rowHeight(1) - 8;
            send(viewport, QEvent::MouseMove, QPoint(x, y), Qt::NoButton, Qt::NoButton);
            send(viewport, QEvent::MouseButtonPress, QPoint(x, y), Qt::LeftButton, Qt::LeftButton);
            send(viewport, QEvent::MouseMove, QPoint(x, -10), Qt::NoButton, Qt::LeftButton);
            send(viewport, QEvent::MouseButtonRelease, QPoint(x, -10), Qt::LeftButton, Qt::NoButton);
            // processEvents() leaves deferred deletions alone when no event loop is returned to,
            // so widgets given to deleteLater() are destroyed here explicitly, before the rows are
            // looked at again.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            verb = "Move Automation Channel";
            ++moves;
            break;
        }
        case 1: {
            // A point of the playing lane dragged a little; nobody else
            // writes that list, so the drag completes.
            VLDoubleBreakpointEdit* edit = laneOf(pitch)->doubleEdit();
            const Points now = points(pitch);
            const DoubleTimepoint& p = now[2];
            const QPoint handle = rounded(edit->pointPosition(p.time, p.value));
            // The offsets cancel out, so the point stays near its place however long the loop
            // runs: gesture 1 moves by (-3, -5), 4 by (3, -5), 7 by (-3, 5), 10 by (3, 5), and 13
            // starts again. This keeps it between its neighbours and at index 2.
            const QPoint to = handle + QPoint(gesture % 2 == 0 ? 3 : -3, gesture % 4 < 2 ? -5 : 5);
            send(edit, QEvent::MouseMove, handle, Qt::NoButton, Qt::NoButton);
            send(edit, QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
            send(edit, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            send(edit, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
            verb = "Automation Edit";
            ++drags;
            break;
        }
        default: {
            // The last point set through its menu's "Set Value..." and the
            // seam.
            VLDoubleAutomationChannelPanel* lane = laneOf(pitch);
            VLDoubleBreakpointEdit* edit = lane->doubleEdit();
            const Points now = points(pitch);
            const DoubleTimepoint& p = now.back();
            const QPoint handle = rounded(edit->pointPosition(p.time, p.value));
            // A different number each time, 502 at gesture 2 and 505 at gesture 5, so every set
            // really changes the value and has a step to leave behind.
            answer = 500.0 + gesture;
            const int dialogsBefore = dialogs;
            QContextMenuEvent menu(QContextMenuEvent::Mouse, handle, edit->mapToGlobal(handle));
            QApplication::sendEvent(edit, &menu);
            EXPECT_EQ(lane->setValueIndex(), static_cast<int>(now.size()) - 1);
            ASSERT_TRUE(lane->setValueAction()->isEnabled());
            // The dialog answerer runs inside trigger(), so the count and the new value can be
            // checked right after it.
            lane->setValueAction()->trigger();
            // An open popup takes mouse input away from other widgets, so it is closed before the
            // next gesture.
            lane->setValueMenu()->close();
            EXPECT_EQ(dialogs, dialogsBefore + 1);
            EXPECT_EQ(points(pitch).back().value, answer);
            verb = "Set Automation Value";
            ++sets;
            break;
        }
        }
        // repaint() paints at once, where update() would only ask for it, so the lanes are drawn
        // in every round while the audio thread is running.
        panel_->repaint();
        QApplication::processEvents();
        // Exactly one step more also means that the recording itself leaves none on the stack.
        // This is an ASSERT because the undoing at the end would prove nothing once a gesture has
        // gone wrong.
        ASSERT_EQ(history.undoStackSize(), undoBefore + 1);
        EXPECT_EQ(history.undoVerbName(), verb);
        EXPECT_FALSE(history.isVerbOpen());
        EXPECT_TRUE(rowsFollowTheViews());
        EXPECT_TRUE(sorted(points(pitch)));
        EXPECT_TRUE(sorted(points(level)));
        EXPECT_FALSE(laneOf(level)->editWidget()->isEnabled());
    }
    EXPECT_TRUE(engine->audioIsActive());

    // Stopped, the cursor goes; the recorder finishes its pass.
    transport.stop();
    QApplication::processEvents();
    EXPECT_FALSE(panel_->container()->isPlaybackCursorShown());
    // The lane is disarmed before the dispatcher's recording is switched off; only then must the
    // lane accept gestures again and is its list read for the final checks.
    level->setRecord(false);
    level->updateMode();
    dispatcher.setState(AutomationControllerDispatcher::recordingOff);
    QApplication::processEvents();
    EXPECT_TRUE(laneOf(level)->editWidget()->isEnabled());
    const Points recorded = points(level);
    EXPECT_TRUE(sorted(recorded));
    EXPECT_GT(std::count_if(recorded.begin(), recorded.end(),
                            [](const DoubleTimepoint& p) {
                                return std::find(std::begin(kTurns), std::end(kTurns), p.value) !=
                                       std::end(kTurns);
                            }),
              0);
    std::cout << "[ live ] moves " << moves << ", drags " << drags << ", sets " << sets
              << ", recorded points " << recorded.size() << "\n";
    EXPECT_GT(moves, 0);
    EXPECT_GT(drags, 0);
    EXPECT_GT(sets, 0);

    // Undoing every gesture gives the playing lane and the order back.
    while (history.undoStackSize() > 0)
        ASSERT_TRUE(history.undo());
    QApplication::processEvents();
    EXPECT_TRUE(rowsFollowTheViews());
    EXPECT_EQ(&panel_->channelPanel(0)->view(), order[0]);
    EXPECT_EQ(&panel_->channelPanel(1)->view(), order[1]);
    const Points back = points(pitch);
    // The size has to match before the loop may index both lists. Times and values are compared
    // exactly, because undo must put back the old points and not ones worked out again from
    // pixels.
    ASSERT_EQ(back.size(), pitchPoints.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].time, pitchPoints[i].time) << i;
        EXPECT_EQ(back[i].value, pitchPoints[i].value) << i;
    }
}

} // namespace
