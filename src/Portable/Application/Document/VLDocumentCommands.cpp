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
    SignalProcessor* contraption = VLResolvedParameter::contraption(document, address.contraptionName);
    if (contraption == nullptr)
        return nullptr;
    ParameterControlSources& sources = contraption->parameterControlSources();
    if (address.propertyIndex < 0)
        return &sources.presetTarget();
    sources.ensurePropertyTargets();
    if (address.propertyIndex >= sources.propertyTargetCount())
        return nullptr;
    return &sources.propertyTarget(address.propertyIndex);
}

} // namespace

VLDocumentCommand::~VLDocumentCommand() = default;

SignalProcessor* VLResolvedParameter::contraption(VLDocument& document, const std::string& name)
{
    if (SignalProcessor* contraption = document.patch().findContraption(name))
        return contraption;
    return document.patch().findPseudoContraption(name);
}

void VLCompositeDocumentCommand::apply(VLDocument& document)
{
    for (auto command = commands_.rbegin(); command != commands_.rend(); ++command)
        (*command)->apply(document);
}

// ---- Contraptions

std::vector<VLListRevision> listRevisionsOf(SignalProcessor& contraption)
{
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

void restoreRevisions(VLDocument& document, const std::string& name,
                      const std::vector<VLListRevision>& revisions)
{
    for (const VLListRevision& entry : revisions) {
        ParameterControlSources::TargetSources* target =
            resolveTarget(document, VLParameterAddress{name, entry.propertyIndex});
        if (target == nullptr || target->automationController() == nullptr)
            continue;
        AutomationController& controller = *target->automationController();
        std::lock_guard lock(controller.dispatcher().automationLock());
        controller.timepoints().restoreRevision(entry.revision);
    }
}

} // namespace

VLCreateContraptionCommand::VLCreateContraptionCommand(std::unique_ptr<XmlMemento> memento,
                                                       std::unique_ptr<XmlMemento> laneMemento,
                                                       int32_t nodeIndex,
                                                       std::vector<VLListRevision> revisions)
    : memento_(std::move(memento)), laneMemento_(std::move(laneMemento)), nodeIndex_(nodeIndex),
      revisions_(std::move(revisions))
{
}

VLCreateContraptionCommand::~VLCreateContraptionCommand() = default;

void VLCreateContraptionCommand::apply(VLDocument& document)
{
    VLPatch& patch = document.patch();
    const std::unique_ptr<ContraptionNameMapping> mapping = createContraptionNameMapping();
    VLParseMessageList messages;
    const InstancePtr<DOM::Element> root = memento_->element();
    ContraptionViewCollection& views = document.contraptionViews();
    AutomationChannelViewCollection& lanes = document.automationViews();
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
    if (laneMemento_)
        lanes.createPendingViews();
    views.endRead();
    laneMemento_.reset();
    // The contraption joined at the end; its place comes back by the
    // inverse of the exchange that filled the gap it left.
    ProcessingGraph& graph = patch.graph();
    const int32_t last = static_cast<int32_t>(graph.nodes().size()) - 1;
    if (graph.nodes().size() != nodesBefore + 1)
        return;
    const std::string name = graph.nodes().back()->contraption()->name();
    if (nodeIndex_ >= 0 && nodeIndex_ < last)
        graph.swapNodes(nodeIndex_, last);
    restoreRevisions(document, name, revisions_);
}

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

void VLChangeContraptionPatcherLocationCommand::apply(VLDocument& document)
{
    if (ContraptionView* view = document.contraptionViews().viewByName(name_))
        view->movePatcherLocation(dx_, dy_);
}

void VLChangePatcherSelectionCommand::apply(VLDocument& document)
{
    PatcherSelection& selection = document.patcherSelection();
    selection.beginMultipleChanges();
    selection.deselectAll();
    for (const std::unique_ptr<VLDocumentCommand>& command : commands_)
        command->apply(document);
    selection.endMultipleChanges();
}

void VLSelectContraptionCommand::apply(VLDocument& document)
{
    ContraptionView* view = document.contraptionViews().viewByName(name_);
    if (view != nullptr && !document.patcherSelection().isContraptionSelected(view))
        document.patcherSelection().selectContraption(view);
}

void VLRenameContraptionCommand::apply(VLDocument& document)
{
    if (ContraptionView* view = document.contraptionViews().viewByName(currentName_))
        view->contraption().setName(nameToRestore_);
}

// ---- Connections

bool VLConnectionCommand::findContraptions(VLDocument& document, SignalProcessor*& source,
                                           SignalProcessor*& destination) const
{
    source = document.patch().findContraption(sourceName_);
    destination = document.patch().findContraption(destinationName_);
    return source != nullptr && destination != nullptr;
}

void VLConnectAudioCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (!findContraptions(document, source, destination))
        return;
    ProcessingGraph& graph = document.patch().graph();
    if (outlet_ < 0 || outlet_ >= source->audioOutletCount() || inlet_ < 0 ||
        inlet_ >= destination->audioInletCount() ||
        graph.findAudioConnection(source, outlet_, destination, inlet_) != nullptr)
        return;
    ProcessingConnection* connection = graph.connectAudio(source, outlet_, destination, inlet_);
    if (connection == nullptr)
        return;
    const int32_t last = static_cast<int32_t>(graph.audioConnections().size()) - 1;
    if (listIndex_ >= 0 && listIndex_ < last)
        graph.swapAudioConnections(listIndex_, last);
    document.patch().notifyAudioConnectionAdded(connection);
}

void VLDisconnectAudioCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (!findContraptions(document, source, destination))
        return;
    ProcessingConnection* connection =
        document.patch().graph().findAudioConnection(source, outlet_, destination, inlet_);
    if (connection == nullptr)
        return;
    PatcherSelection& selection = document.patcherSelection();
    if (selection.isAudioConnectionSelected(connection))
        selection.deselectAudioConnection(connection);
    document.patch().disconnectAudio(connection);
}

void VLSelectAudioConnectionCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (!findContraptions(document, source, destination))
        return;
    ProcessingConnection* connection =
        document.patch().graph().findAudioConnection(source, outlet_, destination, inlet_);
    if (connection != nullptr && !document.patcherSelection().isAudioConnectionSelected(connection))
        document.patcherSelection().selectAudioConnection(connection);
}

void VLConnectMidiCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (!findContraptions(document, source, destination))
        return;
    ProcessingGraph& graph = document.patch().graph();
    if (outlet_ < 0 || outlet_ >= source->midiOutletCount() || inlet_ < 0 ||
        inlet_ >= destination->midiInletCount() ||
        graph.findMidiConnection(source, outlet_, destination, inlet_) != nullptr)
        return;
    ProcessingConnection* connection = graph.connectMidi(source, outlet_, destination, inlet_);
    if (connection == nullptr)
        return;
    const int32_t last = static_cast<int32_t>(graph.midiConnections().size()) - 1;
    if (listIndex_ >= 0 && listIndex_ < last)
        graph.swapMidiConnections(listIndex_, last);
    document.patch().notifyMidiConnectionAdded(connection);
}

void VLDisconnectMidiCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (!findContraptions(document, source, destination))
        return;
    ProcessingConnection* connection =
        document.patch().graph().findMidiConnection(source, outlet_, destination, inlet_);
    if (connection == nullptr)
        return;
    PatcherSelection& selection = document.patcherSelection();
    if (selection.isMidiConnectionSelected(connection))
        selection.deselectMidiConnection(connection);
    document.patch().disconnectMidi(connection);
}

void VLSelectMidiConnectionCommand::apply(VLDocument& document)
{
    SignalProcessor* source = nullptr;
    SignalProcessor* destination = nullptr;
    if (!findContraptions(document, source, destination))
        return;
    ProcessingConnection* connection =
        document.patch().graph().findMidiConnection(source, outlet_, destination, inlet_);
    if (connection != nullptr && !document.patcherSelection().isMidiConnectionSelected(connection))
        document.patcherSelection().selectMidiConnection(connection);
}

// ---- Automation

VLEnableAutomationCommand::VLEnableAutomationCommand(VLParameterAddress address,
                                                     std::unique_ptr<XmlMemento> memento, int32_t revision)
    : address_(std::move(address)), memento_(std::move(memento)), revision_(revision)
{
}

VLEnableAutomationCommand::~VLEnableAutomationCommand() = default;

void VLEnableAutomationCommand::apply(VLDocument& document)
{
    ParameterControlSources::TargetSources* target = resolveTarget(document, address_);
    if (target == nullptr || !target->isActive() || target->automationController() != nullptr)
        return;
    const InstancePtr<DOM::Element> root = memento_->element();
    const std::unique_ptr<ContraptionNameMapping> mapping = createContraptionNameMapping();
    mapping->add(address_.contraptionName, address_.contraptionName);
    AutomationChannelViewCollection& lanes = document.automationViews();
    const InstancePtr<DOM::Element> laneElement =
        findDescendantElement(root, AutomationChannelViewCollection::tagName());
    if (laneElement)
        lanes.readXml(laneElement, mapping.get());
    target->enableAutomationFromXml(findDescendantElement(root, AutomationController::elementName));
    if (laneElement)
        lanes.createPendingViews();
    restoreRevisions(document, address_.contraptionName, {VLListRevision{address_.propertyIndex, revision_}});
}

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
    VLPatch& patch = document.patch();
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
    role = CONTRAPTION_TIMEPOINTS;
    for (const ProcessingNode* node : patch.graph().nodes())
        if (search(node->contraption()))
            return true;
    return search(&patch.clockPseudoSP()) || search(&patch.metasurfacePseudoSP());
}

bool VLTimepointListCommand::addressOfController(VLDocument& document, const AutomationController& controller,
                                                 VLParameterAddress& address)
{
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
    std::lock_guard lock(controller.dispatcher().automationLock());
    applyToList(list);
}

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

void VLTimepointInsertPointCommand::applyToList(AbstractTimepointList& list)
{
    list.insertPointAtIndex(index_, *point_, true, revisionBefore_);
}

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

void VLTimepointInsertRangeCommand::applyToList(AbstractTimepointList& list)
{
    list.insertPointRange(*range_, index_, true, revisionBefore_);
}

void VLTimepointShiftRangeCommand::applyToList(AbstractTimepointList& list)
{
    list.shiftPointRange(first_, last_, offset_, true, revisionBefore_);
}
