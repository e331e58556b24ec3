// The automation dock's panel over a real document, its lanes, the menu
// actions the main window gives it, the transport and the settings file, on
// real widgets offscreen.

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/AutomationSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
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
#include "Qt/Automation/Panel/AutomationPanelWidget.h"
#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"
#include "Qt/Automation/VLDoubleBreakpointEdit.h"
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/Automation/VLTimelineRuler.h"
#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/VLQtPointerProperty.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Support/AppearanceSchemes.h"
#include "Support/PythonPeer.h"
#include "Support/ScratchFolder.h"
#include "Support/TestSourceFiles.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A contraption with a linear and a logarithmic double and an int, so that
// its lanes are two double lanes and a placeholder.
class PanelLanesSP : public SignalProcessor
{
public:
    PanelLanesSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
        // Each start value lies within the range of its traits below: 0.5 in 0 to 1, 440 in 20 to
        // 20000 and 4 in 1 to 16.
        level_.initValue(0.5);
        pitch_.initValue(440.0);
        steps_.initValue(4);
    }
    void initPropertyTable() override
    {
        // Statics, because the traits hold the address of the scale and every instance shares one
        // table, which bindOnce fills a single time. The binding order gives the properties their
        // numbers and has to agree with the Property enum.
        static const LogScale pitchScale(20.0, 20000.0);
        static ScalarPropertyTraits level("Level", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static ScalarPropertyTraits pitch("Pitch", 0, 20.0, 20000.0, &pitchableFrequencyUnit, &pitchScale);
        static ScalarPropertyTraits steps("Steps", 0, 1.0, 16.0, &intNoUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&PanelLanesSP::level_>(level);
            t.bindMember<&PanelLanesSP::pitch_>(pitch);
            t.bindMember<&PanelLanesSP::steps_>(steps);
        });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    DoubleProperty level_;
    DoubleProperty pitch_;
    IntProperty steps_;
    StaticPropertyTableRep rep_;
};

// The fixture looks the type up as "PanelLanes", the part after the dot.
ContraptionRegistration<PanelLanesSP> panelLanes("AutomationPanelTest.PanelLanes", {0, 1, 0, 0});

// The numbers are indices for propertyTarget(), so they must follow the order of the bindMember
// calls above; a new property needs its place in both.
enum Property
{
    LEVEL = 0,
    PITCH = 1,
    STEPS = 2,
};

// Installs a rhythmic-unit answerer for one test and takes it out again.
class RhythmicUnitAnswerer
{
public:
    explicit RhythmicUnitAnswerer(RhythmicUnitDialogFunction answer)
    {
        setRhythmicUnitDialog(std::move(answer));
    }
    // The hook is global and the answer usually captures locals of the test. An answerer declared
    // after those locals is destroyed before them, so the hook never outlives what it refers to,
    // even when an ASSERT leaves the test early.
    ~RhythmicUnitAnswerer() { setRhythmicUnitDialog(nullptr); }
};

// The main window's four automation actions, as it makes them.
struct MenuActions
{
    MenuActions()
    {
        group.setExclusive(true);
        scroll.setCheckable(true);
        grid.setCheckable(true);
        // These are addresses of the struct's own members, so it has to stay where it was built
        // and outlive each panel that is given them.
        actions = {&group, &update, &scroll, &grid};
    }
    QActionGroup group{nullptr};
    QAction update;
    QAction scroll{QStringLiteral("Scroll Automation with Playback")};
    QAction grid{QStringLiteral("Show Automation Grid")};
    AutomationMenuActions actions;
};

// Each test gets its own settings folder, document and set of menu actions, but makes the panel
// itself. That lets it choose whether lanes, settings or a colour scheme exist before the panel or
// arrive while it is showing.
class AutomationPanelTest : public ::testing::Test
{
protected:
    AutomationPanelTest() : settingsFolder_("automation-panel-settings")
    {
        // Set before a panel can be made, because the panel takes its snap unit and grid state
        // from there.
        Win32Registry::setSettingsFolder(settingsFolder_.path());
        useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    }
    ~AutomationPanelTest() override
    {
        // Closing the panel writes its settings, so it has to go while the scratch folder is still
        // the one in use.
        panel_.reset();
        Win32Registry::setSettingsFolder(std::string());
    }

    void makeBox()
    {
        box_ = document_.patch().createContraption(Factory<SignalProcessor>::indexOf("PanelLanes"));
        // An ASSERT inside a helper ends only the helper; the calling test goes on.
        ASSERT_NE(box_, nullptr);
        box_->setName("Box");
        box_->parameterControlSources().ensurePropertyTargets();
    }
    ParameterControlSources::TargetSources& target(int property)
    {
        // Goes through box_ on each call, since loading a document makes the test point box_ at
        // another contraption. makeBox() has to have run first.
        return box_->parameterControlSources().propertyTarget(property);
    }
    AutomationChannelView& automate(int property)
    {
        // Enabling automation creates the controller, and the document's view is then found by it.
        // The returned view belongs to the document and not to the panel, so a test can set its
        // height before a panel exists.
        target(property).enableAutomation();
        AutomationChannelView* view =
            document_.automationViews().viewForController(target(property).automationController());
        EXPECT_NE(view, nullptr);
        return *view;
    }
    void makePanel()
    {
        panel_ = std::make_unique<AutomationPanelWidget>(document_, menu_.actions);
        panel_->resize(800, 500);
        panel_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    }
    VLTimelineChannelContainer& container() { return *panel_->container(); }
    VLTimelineRuler& ruler() { return *container().ruler(); }
    GuiThreadTransportState& transport() { return document_.patch().transportState(); }
    UndoHistory& history() { return document_.undoHistory(); }
    std::string settingsFile() const { return settingsFolder_.path() + "/settings.conf"; }

    // The lanes' titles, top to bottom.
    std::vector<std::string> titles()
    {
        std::vector<std::string> result;
        for (int i = 0; i < container().countChannelPanels(); ++i)
            result.push_back(panel_->channelPanel(i)->title().toStdString());
        return result;
    }
    // The document's lanes' titles, in their order.
    std::vector<std::string> viewTitles()
    {
        std::vector<std::string> result;
        AutomationChannelViewCollection& views = document_.automationViews();
        for (int32_t i = 0; i < views.count(); ++i) {
            AutomationChannelView* view = views.viewAt(i);
            // The names are worked out by comparing controllers and not by asking the panel, so a
            // comparison with titles() has two independent sides. With Steps moved to the front of
            // Level, the result begins "Box.Steps", "Box.Level". A view whose controller belongs
            // to none of the three adds nothing.
            for (int p : {LEVEL, PITCH, STEPS}) {
                if (target(p).automationController() == &view->controller())
                    result.push_back(std::string("Box.") + (p == LEVEL   ? "Level"
                                                            : p == PITCH ? "Pitch"
                                                                         : "Steps"));
            }
        }
        return result;
    }

    // Opens the Edit menu as the main window does: the refresh, then the
    // group's actions.
    QList<QAction*> openEditMenu()
    {
        // The list has to be read after the refresh, as that is when units are added to it and the
        // check mark and the "Other..." entry are brought up to date.
        menu_.update.trigger();
        return menu_.group.actions();
    }
    QString checkedSnapText()
    {
        openEditMenu();
        QAction* checked = menu_.group.checkedAction();
        return checked != nullptr ? checked->text() : QStringLiteral("<none>");
    }
    QAction* snapAction(const QString& text)
    {
        for (QAction* action : menu_.group.actions())
            if (action->text() == text)
                return action;
        // Records the failure without ending the test and returns null, which choose() then turns
        // into an early return.
        ADD_FAILURE() << "no snap action " << text.toStdString();
        return nullptr;
    }
    void choose(const QString& text)
    {
        // Refreshed first, so that a unit which joined the document since the last opening can be
        // found by its text.
        openEditMenu();
        QAction* action = snapAction(text);
        ASSERT_NE(action, nullptr);
        action->trigger();
    }

    void send(QWidget* widget, QEvent::Type type, const QPoint& p, Qt::MouseButton button,
              Qt::MouseButtons buttons)
    {
        // The event is handled before sendEvent returns, so the state can be checked straight
        // after a gesture. For a move the changed button is NoButton, while buttons tells whether
        // the left one is held.
        QMouseEvent event(type, QPointF(p), QPointF(widget->mapToGlobal(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    testsupport::ScratchFolder settingsFolder_;
    MenuActions menu_;
    VLDocument document_;
    SignalProcessor* box_ = nullptr;
    // The last member, so it is destroyed before the document and the actions it refers to.
    std::unique_ptr<AutomationPanelWidget> panel_;
};

// ---- Settings

TEST_F(AutomationPanelTest, FirstRunSnapsToVisibleGridLinesAndShowsTheGrid)
{
    // The scratch folder has no settings file yet, so everything checked here is a default.
    makePanel();
    EXPECT_EQ(panel_->snapResolution(), "x-visible-grid");
    EXPECT_EQ(panel_->quantizer()->unit(), RhythmicUnit::visibleGrid());
    // The same choice is seen in three forms: the text kept in the settings, the unit with its
    // kind in the quantizer, and the wording in the menu.
    EXPECT_EQ(panel_->quantizer()->kind(), VLTimelineQuantizer::VisibleGridKind);
    EXPECT_TRUE(menu_.grid.isChecked());
    EXPECT_TRUE(container().isGridVisible());
    EXPECT_TRUE(ruler().isGridShown());
    EXPECT_EQ(checkedSnapText(), QStringLiteral("Visible grid lines"));

    // Hiding the grid through the View action, then closing, writes both
    // values, which another program reads back.
    menu_.grid.trigger();
    EXPECT_FALSE(container().isGridVisible());
    EXPECT_FALSE(ruler().isGridShown());
    choose(QStringLiteral("Beats"));
    panel_.reset();
    // The peer prints one value per line in the order asked for, so "x-beats" and then 0 for the
    // hidden grid. The single quotes keep the shell from treating the backslashes of the key as
    // escapes.
    EXPECT_EQ(testsupport::runPythonPeer("'" + testsupport::testSourceFile("Win32", "settings_value.py") +
                                         "' '" + settingsFile() +
                                         "' 'Software\\Orvendel\\Velmora\\2.0\\AutomationView' "
                                         "SnapToResolution GridVisible"),
              "x-beats\n0\n");
}

// Settings another program wrote: a special unit, a unit of the pool, a
// text that names nothing, and a missing value.
TEST_F(AutomationPanelTest, SettingsWrittenOutsideAreTakenUnlessTheyNameNothing)
{
    struct Case
    {
        const char* snap;
        const char* grid;
        const char* resolution;
        const char* checked;
        bool gridShown;
    };
    // The two values are judged separately: in the third row the snap text names nothing and falls
    // back to the visible grid, while its "0" still hides the grid. In the last row both are
    // missing, which gives the defaults of a first run.
    const Case cases[] = {
        {"x-bars", "0", "x-bars", "Bars", false},
        {"1/8 [3:2]", "1", "1/8 [3:2]", "1/8 [3:2]", true},
        {"no unit at all", "0", "x-visible-grid", "Visible grid lines", false},
        {"-", "-", "x-visible-grid", "Visible grid lines", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snap);
        // The script must print nothing; any output is taken as a failure to write the file. The
        // snap text is quoted because two of the cases contain spaces.
        ASSERT_EQ(testsupport::runPythonPeer(
                      "'" +
                      testsupport::testSourceFile("Qt/Automation/Panel", "automation_view_settings.py") +
                      "' '" + settingsFile() + "' '" + c.snap + "' " + c.grid),
                  "");
        // Made only after the file is written, since the panel reads its settings when it is
        // built.
        makePanel();
        EXPECT_EQ(panel_->snapResolution(), c.resolution);
        EXPECT_EQ(checkedSnapText().toStdString(), c.checked);
        EXPECT_EQ(menu_.grid.isChecked(), c.gridShown);
        EXPECT_EQ(container().isGridVisible(), c.gridShown);
        panel_.reset();
        // The actions outlive the panel, so a check mark would carry over to the next case.
        // Starting unchecked, a case that expects the grid shown passes only if the new panel
        // checks the action itself.
        menu_.grid.setChecked(false);
    }
}

// ---- Snap resolution

TEST_F(AutomationPanelTest, SnapMenuListsSpecialThenDocumentThenStandardUnits)
{
    makePanel();
    QList<QAction*> actions = openEditMenu();
    ASSERT_GE(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Visible grid lines"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Bars"));
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Beats"));
    // No document units exist yet, so the group between the two separators is empty and they are
    // neighbours. A unit listed there later takes index 5 and pushes the second separator to 6 and
    // "1" to 7.
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_TRUE(actions[5]->isSeparator());
    EXPECT_EQ(actions[6]->text(), QStringLiteral("1"));
    EXPECT_EQ(actions.back()->text(), QStringLiteral("Other..."));
    // Not checkable, so choosing it does not take the check mark from the current unit, and a
    // cancelled dialog leaves the menu as it was.
    EXPECT_FALSE(actions.back()->isCheckable());
    // Without a dialog "Other..." could only ever be cancelled.
    EXPECT_FALSE(panel_->otherSnapAction()->isEnabled());

    RhythmicUnitRef chosen;
    RhythmicUnitRef offered;
    // Notes the unit the dialog is started with and returns chosen as it stands at the call. An
    // empty reference means cancelled, which is how chosen begins.
    RhythmicUnitAnswerer answerer([&](QWidget*, RhythmicUnitRef start) {
        offered = start;
        return chosen;
    });
    // Installing the answerer does not change the action by itself; the refresh on opening the
    // menu enables it.
    openEditMenu();
    EXPECT_TRUE(panel_->otherSnapAction()->isEnabled());

    // Snapping to Bars, the dialog starts from 1/16; cancelled, Bars stays.
    choose(QStringLiteral("Bars"));
    choose(QStringLiteral("Other..."));
    ASSERT_TRUE(offered);
    EXPECT_EQ(rhythmicUnitToString(offered), "1/16");
    EXPECT_EQ(checkedSnapText(), QStringLiteral("Bars"));
    EXPECT_EQ(panel_->snapResolution(), "x-bars");

    // A unit the dialog makes is listed between the special and the
    // standard entries, checked; the next dialog starts from it.
    chosen = document_.patch().rhythmicUnitPool()->rhythmicUnit(3, 16, 1, 1);
    choose(QStringLiteral("Other..."));
    EXPECT_EQ(panel_->snapResolution(), "3/16");
    EXPECT_EQ(panel_->quantizer()->unit(), chosen);
    actions = openEditMenu();
    ASSERT_GE(actions.size(), 7);
    EXPECT_EQ(actions[5]->text(), QStringLiteral("3/16"));
    EXPECT_TRUE(actions[5]->isChecked());
    EXPECT_TRUE(actions[6]->isSeparator());
    EXPECT_EQ(actions[7]->text(), QStringLiteral("1"));
    // Cancelled once more, this time with a document unit in use: the dialog must be offered 3/16
    // and not 1/16, and the choice must stay.
    chosen = RhythmicUnitRef();
    choose(QStringLiteral("Other..."));
    EXPECT_EQ(offered, document_.patch().rhythmicUnitPool()->rhythmicUnit(3, 16, 1, 1));
    EXPECT_EQ(panel_->snapResolution(), "3/16");

    // When the document's units go, the lanes snap to the visible grid; the
    // choice is kept as text and found again when the Edit menu opens.
    document_.patch().rhythmicUnitPool()->deleteDocumentEntries();
    // The order of these checks matters: checkedSnapText() opens the menu, which brings the unit
    // back, so the fallback in the quantizer has to be looked at before it.
    EXPECT_EQ(panel_->quantizer()->unit(), RhythmicUnit::visibleGrid());
    EXPECT_EQ(panel_->snapResolution(), "3/16");
    EXPECT_EQ(checkedSnapText(), QStringLiteral("3/16"));
    EXPECT_EQ(rhythmicUnitToString(panel_->quantizer()->unit()), "3/16");
}

// ---- Lanes

TEST_F(AutomationPanelTest, LanesFollowTheDocumentsLanes)
{
    makeBox();
    // One lane exists before the panel and two come after it, so both the first filling of the
    // panel and its following of the document are covered.
    automate(LEVEL);
    makePanel();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Box.Level"}));
    automate(PITCH);
    automate(STEPS);
    EXPECT_EQ(titles(), viewTitles());
    EXPECT_EQ(titles().size(), 3U);

    // Steps was enabled last and stands at index 2; this brings it to index 0.
    document_.automationViews().moveView(0, 2);
    EXPECT_EQ(titles(), viewTitles());
    EXPECT_EQ(titles().front(), "Box.Steps");

    target(PITCH).disableAutomation();
    // The row's widgets may be waiting in deleteLater(), which processEvents() would not carry out
    // here, so the deletions are sent explicitly before the rows are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(titles(), viewTitles());
    EXPECT_EQ(titles().size(), 2U);
    // With a lane taken out, the remaining panels must be numbered 0 and 1 again without a gap.
    for (int i = 0; i < container().countChannelPanels(); ++i)
        EXPECT_EQ(container().channelPanel(i)->index(), i);
}

// A loaded document's lanes replace the old ones, in the saved order, and
// the snap unit is found again in the loaded document's units.
TEST_F(AutomationPanelTest, ALoadedDocumentsLanesAreShownInTheirSavedOrder)
{
    makeBox();
    automate(LEVEL);
    automate(PITCH);
    automate(STEPS);
    // The saved order is made to differ from the order in which the lanes were enabled, so a load
    // that merely listed them by property number would be noticed.
    document_.automationViews().moveView(0, 2);
    const std::vector<std::string> saved = viewTitles();
    ASSERT_EQ(saved.front(), "Box.Steps");
    const std::string path = settingsFolder_.path() + "/lanes.vlh";
    document_.setFilePath(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
    ASSERT_TRUE(document_.save());

    // All lanes are removed before the panel is made, so it starts empty and whatever it shows
    // later can only have come from the load.
    target(LEVEL).disableAutomation();
    target(PITCH).disableAutomation();
    target(STEPS).disableAutomation();
    makePanel();
    // The unit is made in this document's pool, which the load replaces, so the panel has to find
    // 5/16 again by its text.
    RhythmicUnitAnswerer answerer([this](QWidget*, RhythmicUnitRef) {
        return document_.patch().rhythmicUnitPool()->rhythmicUnit(5, 16, 1, 1);
    });
    choose(QStringLiteral("Other..."));
    ASSERT_EQ(panel_->snapResolution(), "5/16");
    EXPECT_TRUE(titles().empty());

    bool discarded = false;
    ASSERT_TRUE(document_.load(PortableFilePath(path, PortableFilePath::NATIVE_PATH), discarded));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The contraptions are those of the loaded document now, so the box is found again by name.
    // viewTitles() reaches the controllers through box_ and would otherwise use the old one.
    box_ = document_.patch().findContraption("Box");
    ASSERT_NE(box_, nullptr);
    EXPECT_EQ(titles(), saved);
    EXPECT_EQ(viewTitles(), saved);
    for (int i = 0; i < container().countChannelPanels(); ++i)
        EXPECT_EQ(&panel_->channelPanel(i)->view(), document_.automationViews().viewAt(i));
    EXPECT_EQ(rhythmicUnitToString(panel_->quantizer()->unit()), "5/16");
    // The same text is not enough: the unit in use must be one that the loaded document's pool
    // holds.
    EXPECT_TRUE(document_.patch().rhythmicUnitPool()->contains(panel_->quantizer()->unit()));
}

// A lane saved 100 high opens 100 high in its panel and leaves the opened
// document unmodified, however often it is opened and saved again (Python
// reads the heights from each saved file); dragging the panel's bottom edge
// still writes the new height back and marks the document.
TEST_F(AutomationPanelTest, ASavedLaneHeightComesBackEqualAndOpeningLeavesTheDocumentUnmodified)
{
    makeBox();
    automate(LEVEL).setHeight(100);
    const std::string path = settingsFolder_.path() + "/height.vlh";
    document_.setFilePath(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
    ASSERT_TRUE(document_.save());
    document_.clearModified();
    // The program prints the height of each element that has both a property-index and a height
    // attribute, so a single lane gives a single line. It is passed in single quotes, which is why
    // its own strings use double ones.
    const auto savedHeights = [&path] {
        return testsupport::runPythonPeer(
            "-c 'import sys, xml.etree.ElementTree as T\n"
            "for e in T.parse(sys.argv[1]).iter():\n"
            "    if e.get(\"property-index\") is not None and e.get(\"height\") is not None:\n"
            "        print(e.get(\"height\"))' '" +
            path + "'");
    };
    ASSERT_EQ(savedHeights(), "100\n");
    makePanel();

    // Several rounds make a small error add up: a height that grew by one on each opening would
    // read 101, 102 and 103.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "opening " << round + 1);
        bool discarded = false;
        ASSERT_TRUE(document_.load(PortableFilePath(path, PortableFilePath::NATIVE_PATH), discarded));
        // The old lanes' widgets go first, and the pending layout then runs, so that the height
        // read below is the one the panel settled on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        ASSERT_EQ(container().countChannelPanels(), 1);
        EXPECT_EQ(document_.automationViews().viewAt(0)->height(), 100);
        EXPECT_EQ(panel_->channelPanel(0)->height(), 100);
        EXPECT_FALSE(document_.isModified());
        ASSERT_TRUE(document_.save());
        // Cleared so that the next round's check sees only what the next opening does.
        document_.clearModified();
        EXPECT_EQ(savedHeights(), "100\n");
    }

    // The resize handle is the panel's last rows in the label column; y 87
    // inside the panel gives a row of 81, a panel of 80.
    QWidget* viewport = container().table()->viewport();
    const int x = container().labelColumnWidth() / 2;
    const int top = container().table()->rowViewportPosition(0);
    const QPoint handle(x, top + container().table()->rowHeight(0) - 2);
    const QPoint to(x, top + 87);
    // The pointer arrives on the handle without a button before the press, as it would with a real
    // mouse.
    send(viewport, QEvent::MouseMove, handle, Qt::NoButton, Qt::NoButton);
    send(viewport, QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    send(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    // A table row is one pixel higher than the panel in it, so the row of 81 holds a panel of 80.
    // It is the panel's 80 that reaches the view and the file; storing the row's height would make
    // the lane grow with each opening.
    EXPECT_EQ(container().table()->rowHeight(0), 81);
    EXPECT_EQ(panel_->channelPanel(0)->height(), 80);
    EXPECT_EQ(document_.automationViews().viewAt(0)->height(), 80);
    EXPECT_TRUE(document_.isModified());
    ASSERT_TRUE(document_.save());
    EXPECT_EQ(savedHeights(), "80\n");
}

TEST_F(AutomationPanelTest, ALaneDragIsOneStepAndMovesOnce)
{
    makeBox();
    makePanel();
    automate(LEVEL);
    automate(PITCH);
    automate(STEPS);
    // Lets the new rows be laid out, since the press position below is computed from their place
    // and height.
    QApplication::processEvents();
    // Whatever the set-up may have left on the stack is dropped, so that the single step counted
    // below is the drag.
    history().clearUndoStack();
    const std::vector<std::string> before = titles();

    QWidget* viewport = container().table()->viewport();
    // In the label column, below the header buttons.
    const int x = container().labelColumnWidth() / 2;
    // Ten pixels above the lower edge of the third row, which leaves the resize handle at the very
    // bottom alone. Pressing there would change the height instead of moving the lane.
    const int row2 = container().table()->rowViewportPosition(2) + container().table()->rowHeight(2) - 10;
    send(viewport, QEvent::MouseMove, QPoint(x, row2), Qt::NoButton, Qt::NoButton);
    send(viewport, QEvent::MouseButtonPress, QPoint(x, row2), Qt::LeftButton, Qt::LeftButton);
    send(viewport, QEvent::MouseMove, QPoint(x, -10), Qt::NoButton, Qt::LeftButton);
    send(viewport, QEvent::MouseButtonRelease, QPoint(x, -10), Qt::LeftButton, Qt::NoButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The last lane goes to the top and the other two keep their order: Level, Pitch, Steps
    // becomes Steps, Level, Pitch.
    const std::vector<std::string> moved{before[2], before[0], before[1]};
    EXPECT_EQ(titles(), moved);
    EXPECT_EQ(viewTitles(), moved);
    ASSERT_EQ(history().undoStackSize(), 1U);
    EXPECT_EQ(history().undoVerbName(), "Move Automation Channel");

    // Both lists are checked after each step without running the event loop, so the panel has to
    // follow the document at once. A panel that moved its rows a second time in answer to the
    // document's change would show another order.
    history().undo();
    EXPECT_EQ(titles(), before);
    EXPECT_EQ(viewTitles(), before);
    history().redo();
    EXPECT_EQ(titles(), moved);
    EXPECT_EQ(viewTitles(), moved);
}

TEST_F(AutomationPanelTest, ArmedLanesBlinkAndOthersKeepTheirPicture)
{
    makeBox();
    makePanel();
    automate(LEVEL);
    automate(PITCH);
    VLAutomationChannelPanel* armed = panel_->channelPanel(0);
    VLAutomationChannelPanel* playing = panel_->channelPanel(1);
    armed->recordButton()->click();
    ASSERT_TRUE(armed->controller().record());
    const int32_t mode = armed->controller().mode();
    EXPECT_TRUE(mode == 2 || mode == 4) << mode;
    // Copies of an icon share its cache key, so comparing keys tells which of the two pictures a
    // button has without looking at pixels.
    const qint64 record = VLAutomationChannelPanel::recordIcon().cacheKey();
    const qint64 blank = VLAutomationChannelPanel::blankIcon().cacheKey();

    // A widget that is not an automation panel must be accepted and leave the armed button
    // untouched.
    QLabel notAPanel;
    AutomationPanelWidget::setArmedRecordButtonsLit(&notAPanel, false);
    EXPECT_EQ(armed->recordButton()->icon().cacheKey(), record);

    blinkAutomationRecordButtons(panel_.get(), false, false);
    EXPECT_EQ(armed->recordButton()->icon().cacheKey(), blank);
    EXPECT_EQ(playing->recordButton()->icon().cacheKey(), record);
    blinkAutomationRecordButtons(panel_.get(), false, true);
    EXPECT_EQ(armed->recordButton()->icon().cacheKey(), record);
    AutomationPanelWidget::setArmedRecordButtonsLit(panel_.get(), false);
    EXPECT_EQ(armed->recordButton()->icon().cacheKey(), blank);
    // With the second argument true, the armed button shows its record picture even though the
    // third one asks for unlit.
    blinkAutomationRecordButtons(panel_.get(), true, false);
    EXPECT_EQ(armed->recordButton()->icon().cacheKey(), record);
}

// ---- Selection

TEST_F(AutomationPanelTest, AnUndoneSelectionChangeShowsExactlyTheLanesItNames)
{
    makeBox();
    makePanel();
    automate(LEVEL);
    automate(PITCH);
    automate(STEPS);
    history().clearUndoStack();
    AutomationSelection& selection = document_.automationSelection();
    VLTimelineEditWidget* level = panel_->channelPanel(0)->editWidget();
    VLTimelineEditWidget* pitch = panel_->channelPanel(1)->editWidget();
    VLTimelineEditWidget* signatures = container().globalLane();

    // The timeline selects Level and the signatures over 96..192.
    container().setSelectionTimeRange(96.0, 192.0);
    // The test plays the timeline's part by hand: it sets the range, shows the selection on the
    // chosen lanes, and only then emits the signal. The document gathers its selection from the
    // lanes at that signal, so they have to be ready by then.
    level->showSelection(96.0, 192.0);
    signatures->showSelection(96.0, 192.0);
    emit container().selectionChanged();
    EXPECT_EQ(selection.start(), 96.0);
    EXPECT_EQ(selection.end(), 192.0);
    ASSERT_EQ(selection.channels().size(), 2U);
    // Entries are found by the address of the list they cover, and the signature lane's list comes
    // from the patch clock and not from a controller.
    EXPECT_TRUE(selection.findChannelEntry(&panel_->channelPanel(0)->controller().timepoints()));
    EXPECT_TRUE(selection.findChannelEntry(&document_.patch().clock().timeSignatures()));

    // Delete Time remembers that selection; then the timeline selects Pitch
    // alone elsewhere.
    selection.deleteTime();
    ASSERT_EQ(history().undoStackSize(), 1U);
    container().setSelectionTimeRange(0.0, 48.0);
    level->hideSelection();
    signatures->hideSelection();
    pitch->showSelection(0.0, 48.0);
    emit container().selectionChanged();
    ASSERT_EQ(selection.channels().size(), 1U);
    EXPECT_TRUE(selection.findChannelEntry(&panel_->channelPanel(1)->controller().timepoints()));

    // The stack still holds just the Delete Time step, as the later selection added none that this
    // undo would meet first. Undoing it must therefore bring back 96 to 192 on Level and the
    // signatures and also take the selection off Pitch.
    history().undo();
    for (VLTimelineEditWidget* lane : {level, signatures}) {
        EXPECT_TRUE(lane->isSelectionShown()) << lane->windowTitle().toStdString();
        EXPECT_EQ(lane->selectionStartTime(), 96.0);
        EXPECT_EQ(lane->selectionEndTime(), 192.0);
    }
    EXPECT_FALSE(pitch->isSelectionShown());
    // The placeholder lane, which cannot show a selection, is left alone.
    EXPECT_FALSE(panel_->channelPanel(2)->editWidget()->isSelectionShown());
    EXPECT_EQ(ruler().selectionStartTime(), 96.0);
    EXPECT_EQ(ruler().selectionEndTime(), 192.0);
}

TEST_F(AutomationPanelTest, TheEditMenuFindsTheAutomationSelectionOnTheContainer)
{
    makePanel();
    // The property holds a void pointer, so the address must be that of the VLViewSelection part.
    // Casting the AutomationSelection directly to void* could give another address if that base
    // does not come first.
    EXPECT_EQ(pointerProperty("VLViewSelection", &container()),
              static_cast<void*>(static_cast<VLViewSelection*>(&document_.automationSelection())));
}

// ---- Transport

TEST_F(AutomationPanelTest, TheRulersLoopReachesTheTransportAndBack)
{
    makePanel();
    // Keeps the times used below, 144 and 240, inside the ruler, so that they have pixels to click
    // on.
    container().setVisibleTimeRange(0.0, 768.0);
    transport().setAutomationLoopRange(96.0, 192.0);
    EXPECT_EQ(ruler().loopStart(), 96.0);
    EXPECT_EQ(ruler().loopEnd(), 192.0);
    ASSERT_FALSE(transport().isAutomationLoopEnabled());

    // A double-click on the strip switches the transport's loop on, with its
    // range as it was.
    const int loopX = static_cast<int>(ruler().timeToX(144.0));
    // Time 144 is the middle of 96 to 192, so the click lands on the loop bar and well away from
    // both its ends.
    QTest::mouseDClick(&ruler(), Qt::LeftButton, Qt::NoModifier, QPoint(loopX, 5));
    EXPECT_TRUE(transport().isAutomationLoopEnabled());
    EXPECT_EQ(transport().automationLoopStart(), 96.0);
    EXPECT_EQ(transport().automationLoopEnd(), 192.0);

    // Dragging the loop bar while it stays on sends only the new range.
    const int from = loopX;
    // The target lies 96 after the grabbed time, which shifts the whole bar to the right.
    const int to = static_cast<int>(ruler().timeToX(240.0));
    send(&ruler(), QEvent::MouseMove, QPoint(from, 5), Qt::NoButton, Qt::NoButton);
    send(&ruler(), QEvent::MouseButtonPress, QPoint(from, 5), Qt::LeftButton, Qt::LeftButton);
    send(&ruler(), QEvent::MouseMove, QPoint(to, 5), Qt::NoButton, Qt::LeftButton);
    send(&ruler(), QEvent::MouseButtonRelease, QPoint(to, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(transport().isAutomationLoopEnabled());
    // The exact start depends on whole pixels and on snapping, so only its direction is fixed
    // here. What must hold exactly is that the transport and the ruler agree and that the length
    // stays 192 - 96 = 96.
    EXPECT_GT(transport().automationLoopStart(), 96.0);
    EXPECT_EQ(transport().automationLoopStart(), ruler().loopStart());
    EXPECT_EQ(transport().automationLoopEnd(), ruler().loopEnd());
    EXPECT_EQ(transport().automationLoopEnd() - transport().automationLoopStart(), 96.0);

    // The transport's own changes reach the ruler.
    transport().setAutomationLoopEnabled(false);
    EXPECT_FALSE(ruler().isLoopEnabled());
    transport().setAutomationLoopRange(384.0, 768.0);
    EXPECT_EQ(ruler().loopStart(), 384.0);
    EXPECT_EQ(ruler().loopEnd(), 768.0);
}

TEST_F(AutomationPanelTest, StoppingHidesTheCursorAndPlayingShowsItAtThePosition)
{
    makeBox();
    makePanel();
    automate(LEVEL);
    VLTimelineEditWidget* lane = panel_->channelPanel(0)->editWidget();
    // A position set while stopped must reach the container without making a cursor appear;
    // playing then shows it at this time.
    transport().setPlaybackTime(192.0);
    EXPECT_EQ(container().playbackTime(), 192.0);
    EXPECT_FALSE(lane->isPlaybackCursorShown());

    transport().play();
    EXPECT_TRUE(container().isPlaybackCursorShown());
    EXPECT_TRUE(lane->isPlaybackCursorShown());
    EXPECT_EQ(lane->playbackTime(), 192.0);
    transport().stop();
    EXPECT_FALSE(container().isPlaybackCursorShown());
    EXPECT_FALSE(lane->isPlaybackCursorShown());

    // The ruler's scrub reaches the transport, and through it the lanes.
    emit ruler().userChangedPlaybackTime(96.0);
    EXPECT_EQ(transport().position(), 96.0);
    EXPECT_EQ(container().playbackTime(), 96.0);
}

TEST_F(AutomationPanelTest, ScrollActionAndFollowButtonMirrorEachOther)
{
    makePanel();
    menu_.scroll.trigger();
    EXPECT_TRUE(menu_.scroll.isChecked());
    EXPECT_TRUE(container().isFollowingPlayback());
    // Now the other direction: the click ends the following, and the action has to lose its check
    // mark without being triggered itself.
    container().followButton()->click();
    EXPECT_FALSE(container().isFollowingPlayback());
    EXPECT_FALSE(menu_.scroll.isChecked());
}

// The whole panel in both colour schemes, written to gallery/automation/ in
// the build folder: a linear and a logarithmic lane under the ruler, a time
// selection over both, a hovered handle on one and a dragged handle on the
// other, which is armed for recording (its record button blinked off).
TEST_F(AutomationPanelTest, GalleryOfThePanelInBothSchemes)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/automation");
    ASSERT_TRUE(QDir().mkpath(folder));
    makeBox();
    AutomationChannelView& levelView = automate(LEVEL);
    AutomationChannelView& pitchView = automate(PITCH);
    // The heights are set on the views before a panel exists, so the panel of each round opens its
    // lanes 90 high.
    levelView.setHeight(90);
    pitchView.setHeight(90);
    for (int scheme :
         {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
        SCOPED_TRACE(schemeName(scheme));
        // The scheme is chosen before the panel is built, so nothing in the picture was made under
        // the other one.
        useColourScheme(scheme);
        makePanel();
        panel_->resize(700, 330);
        auto* level = dynamic_cast<VLDoubleBreakpointEdit*>(panel_->channelPanel(0)->editWidget());
        auto* pitch = dynamic_cast<VLDoubleBreakpointEdit*>(panel_->channelPanel(1)->editWidget());
        ASSERT_NE(level, nullptr);
        ASSERT_NE(pitch, nullptr);
        {
            // One lock covers both lists, because they belong to the document's automation. They
            // are refilled in every round, since the drag of the first round leaves the last Pitch
            // point changed.
            std::lock_guard guard(document_.patch().automationDispatcher().automationLock());
            DoubleTimepoints& levels = *level->doubleTimepoints();
            levels.clear();
            for (const DoubleTimepoint& p :
                 std::vector<DoubleTimepoint>{{0.0, 0.2}, {300.0, 0.8}, {600.0, 0.4}})
                levels.insertPoint(p);
            DoubleTimepoints& pitches = *pitch->doubleTimepoints();
            pitches.clear();
            for (const DoubleTimepoint& p :
                 std::vector<DoubleTimepoint>{{0.0, 100.0}, {400.0, 8000.0}, {800.0, 300.0}})
                pitches.insertPoint(p);
        }
        // The lanes are told after the scope has released the lock, so that their handling runs
        // without it.
        level->itemsChanged();
        pitch->itemsChanged();
        container().setVisibleTimeRange(0.0, 1000.0);
        container().setSelectionTimeRange(480.0, 720.0);
        level->showSelection(480.0, 720.0);
        pitch->showSelection(480.0, 720.0);
        // The document's selection is taken from the lanes at this signal, which the checks
        // further down rely on.
        emit container().selectionChanged();
        // Arms the Pitch lane; its button is then put out directly instead of waiting for the
        // blink timing.
        panel_->channelPanel(1)->recordButton()->click();
        AutomationPanelWidget::setArmedRecordButtonsLit(panel_.get(), false);
        QApplication::processEvents();

        const auto handleOf = [](VLDoubleBreakpointEdit* lane, double time, double value) {
            const QPointF p = lane->pointPosition(time, value);
            return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
        };
        const QPoint hovered = handleOf(level, 300.0, 0.8);
        // The events go straight to one lane each, so the hover on Level remains while Pitch is
        // dragged, which a single real pointer could not do.
        send(level, QEvent::MouseMove, hovered, Qt::NoButton, Qt::NoButton);
        const QPoint grabbed = handleOf(pitch, 800.0, 300.0);
        send(pitch, QEvent::MouseMove, grabbed, Qt::NoButton, Qt::NoButton);
        send(pitch, QEvent::MouseButtonPress, grabbed, Qt::LeftButton, Qt::LeftButton);
        const QPoint dragged = grabbed + QPoint(0, -12);
        // The button is still held when the picture is taken, so the handle is shown in its
        // dragged state; the release follows after the checks.
        send(pitch, QEvent::MouseMove, dragged, Qt::NoButton, Qt::LeftButton);

        const QImage image = panel_->grab().toImage();
        ASSERT_TRUE(image.save(folder + QStringLiteral("/automation-panel-%1.png").arg(schemeName(scheme))));
        const AppearanceColours* colours = appearanceColoursForWidget(level);
        // The handle's position is turned into panel coordinates, because the picture is of the
        // whole panel. The pixel one up and one left of the centre is still inside the handle, so
        // it must have the hover fill colour.
        EXPECT_EQ(QColor(image.pixel(level->mapTo(panel_.get(), hovered) + QPoint(-1, -1))).rgb(),
                  colours->colour("HoveredSchematicFill").rgb());
        // The selection is the document's, over both lanes.
        EXPECT_TRUE(document_.automationSelection().findChannelEntry(level->doubleTimepoints()));
        EXPECT_TRUE(document_.automationSelection().findChannelEntry(pitch->doubleTimepoints()));
        EXPECT_EQ(panel_->channelPanel(1)->recordButton()->icon().cacheKey(),
                  VLAutomationChannelPanel::blankIcon().cacheKey());
        EXPECT_EQ(panel_->channelPanel(0)->recordButton()->icon().cacheKey(),
                  VLAutomationChannelPanel::recordIcon().cacheKey());

        send(pitch, QEvent::MouseButtonRelease, dragged, Qt::LeftButton, Qt::NoButton);
        // The controller belongs to the document and stays armed when the panel goes. Without this
        // second click, the click in the next round would disarm the lane instead of arming it.
        panel_->channelPanel(1)->recordButton()->click();
        panel_.reset();
    }
}

} // namespace
