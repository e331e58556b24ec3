#pragma once

#include <cstdint>
#include <span>

class AudioStreamController;

// The contract between the audio stream controller, which owns the devices and
// the audio callback, and the processor that fills the device buffers (the
// real-time engine). The controller knows the processor only through this
// class, so it can be opened and run before the engine exists.
//
// Every operation but the two process operations is called on the GUI thread,
// outside any callback. processAudio runs on the audio callback thread,
// processSoundfilePreview on the callback thread of the stream that carries
// the preview. None of them may throw.
class AudioStreamProcessor
{
public:
    enum TransferMode : int32_t
    {
        tmNone = 0, // the bus writes nothing
        tmCopy = 1, // the first writer of its stream channel: overwrites it
        tmAdd = 2,  // a later writer of the same stream channel: adds to it
    };

    // A bus index is a channel slot: 2 × pair + side (0 left, 1 right); pair 0
    // is the sound input or output, pair n (1 to 127) auxiliary endpoint n.
    struct InputBus
    {
        int32_t index;
        int32_t streamChannel;
        float* buffer; // non-interleaved samples, set for each callback
    };

    struct OutputBus
    {
        int32_t index;
        TransferMode transferMode;
        int32_t streamChannel;
        float* buffer; // non-interleaved samples, set for each callback
    };

    virtual ~AudioStreamProcessor() = default;

    // Flag i stands for channel slot i; the processor writes all count flags
    // (the controller passes 256).
    virtual void getUsedInputChannels(bool* flags, int32_t count) = 0;
    virtual void getUsedOutputChannels(bool* flags, int32_t count) = 0;
    virtual void getUsedPreviewChannels(bool* flags, int32_t count) = 0;

    virtual void streamWillStart(double sampleRate) = 0;
    virtual void streamStarted() = 0;
    virtual void streamRunning() = 0;
    virtual void streamWillStop() = 0;
    virtual void streamStopped() = 0;

    virtual void previewWillStart(double sampleRate) = 0;
    virtual void previewStarted() = 0;
    virtual void previewWillStop() = 0;
    virtual void previewStopped() = 0;

    // Once per callback while audio is active. The bus lists are sorted by
    // index; outputTime is the stream time (s) at which the first frame
    // reaches the device; sampleRate the estimated true device rate.
    virtual void processAudio(std::span<const InputBus> inputBuses, std::span<const OutputBus> outputBuses,
                              int32_t frameCount, double outputTime, double sampleRate,
                              bool clockRestarted) = 0;

    // Once per callback while a preview runs, under the controller's preview
    // lock, after processAudio when both share a callback.
    virtual void processSoundfilePreview(std::span<const OutputBus> previewBuses, int32_t frameCount,
                                         double outputTime) = 0;

    // The controller this processor is attached to, or null.
    AudioStreamController* controller() const { return controller_; }

private:
    // Set and cleared only by AudioStreamController::attachProcessor and
    // detachProcessor.
    friend class AudioStreamController;
    AudioStreamController* controller_ = nullptr;
};
