/*
 * Holds what is selected in a patch and carries out the editing verbs on it. The Implementation
 * keeps three lists of raw pointers, for views, audio connections and MIDI connections, and
 * listens to the patch and the view collection so that removed items leave the lists. Verbs that
 * rewire first copy connections into records of their ends, then remove and reconnect by those
 * records. The editing verbs run inside one undo step, between an about-to-change and a changed
 * notification. A creation point, either pending or taken from the view centre, decides where new
 * contraptions go.
 */
#include "Portable/Application/Document/PatcherSelection.h"

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/NotifierListening.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/SelectedSignalProcessorPredicate.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/Interfaces/VLClipboard.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"

#include <algorithm>
#include <limits>

namespace {

// A connection by its ends, copied from the patch.
struct ConnectionRecord
{
    SignalProcessor* source = nullptr;
    int32_t outlet = 0;
    SignalProcessor* destination = nullptr;
    int32_t inlet = 0;

    // Equal when all four ends are equal; swapContraptions and bypass use this to spot the same
    // connection listed twice.
    friend bool operator==(const ConnectionRecord&, const ConnectionRecord&) = default;
};

using Records = std::vector<ConnectionRecord>;

// Reads the ends while the connection still exists; the record stays usable after the patch has
// removed it.
ConnectionRecord recordOf(const ProcessingConnection& connection)
{
    return ConnectionRecord{connection.fromContraption(), connection.fromOutlet(), connection.toContraption(),
                            connection.toInlet()};
}

// The result is a copy, so the graph's own lists may change while a verb walks the records.
Records recordsOf(const std::vector<ProcessingConnection*>& connections)
{
    Records records;
    for (const ProcessingConnection* connection : connections)
        records.push_back(recordOf(*connection));
    return records;
}

// One step for all shifts: repeated creations and pastes, the first paste after a copy, and the
// old contraption that substituteContraption moves aside.
constexpr int32_t kCascadeStep = 25;
// Stands in for the view centre until setViewCentre gives another one.
constexpr int32_t kDefaultPoint = 25;

} // namespace

// The state and the shared steps behind PatcherSelection. It is also the predicate given to
// writePatchSelection, through which the document can ask which contraptions are selected.
class PatcherSelection::Implementation final : public SelectedSignalProcessorPredicate
{
public:
    Implementation(PatcherSelection& owner, VLDocument& document)
        : owner_(&owner), document_(&document), patch_(&document.patch()),
          views_(&document.contraptionViews())
    {
        listen(true);
    }

    // Works through the kept pointers, so the patch and the view collection must still exist when
    // the selection is destroyed.
    ~Implementation() { listen(false); }

    // ---- SelectedSignalProcessorPredicate

    bool isSelected(const SignalProcessor& contraption) const override
    {
        // Compares the contraptions behind the views, since the caller knows no view. The list is
        // walked for each question.
        return std::any_of(
            selectedContraptions_.begin(), selectedContraptions_.end(),
            [&contraption](const ContraptionView* view) { return &view->contraption() == &contraption; });
    }

    VLPatch& patch() { return document_->patch(); }
    ProcessingGraph& graph() { return document_->patch().graph(); }
    ProcessingNode* nodeOf(const SignalProcessor* contraption) { return graph().findNode(contraption); }

    // ---- The patch's removals take items out of the lists

    void listen(bool on)
    {
        using I = Implementation;
        setListening(on, patch_->audioConnectionRemovedNotifier_, this, &I::audioConnectionRemoved);
        setListening(on, patch_->midiConnectionRemovedNotifier_, this, &I::midiConnectionRemoved);
        setListening(on, views_->destroyedNotifier_, this, &I::viewDestroyed);
    }

    template <class T>
    void forget(std::vector<T*>& list, const T* item)
    {
        // Compares the pointer only and does not read what it points to. An item that was not
        // selected causes no notification.
        const auto found = std::find(list.begin(), list.end(), item);
        if (found == list.end())
            return;
        list.erase(found);
        // deleteSelection removes many items and blocks this, so that its caller can notify once
        // at the end.
        if (!changesBlocked_)
            owner_->notifyChanged();
    }

    void audioConnectionRemoved(const VLPatch::AudioConnectionNotification& notification)
    {
        forget(selectedAudioConnections_,
               static_cast<const ProcessingConnection*>(notification.connection()));
    }
    void midiConnectionRemoved(const VLPatch::MidiConnectionNotification& notification)
    {
        forget(selectedMidiConnections_, static_cast<const ProcessingConnection*>(notification.connection()));
    }
    void viewDestroyed(const Notification<ContraptionView>& notification)
    {
        cornerValid_ = false;
        forget(selectedContraptions_, static_cast<const ContraptionView*>(notification.subject()));
    }

    // ---- Shared steps

    void computeCorner()
    {
        // Starts at the largest value so that the first view replaces it; copy and cut make sure
        // that the list is not empty. The two minima may come from different views: (100, 80) and
        // (60, 120) give the corner (60, 80).
        cornerX_ = std::numeric_limits<int32_t>::max();
        cornerY_ = std::numeric_limits<int32_t>::max();
        for (const ContraptionView* view : selectedContraptions_) {
            cornerX_ = std::min(cornerX_, view->patcherX());
            cornerY_ = std::min(cornerY_, view->patcherY());
        }
        cornerValid_ = true;
    }

    void setPoint(int32_t x, int32_t y, bool cascade)
    {
        creationX_ = x;
        creationY_ = y;
        pending_ = true;
        cascade_ = cascade;
    }

    void takeDefaultPointUnlessPending()
    {
        // The centre is taken with cascading on, so creations in a row are staggered. With a
        // centre of (300, 200) they land at (300, 200), (325, 225) and (350, 250).
        if (!pending_)
            setPoint(viewCentreX_, viewCentreY_, true);
    }

    // Called after a creation or paste that worked. Without cascading the point serves once, and
    // the next creation goes back to the view centre.
    void advancePoint()
    {
        if (cascade_) {
            creationX_ += kCascadeStep;
            creationY_ += kCascadeStep;
        } else {
            clearPoint();
        }
    }

    void clearPoint()
    {
        pending_ = false;
        cascade_ = false;
    }

    void writeClipboard()
    {
        VLClipboard& clipboard = VLClipboard::instance();
        XmlWriter* writer = clipboard.beginPatcherClipping();
        // The corner must have been computed for the current selection before this call. The
        // predicate passed as the second argument is this object, so the lists must still be
        // filled.
        document_->writePatchSelection(*writer, *this, cornerX_, cornerY_);
        clipboard.endPatcherClipping();
    }

    // Removes the selected connections first, then the contraptions. Blocking changes keeps the
    // removals from notifying one by one; the calling verb does that once.
    void deleteSelection()
    {
        changesBlocked_ = true;
        // A copy, because disconnecting calls back into forget, which erases from the member list.
        const std::vector<ProcessingConnection*> audio = selectedAudioConnections_;
        // A pointer is passed on only if the graph still lists it; the search compares addresses
        // and does not read the connection.
        for (ProcessingConnection* connection : audio)
            if (std::find(graph().audioConnections().begin(), graph().audioConnections().end(), connection) !=
                graph().audioConnections().end())
                patch().disconnectAudio(connection);
        selectedAudioConnections_.clear();
        const std::vector<ProcessingConnection*> midi = selectedMidiConnections_;
        for (ProcessingConnection* connection : midi)
            if (std::find(graph().midiConnections().begin(), graph().midiConnections().end(), connection) !=
                graph().midiConnections().end())
                patch().disconnectMidi(connection);
        selectedMidiConnections_.clear();
        // A destroyed view leaves the list through the notification.
        while (!selectedContraptions_.empty())
            patch().destroyContraption(&selectedContraptions_.front()->contraption());
        changesBlocked_ = false;
        cornerValid_ = false;
    }

    // The common frame of the verbs but Create Contraption.
    void openFrame(const char* verb)
    {
        // closeFrame ends these two in reverse order. Each openFrame needs its closeFrame, even
        // when the verb fails, so the verbs test their preconditions before they open the frame.
        document_->undoHistory().beginVerb(verb);
        patch().beginCompilerBatch();
        owner_->notifyAboutToChange();
    }

    void closeFrame(bool done)
    {
        // Listeners hear of the change when the compiler batch is closed but the undo step is
        // still open.
        patch().endCompilerBatch();
        owner_->notifyChanged();
        if (done)
            document_->undoHistory().endVerb();
        else
            document_->undoHistory().cancelVerb();
        // Verbs in this frame use up the creation point. Cut and paste open and close their steps
        // by hand, because their point must last for the next paste.
        clearPoint();
    }

    SignalProcessor* createAt(int32_t factoryIndex, int32_t x, int32_t y)
    {
        // Null means that nothing was created, and the verbs then cancel their undo step.
        if (!patch().canCreateContraption(factoryIndex))
            return nullptr;
        // Must come before the creation: the view is made during it, and callers look it up right
        // afterwards.
        document_->contraptionViews().setNewViewPosition(x, y);
        return patch().createContraption(factoryIndex);
    }

    ContraptionView* viewOf(SignalProcessor* contraption)
    {
        return document_->contraptionViews().viewOf(contraption);
    }

    void selectViewOf(SignalProcessor* contraption)
    {
        // Goes through selectContraption, so a view that is found is appended to the list and the
        // change is notified.
        if (ContraptionView* view = viewOf(contraption))
            owner_->selectContraption(view);
    }

    // ---- Connections made and removed by records

    ProcessingConnection* connectAudio(const ConnectionRecord& r)
    {
        // Returns null for an end that is missing or no longer in the graph, a pin outside the
        // counts, or a connection that already exists. The order matters: the graph is asked about
        // a contraption before its pin counts are read, so a record that names a destroyed one is
        // turned away before it is dereferenced. The verbs rely on this and pass records on
        // without testing them.
        if (r.source == nullptr || r.destination == nullptr || nodeOf(r.source) == nullptr ||
            nodeOf(r.destination) == nullptr || r.outlet < 0 || r.outlet >= r.source->audioOutletCount() ||
            r.inlet < 0 || r.inlet >= r.destination->audioInletCount() ||
            graph().findAudioConnection(r.source, r.outlet, r.destination, r.inlet) != nullptr)
            return nullptr;
        return patch().connectAudio(r.source, r.outlet, r.destination, r.inlet);
    }

    ProcessingConnection* connectMidi(const ConnectionRecord& r)
    {
        // The same tests in the same order as in connectAudio, against the MIDI pin counts.
        if (r.source == nullptr || r.destination == nullptr || nodeOf(r.source) == nullptr ||
            nodeOf(r.destination) == nullptr || r.outlet < 0 || r.outlet >= r.source->midiOutletCount() ||
            r.inlet < 0 || r.inlet >= r.destination->midiInletCount() ||
            graph().findMidiConnection(r.source, r.outlet, r.destination, r.inlet) != nullptr)
            return nullptr;
        return patch().connectMidi(r.source, r.outlet, r.destination, r.inlet);
    }

    void removeAudio(const ConnectionRecord& r)
    {
        // The connection is found by its ends, not by a kept pointer. If it is already gone
        // nothing happens, so the same record may be passed twice.
        if (nodeOf(r.source) == nullptr || nodeOf(r.destination) == nullptr)
            return;
        if (ProcessingConnection* c = graph().findAudioConnection(r.source, r.outlet, r.destination, r.inlet))
            patch().disconnectAudio(c);
    }

    void removeMidi(const ConnectionRecord& r)
    {
        if (nodeOf(r.source) == nullptr || nodeOf(r.destination) == nullptr)
            return;
        if (ProcessingConnection* c = graph().findMidiConnection(r.source, r.outlet, r.destination, r.inlet))
            patch().disconnectMidi(c);
    }

    // Reconnect as inputs of n: inlets below its count.
    void reconnectAudioInputs(const Records& records, SignalProcessor* n)
    {
        // Each record is copied, since its destination is rewritten. Pins beyond the new count are
        // dropped: with records on inlets 0 and 2 and a single inlet on n, only inlet 0 is
        // reconnected.
        for (ConnectionRecord r : records)
            if (r.inlet < n->audioInletCount()) {
                r.destination = n;
                connectAudio(r);
            }
    }
    void reconnectAudioOutputs(const Records& records, SignalProcessor* n)
    {
        // Here the destination stays and n becomes the source, so the outlet count of n decides
        // what is kept.
        for (ConnectionRecord r : records)
            if (r.outlet < n->audioOutletCount()) {
                r.source = n;
                connectAudio(r);
            }
    }
    void reconnectMidiInputs(const Records& records, SignalProcessor* n)
    {
        for (ConnectionRecord r : records)
            if (r.inlet < n->midiInletCount()) {
                r.destination = n;
                connectMidi(r);
            }
    }
    void reconnectMidiOutputs(const Records& records, SignalProcessor* n)
    {
        for (ConnectionRecord r : records)
            if (r.outlet < n->midiOutletCount()) {
                r.source = n;
                connectMidi(r);
            }
    }

    // The connections of one contraption by kind and direction, held as values so that they
    // outlast its node.
    struct PinRecords
    {
        Records audioInputs;
        Records audioOutputs;
        Records midiInputs;
        Records midiOutputs;
    };

    PinRecords recordPins(SignalProcessor* contraption)
    {
        // The contraption must be in the graph, as the node is used without a test.
        ProcessingNode* node = nodeOf(contraption);
        return PinRecords{recordsOf(node->audioInputs()), recordsOf(node->audioOutputs()),
                          recordsOf(node->midiInputs()), recordsOf(node->midiOutputs())};
    }

    // Replace and Substitute: N takes over K's connections.
    void takeOverConnections(const PinRecords& pins, SignalProcessor* n)
    {
        // Pin numbers are kept: what entered inlet 1 of the old contraption enters inlet 1 of n.
        reconnectAudioInputs(pins.audioInputs, n);
        reconnectAudioOutputs(pins.audioOutputs, n);
        reconnectMidiInputs(pins.midiInputs, n);
        reconnectMidiOutputs(pins.midiOutputs, n);
    }

    PatcherSelection* owner_;
    VLDocument* document_;
    // Kept: the document's own pointers are gone while it is destroyed.
    VLPatch* patch_;
    ContraptionViewCollection* views_;
    // None of the three lists owns its items. They are in the order of selection, and the
    // listeners take out what the patch or the view collection removes.
    std::vector<ContraptionView*> selectedContraptions_;
    std::vector<ProcessingConnection*> selectedAudioConnections_;
    std::vector<ProcessingConnection*> selectedMidiConnections_;
    int32_t cornerX_ = 0;
    int32_t cornerY_ = 0;
    bool cornerValid_ = false;
    int32_t creationX_ = 0;
    int32_t creationY_ = 0;
    // True while creationX_ and creationY_ hold the point for the next creation; otherwise the
    // view centre is used.
    bool pending_ = false;
    bool cascade_ = false;
    // While true, forget does not notify, and the functions that select and deselect return at
    // once.
    bool changesBlocked_ = false;
    int32_t viewCentreX_ = kDefaultPoint;
    int32_t viewCentreY_ = kDefaultPoint;
};

PatcherSelection::PatcherSelection(VLDocument& document)
    : implementation_(std::make_unique<Implementation>(*this, document))
{
}

PatcherSelection::~PatcherSelection() = default;

// ---- VLViewSelection

bool PatcherSelection::canCut() const
{
    // Cut and copy need a contraption. With nothing but connections selected, only clear is
    // possible.
    return !implementation_->selectedContraptions_.empty();
}

bool PatcherSelection::canCopy() const
{
    return canCut();
}

bool PatcherSelection::canPaste() const
{
    return VLClipboard::instance().hasPatcherClipping();
}

bool PatcherSelection::canClear() const
{
    const Implementation& d = *implementation_;
    return !d.selectedContraptions_.empty() || !d.selectedAudioConnections_.empty() ||
           !d.selectedMidiConnections_.empty();
}

bool PatcherSelection::canSelectAll() const
{
    return true;
}

void PatcherSelection::copy()
{
    Implementation& d = *implementation_;
    if (!canCopy())
        return;
    // The corner is needed by both steps below. The first paste lands one step away from the
    // originals: with the corner at (100, 40) pastes go to (125, 65), then (150, 90).
    d.computeCorner();
    d.setPoint(d.cornerX_ + kCascadeStep, d.cornerY_ + kCascadeStep, true);
    d.writeClipboard();
}

void PatcherSelection::cut()
{
    Implementation& d = *implementation_;
    if (!canCut())
        return;
    d.document_->undoHistory().beginVerb("Cut");
    d.patch().beginCompilerBatch();
    notifyAboutToChange();
    d.computeCorner();
    // No shift here, since the originals go away: the first paste puts them back at the corner.
    d.setPoint(d.cornerX_, d.cornerY_, true);
    // Written before the deletion, because what is written is the selection itself.
    d.writeClipboard();
    d.deleteSelection();
    d.patch().endCompilerBatch();
    notifyChanged();
    d.document_->undoHistory().endVerb();
}

void PatcherSelection::clear()
{
    Implementation& d = *implementation_;
    if (!canClear())
        return;
    d.openFrame("Clear");
    d.deleteSelection();
    d.closeFrame(true);
}

void PatcherSelection::paste()
{
    Implementation& d = *implementation_;
    VLClipboard& clipboard = VLClipboard::instance();
    if (!clipboard.hasPatcherClipping())
        return;
    const InstancePtr<DOM::Element> fragment = clipboard.clippingElement();
    d.document_->undoHistory().beginVerb("Paste");
    d.patch().beginCompilerBatch();
    notifyAboutToChange();
    d.takeDefaultPointUnlessPending();
    std::vector<ContraptionView*> created;
    // Gathers the views made while the fragment is read, since readPatchSelection itself only
    // tells whether it worked.
    struct Collector
    {
        std::vector<ContraptionView*>* views;
        void viewCreated(const Notification<ContraptionView>& n) { views->push_back(n.subject()); }
    } collector{&created};
    ContraptionViewCollection& views = d.document_->contraptionViews();
    views.createdNotifier_.addListener(&collector, &Collector::viewCreated);
    const bool pasted = d.document_->readPatchSelection(fragment, d.creationX_, d.creationY_);
    // The collector is a local, so it must stop listening before either way out of this function.
    views.createdNotifier_.removeListener(&collector, &Collector::viewCreated);
    if (!pasted) {
        // Text that is not a fragment of ours pastes nothing at all.
        d.patch().endCompilerBatch();
        notifyChanged();
        d.document_->undoHistory().cancelVerb();
        return;
    }
    d.selectedContraptions_.clear();
    d.selectedAudioConnections_.clear();
    d.cornerValid_ = false;
    // Selects a new view only if the collection still gives it for its contraption.
    for (ContraptionView* view : created)
        if (views.viewOf(&view->contraption()) == view)
            d.selectedContraptions_.push_back(view);
    // Moves the point on instead of clearing it, so that repeated pastes do not cover each other.
    d.advancePoint();
    d.patch().endCompilerBatch();
    notifyChanged();
    d.document_->undoHistory().endVerb();
}

void PatcherSelection::selectAll()
{
    Implementation& d = *implementation_;
    d.selectedContraptions_.clear();
    d.selectedAudioConnections_.clear();
    d.selectedMidiConnections_.clear();
    d.cornerValid_ = false;
    // Contraptions only, in the order of the graph's nodes; connections end up deselected. A node
    // without a view is skipped.
    for (const ProcessingNode* node : d.graph().nodes())
        if (ContraptionView* view = d.viewOf(node->contraption()))
            d.selectedContraptions_.push_back(view);
    notifyChanged();
}

void PatcherSelection::beginMultipleChanges()
{
    // The batch encloses the base class's bracket: it opens first here and closes last in
    // endMultipleChanges, so the two calls must be paired.
    implementation_->patch().beginCompilerBatch();
    VLViewSelection::beginMultipleChanges();
}

void PatcherSelection::endMultipleChanges()
{
    VLViewSelection::endMultipleChanges();
    implementation_->patch().endCompilerBatch();
    // The creation point ends with the bracket; the next creation uses the view centre unless a
    // new point is set.
    implementation_->clearPoint();
}

// ---- The lists

bool PatcherSelection::isContraptionSelected(const ContraptionView* view) const
{
    const auto& list = implementation_->selectedContraptions_;
    return std::find(list.begin(), list.end(), view) != list.end();
}

bool PatcherSelection::isAudioConnectionSelected(const ProcessingConnection* connection) const
{
    const auto& list = implementation_->selectedAudioConnections_;
    return std::find(list.begin(), list.end(), connection) != list.end();
}

bool PatcherSelection::isMidiConnectionSelected(const ProcessingConnection* connection) const
{
    const auto& list = implementation_->selectedMidiConnections_;
    return std::find(list.begin(), list.end(), connection) != list.end();
}

int32_t PatcherSelection::selectedContraptionCount() const
{
    return static_cast<int32_t>(implementation_->selectedContraptions_.size());
}

int32_t PatcherSelection::selectedAudioConnectionCount() const
{
    return static_cast<int32_t>(implementation_->selectedAudioConnections_.size());
}

int32_t PatcherSelection::selectedMidiConnectionCount() const
{
    return static_cast<int32_t>(implementation_->selectedMidiConnections_.size());
}

const std::vector<ContraptionView*>& PatcherSelection::selectedContraptions() const
{
    // The live list, not a copy. It changes with each selection and each removal, so a caller that
    // edits the patch while walking it needs a copy of its own.
    return implementation_->selectedContraptions_;
}

const std::vector<ProcessingConnection*>& PatcherSelection::selectedAudioConnections() const
{
    return implementation_->selectedAudioConnections_;
}

const std::vector<ProcessingConnection*>& PatcherSelection::selectedMidiConnections() const
{
    return implementation_->selectedMidiConnections_;
}

void PatcherSelection::selectContraption(ContraptionView* view)
{
    Implementation& d = *implementation_;
    // Nothing can be selected while deleteSelection or replaceContraption is removing items. There
    // is no test for duplicates: a view selected twice is listed twice.
    if (d.changesBlocked_ || view == nullptr)
        return;
    d.selectedContraptions_.push_back(view);
    d.cornerValid_ = false;
    notifyChanged();
}

void PatcherSelection::selectAudioConnection(ProcessingConnection* connection)
{
    Implementation& d = *implementation_;
    if (d.changesBlocked_ || connection == nullptr)
        return;
    d.selectedAudioConnections_.push_back(connection);
    notifyChanged();
}

void PatcherSelection::selectMidiConnection(ProcessingConnection* connection)
{
    Implementation& d = *implementation_;
    if (d.changesBlocked_ || connection == nullptr)
        return;
    d.selectedMidiConnections_.push_back(connection);
    notifyChanged();
}

void PatcherSelection::deselectAll()
{
    Implementation& d = *implementation_;
    if (d.changesBlocked_)
        return;
    d.selectedContraptions_.clear();
    d.selectedAudioConnections_.clear();
    d.selectedMidiConnections_.clear();
    d.cornerValid_ = false;
    notifyChanged();
}

void PatcherSelection::deselectContraption(ContraptionView* view)
{
    Implementation& d = *implementation_;
    if (d.changesBlocked_)
        return;
    const auto i = std::find(d.selectedContraptions_.begin(), d.selectedContraptions_.end(), view);
    // The view must be selected, since erasing at the end of the list is undefined.
    // isContraptionSelected answers that beforehand.
    VL_ASSERT_MSG(i != d.selectedContraptions_.end(), "i != selectedContraptions_.end()");
    d.selectedContraptions_.erase(i);
    d.cornerValid_ = false;
    notifyChanged();
}

void PatcherSelection::deselectAudioConnection(ProcessingConnection* connection)
{
    Implementation& d = *implementation_;
    if (d.changesBlocked_)
        return;
    const auto i =
        std::find(d.selectedAudioConnections_.begin(), d.selectedAudioConnections_.end(), connection);
    VL_ASSERT_MSG(i != d.selectedAudioConnections_.end(), "i != selectedAudioConnections_.end()");
    d.selectedAudioConnections_.erase(i);
    notifyChanged();
}

void PatcherSelection::deselectMidiConnection(ProcessingConnection* connection)
{
    Implementation& d = *implementation_;
    if (d.changesBlocked_)
        return;
    const auto i =
        std::find(d.selectedMidiConnections_.begin(), d.selectedMidiConnections_.end(), connection);
    VL_ASSERT_MSG(i != d.selectedMidiConnections_.end(), "i != selectedMidiConnections_.end()");
    d.selectedMidiConnections_.erase(i);
    notifyChanged();
}

void PatcherSelection::setCreationPoint(int32_t x, int32_t y)
{
    implementation_->creationX_ = x;
    implementation_->creationY_ = y;
    implementation_->pending_ = true;
}

bool PatcherSelection::isCreationPointPending() const
{
    return implementation_->pending_;
}

int32_t PatcherSelection::creationPointX() const
{
    // Tells where the next creation would go without making the centre pending, as
    // takeDefaultPointUnlessPending does.
    return implementation_->pending_ ? implementation_->creationX_ : implementation_->viewCentreX_;
}

int32_t PatcherSelection::creationPointY() const
{
    return implementation_->pending_ ? implementation_->creationY_ : implementation_->viewCentreY_;
}

bool PatcherSelection::setViewCentre(int32_t x, int32_t y)
{
    Implementation& d = *implementation_;
    // An unchanged centre keeps a pending point and its cascade. Only a real move drops them, so
    // that the next creation appears at the new centre.
    if (x == d.viewCentreX_ && y == d.viewCentreY_)
        return false;
    d.viewCentreX_ = x;
    d.viewCentreY_ = y;
    d.clearPoint();
    return true;
}

int32_t PatcherSelection::viewCentreX() const
{
    return implementation_->viewCentreX_;
}

int32_t PatcherSelection::viewCentreY() const
{
    return implementation_->viewCentreY_;
}

// ---- Verbs

std::optional<NewContraptionSpec> PatcherSelection::makeNewContraptionSpec(int32_t factoryIndex) const
{
    VLPatch& patch = implementation_->patch();
    // Tested first, because the builder for this index is dereferenced below without a test.
    if (!patch.canCreateContraption(factoryIndex))
        return std::nullopt;
    NewContraptionSpec spec;
    spec.name = patch.makeUniqueContraptionName(factoryIndex);
    // If no pin counts are known, the spec keeps the ones it was constructed with.
    if (const ContraptionPinCounts* counts = lookupContraptionPinCounts(
            Factory<SignalProcessor>::builderAt(factoryIndex)->constructor->shortName())) {
        spec.audioInletCount = counts->audioInlets;
        spec.audioOutletCount = counts->audioOutlets;
        spec.midiInletCount = counts->midiInlets;
        spec.midiOutletCount = counts->midiOutlets;
    }
    return spec;
}

void PatcherSelection::createContraption(int32_t factoryIndex)
{
    Implementation& d = *implementation_;
    // Does not use openFrame and closeFrame: there is no compiler batch, and the creation point
    // moves on instead of being cleared.
    d.document_->undoHistory().beginVerb("Create Contraption");
    notifyAboutToChange();
    d.selectedContraptions_.clear();
    d.selectedAudioConnections_.clear();
    d.selectedMidiConnections_.clear();
    d.cornerValid_ = false;
    d.takeDefaultPointUnlessPending();
    SignalProcessor* n = d.createAt(factoryIndex, d.creationX_, d.creationY_);
    // The point is not advanced on failure, so the next attempt goes to the same place.
    if (n == nullptr) {
        notifyChanged();
        d.document_->undoHistory().cancelVerb();
        return;
    }
    d.selectViewOf(n);
    d.advancePoint();
    notifyChanged();
    d.document_->undoHistory().endVerb();
}

void PatcherSelection::replaceContraption(int32_t factoryIndex)
{
    Implementation& d = *implementation_;
    if (d.selectedContraptions_.size() != 1)
        return;
    ContraptionView* view = d.selectedContraptions_.front();
    SignalProcessor* k = &view->contraption();
    // Read now, because the view goes away together with k.
    const int32_t x = view->patcherX();
    const int32_t y = view->patcherY();
    d.openFrame("Replace Contraption");
    // Emptied before anything is disconnected: the removals then find nothing to forget and send
    // no notification in the middle of the verb. The other rewiring verbs do the same.
    d.selectedAudioConnections_.clear();
    d.selectedMidiConnections_.clear();
    const Implementation::PinRecords pins = d.recordPins(k);
    d.selectedContraptions_.clear();
    d.cornerValid_ = false;
    // Created before k is destroyed, so that a failure leaves k and its connections in the patch.
    SignalProcessor* n = d.createAt(factoryIndex, x, y);
    if (n != nullptr) {
        d.changesBlocked_ = true;
        d.patch().destroyContraption(k);
        d.changesBlocked_ = false;
        // A connection from k to itself is not carried over: k has left the graph, so connectAudio
        // and connectMidi refuse the record.
        d.takeOverConnections(pins, n);
        d.selectViewOf(n);
    }
    d.closeFrame(n != nullptr);
}

void PatcherSelection::substituteContraption(int32_t factoryIndex)
{
    Implementation& d = *implementation_;
    if (d.selectedContraptions_.size() != 1)
        return;
    ContraptionView* view = d.selectedContraptions_.front();
    SignalProcessor* k = &view->contraption();
    d.openFrame("Substitute Contraption");
    d.selectedAudioConnections_.clear();
    d.selectedMidiConnections_.clear();
    const Implementation::PinRecords pins = d.recordPins(k);
    // Takes the position of k before k is moved aside. From (100, 40), n stays there and k goes to
    // (125, 65).
    SignalProcessor* n = d.createAt(factoryIndex, view->patcherX(), view->patcherY());
    if (n != nullptr) {
        // Unlike in replaceContraption, k lives on, so its connections have to be removed one by
        // one.
        for (const ConnectionRecord& r : pins.audioInputs)
            d.removeAudio(r);
        for (const ConnectionRecord& r : pins.audioOutputs)
            d.removeAudio(r);
        for (const ConnectionRecord& r : pins.midiInputs)
            d.removeMidi(r);
        for (const ConnectionRecord& r : pins.midiOutputs)
            d.removeMidi(r);
        view->movePatcherLocation(kCascadeStep, kCascadeStep);
        d.takeOverConnections(pins, n);
        d.selectedContraptions_.clear();
        d.cornerValid_ = false;
        d.selectViewOf(n);
    }
    d.closeFrame(n != nullptr);
}

void PatcherSelection::insertContraptionAbove(int32_t factoryIndex)
{
    Implementation& d = *implementation_;
    if (d.selectedContraptions_.size() != 1)
        return;
    ContraptionView* view = d.selectedContraptions_.front();
    SignalProcessor* k = &view->contraption();
    d.openFrame("Insert Contraption");
    d.selectedAudioConnections_.clear();
    d.selectedMidiConnections_.clear();
    // Audio inputs only; the MIDI connections and audio outputs of k stay as they are.
    const Records inputs = recordsOf(d.nodeOf(k)->audioInputs());
    SignalProcessor* n = d.createAt(factoryIndex, view->patcherX(), view->patcherY() - 35);
    if (n != nullptr) {
        for (const ConnectionRecord& r : inputs)
            d.removeAudio(r);
        // What fed inlet i of k now feeds inlet i of n. Connections beyond the inlet count of n
        // are lost, as they have already been removed from k.
        d.reconnectAudioInputs(inputs, n);
        const int32_t count = std::min(n->audioOutletCount(), k->audioInletCount());
        for (int32_t i = 0; i < count; ++i) {
            const bool used = std::any_of(inputs.begin(), inputs.end(),
                                          [i](const ConnectionRecord& r) { return r.inlet == i; });
            // Joins n to k pin by pin, but only where k was fed before. If k has two inlets with
            // only inlet 1 in use, outlet 1 of n goes to inlet 1 and pair 0 stays open. If k had
            // no inputs at all, each pair up to the smaller count is joined.
            if (inputs.empty() || used)
                d.connectAudio(ConnectionRecord{n, i, k, i});
        }
        d.selectedContraptions_.clear();
        d.cornerValid_ = false;
        d.selectViewOf(n);
    }
    d.closeFrame(n != nullptr);
}

void PatcherSelection::insertContraptionBelow(int32_t factoryIndex)
{
    Implementation& d = *implementation_;
    if (d.selectedContraptions_.size() != 1)
        return;
    ContraptionView* view = d.selectedContraptions_.front();
    SignalProcessor* k = &view->contraption();
    d.openFrame("Insert Contraption");
    d.selectedAudioConnections_.clear();
    d.selectedMidiConnections_.clear();
    // The mirror of insertContraptionAbove: n goes between k and what k fed, and the audio inputs
    // of k are not touched.
    const Records outputs = recordsOf(d.nodeOf(k)->audioOutputs());
    SignalProcessor* n = d.createAt(factoryIndex, view->patcherX(), view->patcherY() + 35);
    if (n != nullptr) {
        for (const ConnectionRecord& r : outputs)
            d.removeAudio(r);
        d.reconnectAudioOutputs(outputs, n);
        const int32_t count = std::min(n->audioInletCount(), k->audioOutletCount());
        for (int32_t i = 0; i < count; ++i) {
            const bool used = std::any_of(outputs.begin(), outputs.end(),
                                          [i](const ConnectionRecord& r) { return r.outlet == i; });
            // Again only pins that were in use, or each pair if k had no outputs. With only outlet
            // 0 in use and two inlets on n, outlet 0 of k goes to inlet 0 and inlet 1 stays open.
            if (outputs.empty() || used)
                d.connectAudio(ConnectionRecord{k, i, n, i});
        }
        d.selectedContraptions_.clear();
        d.cornerValid_ = false;
        d.selectViewOf(n);
    }
    d.closeFrame(n != nullptr);
}

// Finds the x at which the line between the two points crosses height h. Beyond either end it
// returns that end's x; this also covers a level line, so the division never sees a zero height.
// From (100, 50) to (200, 150) at h = 75 it gives 100 + 25 / 100 * 100 = 125. Fractions are cut
// towards zero.
int32_t PatcherSelection::intersectionX(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t h)
{
    // The low point is the one with the smaller y (the start on a tie).
    int32_t lowX = x1, lowY = y1, highX = x2, highY = y2;
    if (y2 < y1) {
        std::swap(lowX, highX);
        std::swap(lowY, highY);
    }
    if (h <= lowY)
        return lowX;
    if (h >= highY)
        return highX;
    const double x = lowX + static_cast<double>(h - lowY) / static_cast<double>(highY - lowY) *
                                static_cast<double>(highX - lowX);
    return static_cast<int32_t>(x);
}

void PatcherSelection::insertContraptionIntoConnections(int32_t factoryIndex)
{
    Implementation& d = *implementation_;
    if (d.selectedAudioConnections_.empty())
        return;
    d.takeDefaultPointUnlessPending();
    // The height at which the connections are compared, and also the y at which n is placed.
    const int32_t h = d.creationY_;
    d.openFrame("Insert Contraption");
    d.selectedContraptions_.clear();
    d.selectedMidiConnections_.clear();
    d.cornerValid_ = false;
    // Copied while the connections exist, since the loop below removes them and needs their ends
    // afterwards.
    Records records = recordsOf(d.selectedAudioConnections_);
    const auto crossing = [&d, h](const ConnectionRecord& r) {
        const ContraptionView* from = d.viewOf(r.source);
        const ContraptionView* to = d.viewOf(r.destination);
        if (from == nullptr || to == nullptr)
            return 0;
        // Estimates where the wire runs: pins 10 apart, outlets 10 below the view's position,
        // inlets level with it. Outlet 2 of a view at (100, 40) starts at (120, 50).
        return intersectionX(from->patcherX() + 10 * r.outlet, from->patcherY() + 10,
                             to->patcherX() + 10 * r.inlet, to->patcherY(), h);
    };
    // Sorted from left to right at that height, so that the leftmost connection gets pin 0 of n.
    // Connections that cross at the same x keep the order of selection.
    std::stable_sort(records.begin(), records.end(),
                     [&crossing](const ConnectionRecord& a, const ConnectionRecord& b) {
                         return crossing(a) < crossing(b);
                     });
    d.selectedAudioConnections_.clear();
    SignalProcessor* n = d.createAt(factoryIndex, d.creationX_, h);
    if (n != nullptr) {
        // Ends when n has neither an inlet nor an outlet left, and later connections stay whole.
        // With three records, two inlets and one outlet, record 0 runs through n, record 1 ends at
        // inlet 1 and no longer reaches its old destination, and record 2 is untouched.
        for (int32_t k = 0; k < static_cast<int32_t>(records.size()) &&
                            (k < n->audioInletCount() || k < n->audioOutletCount());
             ++k) {
            const ConnectionRecord& r = records[static_cast<std::size_t>(k)];
            d.removeAudio(r);
            if (k < n->audioInletCount())
                d.connectAudio(ConnectionRecord{r.source, r.outlet, n, k});
            if (k < n->audioOutletCount())
                d.connectAudio(ConnectionRecord{n, k, r.destination, r.inlet});
        }
        d.selectViewOf(n);
    }
    d.closeFrame(n != nullptr);
}

void PatcherSelection::swapContraptions()
{
    Implementation& d = *implementation_;
    if (d.selectedContraptions_.size() != 2)
        return;
    ContraptionView* viewA = d.selectedContraptions_[0];
    ContraptionView* viewB = d.selectedContraptions_[1];
    SignalProcessor* a = &viewA->contraption();
    SignalProcessor* b = &viewB->contraption();
    d.openFrame("Swap Contraptions");
    d.selectedAudioConnections_.clear();
    d.selectedMidiConnections_.clear();
    Implementation::PinRecords pinsA = d.recordPins(a);
    Implementation::PinRecords pinsB = d.recordPins(b);
    // A connection between the two is an output of one and an input of the other. It is kept in
    // the lists of A only, so that it is handled once.
    const auto dropShared = [](Records& from, const Records& in) {
        from.erase(std::remove_if(from.begin(), from.end(),
                                  [&in](const ConnectionRecord& r) {
                                      return std::find(in.begin(), in.end(), r) != in.end();
                                  }),
                   from.end());
    };
    dropShared(pinsB.audioInputs, pinsA.audioOutputs);
    dropShared(pinsB.midiInputs, pinsA.midiOutputs);
    dropShared(pinsB.audioOutputs, pinsA.audioInputs);
    dropShared(pinsB.midiOutputs, pinsA.midiInputs);
    // All removals come before the exchange, because a connection is found by its old ends, which
    // the exchange overwrites.
    for (const Records* list :
         {&pinsA.audioInputs, &pinsA.audioOutputs, &pinsB.audioInputs, &pinsB.audioOutputs})
        for (const ConnectionRecord& r : *list)
            d.removeAudio(r);
    for (const Records* list : {&pinsA.midiInputs, &pinsA.midiOutputs, &pinsB.midiInputs, &pinsB.midiOutputs})
        for (const ConnectionRecord& r : *list)
            d.removeMidi(r);
    // Swaps a and b and leaves others alone: a 0 to b 1 becomes b 0 to a 1, and x 0 to a 2 becomes
    // x 0 to b 2. If b has no inlet 2, the reconnection is refused and that connection is lost.
    const auto exchange = [a, b](SignalProcessor* c) { return c == a ? b : (c == b ? a : c); };
    for (Implementation::PinRecords* pins : {&pinsA, &pinsB})
        for (Records* list : {&pins->audioInputs, &pins->audioOutputs, &pins->midiInputs, &pins->midiOutputs})
            for (ConnectionRecord& r : *list) {
                r.source = exchange(r.source);
                r.destination = exchange(r.destination);
            }
    for (const Records* list :
         {&pinsA.audioInputs, &pinsA.audioOutputs, &pinsB.audioInputs, &pinsB.audioOutputs})
        for (const ConnectionRecord& r : *list)
            d.connectAudio(r);
    for (const Records* list : {&pinsA.midiInputs, &pinsA.midiOutputs, &pinsB.midiInputs, &pinsB.midiOutputs})
        for (const ConnectionRecord& r : *list)
            d.connectMidi(r);
    // Both differences are taken before either view moves. With A at (100, 40) and B at (180, 90),
    // dx is -80 and dy is -50: A moves by (80, 50) and B by (-80, -50), so each lands on the
    // other's place.
    const int32_t dx = viewA->patcherX() - viewB->patcherX();
    const int32_t dy = viewA->patcherY() - viewB->patcherY();
    viewA->movePatcherLocation(-dx, -dy);
    viewB->movePatcherLocation(dx, dy);
    d.cornerValid_ = false;
    d.closeFrame(true);
}

void PatcherSelection::swapConnections()
{
    Implementation& d = *implementation_;
    // If two connections of each kind are selected, the audio pair is swapped and the MIDI pair is
    // only deselected.
    const bool audio = d.selectedAudioConnections_.size() == 2;
    if (!audio && d.selectedMidiConnections_.size() != 2)
        return;
    d.openFrame("Swap Connections");
    d.selectedContraptions_.clear();
    d.cornerValid_ = false;
    if (audio) {
        d.selectedMidiConnections_.clear();
        const ConnectionRecord first = recordOf(*d.selectedAudioConnections_[0]);
        const ConnectionRecord second = recordOf(*d.selectedAudioConnections_[1]);
        d.selectedAudioConnections_.clear();
        // Both old connections go before the new ones are made. If both start at A 0 and lead to C
        // 0 and D 0, the new pair equals the old one, and connectAudio would refuse it as already
        // present.
        d.removeAudio(first);
        d.removeAudio(second);
        // Sources keep their outlets and trade destinations: A 0 to C 0 and B 1 to D 0 become A 0
        // to D 0 and B 1 to C 0. The new connections are selected, so repeating the verb swaps
        // them back.
        if (ProcessingConnection* c =
                d.connectAudio({first.source, first.outlet, second.destination, second.inlet}))
            selectAudioConnection(c);
        if (ProcessingConnection* c =
                d.connectAudio({second.source, second.outlet, first.destination, first.inlet}))
            selectAudioConnection(c);
    } else {
        d.selectedAudioConnections_.clear();
        const ConnectionRecord first = recordOf(*d.selectedMidiConnections_[0]);
        const ConnectionRecord second = recordOf(*d.selectedMidiConnections_[1]);
        d.selectedMidiConnections_.clear();
        // Removed before reconnecting for the same reason as the audio pair.
        d.removeMidi(first);
        d.removeMidi(second);
        if (ProcessingConnection* c =
                d.connectMidi({first.source, first.outlet, second.destination, second.inlet}))
            selectMidiConnection(c);
        if (ProcessingConnection* c =
                d.connectMidi({second.source, second.outlet, first.destination, first.inlet}))
            selectMidiConnection(c);
    }
    d.closeFrame(true);
}

void PatcherSelection::bypass()
{
    Implementation& d = *implementation_;
    if (d.selectedContraptions_.size() != 1)
        return;
    // k stays in the patch and stays selected; only its connections are rerouted.
    SignalProcessor* k = &d.selectedContraptions_.front()->contraption();
    d.openFrame("Bypass");
    d.selectedAudioConnections_.clear();
    d.selectedMidiConnections_.clear();
    const Implementation::PinRecords pins = d.recordPins(k);
    // Joins what enters inlet i with what leaves outlet i. X 0 into inlet 1 and outlet 1 to Y 2
    // give X 0 to Y 2, while an inlet without a matching outlet in use gives nothing. Pairs that
    // would join a contraption to itself are left out.
    const auto bypassRecords = [](const Records& inputs, const Records& outputs) {
        Records result;
        for (const ConnectionRecord& in : inputs)
            for (const ConnectionRecord& out : outputs)
                if (out.outlet == in.inlet && in.source != out.destination) {
                    const ConnectionRecord r{in.source, in.outlet, out.destination, out.inlet};
                    // The same pair can arise through two pins: if X 0 feeds inlets 0 and 1, and
                    // outlets 0 and 1 both lead to Y 0, then X 0 to Y 0 comes up twice.
                    if (std::find(result.begin(), result.end(), r) == result.end())
                        result.push_back(r);
                }
        return result;
    };
    const Records audio = bypassRecords(pins.audioInputs, pins.audioOutputs);
    const Records midi = bypassRecords(pins.midiInputs, pins.midiOutputs);
    for (const Records* list : {&pins.audioInputs, &pins.audioOutputs})
        for (const ConnectionRecord& r : *list)
            d.removeAudio(r);
    // Where the two ends were already joined directly, connectAudio refuses the duplicate and the
    // existing connection stays.
    for (const ConnectionRecord& r : audio)
        d.connectAudio(r);
    for (const Records* list : {&pins.midiInputs, &pins.midiOutputs})
        for (const ConnectionRecord& r : *list)
            d.removeMidi(r);
    for (const ConnectionRecord& r : midi)
        d.connectMidi(r);
    d.closeFrame(true);
}
