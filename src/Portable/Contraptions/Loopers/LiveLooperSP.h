#pragma once

#include "Portable/Contraptions/Loopers/CircularSamplingBuffer.h"
#include "Portable/Contraptions/Loopers/LiveLooperTrack.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

class AsyncMemoryBlockSource;

// A 16-track live looper. Armed ("RecordActive"), it records its input into
// the next free track and, as the record mode says, moves on to the next
// free track by itself at loop boundaries or on a trigger, recording chains
// of tracks back to back. Track 1 sets the basic cycle; later switches wait
// for multiples or divisions of it, or for bars of the patch clock. Each
// track mutes and unmutes at a moment of its own choosing (LiveLooperTrack).
// All memory comes from one block source: the audio thread never allocates,
// and a block not yet delivered records silence in its place
// (framesRecordedWithoutMemory).
//
// The recording states change only through the transition table below.
//
// Registered as "Effects.LiveLooper": 1 audio inlet, 16 outlets, 1 scratch
// vector. Thread: as SignalProcessor; updateParameters and process run on
// the audio thread, which must own the allocator's client context.
class LiveLooperSP final : public SignalProcessor
{
public:
    static constexpr int32_t trackCount_ = 16;

    enum RecordState : int32_t
    {
        recordIdle = 0,
        armed = 1,
        recordingTrack = 2,
        advanceWaiting = 3,
        stopWaiting = 4,
    };

    enum RecordEvent : int32_t
    {
        recordArmed,
        recordDisarmed,
        recordingStarted,
        advanceRequested,
        stopRequested,
        // The recording track closed and the next one of the chain started.
        chainContinued,
        // The recording track closed and the chain ended.
        chainEnded,
        recordingStopped,
        resetRequested,
    };

    struct RecordTransition
    {
        // anyRecordState stands for every state.
        int32_t state;
        RecordEvent event;
        RecordState next;
        // What the outlet of the track concerned carries from then on.
        LiveLooperTrack::Heard heard;
    };
    static constexpr int32_t anyRecordState = -1;

    enum RecordMode : int32_t
    {
        onTrigger = 0,
        atFirstTrackCycleEnds = 1,
        atChainFirstTrackCycleEnds = 2,
    };

    enum TrackSyncMode : int32_t
    {
        multiplesOfFirstTrack = 0,
        divisionsOfFirstTrack = 1,
        clockBars = 2,
    };

    static std::span<const RecordTransition> recordTransitions();
    static RecordState nextRecordState(int32_t state, RecordEvent event);

    LiveLooperSP(const char* typeName, ContraptionContext* context);
    // GUI thread, out of the running patch: frees every track's blocks and
    // releases the block source.
    ~LiveLooperSP() override;

    void initPropertyTable() override;
    // GUI thread: the fade length and the pre-roll for the rate.
    void setSampleRate(double sampleRate) override;
    void updateParameters() override;
    void process(const ProcessIo& io) override;
    int32_t scratchVectorCount() const override;

    TriggerProperty reset_;
    BoolProperty recordMonitor_;
    EnumProperty recordMode_;
    EnumProperty currentRecordMode_;
    IntProperty nextRecordTrack_;
    IntProperty chainedTrackLimit_;
    IntProperty currentRecordChainTrackCount_;
    EnumProperty trackSyncMode_;
    IntProperty trackSync1stTrackMultiplierDivisor_;
    DoubleProperty trackSyncClockMultiplier_;
    TimeSignatureProperty timeSignature_;
    BoolProperty syncedToClock_;
    BoolProperty recordActive_;
    TriggerProperty advanceToNextTrack_;
    EnumProperty recordState_;
    TriggerProperty disableAllTracks_;
    TriggerProperty clearTrack_[trackCount_];
    EnumProperty trackState_[trackCount_];
    IntProperty trackLength_[trackCount_];
    EnumProperty trackEnableMode_[trackCount_];
    BoolProperty trackEnable_[trackCount_];
    DoubleProperty trackLocation_[trackCount_];

    // For tests and status: engine state, read between blocks.
    const LiveLooperTrack& track(int32_t index) const { return *tracks_[static_cast<std::size_t>(index)]; }
    int32_t recordState() const { return recordStateNow_; }
    int32_t currentRecordTrack() const { return currentRecordTrack_; }
    int32_t nextRecordTrack() const { return nextRecordTrackNow_; }
    int32_t emptyTrackCount() const { return emptyTrackCount_; }
    int32_t firstCycleLength() const { return firstCycleLength_; }
    int32_t fadeSampleCount() const { return fadeSampleCount_; }
    bool isSyncedToClock() const { return syncedToClock_.value(); }
    // Any thread: frames of the recordings held that no memory block was
    // ready for, kept as silence.
    int32_t framesRecordedWithoutMemory() const
    {
        return framesWithoutMemory_.load(std::memory_order_relaxed);
    }

private:
    void changeRecordState(RecordEvent event);
    void resetAll();
    void clearTrack(int32_t index);
    void setNextRecordTrack(int32_t index);
    bool nextRecordTrackExists() const { return nextRecordTrackNow_ != -1; }
    void startNextRecording();
    void stopRecordingTrack();
    void stopCurrentRecording();
    void advanceRecording();
    void requestEnable(int32_t index);
    void decideRecordSwitch(bool first, bool atFirstTrackEnd, bool atChainEnd, bool atSwitchPoint, bool unsynced);
    int32_t framesToCommonRestart() const;
    void publishState();

    double sampleRate_;
    int32_t fadeSampleCount_ = 0;
    AsyncMemoryBlockSource* blockSource_ = nullptr;
    std::array<std::unique_ptr<LiveLooperTrack>, trackCount_> tracks_;
    CircularSamplingBuffer preRoll_;
    int32_t emptyTrackCount_ = trackCount_;
    int32_t currentRecordTrack_ = -1;
    int32_t nextRecordTrackNow_ = 0;
    int32_t recordStateNow_ = recordIdle;
    int32_t currentRecordModeNow_ = onTrigger;
    int32_t chainFirstTrack_ = 0;
    int32_t chainTrackCount_ = 0;
    int32_t firstCycleLength_ = 0;
    bool recordActiveSeen_ = false;
    std::atomic<int32_t> framesWithoutMemory_{0};
    StaticPropertyTableRep rep_;
};
