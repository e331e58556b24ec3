#pragma once

#include "Portable/Interfaces/AudioStreamController.h"

#include <memory>
#include <mutex>

// The audio stream controller over PortAudio: it owns the library's
// initialisation (guarded by the audio-driver crash flags), the audio
// settings record with one settings object per host-API slot (ALSA hardware
// devices, ALSA's default device, JACK; indices 0, 1 and 2; a fresh settings
// store selects ALSA's default device), and at most one stream, opened for
// input and output at once. The stream serves the patch
// (audio) and the sound-file preview: a preview joins a running audio stream,
// and opens a stream of the preview channels alone while audio is off.
//
// Every operation runs on the GUI thread, except currentTime, which any
// thread may call without a lock. Failures are thrown as
// AudioStreamProcessorException (PortAudioAudioStreamProcessorException for
// the controller's own and the library's), with the text the user is shown.
//
// When a stream fails while audio is on (a reopen is refused, or the host API
// ends the stream: a JACK server that stops), audio is not active, the state
// is failed with the reason, and the processor has been told that the stream
// stopped; the next startAudio or refreshStreamConfiguration tries again, and
// stopAudio leaves the failed state.
class PortAudioAudioStreamController : public AudioStreamController
{
public:
    // Runs the crash guard's launch check, initialises the library, and reads
    // the audio settings from the settings store.
    PortAudioAudioStreamController();
    // Closes a stream left open and shuts the library down; the processor is
    // not told.
    ~PortAudioAudioStreamController() override;

    AudioSettings* currentSettings() override;
    void releaseSettings(AudioSettings* settings) override;
    // Writes the record with settings' selected host API (which may be none:
    // -1), sample rate and flags, and the selected host API's settings object
    // to the settings store; when that cannot be saved, or when it selects
    // the JACK slot at a rate the server does not run at, throws (with words
    // about the settings file, or the library's) and changes nothing. Then
    // stops audio, takes the record, and starts audio again when it ran and
    // an output device is still selected (which may throw).
    void applySettings(const AudioSettings& settings) override;
    // Stops audio, shuts the library down and initialises it again (guarded
    // by "ResetPAInitIncomplete"), reads the settings again with the devices
    // found now, and starts audio again when it ran (which may throw). Refused
    // with a message, changing nothing, after a JACK server the library was
    // connected to has stopped: the library can then no longer be shut down.
    void reinitialiseAudioSystem() override;
    // The same, guarded by "EnableASIOPAInitIncomplete", for the wizard that
    // brings back the JACK slot after the crash guard kept it out of use.
    void reinitialiseForAsio();

    // The stream time in seconds; 0 without an open stream. Any thread. A
    // JACK stream's time is the monotonic clock (with its blocks' output
    // times taken from it too), since the server's own estimate of the time
    // loses its way for seconds after a stall; other streams keep the
    // library's time.
    double currentTime() override;
    // Counts the streams opened so far. Any thread.
    uint32_t streamGeneration() override;

    void refreshStreamConfiguration() override;
    bool hasOutputDevice() const override;
    bool audioIsActive() const override;
    void startAudio() override;
    void stopAudio() override;
    float cpuLoad() const override;
    bool soundfilePreviewIsActive() const override;
    void startSoundfilePreview() override;
    void stopSoundfilePreview() override;
    // The preview lock of the stream's callback: while it is held no
    // callback runs processSoundfilePreview. Any thread, but never from
    // inside processSoundfilePreview (the lock is not recursive); hold it
    // briefly, it delays the preview's callback.
    std::unique_lock<std::mutex> lockPreview();
    AudioStreamState streamState() const override;
    std::string streamFailure() const override;
    // Why audio cannot start, as startAudio tells it, for the status bar and
    // the audio settings; empty while an output pair names a device. Without
    // a device: no ALSA device, JACK not enabled while a JACK server runs, or
    // the JACK server not running ("The JACK server is not running."), each
    // in its own words. May ask the JACK server whether it runs.
    std::string noOutputReason() const;

    // The open stream's latencies as the library reports them; 0 without a
    // stream.
    double inputLatencySeconds() const;
    double outputLatencySeconds() const;
    double inputLatencyFrames() const;
    double outputLatencyFrames() const;
    // How far the output times given to the processor lie ahead of the
    // present: the reported output latency, or for JACK, whose reported one
    // is 0 while its block times carry a period, the latency those times
    // carry; 0 without a stream. Any thread, the audio thread included.
    double outputTimeLatencySeconds() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};
