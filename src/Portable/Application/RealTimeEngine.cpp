/*
 * Runs the program's audio, MIDI and clock sync across two sides: switches and settings change on
 * the GUI thread, while the stream callback works through the patch in control periods. Changes
 * cross over as commands posted to queues_, which processAudio executes first, or
 * serviceWhileAudioInactive when no stream runs; single flags and offsets cross as atomics. MIDI
 * and network clocks arrive in queues of their own, which chaseSync empties into one filter that
 * drives the patch clock. Replaced port sets and ended preview streams are handed back to the GUI
 * thread to be freed. RealTimeEngine, at the end, forwards to the implementation.
 */
#include "Portable/Application/RealTimeEngine.h"

#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/InputSoundfileStream.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/ThreadTask.h"
#include "DiskIO/Win32IoParameters.h"
#include "DiskIO/Win32Thread.h"
#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/MidiOutputSchedulerOutputPorts.h"
#include "Portable/Application/RealTimeEngineImplementation.h"
#include "Portable/Application/VLIOPool.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/Loopers/AsyncMemoryAllocator.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Foundation/ProgramLog.h"
#include "Portable/Interfaces/AsyncSoundfilePlaybackCompletionListener.h"
#include "Portable/Interfaces/AudioStreamProcessorException.h"
#include "Portable/Interfaces/PersistentSettingsStoreException.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Settings/SettingsNotSavedText.h"
#include "Portable/Utility/OrderedCommandSender.h"
#include "Portable/dsp/ScopedAudioFloatingPointMode.h"
#include "Win32/Midi/MidiInputQueues.h"
#include "Win32/Midi/Win32MidiIn.h"
#include "Win32/Midi/Win32MidiOut.h"
#include "Win32/Win32Process.h"

#include <ip/UdpSocket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// The thread that last took the audio role: the one running processAudio, or the one in
// serviceWhileAudioInactive while no stream runs. Until either has run it holds the id that stands
// for no thread.
std::atomic<std::thread::id> audioThreadId_{};

const char* const noMidiDevicesMessage =
    "No MIDI input or output devices are selected.\r\n"
    "Check that a MIDI device is connected and that it is selected on the MIDI Input and Control and/or MIDI "
    "Output pages of the Settings dialog box.";
const char* const noChaseDeviceMessage =
    "No chase MIDI sync device is selected.\r\n"
    "Check that a MIDI device is connected and that it is selected on the MIDI Sync page of the Settings dialog "
    "box.";
const char* const noGenerateDeviceMessage =
    "No generate MIDI sync device is selected.\r\n"
    "Check that a MIDI device is connected and that it is selected on the MIDI Sync page of the Settings dialog "
    "box.";
const char* const chaseMidiWhileNetworkMessage = "Can't enable Chase MIDI Sync while Chase Network Sync is active.";
const char* const chaseNetworkWhileMidiMessage = "Can't enable Chase Network Sync while Chase MIDI Sync is active.";

// The unique name must not be empty, because sameDevice compares by that name alone and two
// nameless descriptors would count as one device.
bool hasDevice(const DeviceDescriptor& device)
{
    return !device.isNone() && !device.isNull() && !device.uniqueName().empty();
}

bool sameDevice(const DeviceDescriptor& a, const DeviceDescriptor& b)
{
    return a.uniqueName() == b.uniqueName();
}

// Runs a call of the stream controller, turning its failure into the
// engine's exception with the same words.
template <class Call>
void callController(Call call)
{
    // One exception type is translated here; anything else the call throws passes through
    // unchanged, so callers that catch RealTimeEngineException do not see it.
    try {
        call();
    } catch (const AudioStreamProcessorException& e) {
        throw ConcreteRealTimeEngineException(e.what());
    }
}

// Writes settings to the store, turning a failure to save them into the
// engine's exception with words about the settings file.
template <class Write>
void saveSettings(const char* settingsName, Write write)
{
    try {
        write();
    } catch (const PersistentSettingsStoreException& e) {
        throw ConcreteRealTimeEngineException(settingsNotSavedText(settingsName, e));
    }
}

// The sound input's "UseADC" setting: whether it takes the device input (a
// sound input without the setting always does).
bool takesDeviceInput(SignalProcessor* soundIn)
{
    // The cast gives null for a null property as well as for one that is not a boolean, so both
    // cases fall through to true below.
    Property* property = soundIn->propertyTable().rep().findProperty("UseADC");
    if (auto* flag = dynamic_cast<BoolProperty*>(property))
        return flag->value();
    return true;
}

// The IPv4 address of a host name or numeric address, as text.
std::string resolveIpv4(const std::string& host)
{
    addrinfo hints{};
    // IPv4 is asked for because the result is read as a sockaddr_in and written to a buffer of
    // INET_ADDRSTRLEN. Naming one socket type keeps the resolver from listing the same address
    // once for each type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (error != 0 || found == nullptr)
        throw std::runtime_error("The network sync address \"" + host + "\" could not be resolved (" +
                                 ::gai_strerror(error) + ").");
    char text[INET_ADDRSTRLEN] = {};
    // The first address in the list is taken, so a host name with several gets the one the
    // resolver puts first. It points into the list, which is why the text is written before the
    // list is freed.
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return text;
}

} // namespace

std::thread::id audioThreadIdentity()
{
    // Relaxed order is enough, since the id is the whole message and no other data is published
    // through it.
    return audioThreadId_.load(std::memory_order_relaxed);
}

void setAudioThreadIdentity(std::thread::id id)
{
    audioThreadId_.store(id, std::memory_order_relaxed);
}

// ---- The chase mode ------------------------------------------------------------------

// Runs on the audio thread (or, while audio is off, on the GUI thread's
// housekeeping): the mode, the sync queue it empties and the filter change
// together there, as the only place that reads them. Only events queued
// before the switch was posted are dropped: the clock a peer starts just after
// chasing is switched on often arrives before the audio thread's next block.
struct RealTimeEngineImplementation::SetChaseModeCommand
{
    // A plain pointer, so the engine has to outlive the queued command. The destructor sees to
    // that by running the queues empty before any member goes.
    RealTimeEngineImplementation* engine;
    ChaseMode mode;
    int32_t midiQueue; // 1: empties the MIDI sync queue, 0: the OSC one
    // The queue's running count at the moment the command was posted; an event with a lower
    // sequence number was there before the switch.
    uint32_t queuedBefore;

    static void execute(void*, void* arguments, int32_t bytes)
    {
        VL_ASSERT(bytes == static_cast<int32_t>(sizeof(SetChaseModeCommand)));
        // Copied out of the raw queue bytes rather than used in place, so that nothing depends on
        // how those bytes are aligned.
        SetChaseModeCommand command;
        std::memcpy(&command, arguments, sizeof command);
        command.engine->applyChaseMode(command.mode, command.midiQueue != 0, command.queuedBefore);
    }
};

namespace {

// Must run on the queue's reading side. Sequence numbers rise along the queue, so dropping ends at
// the first event that is not older. With queuedBefore at 2 just after a wrap, an event numbered
// 0xFFFFFFFF gives a difference of -3 and is dropped, while one numbered 2 gives 0 and stays.
template <typename Event>
void discardQueuedBefore(LockFreeSingleReaderSingleWriterQueue<Event>& queue, uint32_t queuedBefore)
{
    // The difference, not the numbers, so that the count may wrap.
    while (queue.canRead() && static_cast<int32_t>(queue.front().sequence - queuedBefore) < 0)
        queue.popFront();
}

} // namespace

// midiQueue names the source being switched, not the new mode: when chasing ends, mode is NONE and
// the flag still tells which queue to rid of its leftovers. The other queue is left alone.
void RealTimeEngineImplementation::applyChaseMode(ChaseMode mode, bool midiQueue, uint32_t queuedBefore)
{
    chaseMode_ = mode;
    if (midiQueue)
        discardQueuedBefore(midiClockSynchroniserAdapter_.queue(), queuedBefore);
    else
        discardQueuedBefore(oscSyncPacketListener_.queue(), queuedBefore);
    // Reset on every switch, because the same filter serves both the MIDI and the network source.
    chaseFilter_.reset();
    // Chasing has ended: the patch clock is not touched, it runs on at the
    // last tempo by itself.
    if (mode == ChaseMode::NONE)
        externalSyncIsRunning_.store(false, std::memory_order_release);
}

// ---- The UDP listener's thread ------------------------------------------------------

class RealTimeEngineImplementation::UDPPacketListenerSocketThreadTask : public ThreadTask
{
public:
    // The socket is borrowed. stopUdpListener ends the thread and destroys this task before it
    // destroys the socket.
    explicit UDPPacketListenerSocketThreadTask(UdpListeningReceiveSocket* socket) : socket_(socket) {}
    // Runs the receive loop until its asynchronous break.
    void run() override
    {
        try {
            socket_->Run();
        } catch (const std::exception&) {
            // A socket error ends the loop; chasing stays on without input.
        }
    }

private:
    UdpListeningReceiveSocket* socket_;
};

// ---- Sync reception ---------------------------------------------------------------

void RealTimeEngineImplementation::MidiClockSynchroniserAdapter::consume(double time, uint8_t status, uint8_t data1,
                                                                          uint8_t data2)
{
    // Lets through what a clock follower needs: F2 song position, F8 clock, FA start, FB continue
    // and FC stop. Notes, controllers and active sensing are dropped here, so they take no room in
    // the sync queue.
    switch (status) {
    case 0xF2:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC: {
        // A full queue leaves the count as it is, so the numbers have no gaps. The count moves on
        // after the push, so an event already queued but not yet counted survives a switch:
        // sequence 7 against a queuedBefore of 7 gives 0 in discardQueuedBefore.
        const uint32_t sequence = queued_.load(std::memory_order_relaxed);
        if (queue_.pushEvent(MidiSyncEvent{time, status, data1, data2, 0, sequence}))
            queued_.store(sequence + 1, std::memory_order_release);
        break;
    }
    default:
        break;
    }
}

// ---- MIDI input ports -------------------------------------------------------------

RealTimeEngineImplementation::MidiInputPort::MidiInputPort(RealTimeEngineImplementation& engine,
                                                           const DeviceDescriptor& device)
    : engine_(engine), device_(device), midiIn_(Win32MidiIn::create())
{
    // This names the device without opening it; the first acquire does that. If create gave no
    // object, isOpen stays false and every acquire fails, which puts the device on the list of
    // those not opened.
    if (midiIn_)
        midiIn_->setDeviceName(device);
}

RealTimeEngineImplementation::MidiInputPort::~MidiInputPort()
{
    // Closed before the members go, because this object was handed to open as the receiver of
    // incoming messages.
    if (midiIn_)
        midiIn_->close();
}

// One message can serve both uses of a device. It goes to the patch once for each slot the device
// fills, so a device chosen in slots 0 and 2 posts it twice, with a different port number each
// time. Independently of that, the sync port passes it on to the chase queue.
void RealTimeEngineImplementation::MidiInputPort::consume(double time, uint8_t status, uint8_t data1, uint8_t data2)
{
    if (engine_.midiIsEnabled_.load(std::memory_order_acquire) && !controllerPorts_.empty()) {
        // Read once with acquire, so that all slots of this message go to the same patch even if
        // setPatch exchanges the pointer meanwhile.
        if (VLPatch* patch = engine_.inputPatch_.load(std::memory_order_acquire)) {
            MidiInputQueues* queues = patch->midiInputQueues();
            for (const int32_t port : controllerPorts_) {
                patch->midiDispatcher().postIncomingMessage(port, status, data1, data2, time);
                if (queues != nullptr)
                    queues->push(port, status, data1, data2, time);
            }
        }
    }
    if (syncFlag_ && engine_.chaseMidiSyncIsActive_.load(std::memory_order_acquire))
        engine_.midiClockSynchroniserAdapter_.consume(time, status, data1, data2);
}

bool RealTimeEngineImplementation::MidiInputPort::isOpen() const
{
    return midiIn_ && midiIn_->isActive();
}

// The device is shared by two users, MIDI and chase sync, with one flag each, so a user who
// acquires twice counts once. The first user opens the device and the second finds it open. On
// failure neither flag nor count changes, and a later release by that user does nothing.
bool RealTimeEngineImplementation::MidiInputPort::acquire(User user)
{
    if (held_[user])
        return true;
    // Asks the device itself rather than openCount_, so a device that is no longer active is
    // opened again for the next user.
    if (!isOpen()) {
        if (!midiIn_ || !midiIn_->open(this, &engine_.streamController_))
            return false;
    }
    held_[user] = true;
    ++openCount_;
    return true;
}

// With MIDI and chase sync both holding the port, the first release takes openCount_ from 2 to 1
// and the device stays open for the other user; the second closes it.
void RealTimeEngineImplementation::MidiInputPort::release(User user)
{
    if (!held_[user])
        return;
    held_[user] = false;
    if (--openCount_ == 0 && midiIn_)
        midiIn_->close();
}

// Drops both users at once. Their flags are cleared together with the count, so a release that
// comes later returns early instead of taking the count below zero.
void RealTimeEngineImplementation::MidiInputPort::forceClose()
{
    if (midiIn_)
        midiIn_->close();
    held_[MIDI_USER] = held_[SYNC_USER] = false;
    openCount_ = 0;
}

// ---- The settings forwarders ----------------------------------------------------------

AudioSettings* RealTimeEngineImplementation::AudioSettingsSourceForwarder::currentSettings()
{
    // Handed out through the captured variable, because callController returns nothing.
    AudioSettings* settings = nullptr;
    callController([&] { settings = engine_.streamController_.currentSettings(); });
    return settings;
}

void RealTimeEngineImplementation::AudioSettingsSourceForwarder::releaseSettings(AudioSettings* settings)
{
    callController([&] { engine_.streamController_.releaseSettings(settings); });
}

void RealTimeEngineImplementation::AudioSettingsSourceForwarder::applySettings(const AudioSettings& settings)
{
    callController([&] { engine_.streamController_.applySettings(settings); });
}

void RealTimeEngineImplementation::AudioSettingsSourceForwarder::reinitialiseAudioSystem()
{
    callController([&] { engine_.streamController_.reinitialiseAudioSystem(); });
}

MidiAndSyncSettings* RealTimeEngineImplementation::MidiAndSyncSettingsSourceForwarder::currentSettings()
{
    // Gives away a copy, which the caller hands back to releaseSettings to be deleted. Edits to it
    // do not reach the engine until applySettings.
    return engine_.midiAndSyncSettings_.clone().release();
}

void RealTimeEngineImplementation::MidiAndSyncSettingsSourceForwarder::releaseSettings(MidiAndSyncSettings* settings)
{
    delete settings;
}

void RealTimeEngineImplementation::MidiAndSyncSettingsSourceForwarder::applySettings(
    const MidiAndSyncSettings& settings)
{
    engine_.applyMidiAndSyncSettings(settings);
}

NetworkSyncSettings* RealTimeEngineImplementation::NetworkSyncSettingsSourceForwarder::currentSettings()
{
    return engine_.networkSyncSettings_.clone().release();
}

void RealTimeEngineImplementation::NetworkSyncSettingsSourceForwarder::releaseSettings(NetworkSyncSettings* settings)
{
    delete settings;
}

void RealTimeEngineImplementation::NetworkSyncSettingsSourceForwarder::applySettings(
    const NetworkSyncSettings& settings)
{
    engine_.applyNetworkSyncSettings(settings);
}

// ---- Construction and destruction -------------------------------------------------------

RealTimeEngineImplementation::RealTimeEngineImplementation()
{
    // One block holds the channels one after another, and previewChannels_ points to the start of
    // each, PREVIEW_PIECE_FRAMES apart. It is allocated here so that the preview callback does not
    // have to.
    previewScratch_ = std::make_unique<float[]>(std::size_t(PREVIEW_CHANNELS) * PREVIEW_PIECE_FRAMES);
    for (int32_t c = 0; c < PREVIEW_CHANNELS; ++c)
        previewChannels_[std::size_t(c)] = previewScratch_.get() + std::size_t(c) * PREVIEW_PIECE_FRAMES;
    // The order matters: the MIDI system has to be chosen before openMidiInputs creates ports, and
    // cacheOffsets copies from both sets of settings.
    readMidiAndSyncSettings(midiAndSyncSettings_);
    useMidiSystem(midiAndSyncSettings_.midiSystem());
    readNetworkSyncSettings(networkSyncSettings_);
    cacheOffsets();
    openMidiInputs();
    snapshotsPerSecond_ = SNAPSHOTS_PER_SECOND;
    // Room for three seconds of snapshots, the same size that streamWillStart reserves.
    statusQueue_ = std::make_unique<EngineStatusQueue>(3 * snapshotsPerSecond_);
    // Attached last, so that whatever the controller calls in this object finds its members
    // already set up.
    streamController_.attachProcessor(this);
}

// Takes things down in the order of their use: the audio callbacks first, then the switches, then
// the commands those switches posted, then the patch, and the devices at the end. Failures to stop
// the preview or the audio are swallowed, since nothing may be thrown out of a destructor.
RealTimeEngineImplementation::~RealTimeEngineImplementation()
{
    // The controller refuses to stop audio under a running preview.
    try {
        stopSoundfilePreview();
    } catch (const RealTimeEngineException&) {
    }
    try {
        stopAudio();
    } catch (const RealTimeEngineException&) {
    }
    disableMidi();
    disableGenerateMidiSync();
    disableChaseMidiSync();
    disableChaseNetworkSync();
    if (generateNetworkSyncIsActive()) {
        oscClockSyncGenerator_.stop();
        transmitSocket_.reset();
        generateNetworkSyncIsActive_.store(false, std::memory_order_release);
    }
    // Nothing posted may be lost: run every queue empty on this thread.
    do {
        // Each pass makes room in the queue for what was held back, and the loop goes on until
        // nobody holds anything.
        sendHeldBackCommands();
        queues_.drainWhileAudioInactive();
        serviceWhileAudioInactive();
    } while (hasHeldBackCommands());
    // MIDI output and the generated MIDI clock have both given up their use of the timer by now,
    // so it must stand still. From here on this thread may exchange the port sets itself.
    VL_ASSERT_MSG(!midiOutputScheduler_.isRunning(), "!midiOutputScheduler_.isRunning()");
    // Collecting first lets the scheduler take up a waiting set, so that it can accept the null
    // one. Collecting again afterwards deletes the set that null replaced, and with it the
    // references to its port records.
    collectReplacedOutputPortSets();
    if (!midiOutputScheduler_.setOutputPorts(nullptr))
        VL_ASSERT_MSG(false, "the stopped scheduler takes an empty set");
    collectReplacedOutputPortSets();
    // The patch is not owned here: it is detached and forgotten, but not deleted.
    if (patch_ != nullptr) {
        patch_->ioPool().setDeviceSettingsSources(nullptr, nullptr);
        patch_->detachEngine();
        inputPatch_.store(nullptr, std::memory_order_release);
        patch_ = nullptr;
    }
    streamController_.detachProcessor();
    statusQueue_.reset();
    closeMidiInputPorts();
    stopUdpListener();
    transmitSocket_.reset();
    for (MidiOutputPortRecord* record : midiOutputPorts_) {
        if (record->midiOut)
            record->midiOut->close();
    }
    Win32MidiOut::releaseClosedPorts();
}

// ---- The patch ------------------------------------------------------------------------

void RealTimeEngineImplementation::setPatch(VLPatch* patch)
{
    if (patch == patch_)
        return;
    // processAudio uses patch_ without a lock on the pointer, so the stream is stopped for the
    // exchange. If stopAudio throws, the old patch stays in place; if startAudio throws at the
    // end, the new patch is set and audio is off.
    const bool wasActive = audioIsActive();
    if (wasActive)
        stopAudio();
    if (patch_ != nullptr) {
        // The old patch's commands are run before it lets go of the queue.
        do {
            sendHeldBackCommands();
            queues_.drainWhileAudioInactive();
        } while (patch_->hasPendingCommands());
        patch_->ioPool().setDeviceSettingsSources(nullptr, nullptr);
        patch_->detachEngine();
    }
    // MIDI input does not depend on the audio stream, so it reads the patch through this separate
    // atomic pointer. While it is null, incoming messages reach no patch.
    inputPatch_.store(nullptr, std::memory_order_release);
    patch_ = patch;
    if (patch_ != nullptr) {
        patch_->attachEngine(queues_.commandQueue(), &midiOutputScheduler_);
        patch_->ioPool().setDeviceSettingsSources(&audioSettingsSourceForwarder_,
                                                  &midiAndSyncSettingsSourceForwarder_);
        patch_->midiDispatcher().setCapture14BitControlChanges(midiAndSyncSettings_.quickMap14BitControlChanges());
        // Published after the new patch is attached and its dispatcher set up, so the first
        // message finds both ready.
        inputPatch_.store(patch_, std::memory_order_release);
    }
    if (wasActive)
        startAudio();
}

// ---- Audio ----------------------------------------------------------------------------

void RealTimeEngineImplementation::startAudio()
{
    callController([&] { streamController_.startAudio(); });
}

void RealTimeEngineImplementation::stopAudio()
{
    callController([&] { streamController_.stopAudio(); });
}

void RealTimeEngineImplementation::refreshAudioStream()
{
    callController([&] { streamController_.refreshStreamConfiguration(); });
}

void RealTimeEngineImplementation::getUsedInputChannels(bool* flags, int32_t count)
{
    std::fill(flags, flags + count, false);
    if (patch_ == nullptr)
        return;
    VLIOPool& pool = patch_->ioPool();
    VL_ASSERT_MSG(count <= pool.inputCount() * 2, "channelCount <= document()->patch()->ioPool()->inputCount() * 2");
    // Channels go in stereo pairs: channels 4 and 5 belong to input 2. With an odd count the last
    // channel has no partner and keeps the false it was filled with.
    for (int32_t i = 0; i + 1 < count; i += 2) {
        SignalProcessor* endpoint = pool.input(i / 2);
        // The first input alone is asked whether it takes the device input; for the others it is
        // enough that the endpoint exists.
        flags[i] = flags[i + 1] = endpoint != nullptr && (i > 0 || takesDeviceInput(endpoint));
    }
}

void RealTimeEngineImplementation::getUsedOutputChannels(bool* flags, int32_t count)
{
    std::fill(flags, flags + count, false);
    if (patch_ == nullptr)
        return;
    VLIOPool& pool = patch_->ioPool();
    VL_ASSERT_MSG(count <= pool.outputCount() * 2,
                  "channelCount <= document()->patch()->ioPool()->outputCount() * 2");
    // Pairs are formed as for the inputs, but here the existence of the endpoint alone decides.
    for (int32_t i = 0; i + 1 < count; i += 2)
        flags[i] = flags[i + 1] = pool.output(i / 2) != nullptr;
}

void RealTimeEngineImplementation::getUsedPreviewChannels(bool* flags, int32_t count)
{
    // Without a preview file every preview channel may be used; with one,
    // those of its channels (a mono file opens the first pair only).
    const int32_t used = previewSoundfile_.isNull() ? count : previewSoundfile_.channelCount();
    for (int32_t i = 0; i < count; ++i)
        flags[i] = i < used;
}

void RealTimeEngineImplementation::streamWillStart(double sampleRate)
{
    statusQueue_->reserve(3 * snapshotsPerSecond_);
    // Rounding down and adding one makes the interval longer than the exact quotient, so snapshots
    // come no faster than the queue was sized for. At 44100 Hz and an assumed 30 a second it would
    // be 1471 frames.
    framesPerSnapshot_ = static_cast<int32_t>(std::floor(sampleRate / snapshotsPerSecond_)) + 1;
    // Zero makes the first chunk of the stream publish a snapshot at once.
    framesToNextSnapshot_ = 0;
    if (patch_ != nullptr) {
        const VLClock& clock = patch_->clock();
        statusQueue_->reset(clock.isRunning(), clock.position(), clock.tempo());
    } else {
        statusQueue_->reset(false, 0.0, EngineStatusQueue::INITIAL_TEMPO);
    }
    inputPeaks_.clear();
    outputPeaks_.clear();
    if (patch_ != nullptr) {
        patch_->setSampleRate(sampleRate);
        if (MidiInputQueues* queues = patch_->midiInputQueues())
            queues->flush();
    }
    // The first callback thus begins a fresh control period, whatever the last stream left over.
    framesLeftInControlPeriod_ = 0;
    externalSyncIsRunning_.store(false, std::memory_order_release);
    chaseFilter_.reset();
    midiOutputScheduler_.beginStream();
    midiClockSyncGenerator_.beginStream();
}

void RealTimeEngineImplementation::streamStarted()
{
    // Nothing to prepare: the MIDI clock generator takes its latency from
    // each callback, before it runs.
}

void RealTimeEngineImplementation::streamStopped()
{
    // The exchange reads and clears the flag in one step. A clock that an external source was
    // driving is stopped, as nothing moves it on any more; one that was started otherwise keeps
    // its running state.
    if (externalSyncIsRunning_.exchange(false, std::memory_order_acq_rel) && patch_ != nullptr) {
        VLClock& clock = patch_->clock();
        patch_->lockPatch();
        // The revision and the running state change under one lock, so whoever takes that lock
        // sees both or neither.
        clock.incrementRevision();
        clock.setRunning(false);
        patch_->unlockPatch();
    }
}

void RealTimeEngineImplementation::previewWillStart(double sampleRate)
{
    if (previewSoundfile_.isNull())
        return;
    previewSampleRate_ = sampleRate;
    // A stream of an earlier start goes the safe way, never overwritten.
    retirePreviewStream(std::move(previewStream_));
    // The stream is made here, on the GUI thread, rather than by the first
    // preview callback: making it allocates, and it touches no messaging
    // context until the callback cues it. A file at the stream's rate is
    // read without conversion, sample for sample.
    const double factor = previewSoundfile_.sampleRate() / sampleRate;
    // The factor is file frames per stream frame: a 48000 Hz file in a 44100 Hz stream gives about
    // 1.088. Equal rates give exactly 1.0 and need no conversion, and a stream rate of 0 gives no
    // finite factor and switches conversion off too.
    const bool convert = std::isfinite(factor) && factor > 0.0 && factor != 1.0;
    previewStream_ = InputSoundfileStream::create(previewSoundfile_, SoundfileEngine::parameters(),
                                                  SoundfileEngine::scheduler(), SoundfileEngine::audioPort(),
                                                  convert, false);
    if (convert)
        previewStream_->setSampleRateConversionFactor(factor);
    previewStream_->setWholeFileRegion();
    // Retired while audio runs, the stream is terminated on the audio
    // thread: its queue is then freed here, on the GUI thread, too.
    if (SoundfileEngine::guiContext().isOwnedByCurrentThread())
        previewStream_->freeQueueOn(SoundfileEngine::guiContext());
    // Stored last, when the stream is complete, because this state is what makes the preview
    // callback cue it.
    previewState_.store(PREVIEW_REQUESTED, std::memory_order_release);
}

void RealTimeEngineImplementation::servePreviewBuses(std::span<const OutputBus> previewBuses, int32_t offset,
                                                     int32_t frames, int32_t channels)
{
    // A mono file plays on both sides of the first pair.
    const bool mono = channels == 1;
    // With a mono file buses 0 and 1 both read scratch channel 0; a file of four channels serves
    // buses 0 to 3, each from its own channel.
    const int32_t limit = mono ? 2 : channels;
    for (const OutputBus& bus : previewBuses) {
        // Leaving the loop at the first index beyond the limit relies on the buses being sorted by
        // index.
        if (bus.index >= limit)
            break;
        if (bus.buffer == nullptr || bus.index < 0)
            continue;
        const float* source = previewChannels_[std::size_t(mono ? 0 : bus.index)];
        float* destination = bus.buffer + offset;
        if (bus.transferMode == tmCopy) {
            std::memcpy(destination, source, sizeof(float) * std::size_t(frames));
        } else if (bus.transferMode == tmAdd) {
            for (int32_t s = 0; s < frames; ++s)
                destination[s] += source[s];
        }
    }
}

void RealTimeEngineImplementation::processSoundfilePreview(std::span<const OutputBus> previewBuses,
                                                           int32_t frameCount, double)
{
    const ScopedAudioFloatingPointMode floatingPointMode;
    // The preview's thread receives the disk engine's and the allocator's
    // messages (the stream's returning buffers among them). The caller holds
    // the preview lock, which the GUI thread also takes before it claims
    // these contexts, so the two never own one at once.
    if (SoundfileEngine::isInitialised()) {
        SoundfileEngine::audioContext().claim();
        SoundfileEngine::audioContext().executeAll();
    }
    if (AsyncMemoryAllocator::isInitialised()) {
        AsyncMemoryAllocator::clientContext().claim();
        AsyncMemoryAllocator::clientContext().executeAll();
    }
    // The messages above are handled even when there is nothing to play, so returned buffers do
    // not wait for a callback with frames.
    if (frameCount <= 0)
        return;

    InputSoundfileStream* const stream = previewStream_.get();
    // On this thread the state moves one way: requested, cued once reading from frame 0 has been
    // asked for, and streaming once no read is pending. The two tests follow each other, so both
    // steps can happen in one callback. Until streaming is reached the listener hears silence.
    int32_t state = previewState_.load(std::memory_order_relaxed);
    if (stream != nullptr && state == PREVIEW_REQUESTED) {
        stream->cue(0);
        state = PREVIEW_CUED;
        previewState_.store(state, std::memory_order_release);
    }
    if (stream != nullptr && state == PREVIEW_CUED && stream->hasNoPendingReads()) {
        stream->beginStreaming();
        state = PREVIEW_STREAMING;
        previewState_.store(state, std::memory_order_release);
    }
    if (stream == nullptr || state != PREVIEW_STREAMING) {
        for (const OutputBus& bus : previewBuses) {
            // A bus in adding mode may already hold another signal and is left alone. One in
            // copying mode has to be written, or whatever was in the buffer would be heard.
            if (bus.transferMode == tmCopy && bus.buffer != nullptr)
                std::fill(bus.buffer, bus.buffer + frameCount, 0.0f);
        }
        return;
    }

    const Soundfile& soundfile = stream->soundfile();
    // Bounded by PREVIEW_CHANNELS, since the scratch holds no more channels than that; further
    // channels of the file are not read.
    const int32_t channels = std::min({soundfile.channelCount(), PREVIEW_CHANNELS, MAXIMUM_CHANNEL_COUNT});
    // The buses beyond the file's channels copy silence.
    const int32_t limit = channels == 1 ? 2 : channels;
    for (const OutputBus& bus : previewBuses) {
        if (bus.index >= limit && bus.transferMode == tmCopy && bus.buffer != nullptr)
            std::fill(bus.buffer, bus.buffer + frameCount, 0.0f);
    }
    for (int32_t offset = 0; offset < frameCount;) {
        // The scratch holds PREVIEW_PIECE_FRAMES for each channel, so longer callbacks are served
        // in pieces. If a piece were 256 frames, a callback of 600 would go out as 256, 256 and
        // 88.
        const int32_t piece = std::min(frameCount - offset, PREVIEW_PIECE_FRAMES);
        uint32_t consumed = 0;
        stream->readFloat(previewChannels_.data(), channels, uint32_t(piece), consumed);
        servePreviewBuses(previewBuses, offset, piece, channels);
        offset += piece;
    }
    // Told once: the listener is dropped with it.
    if (previewCompletionListener_ != nullptr && stream->position() >= soundfile.frameCount()) {
        // This runs inside the preview callback, so the listener has to return quickly and must
        // not touch the GUI.
        previewCompletionListener_->soundfilePlaybackCompleted();
        previewCompletionListener_ = nullptr;
    }
}

void RealTimeEngineImplementation::fillLevelScratch(const EndpointLevelList& levels)
{
    // The scratch is emptied and refilled, once for the inputs and once for the outputs of each
    // chunk; mergeMaximum takes this reduced list of index and value.
    levelScratch_.clear();
    for (int32_t i = 0; i < levels.size(); ++i)
        levelScratch_.append(levels.at(i).index, levels.at(i).value);
}

void RealTimeEngineImplementation::publishTransportSnapshot(double time, int32_t transportSequence)
{
    EngineTransportStatus transport;
    if (patch_ != nullptr) {
        const VLClock& clock = patch_->clock();
        transport.playing = clock.isRunning();
        transport.position = clock.position();
        transport.tempo = clock.tempo();
    } else {
        transport.tempo = EngineStatusQueue::INITIAL_TEMPO;
    }
    // Locked is the filter's state right now, running is what chaseSync last acted on. The two can
    // differ until the next chase step.
    transport.externalSyncLocked = chaseFilter_.following() && chaseFilter_.isLocked();
    transport.externalSyncRunning = externalSyncIsRunning_.load(std::memory_order_relaxed);
    transport.time = time;
    transport.transportSequence = transportSequence;
    statusQueue_->publishSnapshot(inputPeaks_, outputPeaks_, transport);
}

// Cuts the callback into chunks that do not cross the border of a control period: the periodic
// work is done where a period starts, then the patch is evaluated for the chunk. Periods run on
// across callbacks through framesLeftInControlPeriod_. If a period were 64 frames, a callback of
// 100 would run 64 and 36, and the next would first finish the remaining 28.
void RealTimeEngineImplementation::processAudio(std::span<const InputBus> inputBuses,
                                                std::span<const OutputBus> outputBuses, int32_t frameCount,
                                                double outputTime, double sampleRate, bool clockRestarted)
{
    const ScopedAudioFloatingPointMode floatingPointMode;
    // Counted before the early return below, so a restart is noted even in a callback without
    // frames.
    if (clockRestarted)
        clockRestartCount_.fetch_add(1, std::memory_order_acq_rel);

    // This thread plays the audio role now.
    const bool diskEngine = SoundfileEngine::isInitialised();
    const bool allocator = AsyncMemoryAllocator::isInitialised();
    // Claimed anew in every callback, because serviceWhileAudioInactive may have made another
    // thread the owner since the last one. The messages are received after both claims and after
    // the thread has identified itself.
    if (diskEngine)
        SoundfileEngine::audioContext().claim();
    if (allocator)
        AsyncMemoryAllocator::clientContext().claim();
    setAudioThreadIdentity(std::this_thread::get_id());
    if (diskEngine)
        SoundfileEngine::audioContext().executeAll();
    if (allocator)
        AsyncMemoryAllocator::clientContext().executeAll();

    // Executed before the patch's schedule is read, so the whole callback works with what the
    // commands changed. It also comes before the early return, so commands do not wait for a
    // callback with frames.
    queues_.executeCommands();

    // Written as a negation so that a rate that is not a number is turned away along with zero and
    // negative ones, before anything is divided by it.
    if (frameCount <= 0 || !(sampleRate > 0.0))
        return;
    VLPatch* const patch = patch_;
    // Two rates are in play: the length of a control period follows the patch clock, while the
    // time of a frame within the callback follows the stream.
    const double patchRate = patch != nullptr ? patch->clock().sampleRate() : sampleRate;
    const double periodDuration = CONTROL_PERIOD_FRAMES / patchRate;
    const double secondsPerFrame = 1.0 / sampleRate;
    // The latency the output times carry, not the one the stream reports:
    // MIDI input is stamped as it arrives, and a window placed by a latency
    // the times do not hold (JACK reports 0 yet its times run a period
    // ahead) would find every event late and put it at the chunk's start.
    const double latency = streamController_.outputTimeLatencySeconds();
    // The clock generator relates the period times to the present by the
    // same latency: with JACK's 0 it would take each period as computed at
    // the moment it is heard, and could never send its clock ahead of the
    // audio as a negative sync offset asks.
    midiClockSyncGenerator_.setAudioOutputLatency(latency);
    // Both lags lead from the time a frame is heard back to the time its input arrived. Controller
    // messages are handed out once per period, so their lag covers at least one period. With 10 ms
    // latency, callbacks of 32 frames, periods of 64 and 48000 Hz, mappingLag is about 11.33 ms
    // and inputLag 10.67 ms.
    const double mappingLag = latency + std::max(frameCount, CONTROL_PERIOD_FRAMES) * secondsPerFrame;
    const double inputLag = latency + frameCount * secondsPerFrame;
    const int32_t transportSequence = patch != nullptr ? patch->transportState().sequence() : 0;
    const SequentialGraphEvaluationSchedule* schedule = patch != nullptr ? patch->rtEvaluationSchedule() : nullptr;
    MidiInputQueues* midiInput = patch != nullptr ? patch->midiInputQueues() : nullptr;

    double t = outputTime;
    int32_t offset = 0;
    int32_t remaining = frameCount;
    while (remaining > 0) {
        bool periodStart = false;
        if (framesLeftInControlPeriod_ <= 0) {
            // Read once for the period: the chase step runs with the mode it
            // was started with, whatever the GUI thread switches meanwhile.
            const ChaseMode chaseMode = chaseMode_;
            // Chasing comes first in the period, so that the clock generators below pass on the
            // position and running state the external clock has just set.
            if (chaseMode != ChaseMode::NONE)
                chaseSync(chaseMode, t, sampleRate, CONTROL_PERIOD_FRAMES);
            if (patch != nullptr) {
                // Ticks per second times 2.5 make beats per minute at 24 ticks a beat, since 60 /
                // 24 is 2.5: 48 ticks a second are a tempo of 120.
                const VLClock& clock = patch->clock();
                midiClockSyncGenerator_.generate(clock.isRunning(), t, t + periodDuration, clock.position(),
                                                 clock.ticksPerSample() * clock.sampleRate() * 2.5);
                if (generateNetworkSyncIsActive_.load(std::memory_order_acquire))
                    sendClockStateToOscGenerator(t);
                // Messages stamped up to this time are due; later ones stay queued for a following
                // period.
                patch->midiDispatcher().dispatchQueuedMessages(t - mappingLag);
            }
            periodStart = true;
            framesLeftInControlPeriod_ = CONTROL_PERIOD_FRAMES;
            controlPeriodsStarted_.fetch_add(1, std::memory_order_relaxed);
        }
        const int32_t n = std::min(remaining, framesLeftInControlPeriod_);
        const double d = n * secondsPerFrame;

        if (patch != nullptr) {
            // The window is the chunk's own span moved back by inputLag. As t advances by d, the
            // windows of successive chunks adjoin and leave no gap between them.
            if (midiInput != nullptr)
                midiInput->readEvents(n, t - inputLag, t - inputLag + d);
            // Set before evaluate, because the patch holds this scheduler from attachEngine and
            // may send MIDI while it is evaluated.
            midiOutputScheduler_.setBlockTimes(t, t + d, secondsPerFrame);

            // Device input into the input endpoints: one pass over both
            // lists, each sorted by index.
            signalScratch_.clear();
            if (schedule != nullptr)
                schedule->collectInputEndpointSignalPtrs(signalScratch_);
            std::size_t bus = 0;
            for (int32_t i = 0; i < signalScratch_.size(); ++i) {
                const auto& entry = signalScratch_.at(i);
                // An entry is the address of a signal pointer, and either level can be null; in
                // both cases there is no buffer to fill.
                if (entry.value == nullptr || *entry.value == nullptr)
                    continue;
                float* destination = *entry.value;
                // The bus position moves forward only, which works because both lists rise by
                // index. With endpoints 0, 1, 4 and 5 and buses 0 to 3, the first two are copied,
                // while 4 and 5 find no bus and are cleared; otherwise they would keep the samples
                // of an earlier chunk.
                while (bus < inputBuses.size() && inputBuses[bus].index < entry.index)
                    ++bus;
                if (bus < inputBuses.size() && inputBuses[bus].index == entry.index &&
                    inputBuses[bus].buffer != nullptr)
                    std::memcpy(destination, inputBuses[bus].buffer + offset, sizeof(float) * n);
                else
                    std::memset(destination, 0, sizeof(float) * n);
            }

            // The lock covers preparation and evaluation, while the copying on either side stays
            // outside and does not lengthen the time others wait for it. prepareBlock runs in the
            // first chunk of a control period, not in the chunks that finish one.
            patch->lockPatch();
            if (periodStart)
                patch->prepareBlock(externalSyncIsRunning_.load(std::memory_order_relaxed));
            patch->evaluate(n);
            patch->unlockPatch();

            // Output endpoints into the output buses, one pass likewise.
            signalScratch_.clear();
            if (schedule != nullptr)
                schedule->collectOutputEndpointSignalPtrs(signalScratch_);
            int32_t pair = 0;
            for (const OutputBus& out : outputBuses) {
                // The position is not moved on after a match, so a second bus with the same index
                // would find the same signal.
                while (pair < signalScratch_.size() && signalScratch_.at(pair).index < out.index)
                    ++pair;
                const bool found = pair < signalScratch_.size() && signalScratch_.at(pair).index == out.index &&
                                   signalScratch_.at(pair).value != nullptr;
                if (out.buffer == nullptr)
                    continue;
                float* destination = out.buffer + offset;
                // Without a signal a copying bus must be cleared, since nothing else writes it
                // here, while an adding bus is complete as it is.
                if (!found) {
                    if (out.transferMode == tmCopy)
                        std::memset(destination, 0, sizeof(float) * n);
                    continue;
                }
                const float* source = *signalScratch_.at(pair).value;
                if (out.transferMode == tmCopy) {
                    std::memcpy(destination, source, sizeof(float) * n);
                } else if (out.transferMode == tmAdd) {
                    for (int32_t s = 0; s < n; ++s)
                        destination[s] += source[s];
                }
            }

            // Meters.
            if (schedule != nullptr) {
                // Levels of successive chunks are merged by their maximum, so a peak lasting one
                // chunk still shows in the next snapshot.
                levelList_.clear();
                schedule->collectInputEndpointLevels(levelList_);
                fillLevelScratch(levelList_);
                inputPeaks_.mergeMaximum(levelScratch_);
                levelList_.clear();
                schedule->collectOutputEndpointLevels(levelList_);
                fillLevelScratch(levelList_);
                outputPeaks_.mergeMaximum(levelScratch_);
            }
        } else {
            for (const OutputBus& out : outputBuses) {
                if (out.transferMode == tmCopy && out.buffer != nullptr)
                    std::memset(out.buffer + offset, 0, sizeof(float) * n);
            }
        }

        if (framesToNextSnapshot_ <= 0) {
            publishTransportSnapshot(t, transportSequence);
            // Added rather than assigned, so that overshoot shortens the next interval. With 1471
            // frames per snapshot and chunks of 64, the counter stands at -1 after 23 chunks, and
            // the next interval counts 1470.
            framesToNextSnapshot_ += framesPerSnapshot_;
        }

        t += d;
        framesLeftInControlPeriod_ -= n;
        framesToNextSnapshot_ -= n;
        offset += n;
        remaining -= n;
    }
}

// ---- The chase step -----------------------------------------------------------------

void RealTimeEngineImplementation::chaseSync(ChaseMode mode, double time, double sampleRate,
                                             int32_t frameCount)
{
    // Both queues are emptied in either mode; the mode merely selects the offset further down.
    // Everything queued goes through the filter before the lock is judged, so a start and a stop
    // within one period leave the state of the later one.
    auto& midiQueue = midiClockSynchroniserAdapter_.queue();
    while (midiQueue.canRead()) {
        const MidiSyncEvent event = midiQueue.front();
        midiQueue.popFront();
        switch (event.status) {
        case 0xF2:
            // F2 carries a 14-bit count of sixteenth notes, low seven bits first, each worth 6
            // clocks. data1 = 16 and data2 = 1 make 144 sixteenths, or clock 864. One is taken off
            // because the next F8 adds it back before its point is stored.
            chaseFilter_.setLastPosition(6.0 * (event.data2 * 128 + event.data1) - 1.0);
            chaseFilter_.clearHistory();
            break;
        case 0xF8:
            // An event without a positive time cannot be placed on the filter's time line.
            // Following ends there and takes up again with the next start or continue.
            if (!(event.time > 0.0)) {
                chaseFilter_.setFollowing(false);
                chaseFilter_.reset();
            } else if (chaseFilter_.following()) {
                // An F8 carries no position, so the position is counted here, one further for each
                // clock. Clocks that arrive while not following are not counted.
                chaseFilter_.setLastPosition(chaseFilter_.lastPosition() + 1.0);
                chaseFilter_.addPoint(event.time, chaseFilter_.lastPosition());
            }
            break;
        case 0xFA:
            // Start resets the whole filter. Continue clears the history alone and so goes on from
            // the last position, which a song position message may have set just before it.
            chaseFilter_.reset();
            chaseFilter_.setFollowing(true);
            break;
        case 0xFB:
            chaseFilter_.clearHistory();
            chaseFilter_.setFollowing(true);
            break;
        case 0xFC:
            chaseFilter_.setFollowing(false);
            break;
        default:
            break;
        }
    }

    auto& oscQueue = oscSyncPacketListener_.queue();
    while (oscQueue.canRead()) {
        const OscSyncEvent event = oscQueue.front();
        oscQueue.popFront();
        switch (event.kind) {
        case OscSyncEvent::START:
            chaseFilter_.clearHistory();
            chaseFilter_.setFollowing(true);
            // Network events bring their own count, so positions are taken from the event instead
            // of being counted up as with F8. A lost packet therefore does not shift the position.
            chaseFilter_.setLastPosition(event.count);
            break;
        case OscSyncEvent::STOP:
            chaseFilter_.setFollowing(false);
            break;
        case OscSyncEvent::CONTINUE:
            chaseFilter_.clearHistory();
            chaseFilter_.setFollowing(true);
            break;
        case OscSyncEvent::PULSE:
            if (!(event.time > 0.0)) {
                chaseFilter_.setLastPosition(-1.0);
                chaseFilter_.setFollowing(false);
                chaseFilter_.reset();
            } else {
                chaseFilter_.addPulse(event.time, event.count);
            }
            break;
        default:
            break;
        }
    }

    // Tested after the queues are emptied, so that without a patch old events do not pile up for
    // the next one.
    if (patch_ == nullptr)
        return;
    VLPatch& patch = *patch_;
    VLClock& clock = patch.clock();

    const bool locked = chaseFilter_.following() && chaseFilter_.isLocked();
    bool started = false;
    // Acts on changes alone. Losing the lock stops the clock at once; gaining it just raises the
    // flag here, and the clock is started at the end, after the filter has been asked for a
    // position.
    if (locked != externalSyncIsRunning_.load(std::memory_order_relaxed)) {
        if (externalSyncIsRunning_.load(std::memory_order_relaxed)) {
            externalSyncIsRunning_.store(false, std::memory_order_release);
            patch.lockPatch();
            clock.incrementRevision();
            clock.setRunning(false);
            patch.unlockPatch();
        } else {
            externalSyncIsRunning_.store(true, std::memory_order_release);
            started = true;
        }
    }

    if (!externalSyncIsRunning_.load(std::memory_order_relaxed)) {
        // Until the external clock leads, the patch tempo is the best guess
        // of its rate: MIDI clocks per second.
        chaseFilter_.setNominalRate(clock.ticksPerSample() * clock.sampleRate() * 2.5 * 24.0 / 60.0);
        return;
    }

    const double offsetMilliseconds = mode == ChaseMode::MIDI
                                          ? chaseMidiSyncOffset_.load(std::memory_order_relaxed)
                                          : chaseNetworkSyncOffset_.load(std::memory_order_relaxed);
    ChaseFilter::Output output{};
    // A positive offset asks the filter for an earlier moment, which makes the patch run behind
    // the source: 20 ms turn a time of 5.000 s into 4.980 s. A negative one makes it run ahead.
    if (chaseFilter_.update(frameCount, time - offsetMilliseconds / 1000.0, sampleRate, output)) {
        double ticksPerSample = output.rate;
        // The negated test catches zero, negative rates and values that are not numbers, none of
        // which could carry the clock forward.
        if (!(ticksPerSample > 0.0))
            ticksPerSample = FALLBACK_TICKS_PER_SAMPLE;
        patch.lockPatch();
        clock.syncToExternal(static_cast<uint32_t>(frameCount), output.position, ticksPerSample);
        patch.unlockPatch();
    }

    // Set running after syncToExternal, so that a position from the filter is in place before the
    // clock runs.
    if (started) {
        patch.lockPatch();
        clock.incrementRevision();
        clock.incrementStartCount();
        clock.setRunning(true);
        patch.unlockPatch();
    }
}

void RealTimeEngineImplementation::sendClockStateToOscGenerator(double time)
{
    if (patch_ == nullptr)
        return;
    const VLClock& clock = patch_->clock();
    const double period = clock.sampleRate() > 0.0 ? CONTROL_PERIOD_FRAMES / clock.sampleRate() : 0.0;
    // From milliseconds to seconds. With -10 the record is stamped 0.01 s earlier and its span
    // grows by the same 0.01 s; a positive offset moves the stamp and leaves the span at one
    // period.
    const double offset = generateNetworkSyncOffset_.load(std::memory_order_relaxed) / 1000.0;
    // A negative offset stamps the record before the present: it is meant to
    // speak for the transport that much ahead, until the next record comes.
    oscClockSyncGenerator_.writeTransportState(time + offset, clock.position(),
                                               clock.ticksPerSample() * clock.sampleRate() * 2.5,
                                               clock.isRunning(), period + std::max(0.0, -offset));
}

// ---- Housekeeping -----------------------------------------------------------------

bool RealTimeEngineImplementation::hasHeldBackCommands() const
{
    // Asks the same holders that sendHeldBackCommands serves. A new one has to be added to both:
    // left out here, its commands could be lost at the end, and left out there, the destructor's
    // loop would not end.
    if (queues_.backlogCount() > 0)
        return true;
    if (patch_ == nullptr)
        return false;
    if (patch_->hasPendingCommands() || patch_->metasurfacePseudoSP().hasPendingCommands() ||
        patch_->clockPseudoSP().presetBank().hasPendingCommands() ||
        patch_->metasurfacePseudoSP().presetBank().hasPendingCommands())
        return true;
    for (const ProcessingNode* node : patch_->graph().nodes()) {
        if (node->contraption() != nullptr && node->contraption()->presetBank().hasPendingCommands())
            return true;
    }
    return false;
}

void RealTimeEngineImplementation::sendHeldBackCommands()
{
    queues_.retryBacklog();
    if (patch_ == nullptr)
        return;
    patch_->sendPendingCommands();
    patch_->metasurfacePseudoSP().sendPendingCommands();
    patch_->clockPseudoSP().presetBank().sendPendingCommands();
    patch_->metasurfacePseudoSP().presetBank().sendPendingCommands();
    for (ProcessingNode* node : patch_->graph().nodes()) {
        if (node->contraption() != nullptr)
            node->contraption()->presetBank().sendPendingCommands();
    }
}

// Part of the regular housekeeping, with or without a stream. While audio runs it resends what was
// held back, collects replaced port sets and runs replies. Without audio the calling thread also
// takes the audio role and does what processAudio does at its start, since nobody else would
// execute the commands.
void RealTimeEngineImplementation::serviceWhileAudioInactive()
{
    // What a full queue held back goes again, so that it does not wait for
    // the user's next edit.
    sendHeldBackCommands();
    if (!streamController_.audioIsActive()) {
        {
            // A preview that plays without audio has its callback take these
            // contexts too: the preview lock keeps the two apart.
            const std::unique_lock<std::mutex> previewLock = streamController_.lockPreview();
            if (SoundfileEngine::isInitialised()) {
                SoundfileEngine::audioContext().claim();
                SoundfileEngine::audioContext().executeAll();
            }
            if (AsyncMemoryAllocator::isInitialised()) {
                AsyncMemoryAllocator::clientContext().claim();
                AsyncMemoryAllocator::clientContext().executeAll();
            }
        }
        setAudioThreadIdentity(std::this_thread::get_id());
        queues_.executeCommands();
        if (patch_ != nullptr) {
            // Without a stream there is no time to wait for: what is queued
            // is due, also what was stamped with the time of a stream that
            // has just stopped, which would hold up everything behind it.
            patch_->midiDispatcher().dispatchQueuedMessages(std::numeric_limits<double>::infinity());
            patch_->finishBlock();
        }
        // The room the queue has now takes what it held back before.
        sendHeldBackCommands();
    }
    collectReplacedOutputPortSets();
    // Run last, so that replies written by the commands executed just above are handled in the
    // same call.
    queues_.executeReplies();
}

// ---- The sound-file preview --------------------------------------------------------

namespace {

// Why a sound file cannot be previewed, in the user's words.
std::string previewRefusal(const Soundfile& soundfile)
{
    std::string reason;
    // startSoundfilePreview waits for a loading file before it asks, so a file still loading here
    // has used up that wait. All states other than loading and pending are told by their error
    // code.
    switch (soundfile.state()) {
    case Soundfile::sLoading:
        reason = "it took too long to open";
        break;
    case Soundfile::sPendingCreation:
        reason = "it has not been written yet";
        break;
    default:
        switch (soundfile.errorCode()) {
        case IoError::FILE_NOT_FOUND:
            reason = "the file was not found";
            break;
        case IoError::CANNOT_ACCESS_FILE:
            reason = "the file could not be opened (it may be in use or protected)";
            break;
        case IoError::FORMAT_NOT_RECOGNISED:
            reason = "it is not a sound file in a format that can be read";
            break;
        case IoError::MALFORMED_FORMAT:
            reason = "the file is damaged";
            break;
        case IoError::FORMAT_NOT_SUPPORTED:
            reason = "its sample format is not supported";
            break;
        case IoError::OPERATION_TIMED_OUT:
            reason = "it took too long to open";
            break;
        default:
            reason = "the file could not be read";
            break;
        }
    }
    return "Can't preview the sound file \"" + soundfile.path().toNativePath() + "\": " + reason + ".";
}

} // namespace

// Hands a terminated preview stream back to the GUI thread, which frees it.
struct RealTimeEngineImplementation::FreePreviewStreamReply
{
    InputSoundfileStream* stream;

    static void execute(void*, void* arguments, int32_t bytes)
    {
        delete readQueuedCommand<FreePreviewStreamReply>(arguments, bytes).stream;
    }
};

// Carries a stopped preview's stream to the audio thread, the owner of the
// messaging context the stream sends through. The audio thread only
// terminates it (talking to the I/O thread through that context's arena, no
// heap) and hands the shell back to the GUI thread to free.
struct RealTimeEngineImplementation::RetirePreviewStreamCommand
{
    RealTimeEngineImplementation* engine;
    // The command owns the stream. The queue carries plain bytes, so the unique_ptr is released
    // into this pointer, and execute has to delete the stream or pass it on.
    InputSoundfileStream* stream;

    static void execute(void* context, void* arguments, int32_t bytes)
    {
        const auto command = readQueuedCommand<RetirePreviewStreamCommand>(arguments, bytes);
        terminatePreviewStream(*command.engine, *command.stream);
        // The context, where there is one, is the address of a pointer to the reply queue, and
        // both levels may be null.
        AsyncCommandQueue* reply = context != nullptr ? *static_cast<AsyncCommandQueue**>(context) : nullptr;
        if (reply != nullptr) {
            if (void* room = reply->allocate(sizeof(FreePreviewStreamReply))) {
                const FreePreviewStreamReply freeIt{command.stream};
                std::memcpy(room, &freeIt, sizeof freeIt);
                reply->commit(&FreePreviewStreamReply::execute);
                // From the commit on the reply owns the stream, so this must return before the
                // delete below.
                return;
            }
        }
        // No reply ring (run on the GUI thread) or a full one: freed here.
        // The ring holds far more than the replies ever waiting in it.
        delete command.stream;
    }
};

void RealTimeEngineImplementation::terminatePreviewStream(RealTimeEngineImplementation& engine,
                                                          InputSoundfileStream& stream)
{
    // Whichever thread runs this plays the audio role now (the audio thread,
    // or the GUI thread while audio is off); under the preview lock no
    // preview callback owns the context meanwhile. The stream's termination
    // comes back to the context, whose next owner frees its queue.
    const std::unique_lock<std::mutex> previewLock = engine.streamController_.lockPreview();
    if (SoundfileEngine::isInitialised())
        SoundfileEngine::audioContext().claim();
    stream.terminate();
}

void RealTimeEngineImplementation::retirePreviewStream(std::unique_ptr<InputSoundfileStream> stream)
{
    // An empty pointer is accepted, so callers need not ask whether a preview ever got as far as
    // having a stream.
    if (!stream)
        return;
    if (streamController_.audioIsActive()) {
        // The audio thread owns the context: the stream goes to it, after
        // anything already posted. A full ring keeps it in the backlog.
        queues_.post(RetirePreviewStreamCommand{this, stream.release()});
    } else {
        // Without audio this thread can take the audio role itself, so the stream is terminated
        // and freed at once instead of making the round through the queues.
        terminatePreviewStream(*this, *stream);
        stream.reset();
    }
}

void RealTimeEngineImplementation::clearPreview()
{
    VL_ASSERT_MSG(!previewSoundfile_.isNull(), "previewSoundfile_ != Soundfile::null()");
    std::unique_ptr<InputSoundfileStream> stream;
    {
        // Should the controller not have stopped the preview, its callback
        // finds no stream from here on.
        const std::unique_lock<std::mutex> previewLock = streamController_.lockPreview();
        // Merely moved out under the lock and retired after the block, because
        // terminatePreviewStream takes the preview lock itself, and a std::mutex locked twice by
        // one thread would deadlock.
        stream = std::move(previewStream_);
        previewCompletionListener_ = nullptr;
        previewState_.store(PREVIEW_IDLE, std::memory_order_release);
    }
    retirePreviewStream(std::move(stream));
    // Released last, because a file held here is what marks a preview as present, to
    // stopSoundfilePreview and to the assertion above.
    previewSoundfile_ = Soundfile::null();
}

void RealTimeEngineImplementation::startSoundfilePreview(const Soundfile& given,
                                                         AsyncSoundfilePlaybackCompletionListener* listener)
{
    // Held here: given may be the handle that stopping releases.
    const Soundfile soundfile = given;
    // The earlier preview ends before the new file is examined, so it is gone even when the new
    // one is refused.
    stopSoundfilePreview();
    if (soundfile.isNull())
        throw ConcreteRealTimeEngineException("No sound file was given to preview.");
    if (!SoundfileEngine::isInitialised())
        throw ConcreteRealTimeEngineException("Sound files can't be previewed: the disk engine is not running.");
    // Blocks the caller for a limited time while the format is being identified. The state is read
    // again afterwards, since the wait may end without a result.
    if (soundfile.state() == Soundfile::sLoading)
        Soundfile::waitWhileLoading(soundfile, PREVIEW_IDENTIFICATION_WAIT_MS);
    if (soundfile.state() != Soundfile::sReady || soundfile.channelCount() < 1)
        throw ConcreteRealTimeEngineException(previewRefusal(soundfile));

    // Set before the controller starts, because getUsedPreviewChannels and previewWillStart read
    // the file from here. If the start fails, clearPreview takes both back before the exception
    // goes on.
    previewSoundfile_ = soundfile;
    previewCompletionListener_ = listener;
    try {
        callController([&] { streamController_.startSoundfilePreview(); });
    } catch (const RealTimeEngineException&) {
        clearPreview();
        throw;
    }
}

void RealTimeEngineImplementation::stopSoundfilePreview()
{
    if (previewSoundfile_.isNull())
        return;
    // When the controller has no active preview, just the remains are cleared. A failed stop
    // clears them as well, and the exception still reaches the caller.
    if (streamController_.soundfilePreviewIsActive()) {
        try {
            callController([&] { streamController_.stopSoundfilePreview(); });
        } catch (const RealTimeEngineException&) {
            clearPreview();
            throw;
        }
    }
    clearPreview();
}

void RealTimeEngineImplementation::shutDownDevices()
{
    // Closes any open stream (a preview-only one too) without telling anyone
    // but the processor.
    // The preview first: the controller refuses to stop audio under one.
    try {
        // Called without callController, since failures end in the catch below anyway: trouble
        // with the stream must not keep the devices after it from being closed.
        if (streamController_.soundfilePreviewIsActive())
            streamController_.stopSoundfilePreview();
        streamController_.stopAudio();
    } catch (const std::exception&) {
    }
    restoreNormalPriorityClass();
    oscClockSyncGenerator_.stop();
    stopUdpListener();
    transmitSocket_.reset();
    // Closed regardless of who holds them. The switches keep their own flags, so a later
    // disableMidi still runs, but its release of each input finds nothing held and returns.
    for (auto& port : midiInputPorts_)
        port->forceClose();
    if (separateSyncInputPort_)
        separateSyncInputPort_->forceClose();
    restoreNormalPriorityClass();
    midiOutputScheduler_.stop();
    // Kept in step with the stopped scheduler, so that a later releaseSchedulerTimer does not
    // count below zero or stop it again.
    midiOutputSchedulerUseCount_ = 0;
    // The devices are closed but the records stay, because port sets still refer to them;
    // deleteOutputPortSet frees them with the last reference.
    for (MidiOutputPortRecord* record : midiOutputPorts_) {
        if (record->midiOut)
            record->midiOut->close();
    }
    Win32MidiOut::releaseClosedPorts();
    restoreNormalPriorityClass();
}

// ---- MIDI inputs ----------------------------------------------------------------------

void RealTimeEngineImplementation::closeMidiInputPorts()
{
    midiInputPorts_.clear();
    separateSyncInputPort_.reset();
    // This pointer borrows from one of the two owners just emptied, so it must not outlive them.
    syncInputPort_ = nullptr;
}

void RealTimeEngineImplementation::openMidiInputs()
{
    // The holds of both users vanish with the old ports, so callers let go of the inputs first and
    // acquire them again afterwards.
    closeMidiInputPorts();
    const DeviceDescriptor syncIn = midiAndSyncSettings_.syncInDevice();
    for (int32_t slot = 0; slot < MidiAndSyncSettings::SLOT_COUNT; ++slot) {
        const DeviceDescriptor device = midiAndSyncSettings_.controllerDevice(slot);
        if (!hasDevice(device))
            continue;
        // One port is made per device, however many slots it fills: a device chosen in slots 0 and
        // 2 gets one port that carries both numbers. The new ports are not open yet.
        auto found = std::find_if(midiInputPorts_.begin(), midiInputPorts_.end(),
                                  [&](const auto& port) { return sameDevice(port->device(), device); });
        if (found != midiInputPorts_.end()) {
            (*found)->addControllerPort(slot);
            continue;
        }
        midiInputPorts_.push_back(std::make_unique<MidiInputPort>(*this, device));
        MidiInputPort& port = *midiInputPorts_.back();
        port.addControllerPort(slot);
        // A sync device that also fills a slot shares that slot's port, so the device is opened
        // once for both users. Otherwise it gets a port of its own below.
        if (hasDevice(syncIn) && sameDevice(syncIn, device)) {
            port.setSyncPort(true);
            syncInputPort_ = &port;
        }
    }
    if (hasDevice(syncIn) && syncInputPort_ == nullptr) {
        separateSyncInputPort_ = std::make_unique<MidiInputPort>(*this, syncIn);
        separateSyncInputPort_->setSyncPort(true);
        syncInputPort_ = separateSyncInputPort_.get();
    }
}

void RealTimeEngineImplementation::acquireControllerInputs()
{
    for (auto& port : midiInputPorts_) {
        // A device that does not open is noted by its display name and skipped, so the others
        // still work and no exception is thrown.
        if (!port->acquire(MidiInputPort::MIDI_USER))
            midiDevicesNotOpened_.push_back(port->device().displayName());
    }
}

void RealTimeEngineImplementation::releaseControllerInputs()
{
    for (auto& port : midiInputPorts_)
        port->release(MidiInputPort::MIDI_USER);
}

// ---- MIDI outputs ---------------------------------------------------------------------

void RealTimeEngineImplementation::acquireSchedulerTimer()
{
    // MIDI output and the generated MIDI clock count as one use each. With both on the count is 2,
    // and switching one off leaves the timer running for the other.
    if (midiOutputSchedulerUseCount_++ == 0)
        midiOutputScheduler_.start(&streamController_);
}

void RealTimeEngineImplementation::releaseSchedulerTimer()
{
    // The first test guards a count that shutDownDevices has already set to zero.
    if (midiOutputSchedulerUseCount_ > 0 && --midiOutputSchedulerUseCount_ == 0)
        midiOutputScheduler_.stop();
}

// Finds or opens the port for one slot of a set. Records are shared and counted: a device in three
// slots of a set adds three references, and the set in use keeps its own, so a device found in
// both sets stays open across the exchange. latency is raised to the largest value among the ports
// used; failed and empty slots leave it alone.
void RealTimeEngineImplementation::fillOutputSlot(const DeviceDescriptor& device, MidiOutputPortRecord*& port,
                                                  int32_t& state, double& latency)
{
    port = nullptr;
    if (!hasDevice(device)) {
        state = MidiOutputSchedulerOutputPorts::NO_DEVICE;
        return;
    }
    auto found = std::find_if(midiOutputPorts_.begin(), midiOutputPorts_.end(), [&](MidiOutputPortRecord* record) {
        return record->midiSystem == midiSystem() && sameDevice(record->midiOut->device(), device);
    });
    if (found != midiOutputPorts_.end()) {
        MidiOutputPortRecord* record = *found;
        if (!record->midiOut->isActive() || record->midiOut->isStillValid()) {
            ++record->referenceCount;
            port = record;
            state = MidiOutputSchedulerOutputPorts::OPEN;
            latency = std::max(latency, record->midiOut->latency());
            return;
        }
        // The device went away under an open port: a new one is opened for
        // it; the old record lives on until its last set lets go.
        VL_ASSERT_MSG(!record->midiOut->isGood(), "!result->midiOut.isGood()");
        midiOutputPorts_.erase(found);
    }
    auto record = std::make_unique<MidiOutputPortRecord>();
    record->midiSystem = midiSystem();
    record->midiOut = Win32MidiOut::create();
    // The comma sets the name first and yields the result of open; if create gave nothing, both
    // are skipped.
    const bool opened = record->midiOut && (record->midiOut->setDeviceName(device), record->midiOut->open());
    restoreNormalPriorityClass();
    if (!opened) {
        state = MidiOutputSchedulerOutputPorts::OPEN_FAILED;
        midiDevicesNotOpened_.push_back(device.displayName());
        return;
    }
    record->referenceCount = 1;
    latency = std::max(latency, record->midiOut->latency());
    // From here the reference count owns the record, and deleteOutputPortSet deletes it when the
    // count reaches zero.
    port = record.release();
    midiOutputPorts_.push_back(port);
    state = MidiOutputSchedulerOutputPorts::OPEN;
}

// The caller owns the set until the scheduler accepts it. A part that is not asked for is skipped
// and keeps the values a new set starts with.
MidiOutputSchedulerOutputPorts* RealTimeEngineImplementation::buildOutputPortSet(bool generate, bool midi)
{
    auto* ports = new MidiOutputSchedulerOutputPorts();
    if (midi) {
        for (int32_t n = 0; n < MidiOutputSchedulerOutputPorts::PORT_COUNT; ++n)
            fillOutputSlot(midiAndSyncSettings_.outputDevice(n), ports->port[n], ports->state[n], ports->latency);
    }
    if (generate)
        fillOutputSlot(midiAndSyncSettings_.syncOutDevice(), ports->syncPort, ports->syncState, ports->latency);
    return ports;
}

void RealTimeEngineImplementation::deleteOutputPortSet(MidiOutputSchedulerOutputPorts* ports)
{
    if (ports == nullptr)
        return;
    // A device that fills two slots comes by twice: its count goes from 2 to 1, then to 0, and not
    // until then is the port closed and the record deleted.
    auto releaseRecord = [&](MidiOutputPortRecord* record) {
        if (record == nullptr || --record->referenceCount > 0)
            return;
        if (record->midiOut && record->midiOut->isActive()) {
            record->midiOut->close();
            restoreNormalPriorityClass();
        }
        // The record may already be off the list, if fillOutputSlot replaced it after its device
        // went away. Then remove finds nothing and an empty range is erased.
        midiOutputPorts_.erase(std::remove(midiOutputPorts_.begin(), midiOutputPorts_.end(), record),
                               midiOutputPorts_.end());
        delete record;
    };
    for (MidiOutputPortRecord* record : ports->port)
        releaseRecord(record);
    releaseRecord(ports->syncPort);
    delete ports;
}

// Deletes, on the calling thread, the sets the scheduler has finished with. A stopped scheduler
// does not take up a pending set on its own, so that is done for it here. While it runs, a
// replaced set may not be ready until a later call, which is why the housekeeping calls this
// again.
void RealTimeEngineImplementation::collectReplacedOutputPortSets()
{
    for (;;) {
        if (!midiOutputScheduler_.isRunning())
            midiOutputScheduler_.applyPendingOutputPorts();
        MidiOutputSchedulerOutputPorts* replaced = midiOutputScheduler_.takeReplacedOutputPorts();
        if (replaced == nullptr)
            break;
        deleteOutputPortSet(replaced);
    }
}

double RealTimeEngineImplementation::updateMidiOutputs(bool generate, bool midi)
{
    // Built while the old set still exists, so ports used by both gain a reference before the old
    // one is dropped and do not close in between.
    MidiOutputSchedulerOutputPorts* ports = buildOutputPortSet(generate, midi);
    VL_ASSERT_MSG(ports != nullptr, "outputPorts");
    // Read now, because setOutputPorts gives the set away and it may be gone before the return.
    const double latency = ports->latency;
    collectReplacedOutputPortSets();
    // A set that is not accepted still belongs to this method, so it is deleted here, which also
    // gives back the port references it took.
    if (!midiOutputScheduler_.setOutputPorts(ports))
        deleteOutputPortSet(ports);
    collectReplacedOutputPortSets();
    return latency;
}

// ---- Commands for the MIDI clock generator ---------------------------------------------

void RealTimeEngineImplementation::postSetGenerating(bool flag)
{
    // Posted rather than called, because processAudio runs the generator on the audio thread. With
    // audio off, serviceWhileAudioInactive executes the command instead.
    queues_.post(MidiClockSyncGenerator::SetGeneratingCommand{&midiClockSyncGenerator_, flag ? 1 : 0});
}

void RealTimeEngineImplementation::postSetOutputLatency(double seconds)
{
    queues_.post(MidiClockSyncGenerator::SetOutputLatencyCommand{&midiClockSyncGenerator_, seconds});
}

void RealTimeEngineImplementation::postSetSyncOffset()
{
    // The settings hold milliseconds and the generator takes seconds: 15 becomes 0.015.
    queues_.post(MidiClockSyncGenerator::SetSyncOffsetCommand{&midiClockSyncGenerator_,
                                                              midiAndSyncSettings_.generateSyncOffset() / 1000.0});
}

void RealTimeEngineImplementation::postSetPatternMode()
{
    const int32_t clocks = MidiClockSyncGenerator::patternLengthInClocks(
        midiAndSyncSettings_.syncOutPatternNumerator(), midiAndSyncSettings_.syncOutPatternDenominator(),
        midiAndSyncSettings_.syncOutPatternLengthBars());
    // The switch and the length travel in one command, so the generator does not run with the new
    // mode and the old length.
    queues_.post(MidiClockSyncGenerator::SetPatternModeCommand{
        &midiClockSyncGenerator_, static_cast<uint8_t>(midiAndSyncSettings_.syncOutPatternModeIsEnabled() ? 1 : 0),
        clocks});
}

void RealTimeEngineImplementation::postChaseMode(ChaseMode mode, bool midiQueue)
{
    // Taken at the moment of posting, so events that arrive before the command is executed are
    // kept. If the count is 40 now, waiting events numbered up to 39 are dropped and number 40
    // stays.
    const uint32_t queuedBefore =
        midiQueue ? midiClockSynchroniserAdapter_.queuedCount() : oscSyncPacketListener_.queuedCount();
    queues_.post(SetChaseModeCommand{this, mode, midiQueue ? 1 : 0, queuedBefore});
}

void RealTimeEngineImplementation::cacheOffsets()
{
    // Atomic copies for the audio thread, which must not read the settings objects while this
    // thread assigns them. Each value stands on its own, so relaxed order will do.
    chaseMidiSyncOffset_.store(midiAndSyncSettings_.chaseSyncOffset(), std::memory_order_relaxed);
    chaseNetworkSyncOffset_.store(networkSyncSettings_.chaseSyncOffset(), std::memory_order_relaxed);
    generateNetworkSyncOffset_.store(networkSyncSettings_.generateSyncOffset(), std::memory_order_relaxed);
}

// ---- The MIDI switches ----------------------------------------------------------------

void RealTimeEngineImplementation::enableMidi()
{
    if (midiIsEnabled())
        return;
    // Refused when there is neither an input nor an output device; one of either kind is enough.
    if (midiInputPorts_.empty() && !midiAndSyncSettings_.hasOutputDevice())
        throw ConcreteRealTimeEngineException(noMidiDevicesMessage);
    midiDevicesNotOpened_.clear();
    // The present state of the MIDI clock is passed along, because a set is replaced as a whole
    // and would otherwise lose its sync port.
    const double latency = updateMidiOutputs(generateMidiSyncIsActive_, true);
    acquireSchedulerTimer();
    postSetOutputLatency(latency);
    acquireControllerInputs();
    // Set last: until it is true, MidiInputPort::consume passes nothing to the patch.
    midiIsEnabled_.store(true, std::memory_order_release);
}

void RealTimeEngineImplementation::disableMidi()
{
    if (!midiIsEnabled())
        return;
    releaseControllerInputs();
    releaseSchedulerTimer();
    // The new set has no MIDI slots but keeps the sync port while the clock is generated, so other
    // machines go on following it.
    postSetOutputLatency(updateMidiOutputs(generateMidiSyncIsActive_, false));
    midiIsEnabled_.store(false, std::memory_order_release);
}

void RealTimeEngineImplementation::enableChaseMidiSync()
{
    if (chaseMidiSyncIsActive())
        return;
    if (chaseNetworkSyncIsActive())
        throw ConcreteRealTimeEngineException(chaseMidiWhileNetworkMessage);
    if (syncInputPort_ == nullptr)
        throw ConcreteRealTimeEngineException(noChaseDeviceMessage);
    // Posted before the active flag lets new events into the queue, so the count covers no more
    // than the remains of an earlier chase.
    postChaseMode(ChaseMode::MIDI, true);
    midiDevicesNotOpened_.clear();
    if (!syncInputPort_->acquire(MidiInputPort::SYNC_USER))
        midiDevicesNotOpened_.push_back(syncInputPort_->device().displayName());
    chaseMidiSyncIsActive_.store(true, std::memory_order_release);
}

void RealTimeEngineImplementation::disableChaseMidiSync()
{
    if (!chaseMidiSyncIsActive())
        return;
    if (syncInputPort_ != nullptr)
        syncInputPort_->release(MidiInputPort::SYNC_USER);
    externalSyncIsRunning_.store(false, std::memory_order_release);
    chaseMidiSyncIsActive_.store(false, std::memory_order_release);
    // Posted after the active flag is cleared, with the MIDI queue named as the one to rid of what
    // is left.
    postChaseMode(ChaseMode::NONE, true);
}

void RealTimeEngineImplementation::enableGenerateMidiSync()
{
    if (generateMidiSyncIsActive_)
        return;
    if (!hasDevice(midiAndSyncSettings_.syncOutDevice()))
        throw ConcreteRealTimeEngineException(noGenerateDeviceMessage);
    midiDevicesNotOpened_.clear();
    // Asks for the MIDI slots again if MIDI is on, as the new set replaces the whole of the old
    // one.
    const double latency = updateMidiOutputs(true, midiIsEnabled());
    acquireSchedulerTimer();
    // Offset, pattern and latency go into the queue ahead of the command that starts the
    // generator, so its first clocks already use them.
    postSetSyncOffset();
    postSetPatternMode();
    postSetOutputLatency(latency);
    postSetGenerating(true);
    generateMidiSyncIsActive_ = true;
}

void RealTimeEngineImplementation::disableGenerateMidiSync()
{
    if (!generateMidiSyncIsActive_)
        return;
    postSetGenerating(false);
    releaseSchedulerTimer();
    updateMidiOutputs(false, midiIsEnabled());
    generateMidiSyncIsActive_ = false;
}

void RealTimeEngineImplementation::useMidiSystem(MidiSystem system)
{
    setMidiSystem(system);
    ProgramLog::write(std::string("MIDI system: ") + midiSystemName(system));
}

void RealTimeEngineImplementation::applyMidiAndSyncSettings(const MidiAndSyncSettings& settings)
{
    // Saved before anything changes: settings the store cannot keep are not
    // applied at all, and every port and switch stays as it was.
    saveSettings("MIDI and sync settings", [&] { writeMidiAndSyncSettings(settings); });
    // Another MIDI system: every port is of the old one and is replaced.
    const bool systemChanged = settings.midiSystem() != midiAndSyncSettings_.midiSystem();
    // All comparisons come before the assign below, as midiAndSyncSettings_ holds the old values
    // until then.
    const bool inputsChanged = systemChanged || !settings.sameControllerDevices(midiAndSyncSettings_);
    const bool syncInChanged =
        systemChanged || !sameDevice(settings.syncInDevice(), midiAndSyncSettings_.syncInDevice());
    bool reopenMidi = false;
    bool reenableChase = false;
    // Either change makes openMidiInputs replace all input ports, so both users let go first. The
    // controller inputs are released without disableMidi, which leaves the MIDI switch on and the
    // outputs untouched.
    if (inputsChanged || syncInChanged) {
        if (midiIsEnabled()) {
            releaseControllerInputs();
            reopenMidi = true;
        }
        if (chaseMidiSyncIsActive()) {
            disableChaseMidiSync();
            reenableChase = true;
        }
    }
    const bool outputsChanged = systemChanged || !settings.sameOutputDevices(midiAndSyncSettings_);
    const bool syncOutChanged =
        systemChanged || !sameDevice(settings.syncOutDevice(), midiAndSyncSettings_.syncOutDevice());

    if (patch_ != nullptr)
        patch_->midiDispatcher().setCapture14BitControlChanges(settings.quickMap14BitControlChanges());
    midiAndSyncSettings_.assign(settings);
    // Done before any port is opened, so that the new ports are made under the new system.
    if (systemChanged)
        useMidiSystem(settings.midiSystem());
    cacheOffsets();
    postSetSyncOffset();
    postSetPatternMode();

    midiDevicesNotOpened_.clear();
    if (inputsChanged || syncInChanged)
        openMidiInputs();
    // If the new settings name no sync device, chasing stays off. The two conditions after
    // reenableChase are the ones enableChaseMidiSync would throw on, so it does not refuse here.
    if (reenableChase && syncInputPort_ != nullptr && !chaseNetworkSyncIsActive()) {
        // enableChaseMidiSync clears the list of devices that did not open, so the names gathered
        // so far are kept aside and put back in front.
        const std::vector<std::string> notOpened = midiDevicesNotOpened_;
        enableChaseMidiSync();
        midiDevicesNotOpened_.insert(midiDevicesNotOpened_.begin(), notOpened.begin(), notOpened.end());
    }
    if (reopenMidi)
        acquireControllerInputs();
    if ((outputsChanged || syncOutChanged) && (midiIsEnabled() || generateMidiSyncIsActive_)) {
        postSetOutputLatency(updateMidiOutputs(generateMidiSyncIsActive_, midiIsEnabled()));
        if (generateMidiSyncIsActive_ && syncOutChanged) {
            // Switched off and on in the queue, so that the generator begins again on the new sync
            // device instead of carrying on in mid-run.
            postSetGenerating(false);
            postSetGenerating(true);
        }
    }
}

// ---- The network switches ---------------------------------------------------------------

void RealTimeEngineImplementation::enableChaseNetworkSync()
{
    if (chaseNetworkSyncIsActive())
        return;
    if (chaseMidiSyncIsActive())
        throw ConcreteRealTimeEngineException(chaseNetworkWhileMidiMessage);
    // Pulses counted before chasing last stopped say nothing of the peers now.
    oscSyncPacketListener_.forgetLastPulse();
    try {
        // A port another program holds makes this throw. The thread is started last, since it uses
        // the task and the task uses the socket.
        receiveSocket_ = std::make_unique<UdpListeningReceiveSocket>(
            IpEndpointName(IpEndpointName::ANY_ADDRESS, networkSyncSettings_.syncInPort()), &oscSyncPacketListener_);
        listenerTask_ = std::make_unique<UDPPacketListenerSocketThreadTask>(receiveSocket_.get());
        listenerThread_ = Win32Thread::startWithPriority(listenerTask_.get(), Win32Thread::PRIORITY_TIME_CRITICAL);
    } catch (const std::exception& e) {
        // Reset in the reverse order of making, whichever step failed; members not yet made are
        // null, for which reset does nothing.
        listenerThread_.reset();
        listenerTask_.reset();
        receiveSocket_.reset();
        // oscpack's texts end with a line break.
        std::string message = e.what();
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        throw ConcreteRealTimeEngineException(message);
    }
    postChaseMode(ChaseMode::NETWORK, false);
    chaseNetworkSyncIsActive_.store(true, std::memory_order_release);
}

void RealTimeEngineImplementation::stopUdpListener()
{
    if (receiveSocket_ && listenerThread_) {
        // oscpack's receive loop clears its break flag as it starts, so a
        // break sent before the listener's thread reached the loop is lost
        // and the wait would never end: break again until the thread is done.
        receiveSocket_->AsynchronousBreak();
        while (!listenerThread_->hasTerminated()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!listenerThread_->hasTerminated())
                receiveSocket_->AsynchronousBreak();
        }
        listenerThread_->wait();
    }
    // The thread uses the task and the task uses the socket, so they go in this order.
    listenerThread_.reset();
    listenerTask_.reset();
    receiveSocket_.reset();
}

void RealTimeEngineImplementation::disableChaseNetworkSync()
{
    if (!chaseNetworkSyncIsActive())
        return;
    // Stopped first, so that nothing writes to the sync queue any more when the command to empty
    // it is posted.
    stopUdpListener();
    externalSyncIsRunning_.store(false, std::memory_order_release);
    chaseNetworkSyncIsActive_.store(false, std::memory_order_release);
    postChaseMode(ChaseMode::NONE, false);
}

void RealTimeEngineImplementation::enableGenerateNetworkSync()
{
    if (generateNetworkSyncIsActive())
        return;
    try {
        const std::string address = resolveIpv4(networkSyncSettings_.syncOutAddress());
        // oscpack reads this address as "any address", and the clock would go
        // to this machine alone instead of to every machine on the network.
        if (address == "255.255.255.255")
            throw std::runtime_error(
                "The network sync address \"" + networkSyncSettings_.syncOutAddress() +
                "\" is the broadcast to every network, which cannot be used; give the "
                "broadcast address of the local network instead, such as 192.168.0.255.");
        transmitSocket_ = std::make_unique<UdpSocket>();
        // The address is often a local network's broadcast address (the
        // default is one), which the system refuses to connect to unless the
        // socket may broadcast.
        transmitSocket_->SetEnableBroadcast(true);
        transmitSocket_->Connect(IpEndpointName(address.c_str(), networkSyncSettings_.syncOutPort()));
        // The generator borrows the socket. It is therefore stopped before the socket is
        // destroyed, in the catch below as well as in disableGenerateNetworkSync.
        oscClockSyncGenerator_.start(&streamController_, transmitSocket_.get());
    } catch (const std::exception& e) {
        oscClockSyncGenerator_.stop();
        transmitSocket_.reset();
        std::string message = e.what();
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        throw ConcreteRealTimeEngineException(message);
    }
    // Set once the generator is running, because processAudio writes clock records to it as soon
    // as it sees the flag.
    generateNetworkSyncIsActive_.store(true, std::memory_order_release);
}

void RealTimeEngineImplementation::disableGenerateNetworkSync()
{
    if (!generateNetworkSyncIsActive())
        return;
    oscClockSyncGenerator_.stop();
    transmitSocket_.reset();
    generateNetworkSyncIsActive_.store(false, std::memory_order_release);
}

void RealTimeEngineImplementation::applyNetworkSyncSettings(const NetworkSyncSettings& settings)
{
    saveSettings("network sync settings", [&] { writeNetworkSyncSettings(settings); });
    bool rechase = false;
    bool regenerate = false;
    // A new port needs a new socket, so chasing is switched off and on for it. A changed offset
    // alone goes through cacheOffsets without interrupting anything.
    if (settings.syncInPort() != networkSyncSettings_.syncInPort() && chaseNetworkSyncIsActive()) {
        disableChaseNetworkSync();
        rechase = true;
    }
    if ((settings.syncOutPort() != networkSyncSettings_.syncOutPort() ||
         settings.syncOutAddress() != networkSyncSettings_.syncOutAddress()) &&
        generateNetworkSyncIsActive()) {
        disableGenerateNetworkSync();
        regenerate = true;
    }
    networkSyncSettings_ = settings;
    cacheOffsets();
    // Each switch that was on is tried again even when the other fails: a
    // new chase port another program holds must not silence the clock that
    // other machines follow.
    std::string failures;
    // Takes the switch as a member pointer, so both are tried in the same way. The messages are
    // joined with a line break, and two failures reach the user as one text of two lines.
    const auto reenable = [&](void (RealTimeEngineImplementation::*enable)()) {
        try {
            (this->*enable)();
        } catch (const RealTimeEngineException& e) {
            failures += failures.empty() ? e.what() : std::string("\r\n") + e.what();
        }
    };
    if (rechase)
        reenable(&RealTimeEngineImplementation::enableChaseNetworkSync);
    if (regenerate)
        reenable(&RealTimeEngineImplementation::enableGenerateNetworkSync);
    // Thrown at the very end, when the new settings are saved and in force. The switch that failed
    // stays off, and the user can try it again.
    if (!failures.empty())
        throw ConcreteRealTimeEngineException(failures);
}

// ---- RealTimeEngine -------------------------------------------------------------------

RealTimeEngine* RealTimeEngine::instance_ = nullptr;

RealTimeEngine::RealTimeEngine() : implementation_(std::make_unique<RealTimeEngineImplementation>()) {}

// Defined here, where RealTimeEngineImplementation is a complete type, as unique_ptr needs in
// order to delete it.
RealTimeEngine::~RealTimeEngine() = default;

void RealTimeEngine::initialise()
{
    VL_ASSERT_MSG(instance_ == nullptr, "instance_ == NULL");
    // The single instance; a second initialise without a terminate in between trips the assertion
    // above.
    instance_ = new RealTimeEngine();
}

void RealTimeEngine::terminate()
{
    VL_ASSERT_MSG(instance_ != nullptr, "instance_ != NULL");
    delete instance_;
    // Cleared after the destructor is done, so code it calls can still find the instance, and
    // initialise may be called again later.
    instance_ = nullptr;
}

void RealTimeEngine::setPatch(VLPatch* patch)
{
    implementation_->setPatch(patch);
}

VLPatch* RealTimeEngine::patch() const
{
    return implementation_->patch();
}

bool RealTimeEngine::startAudio()
{
    // A failure leaves as an exception, so a return means that the stream was started. The same
    // holds for the switches below that return true.
    implementation_->startAudio();
    return true;
}

bool RealTimeEngine::stopAudio()
{
    implementation_->stopAudio();
    return true;
}

void RealTimeEngine::refreshAudioStream()
{
    implementation_->refreshAudioStream();
}

bool RealTimeEngine::audioIsActive() const
{
    return implementation_->audioIsActive();
}

bool RealTimeEngine::enableMidi()
{
    // Read before the call, so listeners hear of changes alone: enabling twice notifies once. If
    // enabling throws, nobody is notified.
    const bool wasEnabled = implementation_->midiIsEnabled();
    implementation_->enableMidi();
    if (!wasEnabled)
        midiNotifier_.notify(true);
    return true;
}

bool RealTimeEngine::disableMidi()
{
    const bool wasEnabled = implementation_->midiIsEnabled();
    implementation_->disableMidi();
    if (wasEnabled)
        midiNotifier_.notify(false);
    return true;
}

bool RealTimeEngine::midiIsEnabled() const
{
    return implementation_->midiIsEnabled();
}

bool RealTimeEngine::enableChaseMidiSync()
{
    implementation_->enableChaseMidiSync();
    return true;
}

bool RealTimeEngine::disableChaseMidiSync()
{
    implementation_->disableChaseMidiSync();
    return true;
}

bool RealTimeEngine::chaseMidiSyncIsActive() const
{
    return implementation_->chaseMidiSyncIsActive();
}

bool RealTimeEngine::enableGenerateMidiSync()
{
    implementation_->enableGenerateMidiSync();
    return true;
}

bool RealTimeEngine::disableGenerateMidiSync()
{
    implementation_->disableGenerateMidiSync();
    return true;
}

bool RealTimeEngine::generateMidiSyncIsActive() const
{
    return implementation_->generateMidiSyncIsActive();
}

bool RealTimeEngine::enableChaseNetworkSync()
{
    implementation_->enableChaseNetworkSync();
    return true;
}

bool RealTimeEngine::disableChaseNetworkSync()
{
    implementation_->disableChaseNetworkSync();
    return true;
}

bool RealTimeEngine::chaseNetworkSyncIsActive() const
{
    return implementation_->chaseNetworkSyncIsActive();
}

bool RealTimeEngine::enableGenerateNetworkSync()
{
    implementation_->enableGenerateNetworkSync();
    return true;
}

bool RealTimeEngine::disableGenerateNetworkSync()
{
    implementation_->disableGenerateNetworkSync();
    return true;
}

bool RealTimeEngine::generateNetworkSyncIsActive() const
{
    return implementation_->generateNetworkSyncIsActive();
}

void RealTimeEngine::startSoundfilePreview(const Soundfile& soundfile,
                                           AsyncSoundfilePlaybackCompletionListener* listener)
{
    // The listener is kept as a plain pointer, so it has to live until it has been told of the end
    // or the preview has been stopped.
    implementation_->startSoundfilePreview(soundfile, listener);
}

void RealTimeEngine::stopSoundfilePreview()
{
    implementation_->stopSoundfilePreview();
}

void RealTimeEngine::serviceWhileAudioInactive()
{
    implementation_->serviceWhileAudioInactive();
}

void RealTimeEngine::shutDownDevices()
{
    implementation_->shutDownDevices();
}

AudioSettingsSource& RealTimeEngine::audioSettingsSource()
{
    return implementation_->audioSettingsSource();
}

SettingsSourceInterface<MidiAndSyncSettings>& RealTimeEngine::midiAndSyncSettingsSource()
{
    return implementation_->midiAndSyncSettingsSource();
}

SettingsSourceInterface<NetworkSyncSettings>& RealTimeEngine::networkSyncSettingsSource()
{
    return implementation_->networkSyncSettingsSource();
}

PortAudioAudioStreamController& RealTimeEngine::streamController()
{
    return implementation_->streamController();
}

TimeSource& RealTimeEngine::timeSource()
{
    // The stream controller doubles as the time source. MIDI inputs, the output scheduler and the
    // network clock are given the same object, so their times can be compared with those of the
    // audio.
    return implementation_->streamController();
}

EngineStatusQueue& RealTimeEngine::statusQueue()
{
    // The queue is destroyed together with the engine, so the reference must not be kept beyond
    // terminate.
    return implementation_->statusQueue();
}

int32_t RealTimeEngine::clockRestartCount() const
{
    return implementation_->clockRestartCount();
}

int32_t RealTimeEngine::clockRestartCountSeen() const
{
    // processAudio raises the other count at each restart. Comparing it with this one tells
    // whether the clock has restarted since the reader last stored what it saw.
    return implementation_->clockRestartCountSeen();
}

void RealTimeEngine::setClockRestartCountSeen(int32_t count)
{
    implementation_->setClockRestartCountSeen(count);
}
