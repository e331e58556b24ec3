#pragma once

#include "DiskIO/Soundfile.h"
#include "Portable/Application/EngineCommandQueues.h"
#include "Portable/Application/EngineStatusQueue.h"
#include "Portable/Application/MidiOutputScheduler.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/ClockRecovery/ChaseFilter.h"
#include "Portable/ClockSync/MidiClockSyncGenerator.h"
#include "Portable/ClockSync/OSCSyncPacketListener.h"
#include "Portable/ClockSync/OscClockSyncGenerator.h"
#include "Portable/Foundation/DeviceDescriptor.h"
#include "Portable/Interfaces/AudioSettingsSource.h"
#include "Portable/Interfaces/AudioStreamProcessor.h"
#include "Portable/Interfaces/SettingsSourceInterface.h"
#include "Portable/PatchCore/EndpointList.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Portable/Settings/NetworkSyncSettings.h"
#include "Portable/Utility/LockFreeSingleReaderSingleWriterQueue.h"
#include "Portable/Utility/SparseIndexedArray.h"
#include "Win32/Midi/MidiConsumer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class AsyncSoundfilePlaybackCompletionListener;
class InputSoundfileStream;
class UdpListeningReceiveSocket;
class UdpSocket;
class VLPatch;
class Win32MidiIn;
class Win32Thread;
struct MidiOutputPortRecord;
struct MidiOutputSchedulerOutputPorts;

// A MIDI clock message as it arrived (16 bytes).
struct MidiSyncEvent
{
    // Stream seconds when the message arrived.
    double time;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint8_t reserved;
    // The adapter's running count of queued events, so that a switch of the
    // chase mode drops only what was queued before it was made.
    uint32_t sequence;
};
static_assert(sizeof(MidiSyncEvent) == 16);

// The engine's working parts; RealTimeEngine is its face. Threads as the
// public operations say: the GUI thread, except processAudio and
// processSoundfilePreview (the callbacks), the MIDI input ports' consume (the
// MIDI system's thread) and the OSC listener (its own thread).
class RealTimeEngineImplementation : public AudioStreamProcessor
{
public:
    static constexpr int32_t CONTROL_PERIOD_FRAMES = 64;
    static constexpr int32_t SYNC_QUEUE_EVENTS = 2048;
    static constexpr int32_t SCRATCH_PAIRS = 256;
    static constexpr int32_t SNAPSHOTS_PER_SECOND = 20;
    // Ticks per sample put in when the chase filter yields none.
    static constexpr double FALLBACK_TICKS_PER_SAMPLE = 1.0 / 44100.0;
    // The preview's scratch: channels and frames per piece it reads.
    static constexpr int32_t PREVIEW_CHANNELS = 256;
    static constexpr int32_t PREVIEW_PIECE_FRAMES = 256;
    // How long startSoundfilePreview waits for a sound file's identification.
    static constexpr int32_t PREVIEW_IDENTIFICATION_WAIT_MS = 5000;

    // What the chase step follows: the audio thread's copy of the two chase
    // switches, changed only by the commands that switching them posts.
    enum class ChaseMode : int32_t
    {
        NONE = 0,
        MIDI = 1,
        NETWORK = 2,
    };

    // The preview's states.
    enum PreviewState : int32_t
    {
        PREVIEW_IDLE = 0,
        PREVIEW_REQUESTED = 1,
        PREVIEW_CUED = 2,
        PREVIEW_STREAMING = 3,
    };

    // ---- The MIDI clock synchroniser: MIDI sync input into a queue that the
    // chase step reads.
    class MidiClockSynchroniserAdapter : public MidiConsumer
    {
    public:
        MidiClockSynchroniserAdapter() : queue_(SYNC_QUEUE_EVENTS) {}
        // MIDI system's thread: clock, song position, start, continue and
        // stop are queued; a full queue loses the event.
        void consume(double time, uint8_t status, uint8_t data1, uint8_t data2) override;
        LockFreeSingleReaderSingleWriterQueue<MidiSyncEvent>& queue() { return queue_; }
        // Any thread: events queued so far; every event with a smaller
        // sequence is in the queue or has been read.
        uint32_t queuedCount() const { return queued_.load(std::memory_order_acquire); }

    private:
        LockFreeSingleReaderSingleWriterQueue<MidiSyncEvent> queue_;
        std::atomic<uint32_t> queued_{0};
    };

    // ---- The OSC clock listener: "/t_start", "/t_stop", "/t_continue" and
    // "/t_pulse" into a queue that the chase step reads.
    using OSCSyncPacketListener = ::OSCSyncPacketListener;

    // ---- One MIDI input device, shared by the controller slots that name
    // it and by chase MIDI sync.
    class MidiInputPort : public MidiConsumer
    {
    public:
        MidiInputPort(RealTimeEngineImplementation& engine, const DeviceDescriptor& device);
        ~MidiInputPort() override;

        // MIDI system's thread.
        void consume(double time, uint8_t status, uint8_t data1, uint8_t data2) override;

        // Who holds the device open: enabled MIDI and active chase MIDI sync.
        enum User : int32_t
        {
            MIDI_USER = 0,
            SYNC_USER = 1,
        };

        // GUI thread: the user holds the device; it opens when the first
        // user comes. False, with the user not counted, when the device could
        // not be opened (nothing arrives from it then).
        bool acquire(User user);
        // GUI thread: the user lets go (nothing when it did not hold it); the
        // device closes when the last user has gone.
        void release(User user);
        // The fatal-error path: closes now; no user holds it any more.
        void forceClose();

        const DeviceDescriptor& device() const { return device_; }
        bool isOpen() const;
        int32_t openCount() const { return openCount_; }
        const std::vector<int32_t>& controllerPorts() const { return controllerPorts_; }
        void addControllerPort(int32_t port) { controllerPorts_.push_back(port); }
        bool isSyncPort() const { return syncFlag_; }
        void setSyncPort(bool flag) { syncFlag_ = flag; }

    private:
        RealTimeEngineImplementation& engine_;
        DeviceDescriptor device_;
        std::unique_ptr<Win32MidiIn> midiIn_;
        std::vector<int32_t> controllerPorts_;
        bool syncFlag_ = false;
        bool held_[2] = {false, false};
        int32_t openCount_ = 0;
    };

    class AudioSettingsSourceForwarder : public AudioSettingsSource
    {
    public:
        explicit AudioSettingsSourceForwarder(RealTimeEngineImplementation& engine) : engine_(engine) {}
        AudioSettings* currentSettings() override;
        void releaseSettings(AudioSettings* settings) override;
        void applySettings(const AudioSettings& settings) override;
        void reinitialiseAudioSystem() override;

    private:
        RealTimeEngineImplementation& engine_;
    };

    class MidiAndSyncSettingsSourceForwarder : public SettingsSourceInterface<MidiAndSyncSettings>
    {
    public:
        explicit MidiAndSyncSettingsSourceForwarder(RealTimeEngineImplementation& engine) : engine_(engine) {}
        MidiAndSyncSettings* currentSettings() override;
        void releaseSettings(MidiAndSyncSettings* settings) override;
        void applySettings(const MidiAndSyncSettings& settings) override;

    private:
        RealTimeEngineImplementation& engine_;
    };

    class NetworkSyncSettingsSourceForwarder : public SettingsSourceInterface<NetworkSyncSettings>
    {
    public:
        explicit NetworkSyncSettingsSourceForwarder(RealTimeEngineImplementation& engine) : engine_(engine) {}
        NetworkSyncSettings* currentSettings() override;
        void releaseSettings(NetworkSyncSettings* settings) override;
        void applySettings(const NetworkSyncSettings& settings) override;

    private:
        RealTimeEngineImplementation& engine_;
    };

    RealTimeEngineImplementation();
    ~RealTimeEngineImplementation() override;

    RealTimeEngineImplementation(const RealTimeEngineImplementation&) = delete;
    RealTimeEngineImplementation& operator=(const RealTimeEngineImplementation&) = delete;

    // ---- AudioStreamProcessor

    void getUsedInputChannels(bool* flags, int32_t count) override;
    void getUsedOutputChannels(bool* flags, int32_t count) override;
    void getUsedPreviewChannels(bool* flags, int32_t count) override;
    void streamWillStart(double sampleRate) override;
    void streamStarted() override;
    void streamRunning() override {}
    void streamWillStop() override {}
    void streamStopped() override;
    void previewWillStart(double sampleRate) override;
    void previewStarted() override {}
    void previewWillStop() override {}
    void previewStopped() override {}
    void processAudio(std::span<const InputBus> inputBuses, std::span<const OutputBus> outputBuses,
                      int32_t frameCount, double outputTime, double sampleRate, bool clockRestarted) override;
    void processSoundfilePreview(std::span<const OutputBus> previewBuses, int32_t frameCount,
                                 double outputTime) override;

    // ---- GUI thread

    void setPatch(VLPatch* patch);
    VLPatch* patch() const { return patch_; }

    void startAudio();
    void stopAudio();
    void refreshAudioStream();
    bool audioIsActive() const { return streamController_.audioIsActive(); }

    void enableMidi();
    void disableMidi();
    void enableChaseMidiSync();
    void disableChaseMidiSync();
    void enableGenerateMidiSync();
    void disableGenerateMidiSync();
    void enableChaseNetworkSync();
    void disableChaseNetworkSync();
    void enableGenerateNetworkSync();
    void disableGenerateNetworkSync();

    bool midiIsEnabled() const { return midiIsEnabled_.load(std::memory_order_acquire); }
    bool chaseMidiSyncIsActive() const { return chaseMidiSyncIsActive_.load(std::memory_order_acquire); }
    bool externalSyncIsRunning() const { return externalSyncIsRunning_.load(std::memory_order_acquire); }
    bool generateMidiSyncIsActive() const { return generateMidiSyncIsActive_; }
    bool chaseNetworkSyncIsActive() const { return chaseNetworkSyncIsActive_.load(std::memory_order_acquire); }
    bool generateNetworkSyncIsActive() const
    {
        return generateNetworkSyncIsActive_.load(std::memory_order_acquire);
    }

    void serviceWhileAudioInactive();
    void shutDownDevices();

    void startSoundfilePreview(const Soundfile& soundfile, AsyncSoundfilePlaybackCompletionListener* listener);
    void stopSoundfilePreview();
    // The preview's state (PreviewState); any thread.
    int32_t previewState() const { return previewState_.load(std::memory_order_acquire); }
    // The file previewed, or the null handle. GUI thread.
    const Soundfile& previewSoundfile() const { return previewSoundfile_; }
    // The preview's stream, null without a preview. GUI thread; the stream
    // itself belongs to the preview's callback while the preview runs.
    const InputSoundfileStream* previewStream() const { return previewStream_.get(); }

    // Rebuilds the MIDI input ports from the settings; opens nothing.
    void openMidiInputs();
    void closeMidiInputPorts();
    // Builds and installs an output-port set for these switches; its latency.
    double updateMidiOutputs(bool generate, bool midi);
    void collectReplacedOutputPortSets();
    void applyMidiAndSyncSettings(const MidiAndSyncSettings& settings);
    // Makes system the process's MIDI system and says so in the log; only
    // while no MIDI port is open.
    void useMidiSystem(MidiSystem system);
    void applyNetworkSyncSettings(const NetworkSyncSettings& settings);

    // ---- Audio thread, once per control period (public for the tests, which
    // drive them without a stream)

    // mode: what is chased (not NONE), as the period read it.
    void chaseSync(ChaseMode mode, double time, double sampleRate, int32_t frameCount);
    void sendClockStateToOscGenerator(double time);

    // ---- For the main window and the tests

    PortAudioAudioStreamController& streamController() { return streamController_; }
    EngineStatusQueue& statusQueue() { return *statusQueue_; }
    EngineCommandQueues& commandQueues() { return queues_; }
    MidiOutputScheduler& midiOutputScheduler() { return midiOutputScheduler_; }
    ChaseFilter& chaseFilter() { return chaseFilter_; }
    // The mode the chase step follows now; audio thread (any thread while
    // audio is off).
    ChaseMode chaseMode() const { return chaseMode_; }
    MidiClockSyncGenerator& midiClockSyncGenerator() { return midiClockSyncGenerator_; }
    MidiClockSynchroniserAdapter& midiClockSynchroniserAdapter() { return midiClockSynchroniserAdapter_; }
    OSCSyncPacketListener& oscSyncPacketListener() { return oscSyncPacketListener_; }
    const std::vector<std::unique_ptr<MidiInputPort>>& midiInputPorts() const { return midiInputPorts_; }
    MidiInputPort* syncInputPort() const { return syncInputPort_; }
    const std::vector<MidiOutputPortRecord*>& midiOutputPorts() const { return midiOutputPorts_; }
    const MidiAndSyncSettings& midiAndSyncSettings() const { return midiAndSyncSettings_; }
    const NetworkSyncSettings& networkSyncSettings() const { return networkSyncSettings_; }
    AudioSettingsSourceForwarder& audioSettingsSource() { return audioSettingsSourceForwarder_; }
    MidiAndSyncSettingsSourceForwarder& midiAndSyncSettingsSource() { return midiAndSyncSettingsSourceForwarder_; }
    NetworkSyncSettingsSourceForwarder& networkSyncSettingsSource() { return networkSyncSettingsSourceForwarder_; }
    int32_t framesPerSnapshot() const { return framesPerSnapshot_; }
    int32_t framesLeftInControlPeriod() const { return framesLeftInControlPeriod_; }
    int32_t clockRestartCount() const { return clockRestartCount_.load(std::memory_order_acquire); }
    int32_t clockRestartCountSeen() const { return clockRestartCountSeen_; }
    void setClockRestartCountSeen(int32_t count) { clockRestartCountSeen_ = count; }
    // Control periods started since construction (audio thread; any thread
    // may read it).
    int64_t controlPeriodsStarted() const { return controlPeriodsStarted_.load(std::memory_order_relaxed); }
    // The display names of the MIDI devices that the last switch operation or
    // settings change could not open; the switches stay on without them.
    const std::vector<std::string>& midiDevicesNotOpened() const { return midiDevicesNotOpened_; }
    // Held-back commands waiting anywhere (engine backlog, patch, preset
    // banks, the Metasurface). GUI thread.
    bool hasHeldBackCommands() const;

private:
    friend class MidiInputPort;

    void acquireSchedulerTimer();
    void releaseSchedulerTimer();
    MidiOutputSchedulerOutputPorts* buildOutputPortSet(bool generate, bool midi);
    void fillOutputSlot(const DeviceDescriptor& device, MidiOutputPortRecord*& port, int32_t& state,
                        double& latency);
    void deleteOutputPortSet(MidiOutputSchedulerOutputPorts* ports);
    void postSetGenerating(bool flag);
    void postSetOutputLatency(double seconds);
    void postSetSyncOffset();
    void postSetPatternMode();
    // Posts the audio thread's chase mode, with the sync queue (MIDI or OSC)
    // to empty of what was queued so far and the filter reset that go with it.
    void postChaseMode(ChaseMode mode, bool midiQueue);
    struct SetChaseModeCommand;
    // Audio thread (GUI thread while audio is off): the command's work;
    // queuedBefore is the queue's count when the command was posted.
    void applyChaseMode(ChaseMode mode, bool midiQueue, uint32_t queuedBefore);
    void acquireControllerInputs();
    void releaseControllerInputs();
    void cacheOffsets();
    void sendHeldBackCommands();
    void stopUdpListener();
    void clearPreview();
    void retirePreviewStream(std::unique_ptr<InputSoundfileStream> stream);
    static void terminatePreviewStream(RealTimeEngineImplementation& engine, InputSoundfileStream& stream);
    struct RetirePreviewStreamCommand;
    struct FreePreviewStreamReply;
    // Preview callback thread.
    void servePreviewBuses(std::span<const OutputBus> previewBuses, int32_t offset, int32_t frames,
                           int32_t channels);

    // Audio thread.
    void publishTransportSnapshot(double time, int32_t transportSequence);
    void fillLevelScratch(const EndpointLevelList& levels);

    VLPatch* patch_ = nullptr;
    PortAudioAudioStreamController streamController_;
    EngineCommandQueues queues_;
    int32_t framesLeftInControlPeriod_ = 0;
    std::atomic<int32_t> clockRestartCount_{0};
    int32_t clockRestartCountSeen_ = 0;
    AudioSettingsSourceForwarder audioSettingsSourceForwarder_{*this};

    // The switches; the audio thread and the MIDI system's thread read them.
    std::atomic<bool> midiIsEnabled_{false};
    std::atomic<bool> chaseMidiSyncIsActive_{false};
    std::atomic<bool> externalSyncIsRunning_{false};
    bool generateMidiSyncIsActive_ = false;
    std::atomic<bool> chaseNetworkSyncIsActive_{false};
    std::atomic<bool> generateNetworkSyncIsActive_{false};
    // The audio thread's: what its chase step follows.
    ChaseMode chaseMode_ = ChaseMode::NONE;

    MidiOutputScheduler midiOutputScheduler_;
    int32_t midiOutputSchedulerUseCount_ = 0;
    ChaseFilter chaseFilter_;
    MidiClockSyncGenerator midiClockSyncGenerator_{&midiOutputScheduler_};
    OscClockSyncGenerator oscClockSyncGenerator_;

    MidiAndSyncSettings midiAndSyncSettings_;
    NetworkSyncSettings networkSyncSettings_;
    // The offsets the audio thread reads (milliseconds), copied from the
    // records whenever they change.
    std::atomic<double> chaseMidiSyncOffset_{0.0};
    std::atomic<double> chaseNetworkSyncOffset_{0.0};
    std::atomic<double> generateNetworkSyncOffset_{0.0};

    MidiClockSynchroniserAdapter midiClockSynchroniserAdapter_;
    OSCSyncPacketListener oscSyncPacketListener_{&streamController_};

    std::unique_ptr<UdpListeningReceiveSocket> receiveSocket_;
    class UDPPacketListenerSocketThreadTask;
    std::unique_ptr<UDPPacketListenerSocketThreadTask> listenerTask_;
    std::unique_ptr<Win32Thread> listenerThread_;
    std::unique_ptr<UdpSocket> transmitSocket_;

    std::vector<std::unique_ptr<MidiInputPort>> midiInputPorts_;
    // One of midiInputPorts_, or separateSyncInputPort_, or null.
    MidiInputPort* syncInputPort_ = nullptr;
    std::unique_ptr<MidiInputPort> separateSyncInputPort_;
    std::vector<MidiOutputPortRecord*> midiOutputPorts_;
    std::vector<std::string> midiDevicesNotOpened_;
    // The patch as the MIDI system's threads see it.
    std::atomic<VLPatch*> inputPatch_{nullptr};

    MidiAndSyncSettingsSourceForwarder midiAndSyncSettingsSourceForwarder_{*this};
    NetworkSyncSettingsSourceForwarder networkSyncSettingsSourceForwarder_{*this};

    // The sound-file preview. The GUI thread sets the file, the listener and
    // the stream before the controller lets the preview's callback run, and
    // clears them after it has stopped it; in between only the callback
    // (under the controller's preview lock) touches the stream and the
    // listener.
    Soundfile previewSoundfile_;
    AsyncSoundfilePlaybackCompletionListener* previewCompletionListener_ = nullptr;
    std::unique_ptr<InputSoundfileStream> previewStream_;
    std::atomic<int32_t> previewState_{PREVIEW_IDLE};
    double previewSampleRate_ = 0.0;
    // PREVIEW_CHANNELS buffers of PREVIEW_PIECE_FRAMES floats, and pointers
    // to them; allocated once.
    std::unique_ptr<float[]> previewScratch_;
    std::array<float*, PREVIEW_CHANNELS> previewChannels_{};

    // Filled on the audio thread, allocated here.
    EndpointSignalList signalScratch_;
    EndpointLevelList levelList_;
    SparseIndexedArray<float> levelScratch_{SCRATCH_PAIRS};
    SparseIndexedArray<float> inputPeaks_{SCRATCH_PAIRS};
    SparseIndexedArray<float> outputPeaks_{SCRATCH_PAIRS};

    int32_t snapshotsPerSecond_ = SNAPSHOTS_PER_SECOND;
    std::unique_ptr<EngineStatusQueue> statusQueue_;
    int32_t framesPerSnapshot_ = 0;
    int32_t framesToNextSnapshot_ = 0;
    std::atomic<int64_t> controlPeriodsStarted_{0};
};
