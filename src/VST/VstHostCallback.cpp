/*
 * Answers the questions and requests that hosted plug-ins send back to the host. The entry point
 * at the end parks the caller's floating-point state, works out whether the calling effect is
 * under construction, a live instance or neither, and hands that result to one switch over the
 * opcode. Pin, time and capability queries go on to helpers of their own. Wishes voiced during
 * construction land in vstConstructionState, later ones in the instance, and for pins, idle
 * requests and window sizes the kind of thread decides what may be touched.
 */
#include "VST/VstHostCallback.h"

#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/VLClock.h"
#include "VST/RunningVstPlugins.h"
#include "VST/VstHostRegistry.h"
#include "VST/VstHostedInstance.h"
#include "VST/VstPendingMidiOutput.h"
#include "VST/VstThreadKind.h"
#include "Win32/Win32Process.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <time.h>
#include <xmmintrin.h>

namespace {

// Each thread gets its own time block: a plug-in reads the block after the
// call returns, and a query on another thread must not overwrite it
// meanwhile. A plug-in that keeps the pointer sees the answer of its
// thread's latest query.
thread_local VstTimeInfo timeInfo;

// The caller's floating-point control words, put back exactly on return.
class SavedFloatingPointState
{
public:
    // Both control words are stored before resetFpuControlWord runs, so whatever it changes for
    // the host's arithmetic is undone by the destructor.
    SavedFloatingPointState()
    {
        mxcsr_ = _mm_getcsr();
        asm volatile("fnstcw %0" : "=m"(x87Control_));
        resetFpuControlWord();
    }
    ~SavedFloatingPointState()
    {
        // Pending x87 exceptions must go before the control word is loaded: if the caller's word
        // unmasks one that is still flagged, a following x87 instruction would trap. The same
        // applies in spirit to the SSE register, where 0x1FA0 goes back as 0x1F80.
        asm volatile("fnclex");
        // The exception flags (bits 0 to 5) are cleared, the rest restored.
        _mm_setcsr(mxcsr_ & ~0x3Fu);
        asm volatile("fldcw %0" : : "m"(x87Control_));
    }
    // A copy would restore the same words a second time, at the end of its own scope.
    SavedFloatingPointState(const SavedFloatingPointState&) = delete;
    SavedFloatingPointState& operator=(const SavedFloatingPointState&) = delete;

private:
    unsigned int mxcsr_ = 0;
    uint16_t x87Control_ = 0;
};

uint32_t millisecondClock()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000U +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000U);
}

// Copies the text with its terminator and returns 1, or 0 for a null target. No length is passed
// in, so the plug-in's buffer must hold strlen(text) + 1 bytes.
intptr_t copyText(void* ptr, const char* text)
{
    if (ptr == nullptr)
        return 0;
    std::memcpy(ptr, text, std::strlen(text) + 1);
    return 1;
}

// Who is calling, settled once per callback. At most one of construction and instance is set; with
// neither, the effect is null or unknown and queries that need a patch get 0.
struct CallSite
{
    AEffect* effect = nullptr;
    VstThreadKind threadKind = VstThreadKind::other;
    bool construction = false;
    VstHostedInstance* instance = nullptr;

    // The patch whose clock and rate answer: the instance's or the one under
    // construction; null for neither.
    ContraptionContext* context() const
    {
        if (instance != nullptr)
            return instance->hostedContraption().context();
        if (construction)
            return vstConstructionState.context;
        return nullptr;
    }
};

// The answer is inverted, as the VST 2 interface defines it: 0 means connected, 1 means not
// connected. Unless the plug-in has switched dynamic answers on, each pin counts as connected, and
// so does a pin out of range.
intptr_t pinConnected(const CallSite& site, int32_t pin, bool output)
{
    VstHostedInstance* instance = site.instance;
    if (instance == nullptr || !instance->dynamicPinConnection.load(std::memory_order_relaxed))
        return 0;
    SignalProcessor& contraption = instance->hostedContraption();
    const int32_t pinCount = output ? contraption.audioOutletCount() : contraption.audioInletCount();
    if (pin < 0 || pin >= pinCount)
        return 0;
    // The audio thread reads the buffers of the block in progress and leaves the patch graph
    // alone. Outside a block there is no ProcessIo, and the pin is reported as connected.
    if (site.threadKind == VstThreadKind::audio) {
        const ProcessIo* io = instance->currentProcessIo.load(std::memory_order_acquire);
        if (io == nullptr)
            return 0;
        if (output) {
            if (static_cast<std::size_t>(pin) >= io->outputs_.size())
                return 0;
            // An output with no cable is recognised by its buffer: it points at the shared null
            // sink.
            return io->output(pin) == io->nullSink_ ? 1 : 0;
        }
        if (static_cast<std::size_t>(pin) >= io->inputs_.size())
            return 0;
        return io->inputIsConnected(pin) ? 0 : 1;
    }
    // The GUI thread searches the graph's connections for one that ends at this pin. A contraption
    // without a node in the graph has no cables, hence 1.
    if (site.threadKind == VstThreadKind::gui) {
        auto* patch = dynamic_cast<VLPatch*>(contraption.context());
        ProcessingNode* node = patch != nullptr ? patch->graph().findNode(&contraption) : nullptr;
        if (node == nullptr)
            return 1;
        const std::vector<ProcessingConnection*>& connections =
            output ? node->audioOutputs() : node->audioInputs();
        for (const ProcessingConnection* connection : connections)
            if ((output ? connection->fromOutlet() : connection->toInlet()) == pin)
                return 0;
        return 1;
    }
    // Other threads have neither a block of their own nor access to the graph here, so they get
    // the default, connected.
    return 0;
}

// Fills the calling thread's time block from the patch clock and returns its address, or 0 without
// a clock. Sample position, sample rate and transport flags are filled whatever the mask says; the
// other fields are filled only on request, and each sets its valid flag so the plug-in can tell it
// from a zeroed field.
intptr_t timeQuery(const CallSite& site, intptr_t requestMask)
{
    ContraptionContext* context = site.context();
    const VLClock* clock = context != nullptr ? context->patchClock() : nullptr;
    if (clock == nullptr)
        return 0;

    VstTimeInfo& info = timeInfo;
    std::memset(&info, 0, sizeof info);
    const int32_t revision = clock->revision();
    int32_t flags = 0;
    if (clock->isRunning())
        flags |= kVstTransportPlaying;
    if (clock->isLoopEnabled())
        flags |= kVstTransportCycleActive;
    if (site.instance != nullptr) {
        // The exchange reports a change once per clock revision: the first query after it gets the
        // flag, and later ones, from whichever thread, find the revision already stored.
        if (site.instance->seenClockRevision.exchange(revision, std::memory_order_relaxed) != revision)
            flags |= kVstTransportChanged;
    } else {
        // A plug-in under construction has seen no clock yet.
        flags |= kVstTransportChanged;
    }

    const double sampleRate = clock->sampleRate();
    const double position = clock->position();
    const double samplesPerTick = clock->samplesPerTick();
    // Position counts ticks, so time is derived from the current tempo and not from samples
    // played. At 1000 samples per tick and 48000 Hz, tick 96 is 2 seconds, or sample 96000; after
    // a tempo change the same tick gives another sample position.
    const double seconds = samplesPerTick * (1.0 / sampleRate) * position;
    const double ppq = position / VLClock::kTicksPerBeat;
    info.samplePos = seconds * sampleRate;
    info.sampleRate = sampleRate;

    const auto mask = static_cast<int32_t>(requestMask);
    if ((mask & kVstNanosValid) != 0) {
        // The clock has millisecond resolution, so this value moves in steps of 1000000.
        info.nanoSeconds = static_cast<double>(millisecondClock()) * 1000000.0;
        flags |= kVstNanosValid;
    }
    if ((mask & kVstPpqPosValid) != 0) {
        info.ppqPos = ppq;
        flags |= kVstPpqPosValid;
    }
    if ((mask & kVstTempoValid) != 0) {
        // Ticks per second times 60 / 24, which is beats per minute at 24 ticks a beat: 48 ticks
        // per second give 120.
        info.tempo = clock->ticksPerSample() * sampleRate * 2.5;
        flags |= kVstTempoValid;
    }
    // At ppq 9.5 the remainder is 1.5 and the bar starts at 8.
    if ((mask & kVstBarsValid) != 0) {
        // Bars of four quarter notes, whatever the time signature.
        info.barStartPos = ppq - std::fmod(ppq, 4.0);
        flags |= kVstBarsValid;
    }
    if ((mask & kVstCyclePosValid) != 0) {
        info.cycleStartPos = clock->loopStart() / VLClock::kTicksPerBeat;
        info.cycleEndPos = clock->loopEnd() / VLClock::kTicksPerBeat;
        flags |= kVstCyclePosValid;
    }
    if ((mask & kVstTimeSigValid) != 0) {
        const TimeSignatureRef signature = clock->currentTimeSignature();
        if (signature.get() != nullptr) {
            const PulseFraction fraction = signature->pulseFraction();
            // The pulse's own numerator multiplies the count: two pulses of 3/8 are reported as
            // 6/8, three of 1/4 as 3/4. Without a signature the answer is 4/4.
            info.timeSigNumerator = signature->basicPulseCount() * static_cast<int32_t>(fraction.numerator);
            info.timeSigDenominator = static_cast<int32_t>(fraction.denominator);
        } else {
            info.timeSigNumerator = 4;
            info.timeSigDenominator = 4;
        }
        flags |= kVstTimeSigValid;
    }
    if ((mask & kVstSmpteValid) != 0) {
        // Counted in 80ths of a frame at 24 frames per second, which is what rate code 0 stands
        // for: 1.5 seconds give 2880.
        info.smpteOffset = static_cast<int32_t>(std::floor(seconds * 24.0 * 80.0));
        info.smpteFrameRate = 0;
        flags |= kVstSmpteValid;
    }
    if ((mask & kVstClockValid) != 0) {
        // The distance to the next whole tick: at position 10.25 and 1000 samples per tick it is
        // 750, and exactly on a tick it is 0.
        info.samplesToNextClock = static_cast<int32_t>((std::ceil(position) - position) * samplesPerTick);
        flags |= kVstClockValid;
    }
    info.flags = flags;
    return reinterpret_cast<intptr_t>(&info);
}

// Returns 1 for a supported capability and 0 for unknown or null text. The two pin texts are
// commands as well as questions: they change the caller's setting, and match only character for
// character.
intptr_t canDo(const CallSite& site, const char* text)
{
    if (text == nullptr)
        return 0;
    const bool dynamicOn = std::strcmp(text, kVstDynamicPinsOn) == 0;
    if (dynamicOn || std::strcmp(text, kVstDynamicPinsOff) == 0) {
        if (site.instance != nullptr) {
            site.instance->dynamicPinConnection.store(dynamicOn, std::memory_order_relaxed);
            return 1;
        }
        // No instance exists to hold the setting yet, so it is kept in the construction state,
        // which begin() resets for the next plug-in.
        if (site.construction) {
            vstConstructionState.dynamicPinConnection.store(dynamicOn, std::memory_order_relaxed);
            return 1;
        }
        return 0;
    }
    static constexpr const char* capabilities[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                                   "sizeWindow", "supplyIdle"};
    for (const char* capability : capabilities)
        if (std::strcmp(text, capability) == 0)
            return 1;
    return 0;
}

// Zero without a running engine object. The callers cut the fraction off, so 511.9 frames are
// answered as 511.
double latencyFrames(bool output)
{
    RealTimeEngine* engine = RealTimeEngine::instance();
    if (engine == nullptr)
        return 0.0;
    return output ? engine->streamController().outputLatencyFrames()
                  : engine->streamController().inputLatencyFrames();
}

// Dispatches one opcode. Wherever instance is set, site.effect is non-null and was found live,
// which is why the automation case may read numParams without a test of its own.
intptr_t answer(const CallSite& site, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    VstHostedInstance* instance = site.instance;
    switch (opcode) {
    case audioMasterAutomate:
        if (instance != nullptr && index >= 0 && index < site.effect->numParams)
            instance->setParameterValueFromPlugin(index, opt);
        return 0;
    case audioMasterVersion:
        return kVstHostInterfaceVersion;
    case audioMasterIdle:
        // Nothing is processed here: the caller is inside a call into the
        // plug-in, and an event handled now (a posted document switch, a
        // crash report) could delete the very instance that is calling.
        return 1;
    case audioMasterPinConnected:
        return pinConnected(site, index, value != 0);
    case audioMasterWantMidi:
        if (site.construction) {
            vstConstructionState.receivesMidi.store(true, std::memory_order_relaxed);
            return 1;
        }
        return 0;
    case audioMasterGetTime:
        return timeQuery(site, value);
    case audioMasterProcessEvents:
        if (instance == nullptr || instance->pendingMidiOutput == nullptr)
            return 0;
        // A null event list is accepted and adds nothing, yet still answers 1.
        if (ptr != nullptr)
            instance->pendingMidiOutput->append(*static_cast<const VstEvents*>(ptr));
        return 1;
    case audioMasterTempoAt: {
        ContraptionContext* context = site.context();
        const VLClock* clock = context != nullptr ? context->patchClock() : nullptr;
        if (clock == nullptr)
            return 0;
        // The present tempo in ten-thousandths of a beat per minute, so 120 becomes 1200000. The
        // position the plug-in asks about is not used.
        return static_cast<intptr_t>(clock->ticksPerSample() * clock->sampleRate() * 2.5 * 10000.0);
    }
    case audioMasterGetNumAutomatableParameters:
        return site.effect != nullptr ? site.effect->numParams : 0;
    case audioMasterGetParameterQuantization:
        return 1;
    case audioMasterNeedIdle:
        if (site.construction) {
            vstConstructionState.needsIdle.store(true, std::memory_order_relaxed);
            return 1;
        }
        if (instance != nullptr) {
            instance->needsIdle.store(true, std::memory_order_relaxed);
            // The list's lock is not for the audio thread; while activated
            // the contraption is listed anyway, from its activation on.
            if (site.threadKind != VstThreadKind::audio &&
                instance->activated.load(std::memory_order_acquire) &&
                !instance->inRunningList.load(std::memory_order_acquire)) {
                // Listed first and flagged second, so a thread that sees the flag also sees the
                // finished add.
                runningVstPlugins::add(instance);
                instance->inRunningList.store(true, std::memory_order_release);
            }
            return 1;
        }
        return 0;
    case audioMasterSizeWindow:
        // Resizing touches the editor window, so requests from other threads are refused with 0.
        if (instance != nullptr && site.threadKind == VstThreadKind::gui)
            return instance->resizeEditor(index, static_cast<int32_t>(value));
        return 0;
    case audioMasterGetSampleRate: {
        ContraptionContext* context = site.context();
        return context != nullptr ? static_cast<intptr_t>(context->sampleRate()) : 0;
    }
    case audioMasterGetBlockSize:
        return instance != nullptr || site.construction ? kVstHostBlockSize : 0;
    case audioMasterGetInputLatency:
        return static_cast<intptr_t>(latencyFrames(false));
    case audioMasterGetOutputLatency:
        return static_cast<intptr_t>(latencyFrames(true));
    case audioMasterWillReplaceOrAccumulate:
        if (site.effect == nullptr)
            return 0;
        // 1 tells the plug-in its output replaces the buffer, 2 that it is added to it.
        return (site.effect->flags & effFlagsCanReplacing) != 0 ? 1 : 2;
    case audioMasterGetCurrentProcessLevel:
        // The enumerator's number is itself the answer, so renumbering VstThreadKind changes what
        // plug-ins are told.
        return static_cast<intptr_t>(site.threadKind);
    case audioMasterGetVendorString:
        return copyText(ptr, kVstHostVendorString);
    case audioMasterGetProductString:
        return copyText(ptr, kVstHostProductString);
    case audioMasterGetVendorVersion:
        return kVstHostVendorVersion;
    case audioMasterCanDo:
        return canDo(site, static_cast<const char*>(ptr));
    case audioMasterGetLanguage:
        return 1;
    case audioMasterGetDirectory:
        // The plug-in receives a pointer into the host's string, not a copy. During construction
        // it points into vstConstructionState.pluginFolder, which end() clears.
        if (instance != nullptr)
            return reinterpret_cast<intptr_t>(instance->pluginFolder.c_str());
        if (site.construction)
            return reinterpret_cast<intptr_t>(vstConstructionState.pluginFolder.c_str());
        return 0;
    case audioMasterUpdateDisplay:
        if (instance != nullptr)
            instance->requestDisplayUpdate();
        return 1;
    default:
        return 0;
    }
}

} // namespace

// A null effect is allowed: it has neither instance nor construction, but general questions such
// as the interface version are still answered. The saved floating-point state is declared first so
// that it is restored last, after the answer is computed.
intptr_t vstHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    SavedFloatingPointState floatingPoint;

    CallSite site;
    site.effect = effect;
    site.threadKind = currentVstThreadKind();
    // The acquire load pairs with the release store in VstConstructionState::begin, so a thread
    // that sees the flag also sees the folder and context set before it.
    if (vstConstructionState.constructing.load(std::memory_order_acquire) && effect != nullptr) {
        const AEffect* constructed = vstConstructionState.effect.load(std::memory_order_acquire);
        // Until the new effect's address is recorded, a plug-in calling from its own entry point
        // can only be recognised by elimination: a call on the GUI thread from an effect that is
        // not live. The live check keeps an already hosted plug-in, calling at that moment, from
        // being mistaken for the new one.
        site.construction =
            effect == constructed ||
            (constructed == nullptr && site.threadKind == VstThreadKind::gui && !isLiveVstEffect(effect));
    }
    // An effect that is not live is no instance, whatever its resvd1 says.
    if (!site.construction && effect != nullptr)
        site.instance = vstHostedInstanceForEffect(effect);

    if (opcode < 0 || opcode > audioMasterGetChunkFile)
        return 0;
    return answer(site, opcode, index, value, ptr, opt);
}
