#pragma once

#include "Portable/Foundation/Notifier.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>

class AsyncSoundfilePlaybackCompletionListener;
class AudioSettings;
class AudioSettingsSource;
class EngineStatusQueue;
class MidiAndSyncSettings;
class NetworkSyncSettings;
class PortAudioAudioStreamController;
class RealTimeEngineImplementation;
class Soundfile;
class TimeSource;
class VLPatch;
template <class S>
class SettingsSourceInterface;

// What every public operation of the engine throws; what() is the text the
// user is shown.
class RealTimeEngineException : public std::exception
{
};

class ConcreteRealTimeEngineException : public RealTimeEngineException
{
public:
    explicit ConcreteRealTimeEngineException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The thread that currently plays the audio role: the audio callback while a
// stream runs, the GUI thread's housekeeping while none does. A plain word,
// written by whichever thread takes the role; any thread reads it (the plug-in
// host tells plug-ins which thread calls them).
std::thread::id audioThreadIdentity();
void setAudioThreadIdentity(std::thread::id id);

// The process-wide object that plays a patch live: it owns the audio stream
// controller and is its processor, and joins the real-time side to the rest
// of the program (command and status queues, MIDI ports and the MIDI output
// scheduler, clock sync over MIDI and the network, and the settings sources
// of the settings dialog).
//
// Every operation runs on the GUI thread. Failures are thrown as
// ConcreteRealTimeEngineException only; the enable and disable operations
// return true otherwise.
class RealTimeEngine
{
public:
    // Creates the engine (assertion "instance_ == NULL"): the stream
    // controller initialises the audio library, the settings are read, the
    // MIDI input ports built (not opened).
    static void initialise();
    // Destroys it (assertion "instance_ != NULL"): audio stopped, every mode
    // off, every queued command run.
    static void terminate();
    // The engine, or null outside initialise .. terminate.
    static RealTimeEngine* instance() { return instance_; }

    // Links the engine to the patch it plays (null unlinks): the patch sends
    // its schedules and real-time changes through the engine's command queue
    // and its MIDI output through the engine's scheduler. A running stream is
    // stopped around the change and started again.
    void setPatch(VLPatch* patch);
    VLPatch* patch() const;

    bool startAudio();
    bool stopAudio();
    // Rebuilds the channel maps for the current patch and reopens the stream
    // when they changed (after device endpoints came or went).
    void refreshAudioStream();
    bool audioIsActive() const;

    bool enableMidi();
    bool disableMidi();
    bool midiIsEnabled() const;
    bool enableChaseMidiSync();
    bool disableChaseMidiSync();
    bool chaseMidiSyncIsActive() const;
    bool enableGenerateMidiSync();
    bool disableGenerateMidiSync();
    bool generateMidiSyncIsActive() const;
    bool enableChaseNetworkSync();
    bool disableChaseNetworkSync();
    bool chaseNetworkSyncIsActive() const;
    bool enableGenerateNetworkSync();
    bool disableGenerateNetworkSync();
    bool generateNetworkSyncIsActive() const;

    // Plays soundfile through the preview outputs, from its start, after
    // stopping any preview that plays: joined to the running audio stream,
    // or in a stream of the preview channels alone while audio is off. A
    // sound file still being identified is waited for (at most a few
    // seconds). listener (not owned, may be null) is told once, on the
    // preview's callback thread, when the file has played to its end; the
    // preview goes on (silent) until stopSoundfilePreview. A file that is
    // missing or cannot be read, or a stream that cannot be opened, throws
    // and leaves no preview behind.
    void startSoundfilePreview(const Soundfile& soundfile, AsyncSoundfilePlaybackCompletionListener* listener);
    // Ends the preview (nothing without one). A failure to stop the stream
    // throws, with the preview cleared all the same.
    void stopSoundfilePreview();

    // The main window's 50 ms fast update: while no stream runs, the calling
    // thread does the audio thread's housekeeping; in every case the held
    // back commands are sent again, replaced MIDI port sets deleted and
    // replies run.
    void serviceWhileAudioInactive();

    // The fatal-error path: closes every real-time device at once, deleting
    // nothing and notifying no one.
    void shutDownDevices();

    AudioSettingsSource& audioSettingsSource();
    SettingsSourceInterface<MidiAndSyncSettings>& midiAndSyncSettingsSource();
    SettingsSourceInterface<NetworkSyncSettings>& networkSyncSettingsSource();

    PortAudioAudioStreamController& streamController();
    TimeSource& timeSource();
    EngineStatusQueue& statusQueue();

    // Callbacks whose clock recovery restarted, and the count the main window
    // last showed (its one-second update compares them).
    int32_t clockRestartCount() const;
    int32_t clockRestartCountSeen() const;
    void setClockRestartCountSeen(int32_t count);

    // Told true when MIDI is switched on, false when it is switched off.
    NonChainingNotifier<bool>& midiNotifier() { return midiNotifier_; }

    RealTimeEngineImplementation& implementation() { return *implementation_; }

private:
    RealTimeEngine();
    ~RealTimeEngine();

    static RealTimeEngine* instance_;
    std::unique_ptr<RealTimeEngineImplementation> implementation_;
    NonChainingNotifier<bool> midiNotifier_;
};
