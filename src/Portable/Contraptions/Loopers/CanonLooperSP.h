#pragma once

#include "Portable/Contraptions/Loopers/CircularSamplingBuffer.h"
#include "Portable/Contraptions/Loopers/MemoryAudioTrack.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/FadeCurve.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

class AsyncMemoryBlockSource;

// One voice of the canon: a reader of the shared recording that enters at
// its own time, repeats the loop with a blended seam and ends as the ending
// asks. The looper's own record; runs on the thread that processes the
// patch.
struct CanonTrack
{
    enum State : int32_t
    {
        silent = 0,
        playing = 1,
        fadingOut = 2,
        finished = 3,
    };
    enum EndMode : int32_t
    {
        noEnd = 0,
        // At its own next cycle end.
        endAtOwnCycleEnd = 1,
        // Together with voice 1.
        endWithFirstVoice = 2,
    };
    static constexpr int32_t unbounded = std::numeric_limits<int32_t>::max();

    // What one render reports to the looper.
    struct Report
    {
        bool wrapped = false;
        bool startedFinalFade = false;
    };

    std::array<MemoryAudioTrackReader, 2> readers;
    int32_t activeReader = 0;
    int32_t startOffset = 0;
    int32_t loopLength = unbounded;
    int32_t position = 0;
    int32_t state = silent;
    int32_t endMode = noEnd;
    int32_t remaining = unbounded;
    FadeCurve entryFadeIn;
    FadeCurve finalFadeOut;
    FadeCurve seamFadeOut;
    FadeCurve seamFadeIn;
    bool blending = false;
    bool muted = false;

    // Starts the voice at the loop's first frame (after the pre-roll) of
    // recording, fading in unless muted.
    void start(const MemoryAudioTrack& recording, int32_t fadeLength, bool startMuted);
    // Starts the seam blend: the other reader takes up the pre-roll before
    // the loop start while the active one fades out.
    void startSeamBlend(const MemoryAudioTrack& recording);
    // Renders n frames into output; temp holds at least the fade length.
    // framesUntilFirstVoiceWraps: from the chunk start.
    Report render(float* output, int32_t n, int32_t framesUntilFirstVoiceWraps,
                  const MemoryAudioTrack& recording, float* temp);
};

// A canon looper: records its input once and plays the recording back as a
// canon of up to 16 voices, each entering one first cycle after the one
// before, each on its own outlet. One trigger ("AdvanceToNextPhase") steps it
// through its phases: record, add voices, stop adding, close the loop, end;
// steps can wait for bar lines of the patch clock. Memory comes from the
// loopers' block allocator, so the audio thread never allocates: a block not
// yet delivered records silence in its place (framesRecordedWithoutMemory).
//
// Registered as "Effects.CanonLooper": 1 audio inlet, 16 outlets. Thread: as
// SignalProcessor; updateParameters and process run on the audio thread,
// which must own the allocator's client context.
class CanonLooperSP final : public SignalProcessor
{
public:
    static constexpr int32_t trackCount_ = 16;

    enum Phase : int32_t
    {
        idle = 0,
        recordingFirstCycle = 1,
        addingVoices = 2,
        allVoicesIn = 3,
        looping = 4,
        ending = 5,
    };

    enum EndingType : int32_t
    {
        // Voice 1 at its cycle end, the others with it.
        endTogether = 0,
        // Voice 1 at its cycle end, then each other at its own.
        endOneByOne = 1,
        // Every voice at its own cycle end.
        endEachAtOwnEnd = 2,
        // Everything stops at once (on request); as 0 after a repeat limit.
        stopAtOnce = 3,
    };

    CanonLooperSP(const char* typeName, ContraptionContext* context);
    // GUI thread, out of the running patch: frees the recording and
    // releases the block source.
    ~CanonLooperSP() override;

    void initPropertyTable() override;
    // GUI thread: the fade length and the pre-roll for the rate.
    void setSampleRate(double sampleRate) override;
    void updateParameters() override;
    void process(const ProcessIo& io) override;

    TriggerProperty reset_;
    BoolProperty recordMonitor_;
    IntProperty trackLimit_;
    BoolProperty limitRepeats_;
    IntProperty currentRepeatNumber_;
    IntProperty repeatLimit_;
    EnumProperty endingType_;
    EnumProperty phase_;
    TriggerProperty advanceToNextPhase_;
    EnumProperty trackState_[trackCount_];
    DoubleProperty trackLocation_[trackCount_];
    BoolProperty syncToClockBars_;
    DoubleProperty clockSyncBarsMultiplier_;
    TimeSignatureProperty timeSignature_;
    BoolProperty syncedToClock_;

    // For tests and status: engine state, read between blocks.
    int32_t fadeSampleCount() const { return fadeSampleCount_; }
    int32_t loopLength() const { return loopLength_; }
    int32_t firstCycleLength() const { return firstCycleLength_; }
    int32_t activatedTrackCount() const { return numberOfActivatedTracks_; }
    const CanonTrack& track(int32_t index) const { return tracks_[static_cast<std::size_t>(index)]; }
    const MemoryAudioTrack& recording() const { return *recording_; }
    // Any thread: frames of the current recording that no memory block was
    // ready for, kept as silence.
    int32_t framesRecordedWithoutMemory() const
    {
        return framesWithoutMemory_.load(std::memory_order_relaxed);
    }

private:
    void stopAllTracks();
    void beginEnding();
    void backToIdle();
    void activateFirstTrack();
    void activateNextTrack();
    void applyAdvance(bool synced);
    void publishState();
    int32_t clampedTrackLimit() const;

    double sampleRate_;
    int32_t fadeSampleCount_ = 0;
    // The frames put in front of the recording when it started: the
    // voices' fades and the loop length keep to it if the rate changes.
    int32_t recordingPreRoll_ = 0;
    AsyncMemoryBlockSource* blockSource_ = nullptr;
    std::unique_ptr<MemoryAudioTrack> recording_;
    CircularSamplingBuffer preRoll_;
    std::unique_ptr<float[]> tempFadeBuffer_;
    std::array<CanonTrack, trackCount_> tracks_{};
    int32_t numberOfActivatedTracks_ = 0;
    int32_t finishedCount_ = 0;
    int32_t firstCycleLength_ = 0;
    int32_t sinceLastEntry_ = 0;
    int32_t loopLength_ = 0;
    int32_t repeatCount_ = 0;
    int32_t latchedEndingType_ = endOneByOne;
    bool advancePending_ = false;
    std::atomic<int32_t> framesWithoutMemory_{0};
    StaticPropertyTableRep rep_;
};
