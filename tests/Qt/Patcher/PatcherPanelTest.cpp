// The patcher panel on a real document: its menus' enabling on a node, a
// connection and the background, creating and pasting at the clicked point,
// the swaps, the creation point following the view, F2, the rebuild of the
// palette and its menus, the floating palette on a hand-stepped clock, the
// palette settings (read back by Python) and the port activity taken from
// the contraptions' level records and MIDI counters.

#include "PatcherTestSupport.h"

#include "Portable/Foundation/Constructor.h"
#include "Portable/Interfaces/VLClipboard.h"
#include "Qt/Patcher/ContraptionTreeWidget.h"
#include "Qt/Patcher/PatcherNodeTextItem.h"
#include "Qt/Patcher/PatcherWidget.h"
#include "Qt/Patcher/VLPatcherPanel.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Support/ManualWidgetClock.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>

#include <map>

namespace patchertest {
namespace {

// Clipboard transport that keeps its text in one string in memory. With it installed, a copy made
// by the selection and a later paste meet in that string, and a test can plant arbitrary text
// through setText without touching the desktop's clipboard.
class TextTransport : public ClipboardTextTransport
{
public:
    std::string text() override { return text_; }
    void setText(const std::string& text) override { text_ = text; }

private:
    std::string text_;
};

// Registers a one-in, one-out contraption class with the factory for as long as the object lives.
// The part of the full name before the dot is the category, so "Effects.PanelProbeLater" is listed
// as PanelProbeLater under Effects once the palette has been rebuilt. The destructor takes the
// class out again by its short name and this registration's address.
class ProbeBuilder
{
public:
    explicit ProbeBuilder(const char* fullName) : builder_(fullName), registration_(&builder_) {}
    ~ProbeBuilder() { Factory<SignalProcessor>::unregisterBuilder(builder_.shortName(), &registration_); }

private:
    // Has to stay declared ahead of registration_, which is given its address: members are built
    // in declaration order and destroyed in reverse, so the builder exists for the registration's
    // whole life.
    ConstructorImpl<SignalProcessor, editingtest::PinBoxSP<1, 1, 0, 0>> builder_;
    BuilderRegistration<SignalProcessor> registration_;
};

// Gives each test its own document, clipboard text, hand-stepped clock, scratch settings folder
// and docked panel of 800 by 500. The panel is not shown; tests that need focus, real geometry or
// mouse events show it themselves.
class PanelFixture : public ::testing::Test
{
protected:
    PanelFixture() : settingsFolder_("panel-settings")
    {
        // The folder is redirected before the panel is made, because the panel reads its palette
        // settings while it is constructed. Set later, the panel would start from whatever
        // settings were in force before.
        Win32Registry::setSettingsFolder(settingsFolder_.path());
        VLClipboard::instance().setTransport(&clipboard_);
        info_.setCheckable(true);
        activity_.setCheckable(true);
        panel_ = std::make_unique<VLPatcherPanel>(document_, &info_, &activity_, clock_);
        panel_->resize(800, 500);
    }
    ~PanelFixture() override
    {
        // The panel goes first: its destruction writes the palette settings, which must still land
        // in the scratch folder. The clipboard singleton then lets go of clipboard_ before that
        // member is destroyed.
        panel_.reset();
        VLClipboard::instance().setTransport(nullptr);
        Win32Registry::setSettingsFolder(std::string());
    }

    SignalProcessor* make(const char* shortName, int32_t x, int32_t y)
    {
        // The position applies to the view made during the creation that follows, so it has to be
        // set first. The contraption is created on the patch itself and not through the selection,
        // which has a creation point of its own.
        document_.contraptionViews().setNewViewPosition(x, y);
        return document_.patch().createContraption(builder(shortName));
    }
    ContraptionView* view(const SignalProcessor* contraption)
    {
        return document_.contraptionViews().viewOf(contraption);
    }
    PatcherNode* node(const SignalProcessor* contraption)
    {
        // Needs a contraption that has a view in this document, since the view is dereferenced
        // unchecked, and a live panel whose scene has made the node. The cast is unchecked too and
        // relies on the scene's nodes being PatcherNode objects.
        return static_cast<PatcherNode*>(view(contraption)->patcherNode());
    }
    PatcherSelection& selection() { return document_.patcherSelection(); }
    UndoHistory& history() { return document_.undoHistory(); }

    // The enabled entries of the object menu, in its order.
    QStringList enabledEntries() const
    {
        QStringList enabled;
        // Separators are actions as well and count as enabled by default, so without the first
        // test they would put empty strings into the list.
        for (QAction* action : panel_->objectContextMenu()->actions())
            if (!action->isSeparator() && action->isEnabled())
                enabled << action->text();
        return enabled;
    }
    // The creation action of a class in a creation submenu (walked through
    // the category menus it holds).
    QAction* creationAction(QMenu* menu, const char* shortName)
    {
        // Entries are matched by the class's factory index and not by their text. The validity
        // test below matters because an invalid QVariant converts to 0, which would make an entry
        // without data look like the class at index 0.
        const int32_t index = builder(shortName);
        for (QAction* action : menu->actions()) {
            if (QMenu* sub = action->menu()) {
                if (QAction* found = creationAction(sub, shortName))
                    return found;
            } else if (action->data().isValid() && action->data().toInt() == index) {
                return action;
            }
        }
        return nullptr;
    }
    QMenu* submenu(QMenu* menu, const QString& title)
    {
        // Looks only at the menu's direct entries, unlike creationAction, which descends into
        // category menus. The title must match the entry's text exactly; otherwise the result is
        // null.
        for (QAction* action : menu->actions())
            if (action->menu() != nullptr && action->text() == title)
                return action->menu();
        return nullptr;
    }
    // Opens the creation submenu as the user would, then picks the class.
    void create(QMenu* menu, const char* shortName)
    {
        // The panel refreshes the enabling of the class entries on this signal, and nothing pops
        // the menu up here to send it. Without it, trigger could act on enabling left from an
        // earlier state of the patch, and a disabled action ignores trigger.
        emit menu->aboutToShow();
        QAction* action = creationAction(menu, shortName);
        // A failed assertion returns from this helper only. The calling test carries on, so it has
        // to check for itself that something was created.
        ASSERT_NE(action, nullptr) << shortName;
        action->trigger();
    }

    // The panel is given the document, both actions and the clock, so it is declared after them
    // and would be destroyed before them even without the explicit reset in the destructor.
    testsupport::ScratchFolder settingsFolder_;
    TextTransport clipboard_;
    ManualWidgetClock clock_;
    VLDocument document_;
    QAction info_;
    QAction activity_;
    std::unique_ptr<VLPatcherPanel> panel_;
};

using PatcherPanelMenus = PanelFixture;

TEST_F(PatcherPanelMenus, NodeMenuEnablingFollowsTheSelection)
{
    SignalProcessor* source = make("PtSource", 20, 20);  // no audio inlets
    SignalProcessor* sink = make("PtSink", 120, 20);     // no audio outlets
    SignalProcessor* generator = make("TestGen", 220, 20); // has an editor
    const QStringList always{"Help", "Parameter Control", "Cut", "Copy", "Delete", "Rename"};
    struct Row
    {
        const char* name;
        std::vector<SignalProcessor*> selected;
        QStringList extra;
    };
    // Each row lists what is enabled beyond the common entries. Replace, Substitute, Bypass and
    // the inserts need a single contraption, and the insert offered depends on the side that has
    // audio ports. Swap needs two. In the last row Edit is enabled although the clicked node, the
    // source, has no editor: the generator elsewhere in the selection is enough.
    const Row rows[] = {
        {"source alone", {source}, {"Replace", "Substitute", "Insert After", "Bypass"}},
        {"sink alone", {sink}, {"Replace", "Substitute", "Insert Before", "Bypass"}},
        {"generator alone", {generator}, {"Edit", "Replace", "Substitute", "Insert After", "Bypass"}},
        {"two", {source, sink}, {"Swap"}},
        {"three", {source, sink, generator}, {"Edit"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        selection().deselectAll();
        for (SignalProcessor* contraption : row.selected)
            selection().selectContraption(view(contraption));
        panel_->enableForNode(node(row.selected.front())->nodeRef(), QPointF(5, 5));
        // The expected list is gathered by walking the menu, so the comparison is about enabling
        // and does not depend on the order in which a row names its entries. The names must equal
        // the menu's texts, because a name the menu lacks adds nothing here.
        QStringList expected;
        for (QAction* action : panel_->objectContextMenu()->actions()) {
            const QString text = action->text();
            if (!action->isSeparator() && (always.contains(text) || row.extra.contains(text)))
                expected << text;
        }
        EXPECT_EQ(enabledEntries(), expected);
    }
}

TEST_F(PatcherPanelMenus, ConnectionMenuEnablingFollowsTheSelectedConnections)
{
    SignalProcessor* source = make("PtSource", 20, 20);
    SignalProcessor* sink = make("PtSink", 20, 120);
    ProcessingConnection* audio0 = document_.patch().connectAudio(source, 0, sink, 0);
    ProcessingConnection* audio1 = document_.patch().connectAudio(source, 1, sink, 1);
    SignalProcessor* box = make("PtBox22", 200, 20);
    SignalProcessor* box2 = make("PtBox22", 200, 120);
    // The two MIDI connections join different pairs of contraptions, so the "two MIDI" row also
    // shows that Swap does not ask for a shared source or sink.
    ProcessingConnection* midi0 = document_.patch().connectMidi(box, 0, box2, 0);
    ProcessingConnection* midi1 = document_.patch().connectMidi(source, 0, sink, 0);
    struct Row
    {
        const char* name;
        std::vector<ProcessingConnection*> audio;
        std::vector<ProcessingConnection*> midi;
        QStringList enabled;
    };
    // Insert follows the audio connections: it is enabled in the rows that select at least one,
    // also beside a MIDI connection. Swap wants two of the same kind, so "one of each" has Insert
    // but no Swap.
    const Row rows[] = {
        {"one audio", {audio0}, {}, {"Parameter Control", "Delete", "Insert"}},
        {"two audio", {audio0, audio1}, {}, {"Parameter Control", "Delete", "Insert", "Swap"}},
        {"two MIDI", {}, {midi0, midi1}, {"Parameter Control", "Delete", "Swap"}},
        {"one MIDI", {}, {midi0}, {"Parameter Control", "Delete"}},
        {"one of each", {audio0}, {midi0}, {"Parameter Control", "Delete", "Insert"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        selection().deselectAll();
        for (ProcessingConnection* c : row.audio)
            selection().selectAudioConnection(c);
        for (ProcessingConnection* c : row.midi)
            selection().selectMidiConnection(c);
        panel_->enableForConnection(QPointF(5, 5));
        QStringList expected;
        for (QAction* action : panel_->objectContextMenu()->actions())
            if (!action->isSeparator() && row.enabled.contains(action->text()))
                expected << action->text();
        EXPECT_EQ(enabledEntries(), expected);
    }
}

TEST_F(PatcherPanelMenus, PasteIsEnabledOnlyWithAPatchSelectionOnTheClipboard)
{
    // Three clipboard states are tried in turn: nothing copied yet, text that is no clipping, and
    // a copied contraption. The background menu is prepared anew after each change, since that
    // call is what brings the Paste entry up to date.
    panel_->enableForBackground(QPointF(5, 5));
    EXPECT_FALSE(panel_->pasteAction()->isEnabled());
    clipboard_.setText("not a clipping");
    panel_->enableForBackground(QPointF(5, 5));
    EXPECT_FALSE(panel_->pasteAction()->isEnabled());
    SignalProcessor* box = make("PtBox11", 20, 20);
    selection().selectContraption(view(box));
    selection().copy();
    panel_->enableForBackground(QPointF(5, 5));
    EXPECT_TRUE(panel_->pasteAction()->isEnabled());
}

TEST_F(PatcherPanelMenus, NewAndPasteLandAtTheClickedPoint)
{
    QMenu* newMenu = submenu(panel_->noObjectContextMenu(), QStringLiteral("New"));
    ASSERT_NE(newMenu, nullptr);
    // The click has fractions to show that scene coordinates are cut to whole numbers and not
    // rounded: 310.7 gives 310, where rounding would give 311.
    panel_->enableForBackground(QPointF(310.7, 205.2));
    create(newMenu, "PtBox11");
    ASSERT_EQ(document_.patch().graph().nodes().size(), 1u);
    SignalProcessor* made = document_.patch().graph().nodes().back()->contraption();
    EXPECT_EQ(view(made)->patcherX(), 310);
    EXPECT_EQ(view(made)->patcherY(), 205);
    EXPECT_EQ(history().undoVerbName(), "Create Contraption");

    // Selecting afresh makes the copy hold exactly the new box, whatever the creation left
    // selected.
    selection().deselectAll();
    selection().selectContraption(view(made));
    selection().copy();
    panel_->enableForBackground(QPointF(500, 420));
    panel_->pasteAction()->trigger();
    ASSERT_EQ(document_.patch().graph().nodes().size(), 2u);
    SignalProcessor* pasted = document_.patch().graph().nodes().back()->contraption();
    // The box was copied from 310, 205, so these values show that a paste moves the clipping to
    // the click and keeps neither the old place nor an offset from it.
    EXPECT_EQ(view(pasted)->patcherX(), 500);
    EXPECT_EQ(view(pasted)->patcherY(), 420);

    // A class the patch cannot hold twice is disabled when the submenu
    // opens, and does nothing if triggered anyway.
    make("SoundOut", 700, 20);
    // create() sent this signal while the patch had no SoundOut, so the entry was still enabled
    // then. Sending it again lets the submenu see the one just made.
    emit newMenu->aboutToShow();
    QAction* soundOut = creationAction(newMenu, "SoundOut");
    ASSERT_NE(soundOut, nullptr);
    EXPECT_FALSE(soundOut->isEnabled());
    EXPECT_TRUE(creationAction(newMenu, "PtBox11")->isEnabled());
    const std::size_t nodes = document_.patch().graph().nodes().size();
    soundOut->trigger();
    EXPECT_EQ(document_.patch().graph().nodes().size(), nodes);
}

TEST_F(PatcherPanelMenus, SwapActsOnTwoContraptionsOrTwoConnectionsOfOneKind)
{
    SignalProcessor* a = make("PtBox22", 20, 20);
    SignalProcessor* b = make("PtBox22", 220, 40);
    QAction* swap = panel_->objectMenuAction(QStringLiteral("Swap"));
    selection().selectContraption(view(a));
    selection().selectContraption(view(b));
    swap->trigger();
    // The boxes trade places: a goes from 20 to 220 and b from 220 to 20.
    EXPECT_EQ(view(a)->patcherX(), 220);
    EXPECT_EQ(view(b)->patcherX(), 20);

    SignalProcessor* sink = make("PtSink", 20, 200);
    ProcessingConnection* first = document_.patch().connectAudio(a, 0, sink, 0);
    ProcessingConnection* second = document_.patch().connectAudio(b, 0, sink, 1);
    selection().deselectAll();
    selection().selectAudioConnection(first);
    selection().selectAudioConnection(second);
    const std::size_t before = history().undoStackSize();
    swap->trigger();
    // However many changes the swap of two connections takes, it must arrive as a single undo
    // step.
    EXPECT_EQ(history().undoStackSize(), before + 1);

    // A mixed pair is no swap.
    ProcessingConnection* midi = document_.patch().connectMidi(a, 0, sink, 0);
    selection().deselectAll();
    // Taken from the graph again and not through first, because the swap has altered the
    // connections since that pointer was obtained.
    selection().selectAudioConnection(document_.patch().graph().audioConnections().front());
    selection().selectMidiConnection(midi);
    swap->trigger();
    // The count has not moved since the first connection swap. The mixed pair therefore recorded
    // nothing, and neither did connecting the MIDI ports directly on the patch.
    EXPECT_EQ(history().undoStackSize(), before + 1);
}

using PatcherPanelView = PanelFixture;

TEST_F(PatcherPanelView, ScrollingOrZoomingMovesTheCreationPointAndEndsTheCascade)
{
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    PatcherWidget* view = panel_->patcherWidget();
    // An empty scene would leave the scroll bar no range, and the scroll step would change
    // nothing. The large rectangle gives it room.
    view->setSceneRect(0, 0, 4000, 4000);
    struct Step
    {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"zoom", [view] { view->zoomBy(2.0); }},
        {"scroll", [view] { view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + 150); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Leaves a creation point pending far from the view's centre. If a step failed to end it,
        // the box created below would land at 3, 3.
        selection().setCreationPoint(3, 3);
        step.act();
        // Measured after the step, since zooming and scrolling both change which scene point lies
        // in the middle. The casts below drop the fraction, as the panel does when it passes the
        // centre on.
        const QPointF centre = view->mapToScene(view->rect().center());
        EXPECT_EQ(selection().viewCentreX(), static_cast<int32_t>(centre.x()));
        EXPECT_EQ(selection().viewCentreY(), static_cast<int32_t>(centre.y()));
        EXPECT_FALSE(selection().isCreationPointPending());
        selection().createContraption(builder("PtBox11"));
        SignalProcessor* made = document_.patch().graph().nodes().back()->contraption();
        // The second step starts with the first step's box already in the patch, so an exact hit
        // on the centre also shows that no cascade offset is carried over. The local view hides
        // the fixture's method of that name, hence this->.
        EXPECT_EQ(this->view(made)->patcherX(), static_cast<int32_t>(centre.x()));
        EXPECT_EQ(this->view(made)->patcherY(), static_cast<int32_t>(centre.y()));
    }
}

TEST_F(PatcherPanelView, F2RenamesTheFirstSelectedNode)
{
    SignalProcessor* first = make("PtBox11", 20, 20);
    SignalProcessor* second = make("PtBox11", 120, 20);
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    QApplication::setActiveWindow(panel_.get());
    selection().selectContraption(view(second));
    selection().selectContraption(view(first));
    panel_->patcherWidget()->setFocus();
    // The scene decides which node counts as first. The boxes are selected in the reverse of their
    // creation order, and the expectation is read from the scene's own list so that the test
    // assumes neither order.
    const PatcherNode* expected = panel_->patcherWidget()->patcherScene()->selectedNodes().front();
    QTest::keyClick(panel_->patcherWidget(), Qt::Key_F2);
    EXPECT_EQ(panel_->patcherWidget()->scene()->focusItem(), expected->label());
}

// The rescan's shortcut works from anywhere in the window, also while the
// palette, which lists it in its menu, is collapsed out of sight.
TEST_F(PatcherPanelView, CtrlF5ReachesTheRescanWhileThePaletteIsCollapsed)
{
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    QApplication::setActiveWindow(panel_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
    QSignalSpy triggered(panel_->refreshAction(), &QAction::triggered);
    // The docked pass runs first as a comparison; unchecking the pin then hides the palette. The
    // spy is cleared after the pin changes, so each pass counts only its own key press.
    for (bool docked : {true, false}) {
        SCOPED_TRACE(docked ? "docked" : "collapsed");
        panel_->pinButton()->setChecked(docked);
        ASSERT_EQ(panel_->palette()->isVisible(), docked);
        triggered.clear();
        panel_->patcherWidget()->setFocus();
        QTest::keyClick(panel_->patcherWidget(), Qt::Key_F5, Qt::ControlModifier);
        EXPECT_EQ(triggered.count(), 1);
    }
}

TEST_F(PatcherPanelView, ARebuildKeepsTheExpansionAndTheRefreshEntry)
{
    // Puts at least one class into the VST Plugins category, so that the category has a palette
    // entry to expand and a menu to look into.
    ProbeBuilder plugin("VST Plugins.PanelProbePlugin");
    panel_->rebuildPaletteAndMenus();
    ContraptionTreeWidget* palette = panel_->palette();
    palette->restoreExpandedCategories("Mixers;VST Plugins;");
    // Registered between the two rebuilds, so the second one has something new to add. It must
    // show the class exactly once while leaving the expanded categories as they were.
    ProbeBuilder later("Effects.PanelProbeLater");
    panel_->rebuildPaletteAndMenus();
    EXPECT_EQ(palette->expandedCategoriesText(), QByteArray("Mixers;VST Plugins;"));
    EXPECT_EQ(palette->findItems("PanelProbeLater", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    QMenu* plugins = nullptr;
    for (QMenu* menu : panel_->categoryMenus())
        if (menu->title() == QStringLiteral("VST Plugins"))
            plugins = menu;
    ASSERT_NE(plugins, nullptr);
    const QList<QAction*> actions = plugins->actions();
    // The smallest valid menu has one class, the separator and the refresh entry. The check also
    // keeps the index size - 2 below within range.
    ASSERT_GE(actions.size(), 3);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    EXPECT_EQ(actions.back(), panel_->refreshAction());
    EXPECT_EQ(panel_->refreshAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F5));
    EXPECT_EQ(panel_->refreshAction()->shortcutContext(), Qt::ApplicationShortcut);
    // Every creation submenu holds the same category menus.
    QMenu* newMenu = submenu(panel_->noObjectContextMenu(), QStringLiteral("New"));
    QMenu* replace = submenu(panel_->objectContextMenu(), QStringLiteral("Replace"));
    // The menus are compared by pointer: New and Replace hold the very same QMenu objects. Whoever
    // changes a category menu for one submenu changes it for the others.
    ASSERT_EQ(newMenu->actions().size(), static_cast<int>(panel_->categoryMenus().size()));
    for (int i = 0; i < newMenu->actions().size(); ++i)
        EXPECT_EQ(newMenu->actions()[i]->menu(), replace->actions()[i]->menu());
}

// ---- Floating palette

using PatcherPanelFloating = PanelFixture;

TEST_F(PatcherPanelFloating, UnpinningCollapsesAndTheStripOpensOnlyWhenAllowed)
{
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    QApplication::setActiveWindow(panel_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel_.get()));
    // Read while the palette is still docked. Opened as a floating panel it takes this width plus
    // the 5 pixels that remain visible when collapsed, and pinning has to bring the same width
    // back.
    const int dockedWidth = panel_->paletteContainer()->width();
    panel_->pinButton()->setChecked(false);
    FloatingBrowserPallettePanel* floating = panel_->floatingPanel();
    EXPECT_TRUE(floating->isVisible());
    EXPECT_EQ(floating->width(), 5);
    EXPECT_FALSE(panel_->paletteContainer()->isVisible());

    {
        // From here each obstacle is set up alone and removed again before the next, so a palette
        // that stays at 5 pixels can be put down to that one cause. popup() returns at once,
        // unlike exec(), and the test can act while the menu is open.
        QMenu popup;
        popup.addAction(QStringLiteral("x"));
        popup.popup(panel_->mapToGlobal(QPoint(300, 300)));
        ASSERT_NE(QApplication::activePopupWidget(), nullptr);
        panel_->openCollapsedPalette();
        EXPECT_EQ(floating->width(), 5);
        popup.close();
    }
    {
        QDialog modal(panel_.get());
        modal.setModal(true);
        // show() does not start a loop of its own as exec() would, so the palette can be asked to
        // open while the modal dialog is up.
        modal.show();
        ASSERT_NE(QApplication::activeModalWidget(), nullptr);
        panel_->openCollapsedPalette();
        EXPECT_EQ(floating->width(), 5);
        modal.hide();
    }
    // Nor while the program has no active window.
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    panel_->openCollapsedPalette();
    EXPECT_EQ(floating->width(), 5);
    QApplication::setActiveWindow(panel_.get());
    panel_->openCollapsedPalette();
    EXPECT_EQ(floating->width(), dockedWidth + 5);
    EXPECT_TRUE(panel_->paletteContainer()->isVisible());

    // Pinning docks it at the width it had.
    panel_->pinButton()->setChecked(true);
    EXPECT_FALSE(floating->isVisible());
    EXPECT_EQ(panel_->splitter()->sizes().front(), dockedWidth);
}

// Counts the events of one type a widget is given.
class EventCounter : public QObject
{
public:
    // Qt calls the filter installed last first, so this one sees an event before filters that were
    // already on the widget. The filter goes away with the counter, which lets a test make a new
    // one per row.
    EventCounter(QObject* watched, QEvent::Type type) : type_(type) { watched->installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type_)
            ++count_;
        // Passing the event on is essential: swallowing it would keep the strip from reacting to
        // the Enter being counted.
        return false;
    }

private:
    QEvent::Type type_;
    int count_ = 0;
};

// The pointer moved onto the strip through the platform's own mouse
// events, so the strip is given the Enter event the panel watches for; it
// opens only while the program has an active window.
TEST_F(PatcherPanelFloating, ThePointerEnteringTheStripOpensIt)
{
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    const int dockedWidth = panel_->paletteContainer()->width();
    panel_->pinButton()->setChecked(false);
    FloatingBrowserPallettePanel* floating = panel_->floatingPanel();
    ASSERT_EQ(floating->width(), 5);

    struct Row
    {
        const char* name;
        bool active;
        bool opens;
    };
    // The row that opens the palette has to be last, because it leaves it open and each row starts
    // by requiring the collapsed width.
    const Row rows[] = {
        {"no active window", false, false},
        {"the panel active", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QApplication::setActiveWindow(row.active ? panel_.get() : nullptr);
        // A pointer that hovers holds no button (QTest's double-click on a
        // widget leaves the button down in its own bookkeeping).
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            QTest::mouseRelease(panel_.get(), Qt::LeftButton, {}, QPoint(400, 250));
        // Parks the pointer away from the strip. Enter is sent only when the pointer crosses into
        // a widget, so without this the second row would start on the strip and get none.
        QTest::mouseMove(panel_->windowHandle(), QPoint(400, 250));
        QApplication::processEvents();
        ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
        ASSERT_EQ(floating->width(), 5);
        EventCounter enters(floating, QEvent::Enter);
        QTest::mouseMove(panel_->windowHandle(), QPoint(2, 250));
        QApplication::processEvents();
        // Checked in both rows, so the strip staying shut without an active window cannot be
        // explained by an event that did not arrive.
        EXPECT_EQ(enters.count(), 1);
        if (row.opens) {
            EXPECT_EQ(floating->width(), dockedWidth + 5);
            EXPECT_TRUE(panel_->paletteContainer()->isVisible());
        } else {
            EXPECT_EQ(floating->width(), 5);
            EXPECT_FALSE(panel_->paletteContainer()->isVisible());
        }
    }
}

// Docking and floating move the view's left edge; the patch stays where it
// was on the screen.
TEST_F(PatcherPanelFloating, ThePatchKeepsItsPlaceOnTheScreen)
{
    SignalProcessor* box = make("PtBox11", 200, 80);
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    PatcherWidget* view = panel_->patcherWidget();
    // Goes from scene to viewport to screen coordinates, so it takes in both the view's scroll
    // position and the place of its left edge. Those two must shift by opposite amounts for the
    // result to stay put.
    auto screenX = [&] { return view->viewport()->mapToGlobal(view->mapFromScene(node(box)->scenePos())).x(); };
    const int before = screenX();
    // The panel starts docked, so the passes float it, dock it and float it again. All are
    // compared with the first position, which would reveal a drift that adds up; one pixel is
    // allowed for rounding.
    for (bool docked : {false, true, false}) {
        SCOPED_TRACE(docked ? "docked" : "floating");
        panel_->pinButton()->setChecked(docked);
        QApplication::processEvents();
        EXPECT_NEAR(screenX(), before, 1);
    }
}

TEST_F(PatcherPanelFloating, TheOpenPaletteCollapsesOnlyWhenThePointerStaysAway)
{
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    QApplication::setActiveWindow(panel_.get());
    panel_->pinButton()->setChecked(false);
    FloatingBrowserPallettePanel* floating = panel_->floatingPanel();
    struct Row
    {
        const char* name;
        int pointerX; // relative to the floating panel's right edge
        int wait;
        bool open;
    };
    // The rows bracket both limits. At 15 pixels out the palette stays open even for a second; at
    // 16 it survives 300 ms but is collapsed by 350 ms.
    const Row rows[] = {
        {"15 px out for a second", 15, 1000, true},
        {"16 px out for 300 ms", 16, 300, true},
        {"16 px out for 350 ms", 16, 350, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The pointer is placed over the strip before opening, so that time away from the palette
        // starts only with the move below.
        QCursor::setPos(floating->mapToGlobal(QPoint(0, 50)));
        panel_->openCollapsedPalette();
        ASSERT_GT(floating->width(), 5);
        // The panel's last column is at width - 1, so for a panel 200 wide the 16 pixel rows put
        // the pointer at 199 + 16 = 215.
        QCursor::setPos(floating->mapToGlobal(QPoint(floating->width() - 1 + row.pointerX, 50)));
        clock_.advance(row.wait);
        EXPECT_EQ(floating->width() > 5, row.open);
        if (row.open) {
            // Collapse it for the next row.
            QCursor::setPos(floating->mapToGlobal(QPoint(floating->width() + 100, 50)));
            clock_.advance(400);
            ASSERT_EQ(floating->width(), 5);
        }
    }
}

TEST_F(PatcherPanelFloating, TheHandleWidensTheFloatingPaletteWithinLimits)
{
    panel_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    QApplication::setActiveWindow(panel_.get());
    panel_->pinButton()->setChecked(false);
    panel_->openCollapsedPalette();
    FloatingSplitter* handle = panel_->floatingSplitter();
    FloatingBrowserPallettePanel* floating = panel_->floatingPanel();
    struct Row
    {
        int dx;
        int width;
    };
    const int start = floating->width();
    // The widths are fixed before any drag. The first drag moves the edge by 40; the other two run
    // far past the limits, which in a panel 800 wide are 800 - 25 = 775 and 25. Those limits do
    // not depend on the width the previous row left.
    const Row rows[] = {{40, start + 40}, {5000, panel_->width() - 5 - 20}, {-5000, 5 + 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dx);
        const QPoint from(2, 10);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
        // Built by hand to carry the held left button and a global position. That position is
        // worked out before the event is sent, while the handle is still where it was pressed.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(row.dx, 0)),
                         QPointF(handle->mapToGlobal(from + QPoint(row.dx, 0))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        // The handle has moved with the palette's edge by now, so the same screen point has new
        // local coordinates. Reusing the old ones would release somewhere else and could shift the
        // width again.
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(move.globalPosition().toPoint()));
        EXPECT_EQ(floating->width(), row.width);
    }
}

// ---- Settings

using PatcherPanelSettings = PanelFixture;

TEST_F(PatcherPanelSettings, ThePaletteSettingsAreWrittenAndReadBack)
{
    // Both values differ from what a panel starts with, pinned and with every category expanded,
    // so reading them back cannot succeed through the defaults.
    panel_->pinButton()->setChecked(false);
    panel_->palette()->restoreExpandedCategories("Effects;Mixers;");
    // The settings are written when the panel is destroyed, so the file can be read only after
    // this.
    panel_.reset();
    const std::string file = settingsFolder_.path() + "/settings.conf";
    // The peer prints one value per line. AutoHide is the reverse of the pin button: unpinned is
    // stored as 1.
    EXPECT_EQ(testsupport::runPythonPeer("'" + testsupport::testSourceFile("Win32", "settings_value.py") + "' '" +
                                         file + "' 'Software\\Orvendel\\Velmora\\2.0\\ContraptionsPalette' " +
                                         "AutoHide ExpandedCategories"),
              "1\nEffects;Mixers;\n");
    panel_ = std::make_unique<VLPatcherPanel>(document_, &info_, &activity_, clock_);
    EXPECT_FALSE(panel_->pinButton()->isChecked());
    EXPECT_EQ(panel_->palette()->expandedCategoriesText(), QByteArray("Effects;Mixers;"));
}

TEST_F(PatcherPanelSettings, WithoutTheSectionTheDefaultsStay)
{
    EXPECT_TRUE(panel_->pinButton()->isChecked());
    EXPECT_FALSE(panel_->floatingPanel()->isVisible());
    // Builds the text for a fully expanded palette in the saved form, each name followed by a
    // semicolon, from the entries actually present. The test thus holds whatever classes are
    // registered.
    QByteArray allTopLevel;
    for (int i = 0; i < panel_->palette()->topLevelItemCount(); ++i)
        allTopLevel += panel_->palette()->topLevelItem(i)->text(0).toLatin1() + ';';
    EXPECT_EQ(panel_->palette()->expandedCategoriesText(), allTopLevel);
}

// ---- Activity

using PatcherPanelActivity = PanelFixture;

TEST_F(PatcherPanelActivity, LevelsAndMidiCountersBecomePortLevels)
{
    SignalProcessor* box = make("PtBox11", 20, 20);
    PatcherNode* item = node(box);
    PatcherPort* audioIn = item->audioInlets()[0];
    PatcherPort* midiOut = item->midiOutlets()[0];
    // The test writes these two directly in place of the audio thread. Both are references into
    // the box and are good only while it exists.
    LevelRecord& record = box->inletLevelRecords()[0];
    std::atomic<int32_t>& counter = box->midiOutletCounters()[0];
    struct Step
    {
        const char* name;
        std::function<void()> audio;
        float audioLevel;
        float midiLevel;
    };
    // The steps build on each other, one update apiece. A stored 1.5 shows as 0.5, and only from
    // the next update on; a stored 1.0 shows as 0, equally late. MIDI has no such delay: a counter
    // that moved since the last update lights the port at 0.9 for that one update.
    const Step steps[] = {
        {"fresh record", [] {}, 0.0f, 0.0f},
        {"level rises", [&] { record.level_.store(1.5f); }, 0.0f, 0.0f},
        {"reported a tick later", [] {}, 0.5f, 0.0f},
        {"a MIDI event", [&] { counter.fetch_add(1); }, 0.5f, 0.9f},
        {"no further event", [&] { record.level_.store(1.0f); }, 0.5f, 0.0f},
        {"level fell", [] {}, 0.0f, 0.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.audio();
        panel_->updatePortActivity();
        EXPECT_FLOAT_EQ(audioIn->level(), step.audioLevel);
        EXPECT_FLOAT_EQ(midiOut->level(), step.midiLevel);
        // Holds for the fresh record too, where both levels are 0: the flag tells that the panel
        // has cleared its indicators, not that they happen to be dark.
        EXPECT_FALSE(panel_->areIndicatorsCleared());
    }
    record.level_.store(3.0f);
    panel_->updatePortActivity();
    // The second update is needed because a new level shows one update late; 3.0 then reads as
    // 2.0, which gives the clearing something to remove.
    panel_->updatePortActivity();
    ASSERT_FLOAT_EQ(audioIn->level(), 2.0f);
    // Without a running engine the tick clears them, once.
    activity_.setChecked(true);
    panel_->tick();
    EXPECT_FLOAT_EQ(audioIn->level(), 0.0f);
    EXPECT_TRUE(panel_->areIndicatorsCleared());
}

} // namespace
} // namespace patchertest
