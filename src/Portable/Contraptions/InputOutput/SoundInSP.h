#pragma once

#include "Portable/Contraptions/InputOutput/SoundfilePlaybackEngine.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <cstdint>
#include <string>

// The patch's sound input: channel pair 0 of the device input. The engine
// copies the device's first input pair into the two outlet signals before
// each block; with "UseADC" off the contraption plays "File" over them
// instead, through a SoundfilePlaybackEngine. At most one per patch, which
// registers with the patch's endpoint pool while it is active.
//
// Registered as "Input / Output.SoundIn", 0 / 2 / 0 / 0. Thread: as
// SignalProcessor; process runs on the audio thread and allocates nothing.
class SoundInSP final : public SignalProcessor
{
public:
    SoundInSP(const char* typeName, ContraptionContext* context);
    ~SoundInSP() override;

    void initPropertyTable() override;
    // Registers with the patch's pool (which tells the main window), then
    // joins; outside a patch only joins.
    void activate() override;
    void deactivate() override;
    // Device channel names while "UseADC" is on, the base names otherwise.
    std::string audioOutletName(int32_t index) const override;
    // An input endpoint on pair 0.
    int32_t ioEndpointKind(int32_t* channelPair) const override;
    void setSampleRate(double sampleRate) override;
    // "UseADC" on: leaves the outlets as the engine filled them. Off: the
    // outlets play the file.
    void process(const ProcessIo& io) override;

    // Whether soundInput (a process record's sound input, maybe none) is
    // the sound input playing its file or pausing between passes: what the
    // recorders punch in on.
    static bool isRunning(const SignalProcessor* soundInput)
    {
        const auto* soundIn = dynamic_cast<const SoundInSP*>(soundInput);
        return soundIn != nullptr && soundIn->state_.value() != SoundfilePlaybackEngine::stopped;
    }

    // The playback properties in the order the engine takes them.
    SoundfilePlaybackProperties playbackProperties()
    {
        return {file_, active_, state_, loop_, loopDelay_, autoRewind_, location_};
    }

    BoolProperty useAdc_;
    SoundfileProperty file_;
    BoolProperty active_;
    EnumProperty state_;
    BoolProperty loop_;
    DoubleProperty loopDelay_;
    BoolProperty autoRewind_;
    DoubleProperty location_;

    // For tests.
    const SoundfilePlaybackEngine& playbackEngine() const { return playbackEngine_; }

private:
    double sampleRate_;
    SoundfilePlaybackEngine playbackEngine_;
    StaticPropertyTableRep rep_;
};
