#pragma once

#include "DiskIO/Sample.h"
#include "DiskIO/SampleBuffer.h"
#include "Portable/PatchCore/Pattern.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SampleProperty.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <array>
#include <cstdint>

// An eight-voice sample drum machine: drum d plays the sample of "File_d"
// (mono float frames from the sample pool, at the sample's own rate; of
// frames in another layout, the first channel) on the
// hits of pattern lane d, at "Volume_d" x "Volume" x 0.75, while "Enable_d"
// is on. A voice that is still sounding fades out over 5 ms so that it is
// silent when its next hit comes; with "Gate1And2" on, drums 1 and 2 choke
// each other. While the transport is stopped the voices ring out but
// nothing new starts. A sample still loading plays silence, except where
// the engine makes samples wait for the disk, as an export does.
//
// "Mute" and the enables take effect at the next bar line or pattern start;
// ringing voices are never cut by them. Registered as
// "Signal Generators.Drums", one audio outlet. Thread: as SignalProcessor;
// process runs on the audio thread, reads the pattern under the patch lock,
// takes and drops counted sample handles (which allocate and lock nothing)
// and allocates nothing; it blocks only while samples wait for the disk.
class DrumsSP final : public SignalProcessor
{
public:
    static constexpr int32_t drumCount_ = 8;
    static constexpr double fadeSeconds_ = 0.005;

    // What one drum's voice is doing.
    struct Voice
    {
        // Read position in sample frames; -1 when idle.
        double position = -1.0;
        double increment = 1.0;
        // The first channel of the buffer's frames: 32-bit floats, or 16-bit
        // integers when the pool gave those; stride samples to a frame.
        const void* data = nullptr;
        bool floatData = true;
        int32_t stride = 1;
        int32_t frameCount = 0;
        float gain = 0.0f;
        // Subtracted from the gain per sample while fading.
        float fadeStep = 0.0f;
        // Samples left in the fade; 0 when not fading.
        int32_t fadeRemaining = 0;

        bool playing() const { return position >= 0.0 && data != nullptr; }
        float read();
        float frame(int32_t i) const
        {
            const auto at = static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
            return floatData ? static_cast<const float*>(data)[at]
                             : static_cast<float>(static_cast<const int16_t*>(data)[at] * (1.0 / 32768.0));
        }
    };

    DrumsSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    // Every voice idle.
    void reset() override;
    // GUI thread: the rate that sample rates and the fade length refer to.
    void setSampleRate(double sampleRate) override;
    void process(const ProcessIo& io) override;

    DoubleProperty volume_;
    BoolProperty mute_;
    BoolProperty gate1And2_;
    SampleProperty file_[drumCount_];
    DoubleProperty drumVolume_[drumCount_];
    BoolProperty enable_[drumCount_];
    PatternProperty pattern_;

    // For tests.
    const Voice& voice(int32_t drum) const { return voices_[static_cast<std::size_t>(drum)]; }

private:
    void takeSamples();
    void latch();
    void renderVoice(Voice& voice, float* out, int32_t from, int32_t to);
    void startFade(Voice& voice, int32_t length);

    double sampleRate_;
    std::array<Voice, drumCount_> voices_;
    // The samples in use and the buffers whose data the voices read.
    std::array<SampleBufferReservation, drumCount_> samples_;
    std::array<SampleBuffer, drumCount_> buffers_;
    bool mutedLatch_ = false;
    std::array<bool, drumCount_> enabledLatch_{};
    bool latched_ = false;
    StaticPropertyTableRep rep_;
};
