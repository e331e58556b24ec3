/*
 * Opens a VST 2 plug-in, wraps it in a VstSP and carries it through activation, resets, polling,
 * saving and closing. createVstEffect runs the entry point and the opening calls through
 * openPlugin, collects what the plug-in reports in vstConstructionState, and hands both to the
 * VstSP constructor. Calls into the plug-in go through plugin_, and a crash there ends the
 * operation at hand and leaves a fallback answer. Parameter values pass through rep_, which sends
 * host edits out and reads plug-in values back. An effect enters the live register only after its
 * contraption is complete, and leaves it only after the plug-in has closed.
 */
#include "VST/VstSP.h"

#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/VLClock.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/RunningVstPlugins.h"
#include "VST/VstCrashNotification.h"
#include "VST/VstCrashRecord.h"
#include "VST/VstEditorBuilderHook.h"
#include "VST/VstHostRegistry.h"
#include "VST/VstPendingMidiOutput.h"
#include "VST/VstPluginModule.h"
#include "Win32/Midi/VstEventBuffer.h"
#include "Win32/Win32Process.h"

#include <cstring>
#include <new>

namespace {

// Characters trimmed from both ends of a pin label.
bool isSpaceCharacter(char c)
{
    // Bytes above 127, which are negative where char is signed, match nothing here and stay in the
    // label; std::isspace would need a cast to unsigned char first.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The limit bounds the scan when the plug-in filled the whole field without a terminator. For "  L
// " the scan stops at end 4, begin moves to 2 and end back to 3, which leaves "L". A text of
// blanks alone brings begin up to end and gives an empty string.
std::string trimmed(const char* text, std::size_t limit)
{
    std::size_t end = 0;
    while (end < limit && text[end] != '\0')
        ++end;
    std::size_t begin = 0;
    while (begin < end && isSpaceCharacter(text[begin]))
        ++begin;
    while (end > begin && isSpaceCharacter(text[end - 1]))
        --end;
    return std::string(text + begin, end - begin);
}

double contextSampleRate(ContraptionContext* context)
{
    return context != nullptr ? context->sampleRate() : 44100.0;
}

// Without a context or a patch clock the revision counts as 0, so the constructor then stores -1.
int32_t clockRevision(ContraptionContext* context)
{
    const VLClock* clock = context != nullptr ? context->patchClock() : nullptr;
    return clock != nullptr ? clock->revision() : 0;
}

// One byte more than the longest name, for the terminator: 24 + 1 = 25.
constexpr std::size_t programNameEntryBytes = kVstMaxProgNameLen + 1;

} // namespace

// ---- Register of live instances ----------------------------------------------------

VstSP* vstSpForEffect(const AEffect* effect)
{
    VstHostedInstance* instance = vstHostedInstanceForEffect(effect);
    // The downcast relies on every registered VstHostedInstance being a VstSP. Another class
    // deriving from that base and entering the register would break it.
    return instance != nullptr ? static_cast<VstSP*>(instance) : nullptr;
}

// ---- Construction ------------------------------------------------------------------

VstSP::VstSP(VstPluginModule& module, ContraptionContext* context, std::unique_ptr<GuardedVstPlugin> plugin,
             const std::string& pluginFolder, bool receivesMidi, bool sendsMidi, bool needsIdle,
             bool dynamicPinConnection)
    : SignalProcessor(module.classInfo().typeName(), context, plugin->effect()->numInputs,
                      plugin->effect()->numOutputs, receivesMidi ? 1 : 0, sendsMidi ? 1 : 0),
      plugin_(std::move(plugin)), receivesMidi_(receivesMidi), sendsMidi_(sendsMidi), rep_(module, *this)
{
    // The parameters hide the base members of the same names, hence the this-> here and below. The
    // parameter plugin is already empty at this point, as its contents moved into plugin_, so the
    // body must use plugin_.
    this->pluginFolder = pluginFolder;
    this->dynamicPinConnection.store(dynamicPinConnection);
    this->needsIdle.store(needsIdle);
    // One behind, so that the first time query reports a transport change.
    seenClockRevision.store(clockRevision(context) - 1);
    VstMidiReceiveSettings receive;
    receive.mode_ = VstMidiReceiveSettings::omni;
    setMidiReceiveSettings(receive);
    // Without MIDI input the buffer stays null, and receiveMidi and process take that null as the
    // sign to skip MIDI input.
    if (receivesMidi_) {
        midiInputEvents_ = VstEventBuffer::create();
        if (!midiInputEvents_)
            throw std::bad_alloc();
    }
    if (sendsMidi_) {
        midiOutputEvents_ = VstEventBuffer::create();
        pendingMidiOutputEvents_ = VstPendingMidiOutput::create();
        if (!midiOutputEvents_ || !pendingMidiOutputEvents_)
            throw std::bad_alloc();
        // A non-owning pointer in the base to the buffer owned here; the destructor clears it
        // before the buffer is freed.
        pendingMidiOutput = pendingMidiOutputEvents_.get();
    }
    setUpProgramNames();
    // So that a fault in the plug-in's code outside the guarded calls can be
    // told apart from one in the program's own.
    vstModuleRanges::add(this, reinterpret_cast<const void*>(plugin_->entryPoint()));
}

void VstSP::setUpProgramNames()
{
    // Without programs the cache stays null with 0 entries.
    const int32_t programs = programCount();
    if (programs <= 0)
        return;
    const ForeignCallFloatingPointState floatingPointState;
    try {
        if (plugin_->vstVersion() > 1 && isHealthy()) {
            char name[kVstSafeStringBuffer] = {};
            // Probes with index -1 whether names can be asked by index. Either a nonzero answer or
            // text in the buffer counts as support; the buffer starts zeroed, so a first character
            // can only come from the plug-in.
            const intptr_t answer = plugin_->dispatcherOrThrow(effGetProgramNameIndexed, 0, -1, name, 0.0f);
            name[sizeof name - 1] = '\0';
            hasIndexedProgramNames_ = answer != 0 || name[0] != '\0';
        }
    } catch (const VstPluginCrashException&) {
    }
    // Indexed names are asked as they are needed; otherwise each program's
    // name is cached when it is selected.
    const std::size_t entries = hasIndexedProgramNames_ ? 1 : static_cast<std::size_t>(programs);
    // With 8 programs and no indexed names this is 8 * 25 = 200 bytes; with indexed names a single
    // entry of 25 bytes is reused for each query.
    programNames_ = std::make_unique<char[]>(entries * programNameEntryBytes);
    std::memset(programNames_.get(), 0, entries * programNameEntryBytes);
    programNameEntries_ = entries;
    refreshProgramNames();
}

VstSP::~VstSP()
{
    vstModuleRanges::remove(this);
    const ForeignCallFloatingPointState floatingPointState;
    // Fetched before close(), so that the erase below does not depend on what effect() answers
    // afterwards.
    AEffect* const closedEffect = effect();
    if (isHealthy()) {
        try {
            plugin_->dispatcherOrThrow(effMainsChanged, 0, 0, nullptr, 0.0f);
        } catch (const VstPluginCrashException&) {
        }
    }
    plugin_->close();
    // Erased after close() has returned, so that callbacks the plug-in makes while closing can
    // still be matched to this instance.
    vstLiveEffects::erase(closedEffect);
    pendingMidiOutput = nullptr;
    programNames_.reset();
    midiInputEvents_.reset();
    midiOutputEvents_.reset();
    pendingMidiOutputEvents_.reset();
    // The plug-in object goes before the table (a member declared after it),
    // whose module reference may unload the library: nothing of the
    // plug-in's code runs after that.
    plugin_.reset();
}

void VstSP::initPropertyTable()
{
    propertyTable().setRep(&rep_);
}

AEffect* VstSP::effect() const
{
    return plugin_->effect();
}

bool VstSP::isHealthy() const
{
    return plugin_->isHealthy();
}

// ---- Activation --------------------------------------------------------------------

void VstSP::activate()
{
    // Sends waiting parameter values first, so that the plug-in has them before it enters the
    // running list.
    updateParameters();
    SignalProcessor::activate();
    runningVstPlugins::add(this);
    inRunningList.store(true, std::memory_order_release);
    activated.store(true, std::memory_order_release);
}

void VstSP::deactivate()
{
    activated.store(false, std::memory_order_release);
    // The flag is already false when idleAndRefresh found a crash and its false result made the
    // list drop this instance; removing it again is then skipped.
    if (inRunningList.load(std::memory_order_acquire)) {
        runningVstPlugins::remove(this);
        inRunningList.store(false, std::memory_order_release);
    }
    SignalProcessor::deactivate();
}

void VstSP::setParameterValueFromPlugin(int32_t index, float value)
{
    rep_.setValueFromPlugin(index, value);
}

void VstSP::requestDisplayUpdate()
{
    // Only leaves a note; editors are told from idleAndRefresh on the GUI thread.
    rep_.noteDisplayUpdate();
}

intptr_t VstSP::resizeEditor(int32_t width, int32_t height)
{
    return resizeVstEditor(*this, width, height);
}

// ---- Names -------------------------------------------------------------------------

std::string VstSP::pinName(bool input, int32_t index) const
{
    // Index 0 with the label " Left " gives "Input 1 (Left)". A crashed plug-in, a crash during
    // the query or an answer of 0 falls through to the base class's name.
    if (isHealthy()) {
        VstPinProperties pin{};
        intptr_t answer = 0;
        const ForeignCallFloatingPointState floatingPointState;
        try {
            answer = plugin_->dispatcherOrThrow(input ? effGetInputProperties : effGetOutputProperties, index, 0,
                                                &pin, 0.0f);
        } catch (const VstPluginCrashException&) {
            answer = 0;
        }
        if (answer != 0) {
            return std::string(input ? "Input " : "Output ") + std::to_string(index + 1) + " (" +
                   trimmed(pin.label, VstPinProperties::labelLength) + ")";
        }
    }
    return input ? SignalProcessor::audioInletName(index) : SignalProcessor::audioOutletName(index);
}

std::string VstSP::audioInletName(int32_t index) const
{
    return pinName(true, index);
}

std::string VstSP::audioOutletName(int32_t index) const
{
    return pinName(false, index);
}

std::string VstSP::propertyName(int32_t index)
{
    std::string name;
    const ForeignCallFloatingPointState floatingPointState;
    try {
        name = plugin_->parameterName(index);
    } catch (const VstPluginCrashException&) {
        // A crash may interrupt the query, so the caller gets an empty name.
        name.clear();
    }
    return name;
}

bool VstSP::isSemiTerminal() const
{
    return audioOutletCount() == 0 && midiOutletCount() > 0;
}

// ---- Reset and parameters ----------------------------------------------------------

void VstSP::restartPlugin(const double* sampleRate)
{
    if (!isHealthy())
        return;
    const ForeignCallFloatingPointState floatingPointState;
    try {
        // Host edits still waiting must go out first, because the read at the end takes over the
        // plug-in's values and would replace them.
        rep_.sendChangedValues();
        plugin_->dispatcherOrThrow(effMainsChanged, 0, 0, nullptr, 0.0f);
        // The rate changes while the mains are off. Null, as passed by reset(), keeps the present
        // rate.
        if (sampleRate != nullptr)
            plugin_->dispatcherOrThrow(effSetSampleRate, 0, 0, nullptr, static_cast<float>(*sampleRate));
        plugin_->dispatcherOrThrow(effMainsChanged, 0, 1, nullptr, 0.0f);
        rep_.readValuesFromPlugin();
    } catch (const VstPluginCrashException&) {
    }
}

void VstSP::reset()
{
    restartPlugin(nullptr);
}

void VstSP::setSampleRate(double sampleRate)
{
    restartPlugin(&sampleRate);
}

void VstSP::updateParameters()
{
    // Once the plug-in is marked crashed the method ends here, so later calls do not announce the
    // same crash again.
    if (!isHealthy())
        return;
    const ForeignCallFloatingPointState floatingPointState;
    // Audio thread: a crash is announced without the throw of raiseCrash.
    if (!rep_.sendChangedValuesWithoutThrowing())
        announceCrash();
}

// ---- Polling -----------------------------------------------------------------------

bool VstSP::idleAndRefresh()
{
    if (!isHealthy()) {
        needsIdle.store(false, std::memory_order_release);
        inRunningList.store(false, std::memory_order_release);
        return false;
    }
    bool programChanged = false;
    bool displayChanged = false;
    rep_.checkForPluginChanges(programChanged, displayChanged);

    bool crashed = false;
    if (needsIdle.load(std::memory_order_acquire)) {
        const ForeignCallFloatingPointState floatingPointState;
        try {
            // An answer other than 1 means the plug-in wants no more idle calls, and polling stops
            // making them until needsIdle is set again.
            if (plugin_->dispatcherOrThrow(effIdle, 0, 0, nullptr, 0.0f) != 1)
                needsIdle.store(false, std::memory_order_release);
        } catch (const VstPluginCrashException&) {
            // The loop flags are cleared here as well, because the false result makes the list
            // drop this instance and deactivate must not remove it a second time.
            crashed = true;
            inRunningList.store(false, std::memory_order_release);
            needsIdle.store(false, std::memory_order_release);
        }
    }
    // Sent even when the idle call has just crashed, since the change was noted before that call.
    if (displayChanged) {
        DynamicPropertyNamesChangedNotification notification(this);
        dynamicPropertyNamesChangedNotifier().notify(notification);
    }
    return !crashed;
}

// ---- MIDI receive settings ---------------------------------------------------------

VstMidiReceiveSettings VstSP::midiReceiveSettings() const
{
    // One load fetches all three fields, so they belong to the same store.
    const uint32_t packed = midiSettings_.load(std::memory_order_acquire);
    VstMidiReceiveSettings settings;
    settings.mode_ = static_cast<int32_t>(packed & 0xFFu);
    settings.port_ = static_cast<int32_t>((packed >> 8) & 0xFFu);
    settings.channel_ = static_cast<int32_t>((packed >> 16) & 0xFFu);
    return settings;
}

void VstSP::setMidiReceiveSettings(const VstMidiReceiveSettings& settings)
{
    // Each field gets 8 bits: mode 1, port 2 and channel 3 pack to 0x030201. Values outside 0 to
    // 255 do not survive; -1 would read back as 255.
    const uint32_t packed = (static_cast<uint32_t>(settings.mode_) & 0xFFu) |
                            ((static_cast<uint32_t>(settings.port_) & 0xFFu) << 8) |
                            ((static_cast<uint32_t>(settings.channel_) & 0xFFu) << 16);
    midiSettings_.store(packed, std::memory_order_release);
}

// ---- XML ---------------------------------------------------------------------------

void VstSP::readXmlContent(const InstancePtr<DOM::Element>& element)
{
    SignalProcessor::readXmlContent(element);
    // Starts from the settings in force, so that a field the reader leaves untouched keeps its
    // value.
    VstMidiReceiveSettings receive = midiReceiveSettings();
    readVstMidiSettingsXml(receive, element);
    setMidiReceiveSettings(receive);
}

void VstSP::writeXmlContent(XmlWriter& writer)
{
    SignalProcessor::writeXmlContent(writer);
    writeVstMidiSettingsXml(midiReceiveSettings(), writer);
}

void VstSP::writeSelectionXmlContent(XmlWriter& writer)
{
    SignalProcessor::writeSelectionXmlContent(writer);
    writeVstMidiSettingsXml(midiReceiveSettings(), writer);
}

// ---- createVstEffect ---------------------------------------------------------------

namespace {

// Clears the construction state whatever way createVstEffect leaves.
class ConstructionScope
{
public:
    // floatingPointState_ is set up before this body runs and undone after the destructor's body,
    // so it encloses the whole construction state.
    ConstructionScope(const std::string& folder, ContraptionContext* context)
    {
        vstConstructionState.begin(folder, context);
    }
    ~ConstructionScope() { vstConstructionState.end(); }
    ConstructionScope(const ConstructionScope&) = delete;
    ConstructionScope& operator=(const ConstructionScope&) = delete;

private:
    // Every call of the opening, and the close of an instance that turned
    // out unusable, run inside it.
    const ForeignCallFloatingPointState floatingPointState_;
};

// Steps 3 to 6 of opening: false when the plug-in is unusable. May throw
// VstPluginCrashException.
bool openPlugin(GuardedVstPlugin& plugin, ContraptionContext* context)
{
    VstConstructionState& state = vstConstructionState;
    // A false result means that the entry point faulted; raiseCrash turns it into the exception
    // createVstEffect catches.
    if (!plugin.callEntryPoint())
        plugin.raiseCrash();
    resetFpuControlWord();
    AEffect* effect = plugin.effect();
    // Nothing can be closed here, as closing needs a dispatcher.
    if (effect == nullptr || effect->dispatcher == nullptr)
        return false;
    // Stays 0 until createVstEffect stores the finished contraption, so a callback made during
    // opening finds no instance in it.
    effect->resvd1 = 0;
    state.effect.store(effect, std::memory_order_release);
    if (effect->magic != kEffectMagic) {
        if (!plugin.close())
            plugin.raiseCrash();
        return false;
    }
    // The counts come from the plug-in and later size arrays and loops. 256 pins still fit the
    // pointer arrays in process; 257 are refused, as are negative counts.
    if (effect->numInputs < 0 || effect->numInputs > VstSP::maximumPinCount || effect->numOutputs < 0 ||
        effect->numOutputs > VstSP::maximumPinCount || effect->numParams < 0 ||
        effect->numParams > VstSP::maximumParameterCount || effect->numPrograms < 0 ||
        effect->numPrograms > VstSP::maximumProgramCount) {
        if (!plugin.close())
            plugin.raiseCrash();
        return false;
    }

    plugin.dispatcherOrThrow(effIdentify, 0, 0, nullptr, 0.0f);
    // setUpProgramNames later reads this version to decide whether to probe for indexed names.
    plugin.setVstVersion(static_cast<int32_t>(plugin.dispatcherOrThrow(effGetVstVersion, 0, 0, nullptr, 0.0f)));
    plugin.dispatcherOrThrow(effOpen, 0, 0, nullptr, 0.0f);
    // Rate and block size have to be set before the mains go on at the end of the opening.
    plugin.dispatcherOrThrow(effSetSampleRate, 0, 0, nullptr, static_cast<float>(contextSampleRate(context)));
    plugin.dispatcherOrThrow(effSetBlockSize, 0, VstSP::blockSize, nullptr, 0.0f);
    if (effect->numPrograms > 1)
        plugin.dispatcherOrThrow(effSetProgram, 0, 0, nullptr, 0.0f);
    // Writable arrays, because the dispatcher takes a non-const pointer and a string literal does
    // not convert to one.
    char sendEvents[] = "sendVstEvents";
    char sendMidiEvent[] = "sendVstMidiEvent";
    char receiveMidiEvent[] = "receiveVstMidiEvent";
    // effCanDo may answer -1 for no and 0 for not known, so only a positive answer counts as yes.
    const bool sends1 = plugin.dispatcherOrThrow(effCanDo, 0, 0, sendEvents, 0.0f) > 0;
    const bool sends2 = plugin.dispatcherOrThrow(effCanDo, 0, 0, sendMidiEvent, 0.0f) > 0;
    const bool receives = plugin.dispatcherOrThrow(effCanDo, 0, 0, receiveMidiEvent, 0.0f) > 0;
    // The flags are only raised here, never lowered, so one that was set earlier in the opening
    // stays set.
    if (sends1 || sends2)
        state.sendsMidi.store(true);
    if (receives)
        state.receivesMidi.store(true);
    plugin.dispatcherOrThrow(effMainsChanged, 0, 1, nullptr, 0.0f);
    return true;
}

} // namespace

VstSP* createVstEffect(const std::string& typeName, ContraptionContext* context, const SharedLibraryHandle& library,
                       VstEntryPoint entryPoint, VstPluginModule*& moduleSlot,
                       VstClassInfoDeletionListener* deletionListener, const std::string& dllPath,
                       const std::string& pluginFolder)
{
    // Declared before plugin, so that on an early return the plug-in object is destroyed first,
    // with the construction state and floating-point state still in place.
    const ConstructionScope scope(pluginFolder, context);
    VstConstructionState& state = vstConstructionState;
    auto plugin = std::make_unique<GuardedVstPlugin>(dllPath, entryPoint);

    bool usable = false;
    try {
        usable = openPlugin(*plugin, context);
    } catch (const VstPluginCrashException&) {
        usable = false;
    }
    if (!usable || !plugin->isHealthy() || plugin->effect() == nullptr)
        return nullptr;

    // The step's own reference: a module created here dies with it when the
    // contraption cannot be built.
    VstPluginModule* module = moduleSlot;
    try {
        if (module == nullptr) {
            module = VstPluginModule::create(typeName, library, entryPoint, deletionListener, *plugin);
            moduleSlot = module;
        } else {
            // A record made by an earlier instance is shared. Both branches leave this function
            // holding one reference, which it must give back on the paths below.
            module->retain();
        }
    } catch (const VstPluginCrashException&) {
        return nullptr;
    }

    // Fetched now because plugin is empty once it has moved into the constructor.
    AEffect* effect = plugin->effect();
    VstSP* contraption = nullptr;
    try {
        if (plugin->isHealthy()) {
            contraption = new VstSP(*module, context, std::move(plugin), pluginFolder, state.receivesMidi.load(),
                                    state.sendsMidi.load(), state.needsIdle.load(),
                                    state.dynamicPinConnection.load());
        }
    } catch (const VstPluginCrashException&) {
        contraption = nullptr;
    } catch (...) {
        // Exhausted memory: the step's reference goes back before it
        // propagates.
        module->release();
        throw;
    }
    if (contraption != nullptr) {
        // VstHostedInstance is the second base, so its address can differ from that of the VstSP.
        // The cast comes before the conversion to an integer so that readers of resvd1 get the
        // base they expect. It is stored before the insert, so an effect found in the register
        // already leads to its contraption.
        effect->resvd1 = reinterpret_cast<intptr_t>(static_cast<VstHostedInstance*>(contraption));
        if (!vstLiveEffects::insert(effect)) {
            // The register is full: the host callback could not find it.
            delete contraption;
            contraption = nullptr;
        }
    }
    // For a first instance the count goes from 1 at creation to 2 with the reference rep_ holds,
    // and back to 1 here. If no contraption remains, this drops the last reference of a new
    // record, which then dies and has moduleSlot cleared through the deletion listener.
    module->release();
    return contraption;
}
