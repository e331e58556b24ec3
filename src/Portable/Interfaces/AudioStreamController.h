#pragma once

#include "Portable/Interfaces/AudioSettingsSource.h"
#include "Portable/Interfaces/TimeSource.h"

#include <string>

class AudioStreamProcessor;

// What the audio stream is doing, as the user is shown it.
enum class AudioStreamState
{
    closed,      // no stream: audio and the preview are off
    audio,       // a stream runs the patch (a preview may run inside it)
    previewOnly, // a stream of the preview channels alone runs; audio is off
    failed,      // audio is on, or a preview-only stream was open, but nothing
                 // plays: (re)opening the stream failed or the host API ended
                 // it; streamFailure says why
};

// The portable face of the audio stream: its settings, its processor and the
// switches for audio and the sound-file preview. Implemented over the audio
// library by the real-time engine's controller.
//
// Every operation runs on the GUI thread, except currentTime (TimeSource),
// which the MIDI, network and timer threads read.
class AudioStreamController : public AudioSettingsSource, public TimeSource
{
public:
    AudioStreamController();
    ~AudioStreamController() override;

    AudioStreamController(const AudioStreamController&) = delete;
    AudioStreamController& operator=(const AudioStreamController&) = delete;

    // Links controller and processor both ways (a previously attached
    // processor is unlinked). Only while neither audio nor a preview runs, so
    // the audio thread never sees the link change. The processor is not owned.
    virtual void attachProcessor(AudioStreamProcessor* processor);

    // Clears both links; same condition as attachProcessor.
    virtual void detachProcessor();

    // Reopens the stream when the patch's use of device channels changed.
    virtual void refreshStreamConfiguration() = 0;
    virtual bool hasOutputDevice() const = 0;
    // True only while a stream really plays the patch: audio that was
    // switched on but whose stream failed is not active (streamState says
    // failed).
    virtual bool audioIsActive() const = 0;
    virtual void startAudio() = 0;
    virtual void stopAudio() = 0;
    // The audio library's processor load of the open stream; 0 without one.
    virtual float cpuLoad() const = 0;
    virtual bool soundfilePreviewIsActive() const = 0;
    virtual void startSoundfilePreview() = 0;
    virtual void stopSoundfilePreview() = 0;

    virtual AudioStreamState streamState() const = 0;
    // The text of the failure that put the stream into the failed state, as
    // the user is shown it; empty in every other state.
    virtual std::string streamFailure() const = 0;

    // The attached processor, or null.
    AudioStreamProcessor* processor() const { return processor_; }

private:
    AudioStreamProcessor* processor_ = nullptr;
};
