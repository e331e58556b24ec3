// The "patch" element: the document's and the clipboard's forms, and reading
// one into a patch that may already hold contraptions.

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/ContraptionNameMapping.h"
#include "Portable/Application/ContraptionNaming.h"
#include "Portable/Application/SelectedSignalProcessorPredicate.h"
#include "Portable/Application/VLParseMessage.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Application/VLPatchImplementation.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/MusicalTime/PersistencePoolScope.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ContraptionXml.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <memory>
#include <mutex>

namespace {

// A compiler batch around a read: at most one compile, at its end (also
// when the read throws).
class CompilerBatch
{
public:
    explicit CompilerBatch(VLPatch::Implementation& implementation) : implementation_(implementation)
    {
        implementation_.retainCompiler();
    }
    ~CompilerBatch() { implementation_.releaseCompiler(); }

    CompilerBatch(const CompilerBatch&) = delete;
    CompilerBatch& operator=(const CompilerBatch&) = delete;

private:
    VLPatch::Implementation& implementation_;
};

bool isElement(const InstancePtr<DOM::Node>& node)
{
    return node->getNodeType() == DOM::Node::ELEMENT_NODE;
}

} // namespace

void writeConnectionXml(const char* tag, XmlWriter& writer, const ProcessingConnection& connection)
{
    writer.beginEmptyElement(tag);
    writer.stringAttribute("from", connection.fromContraption()->name());
    writer.longAttribute("from-outlet", connection.fromOutlet());
    writer.stringAttribute("to", connection.toContraption()->name());
    writer.longAttribute("to-inlet", connection.toInlet());
    writer.endElement();
}

void VLPatch::writeXml(XmlWriter& writer)
{
    Implementation& impl = implementation();
    writer.beginElement(tagName());
    impl.clock_->writeClockXml(writer);
    for (SignalProcessor* pseudo : impl.pseudoContraptions_)
        writeContraptionXml(*pseudo, writer);
    for (const ProcessingNode* node : impl.graph_->nodes())
        writeContraptionXml(*node->contraption(), writer);
    for (const ProcessingConnection* connection : impl.graph_->audioConnections())
        writeConnectionXml("audio-connection", writer, *connection);
    for (const ProcessingConnection* connection : impl.graph_->midiConnections())
        writeConnectionXml("midi-connection", writer, *connection);
    writer.endElement();
}

void VLPatch::writeSelectionXml(XmlWriter& writer, const SelectedSignalProcessorPredicate& selection)
{
    Implementation& impl = implementation();
    writer.beginElement(tagName());
    for (const ProcessingNode* node : impl.graph_->nodes())
        if (selection.isSelected(*node->contraption()))
            writeContraptionSelectionXml(*node->contraption(), writer);
    const auto bothSelected = [&](const ProcessingConnection& connection) {
        return selection.isSelected(*connection.fromContraption()) &&
               selection.isSelected(*connection.toContraption());
    };
    for (const ProcessingConnection* connection : impl.graph_->audioConnections())
        if (bothSelected(*connection))
            writeConnectionXml("audio-connection", writer, *connection);
    for (const ProcessingConnection* connection : impl.graph_->midiConnections())
        if (bothSelected(*connection))
            writeConnectionXml("midi-connection", writer, *connection);
    writer.endElement();
}

namespace {

// createContraptionFromXml, with the question whether a name is taken left
// to the caller, which may know the patch's names better than a scan.
template <typename Taken>
SignalProcessor* createNamedFromXml(VLPatch& patch, const std::string& className, const std::string& name,
                                    const Taken& taken)
{
    const int32_t builderIndex = findContraptionBuilderIndex(className);
    if (builderIndex < 0 || !patch.canCreateContraption(builderIndex))
        return nullptr;
    SignalProcessor* contraption = Factory<SignalProcessor>::create(builderIndex, &patch);
    if (contraption == nullptr)
        return nullptr;
    contraption->setName(name.empty() || taken(name) ? patch.makeUniqueContraptionName(builderIndex) : name);
    return contraption;
}

} // namespace

SignalProcessor* VLPatch::createContraptionFromXml(const std::string& className, const std::string& name)
{
    return createNamedFromXml(*this, className, name,
                              [this](const std::string& taken) { return findContraption(taken) != nullptr; });
}

void VLPatch::readXml(const InstancePtr<DOM::Element>& patchElement, ContraptionNameMapping& mapping,
                      std::vector<std::unique_ptr<VLParseMessage>>& messages)
{
    // A foreign document is outside input like any other: it is reported, and
    // nothing of it goes into the patch.
    if (!patchElement || patchElement->getNodeName() != tagName()) {
        messages.push_back(
            std::make_unique<VLNotAPatchParseMessage>(patchElement ? patchElement->getNodeName() : std::string()));
        return;
    }
    Implementation& impl = implementation();
    const PersistencePoolScope pools(*impl.timeSignaturePool_, *impl.rhythmicUnitPool_);
    const CompilerBatch batch(impl);
    bool clockRead = false;

    // Each contraption's name is checked and each connection names both its
    // ends, through the patch's own table of names: a table built here from
    // every node made each contraption an undo brings back cost a pass over
    // the whole patch.
    const auto contraptionNamed = [this](const std::string& name) { return findContraption(name); };

    for (InstancePtr<DOM::Node> child = patchElement->getFirstChild(); child; child = child->getNextSibling()) {
        if (!isElement(child))
            continue;
        const InstancePtr<DOM::Element> element = child.castToElement();
        const std::string tag = element->getNodeName();

        if (tag == SignalProcessor::tagName()) {
            const std::string className = attributeAsString(element, "class");
            const std::string savedName = attributeAsString(element, "name");
            if (className.empty() || savedName.empty())
                continue;
            SignalProcessor* pseudo = findPseudoContraption(savedName);
            if (pseudo != nullptr && pseudo->typeName() == className) {
                // The pseudo-contraptions keep their identity and take the
                // saved state; they run all the while.
                pseudo->deactivate();
                readContraptionStateXml(*pseudo, element);
                pseudo->activate();
                continue;
            }
            std::unique_ptr<SignalProcessor> contraption(createNamedFromXml(
                *this, className, sanitizeIdentifier(savedName),
                [&](const std::string& name) { return contraptionNamed(name) != nullptr; }));
            if (!contraption) {
                messages.push_back(std::make_unique<VLUnknownContraptionTypeParseMessage>(className));
                continue;
            }
            mapping.add(contraption->name(), savedName);
            // No schedule runs it yet: read in place, without the lock.
            contraption->readXmlContent(element);
            contraption->activate();
            SignalProcessor* added = contraption.get();
            impl.graph_->addNode(std::move(contraption));
            impl.nameJoined(added);
        } else if (tag == "audio-connection" || tag == "midi-connection") {
            const bool midi = tag == "midi-connection";
            const std::string savedFrom = attributeAsString(element, "from");
            const std::string savedTo = attributeAsString(element, "to");
            // Each connection that cannot be made is told, since the next save
            // will no longer hold it.
            const auto drop = [&](VLDroppedConnectionParseMessage::Reason reason) {
                messages.push_back(std::make_unique<VLDroppedConnectionParseMessage>(
                    midi, savedFrom, attributeAsString(element, "from-outlet"), savedTo,
                    attributeAsString(element, "to-inlet"), reason));
            };
            const std::string fromName = mapping.givenName(savedFrom);
            const std::string toName = mapping.givenName(savedTo);
            SignalProcessor* from = fromName.empty() ? nullptr : contraptionNamed(fromName);
            SignalProcessor* to = toName.empty() ? nullptr : contraptionNamed(toName);
            if (from == nullptr || to == nullptr) {
                using Reason = VLDroppedConnectionParseMessage::Reason;
                drop(from == nullptr && to == nullptr ? Reason::missingBoth
                     : from == nullptr                ? Reason::missingSource
                                                      : Reason::missingDestination);
                continue;
            }
            const int32_t outlet = attributeAsLong(element, "from-outlet", -1);
            const int32_t inlet = attributeAsLong(element, "to-inlet", -1);
            const int32_t outletCount = midi ? from->midiOutletCount() : from->audioOutletCount();
            const int32_t inletCount = midi ? to->midiInletCount() : to->audioInletCount();
            if (outlet < 0 || outlet >= outletCount) {
                drop(VLDroppedConnectionParseMessage::Reason::outletOutOfRange);
                continue;
            }
            if (inlet < 0 || inlet >= inletCount) {
                drop(VLDroppedConnectionParseMessage::Reason::inletOutOfRange);
                continue;
            }
            // A file that names one connection twice gets it once.
            if (midi) {
                if (impl.graph_->findMidiConnection(from, outlet, to, inlet) == nullptr)
                    connectMidiFromXml(from, outlet, to, inlet);
            } else if (impl.graph_->findAudioConnection(from, outlet, to, inlet) == nullptr) {
                connectAudioFromXml(from, outlet, to, inlet);
            }
        } else if (tag == VLClock::tagName()) {
            if (clockRead)
                continue;
            clockRead = true;
            // Parsed first; under the locks the clock's readers hold (the
            // patch lock, then the automation lock that guards the
            // time-signature list) only the prepared values are swapped in.
            VLClock::ParsedClockXml parsed = impl.clock_->parseClockXml(element);
            {
                std::lock_guard patchLock(impl.lock_);
                std::lock_guard listLock(impl.automationDispatcher_->automationLock());
                impl.clock_->applyClockXml(parsed);
            }
            ClockPseudoSP& clockSp = *impl.clockPseudoSp_;
            clockSp.tempo().setValue(impl.clock_->tempo());
        }
    }

    // A piece left without a time signature (no clock, an empty list, or
    // lines that do not parse) has none for the timeline and Insert Time to
    // count in: it starts in 4/4, as a new document does, so that it also
    // saves as it reads back.
    TimeSignatureTimepoints& signatures = impl.clock_->timeSignatures();
    if (signatures.isEmpty()) {
        std::lock_guard patchLock(impl.lock_);
        std::lock_guard listLock(impl.automationDispatcher_->automationLock());
        signatures.insertTimepointUnnotified(
            TimeSignatureTimepoint{0.0, impl.timeSignaturePool_->timeSignature(4, 4)});
    }
}
