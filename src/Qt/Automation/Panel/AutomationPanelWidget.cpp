/*
 * Keeps a timeline container of automation lanes in step with the document's channel views,
 * transport, selection and rhythmic units. Traffic runs both ways: the notifiers registered in
 * listen update the container, and the container's signals carry user changes back to the
 * document. Comparisons before writing, or a listener taken off for a moment, keep a change from
 * being applied twice. Lane panels and channel views share their indices, which is asserted after
 * each lane change. The snap resolution exists twice, as the quantizer's unit and as text in
 * snapResolution_, so that it can be looked up again when the pool's units change.
 */
#include "Qt/Automation/Panel/AutomationPanelWidget.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Application/Document/AutomationSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Interfaces/PersistentSettingsStoreException.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/PatchCore/VLClock.h"
#include "Qt/Automation/Panel/BuildAutomationChannelPanel.h"
#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"
#include "Qt/Automation/PatchLockExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/Automation/VLTimelineRuler.h"
#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/VLQtPointerProperty.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <iostream>

namespace {

constexpr const char* kSettingsSection = "AutomationView";
constexpr const char* kSnapValue = "SnapToResolution";
constexpr const char* kGridValue = "GridVisible";

// The action carries the bare address of the unit. It is read back when the action is triggered
// and compared by identity when the current unit is ticked. The action has no parent; the snap
// action lists own it and clearSnapActions deletes it.
QAction* makeUnitAction(const QString& text, RhythmicUnitRef unit)
{
    auto* action = new QAction(text, nullptr);
    action->setCheckable(true);
    action->setData(pointerToVariant(unit.get()));
    return action;
}

QAction* makeSeparator()
{
    auto* action = new QAction(nullptr);
    action->setSeparator(true);
    return action;
}

RhythmicUnitPool& unitPool(VLDocument& document)
{
    RhythmicUnitPool* pool = document.patch().rhythmicUnitPool();
    VL_ASSERT_MSG(pool != nullptr, "pool != 0");
    return *pool;
}

} // namespace

AutomationPanelWidget::AutomationPanelWidget(VLDocument& document, const AutomationMenuActions& actions,
                                             QWidget* parent)
    : QWidget(parent), document_(document), actions_(actions)
{
    container_ = new VLTimelineChannelContainer(this);
    quantizer_ = std::make_unique<RhythmicUnitTimelineQuantizer>();

    loadSettings();
    // Loading only sets the menu action's check mark. setChecked does not emit triggered, so the
    // container has to be told of the grid state here.
    viewShowAutomationGridTriggered(actions_.showAutomationGrid->isChecked());

    connect(actions_.snapResolutionGroup, &QActionGroup::triggered, this,
            &AutomationPanelWidget::editMenuAutomationSnapToActionTriggered);
    connect(actions_.updateSnapResolution, &QAction::triggered, this,
            &AutomationPanelWidget::updateAutomationSnapResolutionActions);
    connect(actions_.scrollAutomationWithPlayback, &QAction::triggered, this,
            &AutomationPanelWidget::viewMenuScrollAutomationWithPlaybackTriggered);
    connect(actions_.showAutomationGrid, &QAction::triggered, this,
            &AutomationPanelWidget::viewShowAutomationGridTriggered);

    // The container gets a plain pointer while the panel keeps ownership, which is why the
    // destructor deletes the container first.
    container_->setQuantizer(quantizer_.get());
    // The audio thread reads the clock's signatures while it plays: the
    // global lane edits them under the patch lock.
    timeSignatureServices_ = std::make_unique<PatchLockExtendedBreakpointsServices>(document_.patch());
    container_->setTimeSignatures(&document_.patch().clock().timeSignatures(), timeSignatureServices_.get());
    container_->setRecordGlobalLaneEdits(&document_.undoHistory());

    buildSnapResolutionActions();

    connect(container_, &VLTimelineChannelContainer::userChangedScrollToFollowPlaybackPosition, this,
            &AutomationPanelWidget::channelContainerUserChangedScrollToFollowPlaybackPosition);
    connect(container_, &VLTimelineChannelContainer::channelPanelReordered, this,
            &AutomationPanelWidget::timelineChannelPanelReordered);
    connect(container_, &VLTimelineChannelContainer::selectionChanged, this,
            &AutomationPanelWidget::timelineSelectionChanged);
    connect(container_, &VLTimelineChannelContainer::userChangedPlaybackTime, this,
            &AutomationPanelWidget::timelineUserChangedPlaybackTime);
    connect(container_, &VLTimelineChannelContainer::userChangedLoop, this,
            &AutomationPanelWidget::timelineUserChangedLoop);

    setPointerProperty(container_, "VLViewSelection",
                       static_cast<VLViewSelection*>(&document_.automationSelection()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(container_);

    listen(true);
    // Lanes the document had before the panel (the clock's, a document
    // opened first) are shown as if they had just come.
    for (int32_t i = 0; i < document_.automationViews().count(); ++i)
        channelViewAdded(Notification<AutomationChannelView>(document_.automationViews().viewAt(i)));
}

AutomationPanelWidget::~AutomationPanelWidget()
{
    // Saving comes first because it asks the container whether the grid is visible. Listening ends
    // next, so that no notification reaches a panel that is partly torn down.
    saveSettings();
    listen(false);
    clearSnapActions();
    // The lanes go with the container, before the quantizer they snap with.
    delete container_;
    container_ = nullptr;
}

// The two branches mirror each other, with removal in reverse order. A notifier added to one must
// be added to the other, or the document would go on calling a deleted panel.
void AutomationPanelWidget::listen(bool on)
{
    using P = AutomationPanelWidget;
    AutomationChannelViewCollection& views = document_.automationViews();
    GuiThreadTransportState& transport = document_.patch().transportState();
    RhythmicUnitPool& pool = unitPool(document_);
    VLViewSelection& selection = document_.automationSelection();
    if (on) {
        document_.loadedNotifier_.addListener(this, &P::documentChanged);
        views.addedNotifier_.addListener(this, &P::channelViewAdded);
        views.removedNotifier_.addListener(this, &P::channelViewRemoved);
        views.reorderedNotifier_.addListener(this, &P::channelViewReordered);
        transport.positionChangedNotifier_.addListener(this, &P::transportPositionChanged);
        transport.playingChangedNotifier_.addListener(this, &P::transportPlayingChanged);
        transport.loopEnabledChangedNotifier_.addListener(this, &P::transportLoopEnabledChanged);
        transport.loopRangeChangedNotifier_.addListener(this, &P::transportLoopRangeChanged);
        selection.changedNotifier().addListener(this, &P::automationSelectionChanged);
        pool.documentEntryAddedNotifier_.addListener(this, &P::rhythmicUnitPoolChanged);
        pool.documentEntriesClearedNotifier_.addListener(this, &P::rhythmicUnitPoolChanged);
    } else {
        pool.documentEntriesClearedNotifier_.removeListener(this, &P::rhythmicUnitPoolChanged);
        pool.documentEntryAddedNotifier_.removeListener(this, &P::rhythmicUnitPoolChanged);
        selection.changedNotifier().removeListener(this, &P::automationSelectionChanged);
        transport.loopRangeChangedNotifier_.removeListener(this, &P::transportLoopRangeChanged);
        transport.loopEnabledChangedNotifier_.removeListener(this, &P::transportLoopEnabledChanged);
        transport.playingChangedNotifier_.removeListener(this, &P::transportPlayingChanged);
        transport.positionChangedNotifier_.removeListener(this, &P::transportPositionChanged);
        views.reorderedNotifier_.removeListener(this, &P::channelViewReordered);
        views.removedNotifier_.removeListener(this, &P::channelViewRemoved);
        views.addedNotifier_.removeListener(this, &P::channelViewAdded);
        document_.loadedNotifier_.removeListener(this, &P::documentChanged);
    }
}

VLAutomationChannelPanel* AutomationPanelWidget::channelPanel(int index) const
{
    // The cast is unchecked. It holds because channelViewAdded is where panels enter the
    // container, and it inserts what buildAutomationChannelPanel returns.
    return static_cast<VLAutomationChannelPanel*>(container_->channelPanel(index));
}

// ---- Record buttons

void AutomationPanelWidget::updateRecordButtonIcons()
{
    // The icon goes to all lanes, armed or not, so this also undoes an earlier blanking when a
    // lane's mode has changed in between.
    const QIcon icon = VLAutomationChannelPanel::recordIcon();
    for (int i = 0; i < container_->countChannelPanels(); ++i)
        channelPanel(i)->recordButton()->setIcon(icon);
}

// One half of a blink: lit restores the icon on every lane, while unlit blanks just the lanes
// whose controller mode is 2, 4 or 5. A null widget or one of another class is ignored.
void AutomationPanelWidget::setArmedRecordButtonsLit(QWidget* widget, bool lit)
{
    auto* panel = qobject_cast<AutomationPanelWidget*>(widget);
    if (panel == nullptr)
        return;
    if (lit) {
        panel->updateRecordButtonIcons();
        return;
    }
    const QIcon blank = VLAutomationChannelPanel::blankIcon();
    for (int i = 0; i < panel->container_->countChannelPanels(); ++i) {
        VLAutomationChannelPanel* lane = panel->channelPanel(i);
        // A lane whose view has been removed is not asked for its controller; the selection code
        // below keeps to the same rule.
        if (lane->isViewRemoved())
            continue;
        const int32_t mode = lane->controller().mode();
        if (mode == 2 || mode == 4 || mode == 5)
            lane->recordButton()->setIcon(blank);
    }
}

void AutomationPanelWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // When the panel moves, the container keeps its position within it and gets no move event of
    // its own, so the corner is updated from here.
    container_->updateScrollBarCorner();
}

// ---- Settings

void AutomationPanelWidget::loadSettings()
{
    // The defaults are set before the store is touched, so a missing store, a missing section or
    // an exception leaves a usable state: visible grid lines as the unit and the grid shown.
    quantizer_->setUnit(RhythmicUnit::visibleGrid());
    snapResolution_ = rhythmicUnitToPersistentString(quantizer_->unit());
    actions_.showAutomationGrid->setChecked(true);
    try {
        std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        if (!store || !store->openSectionForReading(kSettingsSection))
            return;
        bool found = false;
        const std::string text = store->readString(kSnapValue, snapResolution_, &found);
        if (found) {
            quantizer_->setUnit(RhythmicUnitPool::parse(text, unitPool(document_), quantizer_->unit()));
            // The text is taken again from the unit that parse gave, so that both forms of the
            // snap resolution agree even if the stored text was written differently.
            snapResolution_ = rhythmicUnitToPersistentString(quantizer_->unit());
        }
        const bool grid = store->readBool(kGridValue, false, &found);
        // readBool's result counts only if the value was found; otherwise the check mark set above
        // stays, although the fallback passed is false.
        if (found)
            actions_.showAutomationGrid->setChecked(grid);
    } catch (const PersistentSettingsStoreException& error) {
        // What was read before the exception is kept: if reading the grid value throws, the snap
        // resolution from the store still applies.
        std::cerr << "The automation view settings could not be read: " << error.what() << '\n';
    }
}

void AutomationPanelWidget::saveSettings()
{
    // This runs from the destructor, where an escaping exception would end the program, so a store
    // failure is only reported.
    try {
        std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        if (!store || !store->openSectionForWriting(kSettingsSection, true))
            return;
        store->beginTransaction();
        // The text is saved rather than the quantizer's unit. The two differ after
        // rhythmicUnitPoolChanged has fallen back to the visible grid, and the text then still
        // holds the earlier choice.
        store->writeString(kSnapValue, snapResolution_);
        store->writeBool(kGridValue, container_->isGridVisible());
        store->commitTransaction();
    } catch (const PersistentSettingsStoreException& error) {
        std::cerr << "The automation view settings could not be saved: " << error.what() << '\n';
    }
}

// ---- Snap resolution

void AutomationPanelWidget::clearSnapActions()
{
    for (QList<QAction*>* list :
         {&specialSnapActions_, &documentUnitSnapActions_, &standardUnitSnapActions_}) {
        // An action leaves its group as it is deleted; the group may be gone
        // already (the window deletes its actions before its docks).
        qDeleteAll(*list);
        list->clear();
    }
    // This action was in standardUnitSnapActions_ and has just been deleted with it, so the
    // separate pointer must not outlive it.
    otherSnapAction_ = nullptr;
}

// Builds the fixed part of the menu, the special and the standard units. The document's own units
// are left to updateAutomationSnapResolutionActions, which rebuilds them each time it is
// triggered.
void AutomationPanelWidget::buildSnapResolutionActions()
{
    specialSnapActions_ = {makeUnitAction(tr("Visible grid lines"), RhythmicUnit::visibleGrid()),
                           makeSeparator(), makeUnitAction(tr("Bars"), RhythmicUnit::bars()),
                           makeUnitAction(tr("Beats"), RhythmicUnit::beats()), makeSeparator()};

    RhythmicUnitPool::EntryList standard;
    RhythmicUnitPool::EntryList document;
    // The call fills the lists on either side of the pool; only the standard one is used here.
    RhythmicUnitPool::copyEntryLists(standard, unitPool(document_), document);
    standardUnitSnapActions_ = {makeSeparator()};
    for (RhythmicUnitRef unit : standard)
        standardUnitSnapActions_.append(
            makeUnitAction(QString::fromStdString(rhythmicUnitToString(unit)), unit));
    standardUnitSnapActions_.append(makeSeparator());
    // This action is not checkable and carries no unit. The trigger handler knows it by its
    // address, and the ticking loop passes over it.
    otherSnapAction_ = new QAction(tr("Other..."), nullptr);
    // Without a dialog the choice would always be cancelled.
    otherSnapAction_->setEnabled(rhythmicUnitDialogInstalled());
    standardUnitSnapActions_.append(otherSnapAction_);

    QActionGroup* group = actions_.snapResolutionGroup;
    // actions() returns its list by value, so removing from the group does not disturb the loop.
    for (QAction* action : group->actions())
        group->removeAction(action);
    for (QAction* action : specialSnapActions_)
        group->addAction(action);
    for (QAction* action : standardUnitSnapActions_)
        group->addAction(action);
}

void AutomationPanelWidget::resolveSnapResolution()
{
    // Only the quantizer changes. snapResolution_ is left as it is, so a choice that the present
    // pool cannot supply can be tried again with a later one.
    quantizer_->setUnit(RhythmicUnitPool::parse(snapResolution_, unitPool(document_), quantizer_->unit()));
}

void AutomationPanelWidget::updateAutomationSnapResolutionActions()
{
    resolveSnapResolution();

    QActionGroup* group = actions_.snapResolutionGroup;
    // A group lists its actions in the order they were added. The standard actions are taken out
    // and added again after the new document units, which places those between the special and the
    // standard ones.
    for (QAction* action : standardUnitSnapActions_)
        group->removeAction(action);
    // The old document actions are deleted and not reused, since the addresses they carry belong
    // to the pool's earlier entries.
    for (QAction* action : documentUnitSnapActions_) {
        group->removeAction(action);
        delete action;
    }
    documentUnitSnapActions_.clear();

    RhythmicUnitPool::EntryList standard;
    RhythmicUnitPool::EntryList document;
    RhythmicUnitPool::copyEntryLists(standard, unitPool(document_), document);
    for (RhythmicUnitRef unit : document)
        documentUnitSnapActions_.append(
            makeUnitAction(QString::fromStdString(rhythmicUnitToString(unit)), unit));

    for (QAction* action : documentUnitSnapActions_)
        group->addAction(action);
    for (QAction* action : standardUnitSnapActions_)
        group->addAction(action);
    otherSnapAction_->setEnabled(rhythmicUnitDialogInstalled());

    // The old tick is cleared first, so that nothing stays ticked if no action carries the current
    // unit.
    if (QAction* checked = group->checkedAction())
        checked->setChecked(false);
    const void* current = quantizer_->unit().get();
    for (QAction* action : group->actions()) {
        // The match is by address: an equal unit held in a different object would not be ticked.
        // Separators and the last entry are not checkable and are skipped.
        if (action->isCheckable() && variantToPointer(action->data()) == current) {
            action->setChecked(true);
            break;
        }
    }
}

void AutomationPanelWidget::editMenuAutomationSnapToActionTriggered(QAction* action)
{
    RhythmicUnitRef unit;
    if (action == otherSnapAction_) {
        RhythmicUnitRef start = quantizer_->unit();
        // The dialog opens on the current unit. If the quantizer is not of the rhythmic unit kind
        // or has no unit, it opens on the pool's unit for 1, 16, 1, 1.
        if (quantizer_->kind() != VLTimelineQuantizer::RhythmicUnitKind || !start)
            start = unitPool(document_).rhythmicUnit(1, 16, 1, 1);
        unit = execRhythmicUnitDialog(this, start);
    } else {
        unit = RhythmicUnitRef(static_cast<const RhythmicUnit*>(variantToPointer(action->data())));
    }
    // A null unit, as from a cancelled dialog, leaves the quantizer alone. The text is then
    // written from the unit in force, whichever way that came about.
    if (unit)
        quantizer_->setUnit(unit);
    snapResolution_ = rhythmicUnitToPersistentString(quantizer_->unit());
}

void AutomationPanelWidget::viewMenuScrollAutomationWithPlaybackTriggered(bool checked)
{
    container_->setFollowingPlayback(checked);
}

void AutomationPanelWidget::viewShowAutomationGridTriggered(bool checked)
{
    if (container_->isGridVisible() != checked)
        container_->setGridVisible(checked);
}

void AutomationPanelWidget::channelContainerUserChangedScrollToFollowPlaybackPosition(bool follow)
{
    // setChecked does not emit triggered, so this does not come back through
    // viewMenuScrollAutomationWithPlaybackTriggered.
    actions_.scrollAutomationWithPlayback->setChecked(follow);
}

// ---- Document and lanes

void AutomationPanelWidget::documentChanged(const Notification<VLDocument>&)
{
    // The units belong to the document's pool, so the quantizer's unit is looked up again from its
    // text. Channel lanes are not rebuilt here; they come and go with the added and removed
    // notifications.
    resolveSnapResolution();
    container_->globalLane()->itemsChanged();
    container_->repaintLanes();
}

void AutomationPanelWidget::channelViewAdded(const Notification<AutomationChannelView>& notification)
{
    AutomationChannelView* view = notification.subject();
    VLAutomationChannelPanel* panel = buildAutomationChannelPanel(*view, document_.undoHistory());
    VL_ASSERT_MSG(panel != nullptr, "panel != 0");
    // The view's index decides the row, so the collection must have given the view its final index
    // before it notifies.
    container_->insertChannelPanel(panel, view->index());
    checkChannelPanelIndices();
}

void AutomationPanelWidget::channelViewRemoved(const Notification<AutomationChannelView>& notification)
{
    // The panel is found through the view's index, so the view must still report the row it had
    // when this notification arrives.
    container_->removeChannelPanel(notification.subject()->index());
    checkChannelPanelIndices();
}

void AutomationPanelWidget::channelViewReordered(const ReorderedNotification& notification)
{
    container_->moveChannelPanel(notification.oldIndex(), notification.newIndex());
    checkChannelPanelIndices();
}

void AutomationPanelWidget::checkChannelPanelIndices() const
{
    // Each panel must know its own row and show the view with the same index. The second check is
    // waived for a panel whose view has been removed.
    for (int i = 0; i < container_->countChannelPanels(); ++i) {
        VL_ASSERT_MSG(container_->channelPanel(i)->index() == i, "container->channelPanel(i)->index() == i");
        VL_ASSERT_MSG(
            channelPanel(i)->isViewRemoved() || channelPanel(i)->view().index() == i,
            "static_cast<VLAutomationChannelPanel*>(container->channelPanel(i))->view()->index() == "
            "(unsigned int)i");
    }
}

void AutomationPanelWidget::timelineChannelPanelReordered(int fromIndex, int toIndex)
{
    UndoHistory& history = document_.undoHistory();
    if (history.isVerbOpen()) {
        // Something else is being recorded (a lane's drag or dialog): the
        // row goes back rather than joining that step.
        container_->moveChannelPanel(toIndex, fromIndex);
        return;
    }
    AutomationChannelViewCollection& views = document_.automationViews();
    // The container already shows the new order. If the panel heard its own change, it would move
    // a row a second time: after a drag from 0 to 2, it would take the lane now at 0 and move that
    // to 2 as well.
    views.reorderedNotifier_.removeListener(this, &AutomationPanelWidget::channelViewReordered);
    history.beginVerb("Move Automation Channel");
    // The destination is passed first here, the reverse of moveChannelPanel, which takes the old
    // row first.
    views.moveView(toIndex, fromIndex);
    history.endVerb();
    views.reorderedNotifier_.addListener(this, &AutomationPanelWidget::channelViewReordered);
    checkChannelPanelIndices();
}

void AutomationPanelWidget::rhythmicUnitPoolChanged(const Notification<RhythmicUnitPool>&)
{
    // A unit that has left the pool must not stay in the quantizer. snapResolution_ keeps its
    // text, so documentChanged can find the choice again once a document has loaded.
    if (!unitPool(document_).contains(quantizer_->unit()))
        quantizer_->setUnit(RhythmicUnit::visibleGrid());
}

// ---- Transport

void AutomationPanelWidget::transportPositionChanged(const Notification<GuiThreadTransportState>&)
{
    container_->setPlaybackTime(document_.patch().transportState().position());
}

void AutomationPanelWidget::transportPlayingChanged(const Notification<GuiThreadTransportState>&)
{
    const GuiThreadTransportState& transport = document_.patch().transportState();
    const bool cursorShown = container_->isPlaybackCursorShown();
    if (transport.isPlaying()) {
        // The time is set before the cursor is shown, so that it does not first appear at an old
        // position.
        container_->setPlaybackTime(transport.position());
        if (!cursorShown)
            container_->showPlaybackCursor();
    } else if (cursorShown) {
        container_->hidePlaybackCursor();
    }
}

void AutomationPanelWidget::transportLoopEnabledChanged(const Notification<GuiThreadTransportState>&)
{
    const bool enabled = document_.patch().transportState().isAutomationLoopEnabled();
    container_->ruler()->setLoopEnabled(enabled);
    if (enabled)
        container_->recalculateFurthestTimepoint();
}

void AutomationPanelWidget::transportLoopRangeChanged(const Notification<GuiThreadTransportState>&)
{
    const GuiThreadTransportState& transport = document_.patch().transportState();
    VLTimelineRuler* ruler = container_->ruler();
    ruler->setLoopRange(transport.automationLoopStart(), transport.automationLoopEnd());
    // With the loop off, the ruler just stores the range; transportLoopEnabledChanged recalculates
    // when the loop is switched on.
    if (ruler->isLoopEnabled())
        container_->recalculateFurthestTimepoint();
}

void AutomationPanelWidget::timelineUserChangedPlaybackTime(double newTime)
{
    document_.patch().transportState().setPlaybackTime(newTime);
}

void AutomationPanelWidget::timelineUserChangedLoop()
{
    GuiThreadTransportState& transport = document_.patch().transportState();
    const VLTimelineRuler* ruler = container_->ruler();
    // The ruler holds what the user did, and only real differences go to the transport. This ends
    // the circle in which a transport change sets the ruler again. The range goes before the
    // enabled flag, so a loop that is switched on starts with the new range.
    if (ruler->loopStart() != transport.automationLoopStart() ||
        ruler->loopEnd() != transport.automationLoopEnd())
        transport.setAutomationLoopRange(ruler->loopStart(), ruler->loopEnd());
    // The two flags differ at this point, so inverting the transport's own gives the ruler's:
    // false against true becomes true.
    if (transport.isAutomationLoopEnabled() != ruler->isLoopEnabled())
        transport.setAutomationLoopEnabled(!transport.isAutomationLoopEnabled());
}

// ---- Selection

void AutomationPanelWidget::timelineSelectionChanged()
{
    AutomationSelection& selection = document_.automationSelection();
    // The changes are grouped because automationSelectionChanged hides the selection of lanes that
    // are not selected. If it ran right after deselectAll, the loop below would find no lane
    // selection left to read.
    selection.beginMultipleChanges();
    selection.deselectAll();
    const VLTimelineRuler* ruler = container_->ruler();
    // The span is compared first, so an unchanged one causes no notification of its own.
    if (ruler->selectionStartTime() != selection.start() || ruler->selectionEndTime() != selection.end()) {
        selection.setSpan(ruler->selectionStartTime(), ruler->selectionEndTime());
        selection.notifyChanged();
    }
    for (int i = 0; i < container_->countChannelPanels(); ++i) {
        VLAutomationChannelPanel* lane = channelPanel(i);
        if (!lane->isViewRemoved() && lane->editWidget()->isSelectionShown())
            selection.selectChannel(selection.channelOf(lane->view()));
    }
    if (container_->globalLane()->isSelectionShown())
        selection.selectChannel(selection.timeSignatureChannel());
    selection.endMultipleChanges();
}

void AutomationPanelWidget::automationSelectionChanged(const Notification<VLViewSelection>&)
{
    const AutomationSelection& selection = document_.automationSelection();
    const double start = selection.start();
    const double end = selection.end();
    // Brings one lane into line with the document's selection. A null list means that the lane has
    // nothing to select, so a selection it still shows is hidden; a lane that shows none is left
    // alone.
    auto follow = [&](VLTimelineEditWidget* lane, const AbstractTimepointList* list) {
        // A disabled lane (a placeholder, a lane that records) shows no
        // selection.
        if (list != nullptr && lane->isEnabled() && selection.findChannelEntry(list)) {
            lane->showSelection(start, end);
        } else if (lane->isSelectionShown()) {
            // The edges are worked out while the lane still shows its selection, since
            // hideSelection comes next and the repaint needs them.
            const int x1 = static_cast<int>(lane->timeToX(lane->selectionStartTime()));
            const int x2 = static_cast<int>(lane->timeToX(lane->selectionEndTime()));
            lane->hideSelection();
            // The edges may be in either order, and the area has a margin of one pixel on each
            // side: for 50 and 20 it starts at 19 and is 33 wide, covering 19 to 51.
            lane->update(std::min(x1, x2) - 1, 0, std::abs(x2 - x1) + 3, lane->height());
        }
    };
    for (int i = 0; i < container_->countChannelPanels(); ++i) {
        VLAutomationChannelPanel* lane = channelPanel(i);
        follow(lane->editWidget(), lane->isViewRemoved() ? nullptr : &lane->controller().timepoints());
    }
    follow(container_->globalLane(), &document_.patch().clock().timeSignatures());
    // The container gets the time range even if no lane is selected, so the ruler's span can exist
    // without a lane.
    container_->setSelectionTimeRange(start, end);
}

// ---- The program's panel

QWidget* createAutomationPanelWidget(const AutomationMenuActions& actions)
{
    // The document must exist before this call and outlive the panel, whose destructor still
    // removes its listeners from it.
    return new AutomationPanelWidget(*VLDocument::singleton(), actions);
}

void blinkAutomationRecordButtons(QWidget* panel, bool recording, bool lit)
{
    // During recording the icons are put back on every call and lit is not consulted, so the
    // buttons stay steady; they blink only while nothing is being recorded.
    if (recording) {
        if (auto* automation = qobject_cast<AutomationPanelWidget*>(panel))
            automation->updateRecordButtonIcons();
        return;
    }
    AutomationPanelWidget::setArmedRecordButtonsLit(panel, lit);
}
