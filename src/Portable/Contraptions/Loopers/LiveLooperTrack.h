#pragma once

#include "Portable/Contraptions/Loopers/CircularSamplingBuffer.h"
#include "Portable/Contraptions/Loopers/MemoryAudioTrack.h"
#include "Portable/dsp/FadeCurve.h"

#include <cstdint>
#include <limits>
#include <span>

class AsyncMemoryBlockSource;

// One track of the live looper: a recording in memory blocks that, once
// complete, repeats as a loop on its own outlet. While it records, the
// outlet can carry the live input. Once it plays it can be muted and
// unmuted; each switch waits for the moment its enable mode names and is
// made with a short fade. The loop seam is blended with the audio heard
// just before the recording started (the pre-roll).
//
// Its states change only through the transition table below, which also
// says what the outlet carries in the state reached. Runs on the thread
// that processes the patch; construction on the GUI thread.
class LiveLooperTrack
{
public:
    enum State : int32_t
    {
        empty = 0,
        recording = 1,
        playing = 2,
        muteWaiting = 3,
        muted = 4,
        unmuteWaiting = 5,
        fadingIn = 6,
        fadingOut = 7,
        fadingInMuteWaiting = 8,
    };

    enum Event : int32_t
    {
        recordingStarted,
        recordingStopped,
        disableTaken,
        enableTaken,
        switchPointReached,
        fadeCompleted,
        // Nothing else plays: every loop restarts and this one fades in.
        restartedTogether,
        cleared,
    };

    // What the outlet carries in a state (besides the monitored input).
    enum Heard : int32_t
    {
        heardNothing,
        heardInput,
        heardLoop,
        heardLoopFadingIn,
        heardLoopFadingOut,
    };

    struct Transition
    {
        // anyRecordedState stands for every state but empty.
        int32_t state;
        Event event;
        State next;
        Heard heard;
    };
    static constexpr int32_t anyRecordedState = -1;

    // When a mute or unmute takes effect.
    enum EnableMode : int32_t
    {
        // At once for a mute; after one fade length for an unmute.
        enableImmediately = 0,
        atOwnCycleEnd = 1,
        atRecordSwitchPoint = 2,
        atFirstTrackCycleEnd = 3,
        atCommonRestart = 4,
    };

    enum MonitorFadeState : int32_t
    {
        monitorOff = 0,
        monitorFadingIn = 1,
        monitorOn = 2,
        monitorFadingOut = 3,
    };

    static constexpr int32_t unbounded = std::numeric_limits<int32_t>::max();

    // Every transition a track makes.
    static std::span<const Transition> transitions();
    // The state an event leads to from a state; asserts that the table has
    // the pair.
    static State next(int32_t state, Event event);
    // The state shown in "TrackState_%d": 6 and 8 show as playing, 7 as
    // playing with a mute waiting.
    static int32_t displayedState(int32_t state);

    // blockSource: the looper's shared source, or null (see MemoryAudioTrack).
    explicit LiveLooperTrack(AsyncMemoryBlockSource* blockSource);

    int32_t state() const { return state_; }
    bool isEmpty() const { return state_ == empty; }
    bool containsCompletedRecording() const { return state_ != empty && state_ != recording; }
    // Recorded frames after the pre-roll: the loop length once complete.
    int32_t cycleLength() const { return recording_.length() - startOffset_; }
    int32_t positionWithinCurrentCycle() const { return positionWithinCurrentCycle_; }
    int32_t cycleCount() const { return cycleCount_; }
    int32_t startOffset() const { return startOffset_; }
    int32_t monitorFadeState() const { return monitorFadeState_; }
    bool enableRequested() const { return enableRequest_; }
    bool disableRequested() const { return disableRequest_; }
    const MemoryAudioTrack& recordingTrack() const { return recording_; }

    void setEnableMode(int32_t mode) { enableMode_ = mode; }
    int32_t enableMode() const { return enableMode_; }

    // Starts recording (state empty) with the pre-roll in front; monitor:
    // whether the outlet carries the input meanwhile.
    void startRecording(const CircularSamplingBuffer::Segments& preRoll, bool monitor);
    // Ends the recording (state recording); the loop fades in at once while
    // the monitored input fades out.
    void stopRecording();
    // Gives the recording's blocks back (any state but empty).
    void clear();
    // GUI thread, the track out of the running patch: frees the blocks.
    void freeBlocks() { recording_.freeBlocks(); }

    // A queued unmute, or mute; each cancels the other.
    void queueEnable();
    void queueDisable();
    // Back to the start of the loop (a common restart).
    void rewind();
    // Unmutes at once with a fade in (state muted).
    void restartFadingIn();

    // Frames to the end of the current cycle: 0 exactly at a cycle start.
    int32_t framesToCycleEnd() const;
    // Frames until the track has completed a number of cycles divisible by
    // n (0 when it just has), saturating at unbounded.
    int32_t framesToCycleMultiple(int32_t n) const;
    // Frames to the next of n equal divisions of the cycle (0 on one).
    int32_t framesToCycleDivision(int32_t n) const;

    // Renders one chunk of n frames into output: records input, plays the
    // loop, switches at the moment its mode names (counted from the chunk
    // start) and adds the monitored input. temp holds n frames.
    void render(float* output, const float* input, int32_t n, int32_t framesToFirstTrackCycleEnd,
                int32_t framesToSwitchPoint, int32_t framesToCommonRestart, float* temp);

private:
    void change(Event event);
    // Plays up to maxFrames of the loop into output (or only moves on when
    // silent); returns the frames played. Stops at the cycle end and at the
    // seam point, where a blend starts unless seam starts are suppressed.
    int32_t playLoop(float* output, int32_t maxFrames, bool silent, bool allowSeamStart, float* temp);
    // The monitor stage over frames already produced in output.
    void monitor(float* output, const float* input, int32_t count, bool loopPlayed);
    int32_t monitorLimit(int32_t frames) const;

    int32_t state_ = empty;
    int32_t monitorFadeState_ = monitorOff;
    FadeCurve monitorFade_;
    int32_t enableMode_ = atOwnCycleEnd;
    bool disableRequest_ = false;
    bool enableRequest_ = false;
    // Frames waited since a mute or unmute in the immediate mode was taken.
    int32_t immediateWaited_ = 0;
    int32_t positionWithinCurrentCycle_ = 0;
    int32_t cycleCount_ = 0;
    MemoryAudioTrack recording_;
    MemoryAudioTrackReader readerA_;
    MemoryAudioTrackReader readerB_;
    FadeCurve enableFade_;
    bool seamBlending_ = false;
    FadeCurve seamFadeIn_;
    FadeCurve seamFadeOut_;
    int32_t startOffset_ = 0;
};
