/*
 * Holds what a contraption has in common with the others: storage for its port meters and MIDI
 * counters, its notifications, its saved state, and the answers that stand when a derived class
 * gives none. The constructor fixes the port counts, and the views of records and counters are cut
 * from them, inlets first. A null context is allowed: nothing is then chained to it, and the patch
 * lock calls do nothing. Between activate and deactivate the parameter control sources are live,
 * and they have to be deactivated before destruction. Properties, presets and modulation sources
 * are written to XML and read back as three separate elements.
 */
#include "Portable/PatchCore/SignalProcessor.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/XML/XmlReading.h"

#include <utility>

namespace {

// "Input", "Input 1 (Left)" and "Input 2 (Right)", or "Input 1" ... "Input n".
std::string audioPortName(const char* base, int32_t index, int32_t count)
{
    if (count == 1)
        return base;
    std::string name = std::string(base) + " " + std::to_string(index + 1);
    if (count == 2)
        name += index % 2 == 0 ? " (Left)" : " (Right)";
    return name;
}

// Two MIDI ports get no left and right, unlike two audio ports: index 1 of 2 with base "MIDI
// Input" gives "MIDI Input 2".
std::string midiPortName(const char* base, int32_t index, int32_t count)
{
    if (count == 1)
        return base;
    return std::string(base) + " " + std::to_string(index + 1);
}

} // namespace

SignalProcessor::SignalProcessor(std::string typeName, ContraptionContext* context, int32_t audioInletCount,
                                 int32_t audioOutletCount, int32_t midiInletCount, int32_t midiOutletCount)
    : context_(context), audioInletCount_(audioInletCount), audioOutletCount_(audioOutletCount),
      midiInletCount_(midiInletCount), midiOutletCount_(midiOutletCount), typeName_(std::move(typeName))
{
    // The counts are cast to std::size_t below, where a negative one would turn into a huge size.
    VL_ASSERT(audioInletCount >= 0 && audioOutletCount >= 0 && midiInletCount >= 0 && midiOutletCount >= 0);
    // Records start at rest, counters at 0.
    static_assert(sizeof(SignalProcessorBlockLine) == 64, "what a block reads of a contraption fits one line");
    // Inlets and outlets count together towards the inline room. Afterwards levelRecords_ is the
    // only way to the records, so no other method needs to know which storage was taken.
    if (audioInletCount + audioOutletCount <= inlineLevelRecordCount) {
        levelRecords_ = inlineLevelRecords_;
    } else {
        ownLevelRecords_ =
            std::make_unique<LevelRecord[]>(static_cast<std::size_t>(audioInletCount + audioOutletCount));
        levelRecords_ = ownLevelRecords_.get();
    }
    // One array serves both directions: with 2 inlets and 1 outlet, elements 0 and 1 belong to the
    // inlets and element 2 to the outlet.
    midiCounters_ =
        std::make_unique<std::atomic<int32_t>[]>(static_cast<std::size_t>(midiInletCount + midiOutletCount));

    // The sources are handed pointers to this object and its notifiers, so they must not outlive
    // it. Without a context both dispatchers are null.
    parameterControlSources_ = std::make_unique<ParameterControlSources>(ControlledContraption{
        this, &propertyTable(), &automationNotifiers_, &midiControllerNotifiers_, &presetBank(),
        context_ != nullptr ? context_->automationControllerDispatcher() : nullptr,
        context_ != nullptr ? context_->midiControllerDispatcher() : nullptr});

    // The parents are notifiers of the context, held by address, so the context has to stay alive
    // as long as this contraption may notify.
    if (context_ != nullptr) {
        activatedNotifier_.parent_ = &context_->contraptionActivatedNotifier();
        deactivatedNotifier_.parent_ = &context_->contraptionDeactivatedNotifier();
        nameChangedNotifier_.parent_ = &context_->contraptionNameChangedNotifier();
        dynamicPropertyNamesChangedNotifier_.parent_ = &context_->dynamicPropertyNamesChangedNotifier();
        automationNotifiers_.chainTo(&context_->automationNotifiers());
        presetBank().setCommandQueueSource(context_);
    }
}

// The reset stands in the body so that the sources go while every member they were given a pointer
// to still exists, whatever the order of declaration.
SignalProcessor::~SignalProcessor()
{
    // Asserts that the sources were deactivated.
    parameterControlSources_.reset();
}

// The new name is in place before the notification goes out: a listener reads the new one from the
// contraption and the previous one from the notification. Setting the same name again notifies
// too.
void SignalProcessor::setName(const std::string& name)
{
    std::string previous = std::exchange(name_, name);
    nameChangedNotifier_.notify(NameChangeNotification(this, std::move(previous)));
}

std::span<LevelRecord> SignalProcessor::inletLevelRecords()
{
    return {levelRecords_, static_cast<std::size_t>(audioInletCount_)};
}

// Outlet records follow the inlet records: with 2 inlets and 2 outlets they are records 2 and 3.
std::span<LevelRecord> SignalProcessor::outletLevelRecords()
{
    return {levelRecords_ + audioInletCount_, static_cast<std::size_t>(audioOutletCount_)};
}

std::span<std::atomic<int32_t>> SignalProcessor::midiInletCounters()
{
    return {midiCounters_.get(), static_cast<std::size_t>(midiInletCount_)};
}

std::span<std::atomic<int32_t>> SignalProcessor::midiOutletCounters()
{
    return {midiCounters_.get() + midiInletCount_, static_cast<std::size_t>(midiOutletCount_)};
}

// Moves each record towards a / (1 - b) when b lies between 0 and 1. With a = 0.1 and b = 0.9, a
// record of 2 becomes 1.9, and one of 1 stays at 1.
void SignalProcessor::decayLevelMeters(float a, float b)
{
    const int32_t count = audioInletCount_ + audioOutletCount_;
    for (int32_t i = 0; i < count; ++i) {
        std::atomic<float>& level = levelRecords_[static_cast<std::size_t>(i)].level_;
        // The load and the store are two separate steps, so a raise by another thread between them
        // would be lost: decaying and raising must not overlap. Relaxed order is enough as long as
        // a reader wants only the level itself.
        level.store(a + b * level.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
}

void SignalProcessor::resetLevelMeters()
{
    const int32_t count = audioInletCount_ + audioOutletCount_;
    for (int32_t i = 0; i < count; ++i)
        levelRecords_[static_cast<std::size_t>(i)].reset();
}

void SignalProcessor::lockPatch()
{
    if (context_ != nullptr)
        context_->lockPatch();
}

void SignalProcessor::unlockPatch()
{
    if (context_ != nullptr)
        context_->unlockPatch();
}

// Listeners hear of the contraption before its sources go live. deactivate runs the two steps in
// reverse, so the sources have stopped by the time listeners are told.
void SignalProcessor::activate()
{
    activatedNotifier_.notify(Notification<SignalProcessor>(this));
    parameterControlSources_->activate();
}

void SignalProcessor::deactivate()
{
    parameterControlSources_->deactivate();
    deactivatedNotifier_.notify(Notification<SignalProcessor>(this));
}

bool SignalProcessor::isRecording() const
{
    return false;
}

std::string SignalProcessor::audioInletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioInletCount(), "index >= 0 && index < audioInletCount()");
    return audioPortName("Input", index, audioInletCount());
}

std::string SignalProcessor::audioOutletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioOutletCount(), "index >= 0 && index < audioOutletCount()");
    return audioPortName("Output", index, audioOutletCount());
}

std::string SignalProcessor::midiInletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < midiInletCount(), "index >= 0 && index < midiInletCount()");
    return midiPortName("MIDI Input", index, midiInletCount());
}

std::string SignalProcessor::midiOutletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < midiOutletCount(), "index >= 0 && index < midiOutletCount()");
    return midiPortName("MIDI Output", index, midiOutletCount());
}

// The pointer argument is left unwritten here, so a caller can't count on a value in it for an
// ordinary contraption.
int32_t SignalProcessor::ioEndpointKind(int32_t*) const
{
    return ordinaryContraption;
}

void SignalProcessor::reset() {}

void SignalProcessor::setSampleRate(double) {}

// A class that keeps this empty version is left out of the schedule's list of parameter updates
// and costs a control period nothing.
void SignalProcessor::updateParameters() {}

// With false, updateParameters is called every control period. A class may answer true only if its
// update depends on nothing but properties that mark their writes, since periods without a marked
// write skip it.
bool SignalProcessor::updatesOnMarkedWritesOnly() const
{
    return false;
}

void SignalProcessor::postProcess() {}

int32_t SignalProcessor::scratchVectorCount() const
{
    return 0;
}

// With false, the schedule scans the outputs for their peaks. A class that answers true has to
// report a peak for its outputs itself, because they are then not scanned.
bool SignalProcessor::reportsOutputPeaks() const
{
    return false;
}

bool SignalProcessor::isSemiTerminal() const
{
    return false;
}

MidiEventBuffer* SignalProcessor::midiOutputBuffer(int32_t)
{
    return nullptr;
}

void SignalProcessor::receiveMidi(int32_t, const MidiEventBuffer*) {}

std::string SignalProcessor::propertyName(int32_t index)
{
    PropertyTableRep& rep = propertyTable().rep();
    VL_ASSERT(index >= 0 && index < rep.propertyCount());
    return rep.property(index)->name();
}

// Each part is looked up on its own, and one whose element is not found keeps its present state.
void SignalProcessor::readXmlContent(const InstancePtr<DOM::Element>& element)
{
    readPropertiesChildXml(element);
    readPresetsChildXml(element);
    readModulationSourcesChildXml(element);
}

void SignalProcessor::writeXmlAttributes(XmlWriter&) {}

void SignalProcessor::writeXmlContent(XmlWriter& writer)
{
    propertyTable().rep().writeXml(writer);
    presetBank().writeXml(writer);
    parameterControlSources_->writeXml(writer);
}

void SignalProcessor::writeSelectionXmlAttributes(XmlWriter&) {}

// A selection carries properties and presets but, unlike writeXmlContent, no modulation sources.
void SignalProcessor::writeSelectionXmlContent(XmlWriter& writer)
{
    propertyTable().rep().writeXml(writer);
    presetBank().writeXml(writer);
}

void SignalProcessor::readPropertiesChildXml(const InstancePtr<DOM::Element>& element)
{
    if (const InstancePtr<DOM::Element> found = findDescendantElement(element, PropertyTable::tagName()))
        propertyTable().rep().readXml(found);
}

void SignalProcessor::readPresetsChildXml(const InstancePtr<DOM::Element>& element)
{
    if (const InstancePtr<DOM::Element> found = findDescendantElement(element, PresetBank::tagName()))
        presetBank().readXml(found);
}

void SignalProcessor::readModulationSourcesChildXml(const InstancePtr<DOM::Element>& element)
{
    // Live sources are connected to the patch's dispatchers: a contraption
    // takes saved sources only before it joins the patch, so that an element
    // read into a running one cannot disturb them.
    if (parameterControlSources_->isActive())
        return;
    if (const InstancePtr<DOM::Element> found =
            findDescendantElement(element, ParameterControlSources::tagName()))
        parameterControlSources_->readXml(found);
}
