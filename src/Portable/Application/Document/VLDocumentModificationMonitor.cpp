/*
 * Turns the change notifications that arrive between beginMonitoring and endMonitoring into
 * commands that reverse those changes, and hands them out as one opaque record. The inner object
 * stays subscribed to the patch, the selections, the views, the lanes and the watched timepoint
 * lists for its whole life; its handlers build the opposite command and pass it to record, and
 * while idle they record nothing. Lanes take a detour: their XML is gathered until the command
 * that re-creates their contraption picks it up. The caller owns a finished record, may run it
 * with applyRecord and has to give it back to releaseRecord.
 */
#include "Portable/Application/Document/VLDocumentModificationMonitor.h"

#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/AutomationSelection.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/NotifierListening.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/Document/VLDocumentCommands.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/ContraptionXml.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/XML/XmlMemento.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <set>

namespace {

// The state also says what record_ holds: nothing in the first two, a single command in
// lsOneCommand, a composite in lsComposite. record moves it forward one step at a time, and
// endMonitoring returns it to lsIdle from wherever it is.
enum State : int32_t
{
    lsIdle = 0,
    lsMonitoringEmpty = 1,
    lsOneCommand = 2,
    lsComposite = 3,
};

// Compares by address and gives the zero-based position, or -1 when the item is not in the list:
// in a list of a, b, c, looking for b gives 1.
template <class List>
int32_t indexIn(const List& list, const void* item)
{
    const auto found = std::find(list.begin(), list.end(), item);
    return found == list.end() ? -1 : static_cast<int32_t>(found - list.begin());
}

} // namespace

// Holds the subscriptions and the record being built. Commands name contraptions, outlets, inlets
// and parameter addresses instead of keeping pointers, since a contraption that is destroyed and
// re-created by a command is a different object afterwards.
class VLDocumentModificationMonitor::Implementation
{
public:
    // The parts are kept, since the document's own pointers to them are gone
    // while it is destroyed.
    explicit Implementation(VLDocument& document)
        : document_(&document), patch_(&document.patch()), patcherSelection_(&document.patcherSelection()),
          automationSelection_(&document.automationSelection()), views_(&document.contraptionViews()),
          lanes_(&document.automationViews())
    {
        listen(true);
    }

    ~Implementation()
    {
        // Unsubscribes from the patch first and then from the lists, which listen(false) leaves
        // alone. The patch, the selections, the views, the lanes and the lists still watched must
        // therefore outlive this object.
        listen(false);
        for (AbstractTimepointList* list : watchedLists_)
            watchList(*list, false);
    }

    // Takes ownership of the command and adds it in order of arrival. For three commands A, B and
    // C, A is kept alone, B wraps both in a composite, and C is appended to that composite.
    // Handlers must check idle() first, because in lsIdle the switch would reach the default
    // branch with no composite to append to.
    void record(std::unique_ptr<VLDocumentCommand> command)
    {
        VL_ASSERT_MSG(state_ != lsIdle, "state_ != lsIdle");
        switch (state_) {
        case lsMonitoringEmpty:
            record_ = std::move(command);
            state_ = lsOneCommand;
            break;
        case lsOneCommand: {
            auto composite = std::make_unique<VLCompositeDocumentCommand>();
            composite->append(std::move(record_));
            composite->append(std::move(command));
            record_ = std::move(composite);
            state_ = lsComposite;
            break;
        }
        default:
            // The cast holds because lsComposite is entered only where a composite has just been
            // stored in record_.
            static_cast<VLCompositeDocumentCommand*>(record_.get())->append(std::move(command));
            break;
        }
    }

    bool idle() const { return state_ == lsIdle; }

    // ---- Listeners

    void patcherSelectionChanged(const Notification<VLViewSelection>&)
    {
        if (idle())
            return;
        // Stores the complete selection as it stands now, not a difference. The handler is
        // subscribed to both the about-to-change and the changed notifier, so one change can leave
        // two commands, one with the selection before and one with the selection after. An empty
        // selection gives a command without entries, which is recorded too.
        PatcherSelection& selection = document_->patcherSelection();
        auto command = std::make_unique<VLChangePatcherSelectionCommand>();
        for (ContraptionView* view : selection.selectedContraptions())
            command->append(std::make_unique<VLSelectContraptionCommand>(view->contraption().name()));
        for (ProcessingConnection* connection : selection.selectedAudioConnections())
            command->append(std::make_unique<VLSelectAudioConnectionCommand>(
                connection->fromContraption()->name(), connection->toContraption()->name(),
                connection->fromOutlet(), connection->toInlet()));
        for (ProcessingConnection* connection : selection.selectedMidiConnections())
            command->append(std::make_unique<VLSelectMidiConnectionCommand>(
                connection->fromContraption()->name(), connection->toContraption()->name(),
                connection->fromOutlet(), connection->toInlet()));
        record(std::move(command));
    }

    // The opposite of a creation needs no more than the name, whereas viewDestroyed has to save
    // the whole contraption.
    void viewCreated(const Notification<ContraptionView>& notification)
    {
        if (idle())
            return;
        record(std::make_unique<VLDestroyContraptionCommand>(notification.subject()->contraption().name()));
    }

    // Saves what is needed to bring the contraption back, so it relies on view and contraption
    // still being intact when the notification arrives. The memento has two sections under one
    // root, the contraption inside a patch element and the view inside a view collection element,
    // the same tags that a document read searches for.
    void viewDestroyed(const Notification<ContraptionView>& notification)
    {
        if (idle())
            return;
        ContraptionView& view = *notification.subject();
        SignalProcessor& contraption = view.contraption();
        auto memento = std::make_unique<XmlMemento>();
        XmlWriter& writer = memento->beginWrite();
        writer.beginElement("memento");
        writer.beginElement(VLPatch::tagName());
        writeContraptionXml(contraption, writer);
        writer.endElement();
        writer.beginElement(ContraptionViewCollection::tagName());
        view.writeXml(writer);
        writer.endElement();
        writer.endElement();
        memento->endWrite();
        // The place among the graph's nodes goes into the command along with the XML; it stays -1
        // if the contraption is no longer in the graph.
        int32_t nodeIndex = -1;
        const std::vector<ProcessingNode*>& nodes = document_->patch().graph().nodes();
        for (std::size_t index = 0; index < nodes.size(); ++index)
            if (nodes[index]->contraption() == &contraption)
                nodeIndex = static_cast<int32_t>(index);
        // takePendingLanes moves in the lanes gathered by laneRemoved. They have to be removed
        // before the view is destroyed, otherwise they miss this command.
        record(std::make_unique<VLCreateContraptionCommand>(std::move(memento), takePendingLanes(), nodeIndex,
                                                            listRevisionsOf(contraption)));
    }

    // Records the same move with both signs turned: a move by 10 and -4 is answered by one of -10
    // and 4.
    void viewMoved(const ContraptionView::MovePatcherLocationNotification& notification)
    {
        if (idle())
            return;
        record(std::make_unique<VLChangeContraptionPatcherLocationCommand>(
            notification.subject()->contraption().name(), -notification.dx(), -notification.dy()));
    }

    // The subject already bears its new name, by which the command has to find it. After a rename
    // from "a" to "b" the command receives "b" and then "a".
    void contraptionRenamed(const SignalProcessor::NameChangeNotification& notification)
    {
        if (idle())
            return;
        record(std::make_unique<VLRenameContraptionCommand>(notification.subject()->name(),
                                                            notification.previousName()));
    }

    // The four values, two names with outlet and inlet, identify the connection, so the command
    // does not depend on the connection object.
    void audioConnectionAdded(const VLPatch::AudioConnectionNotification& notification)
    {
        if (idle())
            return;
        const ProcessingConnection& c = *notification.connection();
        record(std::make_unique<VLDisconnectAudioCommand>(
            c.fromContraption()->name(), c.toContraption()->name(), c.fromOutlet(), c.toInlet()));
    }

    // Besides the endpoints the command gets the connection's position in the graph's list. That
    // position is found only while the connection is still listed at the time of the notification;
    // otherwise it is -1.
    void audioConnectionRemoved(const VLPatch::AudioConnectionNotification& notification)
    {
        if (idle())
            return;
        const ProcessingConnection& c = *notification.connection();
        record(std::make_unique<VLConnectAudioCommand>(
            c.fromContraption()->name(), c.toContraption()->name(), c.fromOutlet(), c.toInlet(),
            indexIn(document_->patch().graph().audioConnections(), &c)));
    }

    void midiConnectionAdded(const VLPatch::MidiConnectionNotification& notification)
    {
        if (idle())
            return;
        const ProcessingConnection& c = *notification.connection();
        record(std::make_unique<VLDisconnectMidiCommand>(
            c.fromContraption()->name(), c.toContraption()->name(), c.fromOutlet(), c.toInlet()));
    }

    // Works like the removal of an audio connection, but the index counts within the list of MIDI
    // connections.
    void midiConnectionRemoved(const VLPatch::MidiConnectionNotification& notification)
    {
        if (idle())
            return;
        const ProcessingConnection& c = *notification.connection();
        record(std::make_unique<VLConnectMidiCommand>(
            c.fromContraption()->name(), c.toContraption()->name(), c.fromOutlet(), c.toInlet(),
            indexIn(document_->patch().graph().midiConnections(), &c)));
    }

    // Subscriptions follow the controllers also while idle.
    void controllerRegistered(const Notification<AutomationController>& notification)
    {
        // insert reports whether the list is new to the set, so a list announced twice is
        // subscribed once and its edits are not recorded twice.
        AbstractTimepointList& list = notification.subject()->timepoints();
        if (watchedLists_.insert(&list).second)
            watchList(list, true);
    }

    void controllerUnregistered(const Notification<AutomationController>& notification)
    {
        AbstractTimepointList& list = notification.subject()->timepoints();
        // Only a list that was in the set is unsubscribed. Erasing it also keeps the destructor
        // from touching a list that may be gone by then.
        if (watchedLists_.erase(&list) != 0)
            watchList(list, false);
    }

    void automationEnabled(const Notification<AutomationController>& notification)
    {
        if (idle())
            return;
        VLParameterAddress address;
        // If no address can be found for the controller, nothing is recorded, since the command
        // could not find it again.
        if (VLTimepointListCommand::addressOfController(*document_, *notification.subject(), address))
            record(std::make_unique<VLDisableAutomationCommand>(address));
    }

    // The opposite of disabling needs the lost content, so the controller's XML and, if it has
    // one, its lane's XML are saved in a single memento, together with the revision its points
    // have now.
    void automationDisabled(const Notification<AutomationController>& notification)
    {
        if (idle())
            return;
        AutomationController& controller = *notification.subject();
        VLParameterAddress address;
        if (!VLTimepointListCommand::addressOfController(*document_, controller, address))
            return;
        auto memento = std::make_unique<XmlMemento>();
        XmlWriter& writer = memento->beginWrite();
        writer.beginElement("memento");
        controller.writeXml(writer);
        if (const AutomationChannelView* lane = document_->automationViews().viewForController(&controller)) {
            writer.beginElement(AutomationChannelViewCollection::tagName());
            lane->writeXml(writer);
            writer.endElement();
            // The lane goes with the controller; the enabling command
            // brings it back, not a contraption's re-creation.
            ignoredLane_ = lane;
        }
        writer.endElement();
        memento->endWrite();
        record(std::make_unique<VLEnableAutomationCommand>(address, std::move(memento),
                                                           controller.timepointsConst().revision()));
    }

    // Only the about-to-change notifier is subscribed here, so the memento holds the selection
    // from before the change.
    void automationSelectionAboutToChange(const Notification<VLViewSelection>&)
    {
        if (idle())
            return;
        record(std::make_unique<VLChangeAutomationSelectionCommand>(
            std::make_unique<AutomationSelectionMemento>(document_->automationSelection().createMemento())));
    }

    void laneRemoved(const Notification<AutomationChannelView>& notification)
    {
        if (idle())
            return;
        const AutomationChannelView* lane = notification.subject();
        // This lane is already in the memento of the enabling command. The mark is used up by the
        // first match, so later removals are gathered as usual.
        if (lane == ignoredLane_) {
            ignoredLane_ = nullptr;
            return;
        }
        // The first removed lane opens the memento and its two outer elements; further ones are
        // added to the same open element. With two lanes of one contraption, both end up side by
        // side, and takePendingLanes closes the elements when viewDestroyed asks for them.
        if (!pendingLaneMemento_) {
            pendingLaneMemento_ = std::make_unique<XmlMemento>();
            pendingLaneWriter_ = &pendingLaneMemento_->beginWrite();
            pendingLaneWriter_->beginElement("memento");
            pendingLaneWriter_->beginElement(AutomationChannelViewCollection::tagName());
        }
        lane->writeXml(*pendingLaneWriter_);
    }

    // The indices are passed in swapped order: a lane moved from 1 to 3 is recorded as a move from
    // 3 to 1.
    void lanesReordered(const AutomationChannelViewCollection::ChannelViewReorderedNotification& notification)
    {
        if (idle())
            return;
        record(std::make_unique<VLReorderAutomationChannelViewCommand>(notification.newIndex(),
                                                                       notification.oldIndex()));
    }

    // ---- Timepoint lists

    bool listAddress(AbstractTimepointList& list, int32_t& role, VLParameterAddress& address)
    {
        // Fills in role and address, by which a command can find the list again later. On false
        // the handlers below record nothing for that list.
        return VLTimepointListCommand::addressOf(*document_, list, role, address);
    }

    // The command carries the list's revision from before the edit as well as the one it has now.
    // If creating the point at index 2 took the list from revision 7 to 8, the command receives 7,
    // 8 and 2. The other handlers for lists follow the same pattern.
    void pointCreated(const AbstractTimepointList::PointCreated& n)
    {
        int32_t role = 0;
        VLParameterAddress address;
        if (idle() || !listAddress(*n.subject(), role, address))
            return;
        record(std::make_unique<VLTimepointListDeletePointCommand>(n.previousRevision(), role, address,
                                                                   n.subject()->revision(), n.index()));
    }

    // The memento is cloned because the command is kept after the notification that supplies it
    // has ended.
    void pointChanged(const AbstractTimepointList::PointChangedNotification& n)
    {
        int32_t role = 0;
        VLParameterAddress address;
        if (idle() || !listAddress(*n.subject(), role, address))
            return;
        record(std::make_unique<VLTimepointListUpdatePointCommand>(
            n.previousRevision(), role, address, n.subject()->revision(), n.index(), n.memento().clone()));
    }

    // The new index comes first, since that is where the point is found now: a point that went
    // from 2 to 5 is recorded with 5 and then 2.
    void pointChangedAndReordered(const AbstractTimepointList::PointChangedAndReordered& n)
    {
        int32_t role = 0;
        VLParameterAddress address;
        if (idle() || !listAddress(*n.subject(), role, address))
            return;
        record(std::make_unique<VLTimepointListUpdateAndReorderPointCommand>(
            n.previousRevision(), role, address, n.subject()->revision(), n.newIndex(), n.oldIndex(),
            n.memento().clone()));
    }

    // Shares its notification type with pointChanged and differs only in what it records: the
    // memento serves to insert the point again at its old index.
    void pointRemoved(const AbstractTimepointList::PointChangedNotification& n)
    {
        int32_t role = 0;
        VLParameterAddress address;
        if (idle() || !listAddress(*n.subject(), role, address))
            return;
        record(std::make_unique<VLTimepointInsertPointCommand>(
            n.previousRevision(), role, address, n.subject()->revision(), n.index(), n.memento().clone()));
    }

    void rangeInserted(const AbstractTimepointList::RangeInserted& n)
    {
        int32_t role = 0;
        VLParameterAddress address;
        if (idle() || !listAddress(*n.subject(), role, address))
            return;
        record(std::make_unique<VLTimepointDeleteRangeCommand>(n.previousRevision(), role, address,
                                                               n.subject()->revision(), n.first(), n.last()));
    }

    // The first index is enough here, because the memento brings the deleted points along; the
    // opposite case, rangeInserted, has to name both ends.
    void rangeDeleted(const AbstractTimepointList::RangeDeleted& n)
    {
        int32_t role = 0;
        VLParameterAddress address;
        if (idle() || !listAddress(*n.subject(), role, address))
            return;
        record(std::make_unique<VLTimepointInsertRangeCommand>(
            n.previousRevision(), role, address, n.subject()->revision(), n.first(), n.memento().clone()));
    }

    // The same range is shifted by the negated offset, so a shift by 2 is recorded as one by -2.
    void rangeShifted(const AbstractTimepointList::RangeShifted& n)
    {
        int32_t role = 0;
        VLParameterAddress address;
        if (idle() || !listAddress(*n.subject(), role, address))
            return;
        record(std::make_unique<VLTimepointShiftRangeCommand>(
            n.previousRevision(), role, address, n.subject()->revision(), n.first(), n.last(), -n.offset()));
    }

    // Changes subscriptions only. Callers keep watchedLists_ in step themselves, and the set is
    // what prevents a double subscription.
    void watchList(AbstractTimepointList& list, bool on)
    {
        using I = Implementation;
        setListening(on, list.pointCreatedNotifier_, this, &I::pointCreated);
        setListening(on, list.pointChangedNotifier_, this, &I::pointChanged);
        setListening(on, list.pointChangedAndReorderedNotifier_, this, &I::pointChangedAndReordered);
        setListening(on, list.pointRemovedNotifier_, this, &I::pointRemoved);
        setListening(on, list.rangeInsertedNotifier_, this, &I::rangeInserted);
        setListening(on, list.rangeDeletedNotifier_, this, &I::rangeDeleted);
        setListening(on, list.rangeShiftedNotifier_, this, &I::rangeShifted);
    }

    // Subscribes or unsubscribes the same handlers, so a notifier added here is covered in both
    // directions. It goes through the pointers kept at construction because the document's own may
    // already be gone when the destructor calls it.
    void listen(bool on)
    {
        using I = Implementation;
        VLPatch& patch = *patch_;
        PatcherSelection& patcherSelection = *patcherSelection_;
        setListening(on, patcherSelection.aboutToChangeNotifier(), this, &I::patcherSelectionChanged);
        setListening(on, patcherSelection.changedNotifier(), this, &I::patcherSelectionChanged);
        ContraptionViewCollection& views = *views_;
        setListening(on, views.createdNotifier_, this, &I::viewCreated);
        setListening(on, views.destroyedNotifier_, this, &I::viewDestroyed);
        setListening(on, views.moveNotifier_, this, &I::viewMoved);
        setListening(on, patch.contraptionNameChangedNotifier_, this, &I::contraptionRenamed);
        setListening(on, patch.audioConnectionAddedNotifier_, this, &I::audioConnectionAdded);
        setListening(on, patch.audioConnectionRemovedNotifier_, this, &I::audioConnectionRemoved);
        setListening(on, patch.midiConnectionAddedNotifier_, this, &I::midiConnectionAdded);
        setListening(on, patch.midiConnectionRemovedNotifier_, this, &I::midiConnectionRemoved);
        setListening(on, patch.automationNotifiers_.registered_, this, &I::controllerRegistered);
        setListening(on, patch.automationNotifiers_.unregistered_, this, &I::controllerUnregistered);
        setListening(on, patch.automationNotifiers_.automationEnabled_, this, &I::automationEnabled);
        setListening(on, patch.automationNotifiers_.automationDisabled_, this, &I::automationDisabled);
        setListening(on, automationSelection_->aboutToChangeNotifier(), this,
                     &I::automationSelectionAboutToChange);
        AutomationChannelViewCollection& lanes = *lanes_;
        setListening(on, lanes.removedNotifier_, this, &I::laneRemoved);
        setListening(on, lanes.reorderedNotifier_, this, &I::lanesReordered);
        // The time signatures belong to the clock and not to a controller, so no registration
        // announces them. The set then holds them like the other lists, and the destructor ends
        // their subscription with the rest.
        if (on) {
            AbstractTimepointList& signatures = patch.clock().timeSignatures();
            if (watchedLists_.insert(&signatures).second)
                watchList(signatures, true);
        }
    }

    // Closes the two elements that laneRemoved left open, the lane collection and then the root,
    // and gives the memento away. Null means that no lanes were waiting.
    std::unique_ptr<XmlMemento> takePendingLanes()
    {
        if (!pendingLaneMemento_)
            return nullptr;
        pendingLaneWriter_->endElement();
        pendingLaneWriter_->endElement();
        pendingLaneMemento_->endWrite();
        pendingLaneWriter_ = nullptr;
        // Moving out leaves the member null, so the next removed lane starts a fresh memento.
        return std::move(pendingLaneMemento_);
    }

    VLDocument* document_;
    VLPatch* patch_;
    PatcherSelection* patcherSelection_;
    AutomationSelection* automationSelection_;
    ContraptionViewCollection* views_;
    AutomationChannelViewCollection* lanes_;
    int32_t state_ = lsIdle;
    // Null until the first command arrives; endMonitoring releases it to the caller.
    std::unique_ptr<VLDocumentCommand> record_;
    std::unique_ptr<XmlMemento> pendingLaneMemento_;
    // Refers to the writer obtained from pendingLaneMemento_ and is set only while that memento is
    // open.
    XmlWriter* pendingLaneWriter_ = nullptr;
    // The lane of a controller whose automation is being removed: it travels
    // in the enabling command.
    const AutomationChannelView* ignoredLane_ = nullptr;
    // The lists subscribed at the moment: the time signatures and those of registered controllers,
    // each once.
    std::set<AbstractTimepointList*> watchedLists_;
};

VLDocumentModificationMonitor::VLDocumentModificationMonitor(VLDocument& document)
    : implementation_(std::make_unique<Implementation>(document))
{
}

VLDocumentModificationMonitor::~VLDocumentModificationMonitor() = default;

// Monitoring does not nest; each call has to be matched by endMonitoring before the next one.
void VLDocumentModificationMonitor::beginMonitoring()
{
    VL_ASSERT_MSG(implementation_->state_ == lsIdle, "state_ == lsIdle");
    implementation_->state_ = lsMonitoringEmpty;
}

// Returns null when nothing was recorded. Otherwise ownership passes to the caller, and the
// monitor is ready for another beginMonitoring.
void* VLDocumentModificationMonitor::endMonitoring()
{
    Implementation& d = *implementation_;
    // Lanes removed without their contraption being destroyed afterwards are still waiting here.
    // They are dropped, so they cannot slip into the next record.
    d.takePendingLanes().reset();
    d.ignoredLane_ = nullptr;
    d.state_ = lsIdle;
    return d.record_.release();
}

// Runs the record without taking ownership, so it still has to be released. The listeners stay
// subscribed meanwhile: if monitoring is on, the changes the commands make are recorded like other
// edits.
void VLDocumentModificationMonitor::applyRecord(void* record)
{
    VL_ASSERT_MSG(record != nullptr, "modificationRecord != 0");
    auto* command = static_cast<VLDocumentCommand*>(record);
    // An undo or redo reaches the audio thread as one schedule, as its verb
    // did.
    VLPatch& patch = *implementation_->patch_;
    patch.beginCompilerBatch();
    command->apply(*implementation_->document_);
    patch.endCompilerBatch();
}

void VLDocumentModificationMonitor::releaseRecord(void* record)
{
    // Correct only for pointers that came from endMonitoring, which turned a VLDocumentCommand
    // pointer into void*; the cast goes back to exactly that type. Null is allowed, as deleting it
    // does nothing.
    delete static_cast<VLDocumentCommand*>(record);
}

bool VLDocumentModificationMonitor::isMonitoring() const
{
    return implementation_->state_ != lsIdle;
}
