/*
 * Carries out the entries of the undo history on the open document. The commands keep names,
 * indexes, revisions and XML instead of pointers to contraptions or connections, because those may
 * have been destroyed and made again since; apply looks its target up and does nothing when it is
 * gone. What is brought back also regains its former index and list revisions, since the timepoint
 * commands act only on a list whose revision is the one they recorded. Entries therefore have to
 * be applied in strict reverse order of the edits.
 */
#include "Portable/Application/Document/VLDocumentCommands.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/ContraptionNameMapping.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/AutomationSelection.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLParseMessage.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/XML/XmlMemento.h"
#include "Portable/XML/XmlReading.h"

#include <algorithm>
#include <mutex>

namespace {

// The target of an address, or null.
ParameterControlSources::TargetSources* resolveTarget(VLDocument& document, const VLParameterAddress& address)
{
    // The name may belong to a real contraption or to a pseudo one such as the clock, so the
    // parameters of both can be addressed.
    SignalProcessor* contraption = VLResolvedParameter::contraption(document, address.contraptionName);
    if (contraption == nullptr)
        return nullptr;
    ParameterControlSources& sources = contraption->parameterControlSources();
    // A negative index stands for the preset; 0 and up count the property targets.
    if (address.propertyIndex < 0)
        return &sources.presetTarget();
    // Must come before the range test: the count covers only targets that have been made, and a
    // contraption just brought back may not have them yet. With 3 targets, indexes 0 to 2 resolve
    // and 3 gives null.
    sources.ensurePropertyTargets();
    if (address.propertyIndex >= sources.propertyTargetCount())
        return nullptr;
    return &sources.propertyTarget(address.propertyIndex);
}

} // namespace

VLDocumentCommand::~VLDocumentCommand() = default;

// A real contraption wins over a pseudo one of the same name. Null when neither exists.
SignalProcessor* VLResolvedParameter::contraption(VLDocument& document, const std::string& name)
{
    if (SignalProcessor* contraption = document.patch().findContraption(name))
        return contraption;
    return document.patch().findPseudoContraption(name);
}

// The parts run last to first, because a later edit can build on an earlier one: a connection made
// after its contraption has to go before it. A part that finds no target does nothing, and the
// others still run.
void VLCompositeDocumentCommand::apply(VLDocument& document)
{
    for (auto command = commands_.rbegin(); command != commands_.rend(); ++command)
        (*command)->apply(document);
}

// ---- Contraptions

std::vector<VLListRevision> listRevisionsOf(SignalProcessor& contraption)
{
    // Gives one entry for each target that has automation, with -1 for the preset as in
    // resolveTarget. Example: a preset lane at revision 4 and property 2 at revision 9 give {-1,
    // 4} and {2, 9}. Targets not yet made are not created for this, as they cannot have a
    // controller.
    std::vector<VLListRevision> revisions;
    ParameterControlSources& sources = contraption.parameterControlSources();
    if (const AutomationController* controller = sources.presetTarget().automationController())
        revisions.push_back(VLListRevision{-1, controller->timepointsConst().revision()});
    for (int32_t index = 0; index < sources.propertyTargetCount(); ++index)
        if (const AutomationController* controller = sources.propertyTarget(index).automationController())
            revisions.push_back(VLListRevision{index, controller->timepointsConst().revision()});
    return revisions;
}

namespace {

// A list rebuilt from XML has a revision of its own making. Without the old number put back, the
// earlier entries of the history would no longer match and VLTimepointListCommand::apply would
// refuse them. Entries whose target has no automation now are skipped.
void restoreRevisions(VLDocument& document, const std::string& name,
                      const std::vector<VLListRevision>& revisions)
{
    for (const VLListRevision& entry : revisions) {
        ParameterControlSources::TargetSources* target =
            resolveTarget(document, VLParameterAddress{name, entry.propertyIndex});
        if (target == nullptr || target->automationController() == nullptr)
            continue;
        AutomationController& controller = *target->automationController();
        // Taken anew for each entry, since the lock is reached through that entry's own
        // controller.
        std::lock_guard lock(controller.dispatcher().automationLock());
        controller.timepoints().restoreRevision(entry.revision);
    }
}

} // namespace

// laneMemento may be null, and then no lanes are read. memento must not be: apply uses it without
// a test.
VLCreateContraptionCommand::VLCreateContraptionCommand(std::unique_ptr<XmlMemento> memento,
                                                       std::unique_ptr<XmlMemento> laneMemento,
                                                       int32_t nodeIndex,
                                                       std::vector<VLListRevision> revisions)
    : memento_(std::move(memento)), laneMemento_(std::move(laneMemento)), nodeIndex_(nodeIndex),
      revisions_(std::move(revisions))
{
}

// Defined here, where XmlMemento is a complete type, so that the header needs no more than its
// declaration.
VLCreateContraptionCommand::~VLCreateContraptionCommand() = default;

// The views and lanes are read before the patch and completed after it, once the contraption they
// belong to exists. One name mapping goes through all three readers, so they agree on the name
// even if the contraption has to take a new one.
void VLCreateContraptionCommand::apply(VLDocument& document)
{
    VLPatch& patch = document.patch();
    const std::unique_ptr<ContraptionNameMapping> mapping = createContraptionNameMapping();
    VLParseMessageList messages;
    const InstancePtr<DOM::Element> root = memento_->element();
    ContraptionViewCollection& views = document.contraptionViews();
    AutomationChannelViewCollection& lanes = document.automationViews();
    // Kept to find out afterwards whether exactly one contraption joined.
    const std::size_t nodesBefore = patch.graph().nodes().size();
    views.readXml(findDescendantElement(root, ContraptionViewCollection::tagName()), mapping.get(), 0, 0);
    if (laneMemento_)
        lanes.readXml(
            findDescendantElement(laneMemento_->element(), AutomationChannelViewCollection::tagName()),
            mapping.get());
    try {
        if (const InstancePtr<DOM::Element> patchElement = findDescendantElement(root, VLPatch::tagName()))
            patch.readXml(patchElement, *mapping, messages);
    } catch (const std::exception&) {
        // The memento is our own text; a failure leaves what was read.
    }
    // Reached after a failed read too, because the catch above falls through. The lanes and views
    // that were begun are thus completed in either case.
    if (laneMemento_)
        lanes.createPendingViews();
    views.endRead();
    // The lane XML is given up once used, so a command brings its lanes back only the first time
    // it is applied.
    laneMemento_.reset();
    // The contraption joined at the end; its place comes back by the
    // inverse of the exchange that filled the gap it left.
    ProcessingGraph& graph = patch.graph();
    // Example: of A B C D, B at index 1 was destroyed and D took its place, leaving A D C. B comes
    // back at the end as A D C B, last is 3, and swapping 1 with 3 gives A B C D again. When the
    // index equals last, nothing needs to move.
    const int32_t last = static_cast<int32_t>(graph.nodes().size()) - 1;
    // Unless exactly one node was added, the node at the back cannot be taken for the restored
    // one, so neither order nor revisions are touched.
    if (graph.nodes().size() != nodesBefore + 1)
        return;
    // Read from the contraption itself, as the mapping may have given it another name than the one
    // in the XML.
    const std::string name = graph.nodes().back()->contraption()->name();
    if (nodeIndex_ >= 0 && nodeIndex_ < last)
        graph.swapNodes(nodeIndex_, last);
    restoreRevisions(document, name, revisions_);
}

// The view is deselected first, so that the selection does not keep a pointer to it once its
// contraption is gone. Only the contraption is destroyed here; the view collection follows the
// patch.
void VLDestroyContraptionCommand::apply(VLDocument& document)
{
    ContraptionView* view = document.contraptionViews().viewByName(name_);
    if (view == nullptr)
        return;
    PatcherSelection& selection = document.patcherSelection();
    if (selection.isContraptionSelected(view))
        selection.deselectContraption(view);
    document.patch().destroyContraption(&view->contraption());
}

// Moves by a distance and not to a position. The distance is applied as stored, so its sign must
// already be that of the way back: a move by 30 to the right is undone with dx_ at -30.
void VLChangeContraptionPatcherLocationCommand::apply(VLDocument& document)
{
    if (ContraptionView* view = document.contraptionViews().viewByName(name_))
        view->movePatcherLocation(dx_, dy_);
}

// Replaces the whole selection: it is emptied, then each part adds one item, in stored order. The
// begin and end calls bracket this as one change. Items that no longer exist are left out.
void VLChangePatcherSelectionCommand::apply(VLDocument& document)
{
    PatcherSelection& selection = document.patcherSelection();
    selection.beginMultipleChanges();
    selection.deselectAll();
    for (const std::unique_ptr<VLDocumentCommand>& command : commands_)
        command->apply(document);
    selection.endMultipleChanges();
}

// The test for an existing selection keeps a view from being selected twice.
void VLSelectContraptionCommand::apply(VLDocument& document)
{
    ContraptionView* view = document.contraptionViews().viewByName(name_);
    if (view != nullptr && !document.patcherSelection().isContraptionSelected(view))
        document.patcherSelection().selectContraption(view);
}

// The contraption is found by the name it has now. Entries recorded before the renaming use the
// old name, and they find it again once this has run.
void VLRenameContraptionCommand::apply(VLDocument& document)
{
    if (ContraptionView* view = document.contraptionViews().viewByName(currentName_))
        view->contraption().setName(nameToRestore_);
}

// ---- Connections

bool VLConnectionCommand::findContraptions(VLDocument& document, SignalProcessor*& source,
                                           SignalProcessor*& destination) const
{
    // Only real contraptions are looked up here, unlike in VLResolvedParameter::contraption. Both
    // pointers are written even when the result is false, so one of them may then be set; callers
    // must go by the result.
    source = document.patch().findContraption(sourceName_);
    destination = document.patch().findContraption(destinationName_);
    return source != nullptr && destination != nullptr;
}

namespace {

// What differs between the audio and the MIDI connection commands: which ports,
// connection list and selection set they work on.
struct AudioConnections
{
    static int32_t outletCount(const SignalProcessor& p) { return p.audioOutletCount(); }
    static int32_t inletCount(const SignalProcessor& p) { return p.audioInletCount(); }
    static ProcessingConnection* find(ProcessingGraph& g, SignalProcessor* s, int32_t o, SignalProcessor* d,
                                      int32_t i)
    {
        return g.findAudioConnection(s, o, d, i);
    }
    static ProcessingConnection* connect(ProcessingGraph& g, SignalProcessor* s, int32_t o,
                                         SignalProcessor* d, int32_t i)
    {
        return g.connectAudio(s, o, d, i);
    }
    static int32_t count(ProcessingGraph& g) { return static_cast<int32_t>(g.audioConnections().size()); }
    static void swap(ProcessingGraph& g, int32_t a, int32_t b) { g.swapAudioConnections(a, b); }
    // Connecting goes straight to the graph, and the announcement is a separate step, so that
    // connectAt can put the connection in its place in between. Disconnecting goes through the
    // patch.
    static void notifyAdded(VLPatch& patch, ProcessingConnection* c) { patch.notifyAudioConnectionAdded(c); }
    static void disconnect(VLPatch& patch, ProcessingConnection* c) { patch.disconnectAudio(c); }
    static bool isSelected(PatcherSelection& s, ProcessingConnection* c)
    {
        return s.isAudioConnectionSelected(c);
    }
    static void select(PatcherSelection& s, ProcessingConnection* c) { s.selectAudioConnection(c); }
    static void deselect(PatcherSelection& s, ProcessingConnection* c) { s.deselectAudioConnection(c); }
};

// Must offer the same functions with the same signatures as AudioConnections, because the
// templates below call them by name.
struct MidiConnections
{
    static int32_t outletCount(const SignalProcessor& p) { return p.midiOutletCount(); }
    static int32_t inletCount(const SignalProcessor& p) { return p.midiInletCount(); }
    static ProcessingConnection* find(ProcessingGraph& g, SignalProcessor* s, int32_t o, SignalProcessor* d,
                                      int32_t i)
    {
        return g.findMidiConnection(s, o, d, i);
    }
    static ProcessingConnection* connect(ProcessingGraph& g, SignalProcessor* s, int32_t o,
                                         SignalProcessor* d, int32_t i)
    {
        return g.connectMidi(s, o, d, i);
    }
    static int32_t count(ProcessingGraph& g) { return static_cast<int32_t>(g.midiConnections().size()); }
    static void swap(ProcessingGraph& g, int32_t a, int32_t b) { g.swapMidiConnections(a, b); }
    static void notifyAdded(VLPatch& patch, ProcessingConnection* c) { patch.notifyMidiConnectionAdded(c); }
    static void disconnect(VLPatch& patch, ProcessingConnection* c) { patch.disconnectMidi(c); }
    static bool isSelected(PatcherSelection& s, ProcessingConnection* c)
    {
        return s.isMidiConnectionSelected(c);
    }
    static void select(PatcherSelection& s, ProcessingConnection* c) { s.selectMidiConnection(c); }
    static void deselect(PatcherSelection& s, ProcessingConnection* c) { s.deselectMidiConnection(c); }
};

// A connection that comes back (the undo of a disconnection) is swapped into the place
// in the list it held, so the evaluation order comes back with it.
template <class Kind>
void connectAt(VLDocument& document, SignalProcessor* source, int32_t outlet, SignalProcessor* destination,
               int32_t inlet, int32_t listIndex)
{
    ProcessingGraph& graph = document.patch().graph();
    // The ports are checked against the contraptions as they are now, which may have fewer than
    // before: with 2 outlets, only 0 and 1 pass. A connection that already exists is left alone
    // and not made twice.
    if (outlet < 0 || outlet >= Kind::outletCount(*source) || inlet < 0 ||
        inlet >= Kind::inletCount(*destination) ||
        Kind::find(graph, source, outlet, destination, inlet) != nullptr)
        return;
    ProcessingConnection* connection = Kind::connect(graph, source, outlet, destination, inlet);
    if (connection == nullptr)
        return;
    // A new connection stands at the end of the list. With a d c in the list, b joins as a d c b,
    // last is 3, and for listIndex 1 the swap gives a b c d. A negative index, or one at or beyond
    // last, leaves it at the end.
    const int32_t last = Kind::count(graph) - 1;
    if (listIndex >= 0 && listIndex < last)
        Kind::swap(graph, listIndex, last);
    // Announced only after the swap, so that listeners find the connection at its final index.
    Kind::notifyAdded(document.patch(), connection);
}

// The selection holds connections by pointer, so a selected one is deselected before it is taken
// out of the patch. Without such a connection nothing happens.
template <class Kind>
void disconnect(VLDocument& document, SignalProcessor* source, int32_t outlet, SignalProcessor* destination,
                int32_t inlet)
{
    ProcessingConnection* connection =
        Kind::find(document.patch().graph(), source, outlet, destination, inlet);
    if (connection == nullptr)
        return;
    PatcherSelection& selection = document.patcherSelection();
    if (Kind::isSelected(selection, connection))
        Kind::deselect(selection, connection);
    Kind::disconnect(document.patch(), connection);
}

// Does nothing when the connection is gone or already selected.
template <class Kind>
void select(VLDocument& document, SignalProcessor* source, int32_t outlet, SignalProcessor* destination,
            int32_t inlet)
{
    ProcessingConnection* connection =
        Kind::find(document.patch().graph(), source, outlet, destination, inlet);
    if (connection != nullptr && !Kind::isSelected(document.patcherSelection(), connection))
        Kind::select(document.patcherSelection(), connection);
}

} // namespace

// The connection commands from here on share one form: both contraptions are looked up by name,
// nothing happens when either is missing, and a template does the work for audio or MIDI. Only the
// connecting ones carry a list index.
void VLConnectAudioCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (findContraptions(document, source, destination))
        connectAt<AudioConnections>(document, source, outlet_, destination, inlet_, listIndex_);
}

void VLDisconnectAudioCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (findContraptions(document, source, destination))
        disconnect<AudioConnections>(document, source, outlet_, destination, inlet_);
}

void VLSelectAudioConnectionCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (findContraptions(document, source, destination))
        select<AudioConnections>(document, source, outlet_, destination, inlet_);
}

// listIndex_ counts within the MIDI connections, which have a list of their own apart from the
// audio ones.
void VLConnectMidiCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (findContraptions(document, source, destination))
        connectAt<MidiConnections>(document, source, outlet_, destination, inlet_, listIndex_);
}

void VLDisconnectMidiCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (findContraptions(document, source, destination))
        disconnect<MidiConnections>(document, source, outlet_, destination, inlet_);
}

void VLSelectMidiConnectionCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (findContraptions(document, source, destination))
        select<MidiConnections>(document, source, outlet_, destination, inlet_);
}

// ---- Automation

VLEnableAutomationCommand::VLEnableAutomationCommand(VLParameterAddress address,
                                                     std::unique_ptr<XmlMemento> memento, int32_t revision)
    : address_(std::move(address)), memento_(std::move(memento)), revision_(revision)
{
}

VLEnableAutomationCommand::~VLEnableAutomationCommand() = default;

// Brings back the automation of a parameter whose contraption still exists. The lane is read first
// and completed after the controller is there, in the same order as in VLCreateContraptionCommand.
void VLEnableAutomationCommand::apply(VLDocument& document)
{
    ParameterControlSources::TargetSources* target = resolveTarget(document, address_);
    // A target that already has automation is left as it is, so points present now are not
    // overwritten by the stored ones.
    if (target == nullptr || !target->isActive() || target->automationController() != nullptr)
        return;
    const InstancePtr<DOM::Element> root = memento_->element();
    const std::unique_ptr<ContraptionNameMapping> mapping = createContraptionNameMapping();
    // No patch is read here that could fill the mapping, and the contraption has kept its name, so
    // the name is mapped to itself for the lane reader.
    mapping->add(address_.contraptionName, address_.contraptionName);
    AutomationChannelViewCollection& lanes = document.automationViews();
    const InstancePtr<DOM::Element> laneElement =
        findDescendantElement(root, AutomationChannelViewCollection::tagName());
    // The memento may hold no lane; the controller and its points are restored all the same.
    if (laneElement)
        lanes.readXml(laneElement, mapping.get());
    target->enableAutomationFromXml(findDescendantElement(root, AutomationController::elementName));
    if (laneElement)
        lanes.createPendingViews();
    // The list just read gets back the revision it had, so that the point edits recorded before it
    // match again.
    restoreRevisions(document, address_.contraptionName, {VLListRevision{address_.propertyIndex, revision_}});
}

// A stale address, or a target that is not active, changes nothing.
void VLDisableAutomationCommand::apply(VLDocument& document)
{
    ParameterControlSources::TargetSources* target = resolveTarget(document, address_);
    if (target != nullptr && target->isActive())
        target->disableAutomation();
}

void VLReorderAutomationChannelViewCommand::apply(VLDocument& document)
{
    AutomationChannelViewCollection& lanes = document.automationViews();
    // Out of range: the lanes changed outside the history.
    if (from_ < 0 || to_ < 0 || from_ >= lanes.count() || to_ >= lanes.count())
        return;
    // The arguments are swapped on purpose: from_ and to_ describe the original move. A lane that
    // went from 1 to 4 is now taken from 4 and put back at 1.
    lanes.moveView(to_, from_);
}

VLChangeAutomationSelectionCommand::VLChangeAutomationSelectionCommand(
    std::unique_ptr<AutomationSelectionMemento> memento)
    : memento_(std::move(memento))
{
}

VLChangeAutomationSelectionCommand::~VLChangeAutomationSelectionCommand() = default;

void VLChangeAutomationSelectionCommand::apply(VLDocument& document)
{
    document.automationSelection().restoreMemento(*memento_);
}

// ---- Timepoint lists

bool VLTimepointListCommand::addressOf(VLDocument& document, const AbstractTimepointList& list, int32_t& role,
                                       VLParameterAddress& address)
{
    // Finds the owner of a list by comparing object addresses, not contents, so two lists with
    // equal points are never confused. The result is what a command can store in place of a
    // pointer.
    VLPatch& patch = document.patch();
    // The time signatures belong to the clock itself and not to a parameter, so the role alone
    // identifies them and the address stays at its defaults.
    if (&list == &patch.clock().timeSignatures()) {
        role = TIME_SIGNATURE_TIMEPOINTS;
        address = VLParameterAddress{};
        return true;
    }
    const auto owns = [&list](ParameterControlSources::TargetSources& target) {
        const AutomationController* controller = target.automationController();
        return controller != nullptr && &controller->timepointsConst() == &list;
    };
    const auto search = [&](SignalProcessor* contraption) {
        ParameterControlSources& sources = contraption->parameterControlSources();
        if (owns(sources.presetTarget())) {
            address = VLParameterAddress{contraption->name(), -1};
            return true;
        }
        for (int32_t index = 0; index < sources.propertyTargetCount(); ++index)
            if (owns(sources.propertyTarget(index))) {
                address = VLParameterAddress{contraption->name(), index};
                return true;
            }
        return false;
    };
    // Set before the search, so role is written even when the result is false; address is written
    // only on a match.
    role = CONTRAPTION_TIMEPOINTS;
    for (const ProcessingNode* node : patch.graph().nodes())
        if (search(node->contraption()))
            return true;
    // The clock and the Metasurface are not nodes of the graph, so the loop above does not reach
    // them and they are asked last.
    return search(&patch.clockPseudoSP()) || search(&patch.metasurfacePseudoSP());
}

bool VLTimepointListCommand::addressOfController(VLDocument& document, const AutomationController& controller,
                                                 VLParameterAddress& address)
{
    // Compares the notifiers a controller reports to with those of each target, so the answer does
    // not depend on whether the target holds the controller at that moment. A controller without
    // an owner has no address, and address is then left unchanged.
    const AutomationControllerNotifiers* owner = controller.ownerNotifiers();
    if (owner == nullptr)
        return false;
    const auto search = [&](SignalProcessor* contraption) {
        ParameterControlSources& sources = contraption->parameterControlSources();
        if (&sources.presetTarget().automationNotifiers() == owner) {
            address = VLParameterAddress{contraption->name(), -1};
            return true;
        }
        for (int32_t index = 0; index < sources.propertyTargetCount(); ++index)
            if (&sources.propertyTarget(index).automationNotifiers() == owner) {
                address = VLParameterAddress{contraption->name(), index};
                return true;
            }
        return false;
    };
    VLPatch& patch = document.patch();
    for (const ProcessingNode* node : patch.graph().nodes())
        if (search(node->contraption()))
            return true;
    return search(&patch.clockPseudoSP()) || search(&patch.metasurfacePseudoSP());
}

// Acts only on a list in exactly the state the recorded edit left. Example: an edit took a list
// from revision 5 to 6. At 6 the command runs and hands 5 to the list as the revision to return
// to, which is what the entry before it waits for. At 7 something else has changed the list, the
// stored indexes may mean other points, and the command does nothing.
void VLTimepointListCommand::apply(VLDocument& document)
{
    VLPatch& patch = document.patch();
    if (timepointsRole_ == TIME_SIGNATURE_TIMEPOINTS) {
        TimeSignatureTimepoints& list = patch.clock().timeSignatures();
        if (list.revision() != revisionAfter_)
            return;
        // The audio thread reads the clock's list under the patch lock.
        patch.lockPatch();
        applyToList(list);
        // The edit may have changed which signature holds at the present position, so it is looked
        // up again before the lock is released.
        patch.clock().setCurrentTimeSignature(stepValueAtTime(list, patch.clock().position()));
        patch.unlockPatch();
        return;
    }
    if (timepointsRole_ != CONTRAPTION_TIMEPOINTS)
        return;
    ParameterControlSources::TargetSources* target = resolveTarget(document, address_);
    if (target == nullptr || target->automationController() == nullptr)
        return;
    AutomationController& controller = *target->automationController();
    AbstractTimepointList& list = controller.timepoints();
    if (list.revision() != revisionAfter_)
        return;
    // Held until applyToList returns; the implementations below count on that and take no lock
    // themselves.
    std::lock_guard lock(controller.dispatcher().automationLock());
    applyToList(list);
}

// Takes an inserted point out again. index_ is not tested here: it means the right point only
// because apply has matched the revision first. The same holds for the indexes in the commands
// below.
void VLTimepointListDeletePointCommand::applyToList(AbstractTimepointList& list)
{
    list.deletePoint(index_, true, revisionBefore_);
}

VLTimepointListUpdatePointCommand::VLTimepointListUpdatePointCommand(
    int32_t revisionBefore, int32_t role, VLParameterAddress address, int32_t revisionAfter, int32_t index,
    std::unique_ptr<AbstractTimepointMemento> point)
    : VLTimepointListCommand(revisionBefore, role, std::move(address), revisionAfter), index_(index),
      point_(std::move(point))
{
}

VLTimepointListUpdatePointCommand::~VLTimepointListUpdatePointCommand() = default;

// Puts the stored values back into the point where it stands. This is for edits that left its
// index unchanged; the next command handles those that did not.
void VLTimepointListUpdatePointCommand::applyToList(AbstractTimepointList& list)
{
    list.updatePoint(index_, *point_, true, revisionBefore_);
}

VLTimepointListUpdateAndReorderPointCommand::VLTimepointListUpdateAndReorderPointCommand(
    int32_t revisionBefore, int32_t role, VLParameterAddress address, int32_t revisionAfter,
    int32_t presentIndex, int32_t earlierIndex, std::unique_ptr<AbstractTimepointMemento> point)
    : VLTimepointListCommand(revisionBefore, role, std::move(address), revisionAfter),
      presentIndex_(presentIndex), earlierIndex_(earlierIndex), point_(std::move(point))
{
}

VLTimepointListUpdateAndReorderPointCommand::~VLTimepointListUpdateAndReorderPointCommand() = default;

// presentIndex_ is where the point stands now, earlierIndex_ where it has to return to. A point
// dragged from index 2 past two others stands at 4, so the pair is 4 and 2.
void VLTimepointListUpdateAndReorderPointCommand::applyToList(AbstractTimepointList& list)
{
    list.updateAndReorderPoint(presentIndex_, earlierIndex_, *point_, true, revisionBefore_);
}

VLTimepointInsertPointCommand::VLTimepointInsertPointCommand(int32_t revisionBefore, int32_t role,
                                                             VLParameterAddress address,
                                                             int32_t revisionAfter, int32_t index,
                                                             std::unique_ptr<AbstractTimepointMemento> point)
    : VLTimepointListCommand(revisionBefore, role, std::move(address), revisionAfter), index_(index),
      point_(std::move(point))
{
}

VLTimepointInsertPointCommand::~VLTimepointInsertPointCommand() = default;

// The index is given and not worked out from the time, so a deleted point returns to its exact
// place even beside others at the same time.
void VLTimepointInsertPointCommand::applyToList(AbstractTimepointList& list)
{
    list.insertPointAtIndex(index_, *point_, true, revisionBefore_);
}

// The run includes both ends, as in the range notifications: 3 to 5 removes three points.
void VLTimepointDeleteRangeCommand::applyToList(AbstractTimepointList& list)
{
    list.deletePointRange(first_, last_, true, revisionBefore_);
}

VLTimepointInsertRangeCommand::VLTimepointInsertRangeCommand(
    int32_t revisionBefore, int32_t role, VLParameterAddress address, int32_t revisionAfter, int32_t index,
    std::unique_ptr<AbstractTimepointRangeMemento> range)
    : VLTimepointListCommand(revisionBefore, role, std::move(address), revisionAfter), index_(index),
      range_(std::move(range))
{
}

VLTimepointInsertRangeCommand::~VLTimepointInsertRangeCommand() = default;

// The whole run returns in one call, so the list goes back to revisionBefore_ in one step however
// many points it holds.
void VLTimepointInsertRangeCommand::applyToList(AbstractTimepointList& list)
{
    list.insertPointRange(*range_, index_, true, revisionBefore_);
}

// The offset is applied as stored and must already point the way back: points moved by 4.0 return
// with an offset of -4.0. first_ and last_ are the indexes the run has now.
void VLTimepointShiftRangeCommand::applyToList(AbstractTimepointList& list)
{
    list.shiftPointRange(first_, last_, offset_, true, revisionBefore_);
}
