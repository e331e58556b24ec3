/*
 * Builds, resets and tears down the open document: a patch, the views and lanes that follow it,
 * the snapshots, the selections and the undo history. The Implementation subscribes to all that
 * can change and leads the reports into markModified, which sets the flag and notifies once.
 * Points that a recording writes without notice are found by comparing each watched list's
 * revision with the one last noted, so a notified edit must update that note too. Construction has
 * two steps: the editing objects are given the document, whose accessors work only once
 * implementation_ is set. VLDocument itself mostly forwards.
 */
#include "Portable/Application/Document/VLDocument.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/AutomationSelection.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/NotifierListening.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocumentDialogs.h"
#include "Portable/Application/Document/VLDocumentImplementation.h"
#include "Portable/Application/Document/VLDocumentModificationMonitor.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/Interfaces/XmlPersistentState.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/SoundfileProperty.h"

#include <mutex>

namespace {

// Set by createSingleton and null again after deleteSingleton. A document made directly through
// the constructor does not register here.
VLDocument* singletonInstance_ = nullptr;

// One silent facade shared by all documents, made on first use. Its address also serves as the
// mark for "nothing installed", so dialogs_ can be called without a null test and documentDialogs
// can still report null.
NullDocumentDialogs& nullDialogs()
{
    static NullDocumentDialogs dialogs;
    return dialogs;
}

} // namespace

VLDocumentDialogs::~VLDocumentDialogs() = default;

// ---- Implementation ----------------------------------------------------------------

VLDocument::Implementation::Implementation(VLDocument& document)
    : document_(&document), dialogs_(&nullDialogs()), patchHolder_(std::make_unique<PatchHolder>()),
      patch_(&patchHolder_->patch), contraptionViews_(std::make_unique<ContraptionViewCollection>(*patch_)),
      automationViews_(std::make_unique<AutomationChannelViewCollection>(*patch_)),
      snapshotCollection_(std::make_unique<DocumentSnapshotCollection>(&document, *contraptionViews_)),
      interpolationMesh_(std::make_unique<DocumentSnapshotInterpolationMesh>(&document, *snapshotCollection_))
{
    // The clock is set up before listening starts: the first 4/4 point then does not count as an
    // edit, and the revision that listen notes for the signature list is the one after that
    // insertion.
    resetClock();
    patch_->metasurfacePseudoSP().attachDocumentSnapshots(*interpolationMesh_, *snapshotCollection_);
    listen(true);
}

// The second construction step, run by VLDocument's constructor once implementation_ is assigned.
// The monitor must exist before the history, which is given a pointer to it.
void VLDocument::Implementation::createEditing()
{
    patcherSelection_ = std::make_unique<PatcherSelection>(*document_);
    automationSelection_ = std::make_unique<AutomationSelection>(*document_);
    monitor_ = std::make_unique<VLDocumentModificationMonitor>(*document_);
    undoHistory_ = std::make_unique<UndoHistory>(monitor_.get());
}

// Goes from the dependents to what they depend on. The history goes before its monitor, and
// listening ends while the patch, the views and the lanes still exist, because listen reaches
// their notifiers through them.
VLDocument::Implementation::~Implementation()
{
    undoHistory_.reset();
    monitor_.reset();
    automationSelection_.reset();
    patcherSelection_.reset();
    listen(false);
    // listen(false) does not unhook the timepoint lists, so each one still watched is unhooked
    // here. Its notifiers are touched for that, hence before the patch goes.
    for (const auto& [list, revision] : watchedLists_)
        watchList(*list, false);
    watchedLists_.clear();
    // The constructor handed the mesh and the collection to this pseudo contraption, so it must
    // let go of them before they are destroyed.
    patch_->metasurfacePseudoSP().detachDocumentSnapshots();
    interpolationMesh_.reset();
    snapshotCollection_.reset();
    automationViews_.reset();
    // The views stop following the patch before it is emptied, and go after it.
    contraptionViews_->stopFollowingPatch();
    patchHolder_.reset();
    patch_ = nullptr;
    contraptionViews_.reset();
}

// One table serves both directions, so a notifier added here is also disconnected. The exception
// is the signature list at the end: it is only added here, and the destructor unhooks it with the
// other watched lists.
void VLDocument::Implementation::listen(bool on)
{
    using I = Implementation;
    setListening(on, patch_->audioConnectionAddedNotifier_, this, &I::audioConnectionChanged);
    setListening(on, patch_->audioConnectionRemovedNotifier_, this, &I::audioConnectionChanged);
    setListening(on, patch_->contraptionNameChangedNotifier_, this, &I::contraptionRenamed);
    setListening(on, patch_->transportState().loopEnabledChangedNotifier_, this, &I::transportLoopChanged);
    setListening(on, patch_->transportState().loopRangeChangedNotifier_, this, &I::transportLoopChanged);
    setListening(on, contraptionViews_->createdNotifier_, this, &I::contraptionViewChanged);
    setListening(on, contraptionViews_->destroyedNotifier_, this, &I::contraptionViewChanged);
    setListening(on, contraptionViews_->moveNotifier_, this, &I::contraptionViewMoved);
    setListening(on, contraptionViews_->changedNotifier_, this, &I::contraptionViewChanged);
    setListening(on, contraptionViews_->stateChangedNotifier_, this, &I::contraptionViewChanged);
    setListening(on, automationViews_->addedNotifier_, this, &I::laneChanged);
    setListening(on, automationViews_->removedNotifier_, this, &I::laneChanged);
    setListening(on, automationViews_->changedNotifier_, this, &I::laneChanged);
    setListening(on, automationViews_->reorderedNotifier_, this, &I::lanesReordered);
    setListening(on, patch_->automationNotifiers_.registered_, this, &I::controllerRegistered);
    setListening(on, patch_->automationNotifiers_.unregistered_, this, &I::controllerUnregistered);
    if (on) {
        // No controller ever registers the time signatures, so their list is entered by hand.
        // emplace reports whether the entry is new, which keeps a list from being subscribed
        // twice.
        AbstractTimepointList& signatures = patch_->clock().timeSignatures();
        if (watchedLists_.emplace(&signatures, signatures.revision()).second)
            watchList(signatures, true);
    }
}

// The list is entered with its present revision, so the points it already holds do not count as a
// change at the next poll.
void VLDocument::Implementation::controllerRegistered(const Notification<AutomationController>& notification)
{
    AbstractTimepointList& list = notification.subject()->timepoints();
    if (watchedLists_.emplace(&list, list.revision()).second)
        watchList(list, true);
}

// The entry must go with the controller: checkRecordedLists and acceptListRevisions dereference
// every key of the map. When erase finds nothing, the list was not watched and there is nothing to
// unhook.
void VLDocument::Implementation::controllerUnregistered(
    const Notification<AutomationController>& notification)
{
    AbstractTimepointList& list = notification.subject()->timepoints();
    if (watchedLists_.erase(&list) != 0)
        watchList(list, false);
}

void VLDocument::Implementation::watchList(AbstractTimepointList& list, bool on)
{
    using I = Implementation;
    setListening(on, list.pointCreatedNotifier_, this, &I::pointCreated);
    setListening(on, list.pointChangedNotifier_, this, &I::pointChanged);
    setListening(on, list.pointChangedAndReorderedNotifier_, this, &I::pointChangedAndReordered);
    // A removal needs no handler of its own and shares the one for a changed point.
    setListening(on, list.pointRemovedNotifier_, this, &I::pointChanged);
    setListening(on, list.rangeInsertedNotifier_, this, &I::rangeInserted);
    setListening(on, list.rangeDeletedNotifier_, this, &I::rangeDeleted);
    setListening(on, list.rangeShiftedNotifier_, this, &I::rangeShifted);
}

// Notes the new revision even when no point changed or the flag is suspended; otherwise the next
// poll would take the edit for recorded points. Example: an empty paste moves a list from 7 to 8;
// 8 is noted, the flag stays clear, and checkRecordedLists later finds 8 equal to 8.
void VLDocument::Implementation::listEdited(AbstractTimepointList& list, bool pointsChanged)
{
    const auto found = watchedLists_.find(&list);
    if (found != watchedLists_.end())
        found->second = list.revision();
    if (pointsChanged)
        markModified();
}

// An empty run (a paste of nothing, an empty span) moves the revision but
// changes no point.
void VLDocument::Implementation::rangeInserted(const AbstractTimepointList::RangeInserted& n)
{
    // Both ends are inclusive: first 3 with last 3 is one point, first 3 with last 2 is an empty
    // run.
    listEdited(*n.subject(), n.last() >= n.first());
}

void VLDocument::Implementation::rangeDeleted(const AbstractTimepointList::RangeDeleted& n)
{
    listEdited(*n.subject(), n.last() >= n.first());
}

void VLDocument::Implementation::rangeShifted(const AbstractTimepointList::RangeShifted& n)
{
    // A shift by 0.0 leaves every point where it was, so it does not count as a change even when
    // the run holds points.
    listEdited(*n.subject(), n.last() >= n.first() && n.offset() != 0.0);
}

// A revision that differs from the noted one means points came in without a notification. All
// notes are updated before markModified runs, so several changed lanes give at most one
// notification, and no listener runs while the map is being walked.
void VLDocument::Implementation::checkRecordedLists()
{
    bool moved = false;
    for (auto& [list, revision] : watchedLists_) {
        const int32_t now = list->revision();
        if (now != revision) {
            revision = now;
            moved = true;
        }
    }
    if (moved)
        markModified();
}

// Makes the present state of the lists the new baseline without touching the flag.
void VLDocument::Implementation::acceptListRevisions()
{
    for (auto& [list, revision] : watchedLists_)
        revision = list->revision();
}

// Notifies only when the flag goes from clear to set. A request made during a suspension is
// dropped, not kept for later.
void VLDocument::Implementation::markModified()
{
    if (modified_ || suspendCount_ > 0)
        return;
    modified_ = true;
    document_->modifiedChangedNotifier_.notify(Notification<VLDocument>(document_));
}

void VLDocument::Implementation::stateChanged(XmlPersistentState&)
{
    markModified();
}

// Used for a new document and for every reset. The patch lock spans the whole block, so whoever
// else takes that lock finds either the old clock or the fully reset one.
void VLDocument::Implementation::resetClock()
{
    VLClock& clock = patch_->clock();
    {
        patch_->lockPatch();
        clock.setRunning(false);
        clock.incrementRevision();
        clock.setPosition(0.0);
        clock.incrementRevision();
        clock.setTempo(VLClock::kDefaultTempo);
        // Only a loop that was really on is switched off and counted as a revision; the other
        // values are set and counted unconditionally.
        if (clock.isLoopEnabled()) {
            clock.setLoopEnabled(false);
            clock.incrementRevision();
        }
        clock.setLoopStart(0.0);
        clock.incrementRevision();
        clock.setLoopEnd(0.0);
        clock.incrementRevision();
        {
            // The audio thread reads the list under the automation lock.
            std::lock_guard listLock(patch_->automationDispatcher().automationLock());
            TimeSignatureTimepoints& signatures = clock.timeSignatures();
            // The list is empty between this call and the insertion, so both belong under the same
            // lock. The position is already 0.0, so the lookup below yields the 4/4 point just
            // inserted and not a signature of the old list.
            signatures.clear();
            signatures.insertPoint(
                TimeSignatureTimepoint{0.0, patch_->timeSignaturePool().timeSignature(4, 4)});
            clock.setCurrentTimeSignature(stepValueAtTime(signatures, clock.position()));
        }
        patch_->unlockPatch();
    }
    // The tempo is also held as a property of the clock's pseudo contraption, which would
    // otherwise keep the old document's value.
    patch_->clockPseudoSP().tempo().setValue(VLClock::kDefaultTempo);
}

// The history and the selections are emptied first, while the views, lanes and contraptions they
// refer to still exist. The objects themselves stay and are only emptied, so references to them
// remain good.
void VLDocument::Implementation::reset()
{
    // Lives to the end of the function. The listeners stay connected while the content is removed,
    // and markModified ignores them meanwhile. The flag keeps the value it had.
    const SuspendModified suspend(*this);
    undoHistory_->clearUndoStack();
    undoHistory_->clearRedoStack();
    undoHistory_->notifyChanged();
    patcherSelection_->deselectAll();
    automationSelection_->deselectAll();
    interpolationMesh_->reset();
    snapshotCollection_->beginBatchUpdate();
    snapshotCollection_->clear();
    snapshotCollection_->target().setAllPropertiesEnabled(true);
    snapshotCollection_->endBatchUpdate();
    patch_->metasurfacePseudoSP().postRecallSnapshot(-1);
    patch_->clearForReset();
    resetClock();
    // Comes after resetClock, when the clock already stands stopped at 0.
    patch_->transportState().resetFromDocument();
    // Either window may have no state installed, so each slot can be null.
    for (XmlPersistentState* state : {notesViewState_, metasurfaceViewState_})
        if (state != nullptr)
            state->resetToDefault();
    dialogs_->processEvents();
}

// slot refers to one of the two view state members, so one function serves both. The old state
// loses its listener before the new one gets it, and a null state just empties the slot. Neither
// state is owned.
void VLDocument::Implementation::installViewState(XmlPersistentState*& slot, XmlPersistentState* state)
{
    if (slot == state)
        return;
    if (slot != nullptr)
        slot->clearChangeListener();
    slot = state;
    if (slot != nullptr)
        slot->setChangeListener(this);
}

// ---- VLDocument ----------------------------------------------------------------------

VLDocument* VLDocument::createSingleton()
{
    VL_ASSERT_MSG(singletonInstance_ == nullptr, "singletonInstance_ == NULL");
    singletonInstance_ = new VLDocument();
    return singletonInstance_;
}

VLDocument* VLDocument::singleton()
{
    return singletonInstance_;
}

// The pointer is cleared only after the delete, so singleton() still returns the document while
// its destructor runs. Without a document this does nothing.
void VLDocument::deleteSingleton()
{
    delete singletonInstance_;
    singletonInstance_ = nullptr;
}

VLDocument::VLDocument() : implementation_(std::make_unique<Implementation>(*this))
{
    implementation_->createEditing();
}

VLDocument::~VLDocument()
{
    Implementation& d = *implementation_;
    // The window states are not owned and may outlive the document; a listener left in them would
    // point to a destroyed Implementation.
    d.installViewState(d.notesViewState_, nullptr);
    d.installViewState(d.metasurfaceViewState_, nullptr);
    // reset() empties the pointer before it deletes the object, so nothing torn down in there may
    // go through the document's accessors.
    implementation_.reset();
}

void VLDocument::setFilePath(const PortableFilePath& path)
{
    // The path and the sound-file folder are both in place before the notification, so a listener
    // sees them agree.
    Document::setFilePath(path);
    setCurrentDocumentFolder(path.parent());
    fileNameChangedNotifier_.notify(Notification<VLDocument>(this));
}

bool VLDocument::isModified() const
{
    return implementation_->modified_;
}

void VLDocument::clearModified()
{
    // Saved or discarded, the lanes as they are now are no longer a change;
    // points still coming in from a recording are.
    if (implementation_->patch_->automationDispatcher().state() != AutomationControllerDispatcher::recording)
        implementation_->acceptListRevisions();
    // The baseline above is taken even when the flag is already clear; only the notification
    // depends on the flag.
    if (!implementation_->modified_)
        return;
    implementation_->modified_ = false;
    modifiedChangedNotifier_.notify(Notification<VLDocument>(this));
}

void VLDocument::setModified()
{
    implementation_->markModified();
}

void VLDocument::clear()
{
    implementation_->reset();
}

void VLDocument::contentsReplaced()
{
    contentsReplacedNotifier_.notify(Notification<VLDocument>(this));
}

void VLDocument::setDocumentDialogs(VLDocumentDialogs* dialogs)
{
    implementation_->dialogs_ = dialogs != nullptr ? dialogs : &nullDialogs();
}

VLDocumentDialogs* VLDocument::documentDialogs() const
{
    return implementation_->dialogs_ == &nullDialogs() ? nullptr : implementation_->dialogs_;
}

void VLDocument::setNotesViewState(XmlPersistentState* state)
{
    implementation_->installViewState(implementation_->notesViewState_, state);
}

void VLDocument::setMetasurfaceViewState(XmlPersistentState* state)
{
    implementation_->installViewState(implementation_->metasurfaceViewState_, state);
}

void VLDocument::pollContraptionViewStates()
{
    if (!implementation_->loading_)
        implementation_->contraptionViews_->updatePresetStates();
}

void VLDocument::pollRecordedAutomation()
{
    implementation_->checkRecordedLists();
}

bool VLDocument::isLoading() const
{
    return implementation_->loading_;
}

// The references from here on stay good across a reset, which empties these objects in place.
VLPatch& VLDocument::patch()
{
    return *implementation_->patch_;
}

ContraptionViewCollection& VLDocument::contraptionViews()
{
    return *implementation_->contraptionViews_;
}

AutomationChannelViewCollection& VLDocument::automationViews()
{
    return *implementation_->automationViews_;
}

DocumentSnapshotCollection& VLDocument::snapshotCollection()
{
    return *implementation_->snapshotCollection_;
}

DocumentSnapshotInterpolationMesh& VLDocument::interpolationMesh()
{
    return *implementation_->interpolationMesh_;
}

// This and the other editing objects exist only after createEditing, so nothing built in the
// Implementation's constructor may ask for them there.
PatcherSelection& VLDocument::patcherSelection()
{
    return *implementation_->patcherSelection_;
}

AutomationSelection& VLDocument::automationSelection()
{
    return *implementation_->automationSelection_;
}

VLDocumentModificationMonitor& VLDocument::modificationMonitor()
{
    return *implementation_->monitor_;
}

UndoHistory& VLDocument::undoHistory()
{
    return *implementation_->undoHistory_;
}
