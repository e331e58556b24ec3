#pragma once

#include "Portable/Contraptions/InputOutput/SoundfileRecordingEngine.h"
#include "Portable/PatchCore/PublishedOutputSignals.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <cstdint>
#include <string>

// The patch's sound output: channel pair 0 of the device output. The engine
// takes the signals at its two inlets as the device's first output pair
// after each block. On top it records what reaches it into "File" and can
// play that file back to the device in place of the patch's output, through
// a SoundfileRecordingEngine; while it plays back, the schedule takes its two
// play-back arrays for the device (PublishedOutputSignals). At most one per
// patch, which registers with the patch's endpoint pool while it is active.
//
// Registered as "Input / Output.SoundOut", 2 / 0 / 0 / 0. Thread: as
// SignalProcessor; process runs on the audio thread and allocates nothing.
class SoundOutSP final : public SignalProcessor, public PublishedOutputSignals
{
public:
    SoundOutSP(const char* typeName, ContraptionContext* context);
    // Ends what the engine has under way (a recording is finished).
    ~SoundOutSP() override;

    void initPropertyTable() override;
    void activate() override;
    void deactivate() override;
    // Recording or armed.
    bool isRecording() const override;
    // The device channel names.
    std::string audioInletName(int32_t index) const override;
    // An output endpoint on pair 0.
    int32_t ioEndpointKind(int32_t* channelPair) const override;
    // Ends a recording; a play-back follows the new rate.
    void setSampleRate(double sampleRate) override;
    void process(const ProcessIo& io) override;

    // PublishedOutputSignals: for the block just processed.
    bool publishesOwnSignals() const override { return playbackReplacesOutput_; }
    Signal publishedSignal(int32_t side) const override
    {
        return side == 0 ? &playbackLeft_ : &playbackRight_;
    }

    SoundfileRecordingProperties recordingProperties()
    {
        return {file_,        playActive_, recordActive_,   fileMode_, state_,
                errorReason_, punchMode_,  recordDuration_, location_};
    }

    SoundfileProperty file_;
    BoolProperty playActive_;
    BoolProperty recordActive_;
    EnumProperty fileMode_;
    EnumProperty state_;
    EnumProperty errorReason_;
    EnumProperty punchMode_;
    DoubleProperty recordDuration_;
    DoubleProperty location_;

    // For tests.
    const SoundfileRecordingEngine& recordingEngine() const { return recordingEngine_; }

private:
    double sampleRate_;
    // One block each, aligned for the vector kernels.
    float* playbackLeft_;
    float* playbackRight_;
    bool playbackReplacesOutput_ = false;
    SoundfileRecordingEngine recordingEngine_;
    StaticPropertyTableRep rep_;
};
