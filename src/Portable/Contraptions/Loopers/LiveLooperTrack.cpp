/*
 * Runs one looper track: input is recorded behind a pre-roll, then repeats as a loop with a
 * blended seam, timed mutes and input monitoring. The control calls change state or queue
 * requests; render splits each chunk into passes, where the current state takes a request, starts
 * a switch or produces frames through playLoop, and monitor then adds the live input. A take goes
 * through startRecording, render and stopRecording in that order, and clear must come before the
 * next one. Position, readers and fades are shared by these steps and have to advance by the same
 * frames.
 */
#include "Portable/Contraptions/Loopers/LiveLooperTrack.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <array>

namespace {

using Track = LiveLooperTrack;

// Every way a track's state changes, and what its outlet carries in the
// state reached.
constexpr std::array<Track::Transition, 15> transitionTable{{
    {Track::empty, Track::recordingStarted, Track::recording, Track::heardInput},
    {Track::recording, Track::recordingStopped, Track::fadingIn, Track::heardLoopFadingIn},
    {Track::playing, Track::disableTaken, Track::muteWaiting, Track::heardLoop},
    {Track::muteWaiting, Track::enableTaken, Track::playing, Track::heardLoop},
    {Track::muteWaiting, Track::switchPointReached, Track::fadingOut, Track::heardLoopFadingOut},
    {Track::fadingOut, Track::fadeCompleted, Track::muted, Track::heardNothing},
    {Track::muted, Track::enableTaken, Track::unmuteWaiting, Track::heardNothing},
    {Track::muted, Track::restartedTogether, Track::fadingIn, Track::heardLoopFadingIn},
    {Track::unmuteWaiting, Track::disableTaken, Track::muted, Track::heardNothing},
    {Track::unmuteWaiting, Track::switchPointReached, Track::fadingIn, Track::heardLoopFadingIn},
    {Track::fadingIn, Track::fadeCompleted, Track::playing, Track::heardLoop},
    {Track::fadingIn, Track::disableTaken, Track::fadingInMuteWaiting, Track::heardLoopFadingIn},
    {Track::fadingInMuteWaiting, Track::enableTaken, Track::fadingIn, Track::heardLoopFadingIn},
    {Track::fadingInMuteWaiting, Track::fadeCompleted, Track::muteWaiting, Track::heardLoop},
    {Track::anyRecordedState, Track::cleared, Track::empty, Track::heardNothing},
}};

// Only the upper end is clamped, as the callers pass counts that are not negative. Waiting 30000
// cycles of 100000 frames would be 3000000000 frames and comes back as 2147483647.
int32_t saturated(int64_t frames)
{
    return frames > Track::unbounded ? Track::unbounded : static_cast<int32_t>(frames);
}

} // namespace

std::span<const LiveLooperTrack::Transition> LiveLooperTrack::transitions()
{
    return transitionTable;
}

// Scans the table in order and takes the first match. The wildcard row leaves out empty, so
// cleared leads from muted to empty, but finds no row when the track is empty already.
LiveLooperTrack::State LiveLooperTrack::next(int32_t state, Event event)
{
    for (const Transition& t : transitionTable)
        if (t.event == event && (t.state == state || (t.state == anyRecordedState && state != empty)))
            return t.next;
    VL_ASSERT_MSG(false, "the track's transition table has the state and event");
    return empty;
}

int32_t LiveLooperTrack::displayedState(int32_t state)
{
    switch (state) {
    case empty:
    case recording:
    case playing:
    case muteWaiting:
    case muted:
    case unmuteWaiting:
        return state;
    case fadingIn:
    case fadingInMuteWaiting:
        return playing;
    // A mute is finished only when its fade completes, so until then it still shows as waiting.
    case fadingOut:
        return muteWaiting;
    default:
        VL_ASSERT(false);
        return 0;
    }
}

LiveLooperTrack::LiveLooperTrack(AsyncMemoryBlockSource* blockSource) : recording_(blockSource) {}

// Applies only the next state of the row found. What is heard comes from the switch in render, so
// a changed row needs a matching change there.
void LiveLooperTrack::change(Event event)
{
    state_ = next(state_, event);
}

void LiveLooperTrack::startRecording(const CircularSamplingBuffer::Segments& preRoll, bool monitor)
{
    VL_ASSERT_MSG(state_ == empty, "state_ == EMPTY");
    // Frames before this offset are pre-roll: they are left out of cycleLength and serve only the
    // seam. Segments of 150 and 90 frames give 240, which is also the length all four fades are
    // prepared for.
    startOffset_ = preRoll.segment1Length + preRoll.segment2Length;
    recording_.append(preRoll.segment1, preRoll.segment1Length);
    recording_.append(preRoll.segment2, preRoll.segment2Length);
    const int32_t monitorLocation = std::min(monitorFade_.location_, startOffset_);
    monitorFade_.prepare(startOffset_);
    enableFade_.prepare(startOffset_);
    seamFadeIn_.prepare(startOffset_);
    seamFadeOut_.prepare(startOffset_);
    disableRequest_ = false;
    enableRequest_ = false;
    positionWithinCurrentCycle_ = 0;
    cycleCount_ = 0;
    seamBlending_ = false;
    if (monitor) {
        if (monitorFadeState_ == monitorOff) {
            monitorFadeState_ = monitorFadingIn;
            monitorFade_.startFadeIn();
        } else if (monitorFadeState_ == monitorFadingOut) {
            // The fade turns round where it is.
            monitorFadeState_ = monitorFadingIn;
            monitorFade_.location_ = monitorLocation;
        }
    }
    change(recordingStarted);
}

void LiveLooperTrack::stopRecording()
{
    VL_ASSERT_MSG(state_ == recording, "state_ == RECORDING");
    if (monitorFadeState_ == monitorOn) {
        monitorFadeState_ = monitorFadingOut;
        monitorFade_.startFadeOut();
    } else if (monitorFadeState_ == monitorFadingIn) {
        // There is no startFadeOut here: the fade keeps its location, so a half-risen monitor
        // falls from where it stands instead of jumping to full level.
        monitorFadeState_ = monitorFadingOut;
    }
    // Requests queued during the recording are dropped, so a new loop always starts by fading in.
    disableRequest_ = false;
    enableRequest_ = false;
    cycleCount_ = 0;
    positionWithinCurrentCycle_ = 0;
    // The loop starts behind the pre-roll. With 240 pre-roll frames and 48240 frames in all, a
    // cycle plays frames 240 to 48239 and is 48000 long.
    readerA_.start(recording_, startOffset_);
    seamBlending_ = false;
    enableFade_.startFadeIn();
    change(recordingStopped);
}

// Works in the middle of a recording or a fade as well: the monitor goes off at once, without a
// fade, and queued requests are dropped. Ending the seam blend also retires readerB, which is read
// again only after a new blend has restarted it.
void LiveLooperTrack::clear()
{
    VL_ASSERT_MSG(state_ != empty, "state_ != EMPTY");
    recording_.clear();
    readerA_.start(recording_, 0);
    positionWithinCurrentCycle_ = 0;
    cycleCount_ = 0;
    seamBlending_ = false;
    disableRequest_ = false;
    enableRequest_ = false;
    monitorFadeState_ = monitorOff;
    change(cleared);
}

// Only flags change here; render takes the request at the start of a pass, in a state that can act
// on it. An unmute queued during fadingOut therefore stays queued until the track is muted.
void LiveLooperTrack::queueEnable()
{
    enableRequest_ = true;
    disableRequest_ = false;
}

void LiveLooperTrack::queueDisable()
{
    disableRequest_ = true;
    enableRequest_ = false;
}

// Leaves cycleCount_ alone, so multiples of the cycle go on being counted across a rewind. The
// state and the enable fade are not touched either.
void LiveLooperTrack::rewind()
{
    readerA_.start(recording_, startOffset_);
    positionWithinCurrentCycle_ = 0;
    seamBlending_ = false;
}

// Does not move the loop: the fade starts wherever the track stands, so playing from the loop's
// start takes a rewind as well.
void LiveLooperTrack::restartFadingIn()
{
    VL_ASSERT_MSG(state_ == muted, "state_ == MUTED");
    enableFade_.startFadeIn();
    change(restartedTogether);
}

int32_t LiveLooperTrack::framesToCycleEnd() const
{
    VL_ASSERT_MSG(containsCompletedRecording(), "containsCompletedRecording()");
    if (positionWithinCurrentCycle_ == 0)
        return 0;
    const int32_t result = cycleLength() - positionWithinCurrentCycle_;
    VL_ASSERT_MSG(result >= 0, "result >= 0");
    return result;
}

// With n = 4, cycles of 100 frames, 5 completed and position 30, the current cycle needs 70 more
// frames and two whole cycles follow: 270, when the count reaches 8. At position 0 with the same
// count the result is 300, and with 4 completed it is 0.
int32_t LiveLooperTrack::framesToCycleMultiple(int32_t n) const
{
    VL_ASSERT_MSG(containsCompletedRecording(), "containsCompletedRecording()");
    n = std::max(n, 1);
    const int64_t length = cycleLength();
    const int64_t completed = cycleCount_ % n;
    // Exactly at a cycle start the cycles just completed count already.
    if (positionWithinCurrentCycle_ == 0)
        return saturated(((n - completed) % n) * length);
    return saturated(framesToCycleEnd() + (n - completed - 1) * length);
}

// The division length is rounded down: 1000 frames by 3 gives 333. Position 400 is 67 frames into
// the second division, so 266 remain.
int32_t LiveLooperTrack::framesToCycleDivision(int32_t n) const
{
    VL_ASSERT_MSG(containsCompletedRecording(), "containsCompletedRecording()");
    n = std::max(n, 1);
    // A cycle shorter than n frames is divided into single frames.
    const int32_t division = std::max(1, cycleLength() / n);
    const int32_t into = positionWithinCurrentCycle_ % division;
    return into == 0 ? 0 : division - into;
}

// Cuts a pass at the end of a monitor fade, so that monitor handles all the frames of a pass in
// one fade state.
int32_t LiveLooperTrack::monitorLimit(int32_t frames) const
{
    if (monitorFadeState_ == monitorFadingIn)
        return std::min(frames, monitorFade_.fadeInRemaining());
    if (monitorFadeState_ == monitorFadingOut)
        return std::min(frames, monitorFade_.fadeOutRemaining());
    return frames;
}

// Moves the readers, seam fades and position on even when silent, so a muted loop keeps time and
// comes back in the right place. When silent it leaves output unwritten, and it may return fewer
// frames than asked for, so callers must use the returned count.
int32_t LiveLooperTrack::playLoop(float* output, int32_t maxFrames, bool silent, bool allowSeamStart, float* temp)
{
    const int32_t length = cycleLength();
    int32_t count = std::min(maxFrames, length - positionWithinCurrentCycle_);
    // The blend fills the last startOffset_ frames of the cycle. With length 48000 and offset 240
    // it starts at 47760: readerA plays frames 48000 to 48239 while readerB plays the pre-roll, 0
    // to 239. A loop shorter than the pre-roll has a negative seam point and never blends.
    const int32_t seamPoint = length - startOffset_;
    if (seamBlending_) {
        const int32_t fadingOut = std::min(count, seamFadeOut_.fadeOutRemaining());
        const int32_t fadingIn = std::min(count, seamFadeIn_.fadeInRemaining());
        if (silent) {
            readerA_.skip(count);
            readerB_.skip(count);
            seamFadeOut_.skipFadeOut(fadingOut);
            seamFadeIn_.skipFadeIn(fadingIn);
        } else {
            // The end of the recording fades out, the pre-roll and then the
            // loop's start fade in.
            readerA_.read(output, count);
            seamFadeOut_.fadeOutInPlace(output, fadingOut);
            std::fill(output + fadingOut, output + count, 0.0f);
            readerB_.read(temp, count);
            seamFadeIn_.fadeInMix(output, temp, fadingIn);
            for (int32_t i = fadingIn; i < count; ++i)
                output[i] += temp[i];
        }
    } else {
        // Stops exactly on the seam point so that the blend can start there. If the position is on
        // it already, the count is 0 and the call only starts the blend.
        if (allowSeamStart && positionWithinCurrentCycle_ <= seamPoint)
            count = std::min(count, seamPoint - positionWithinCurrentCycle_);
        if (silent)
            readerA_.skip(count);
        else
            readerA_.read(output, count);
    }
    positionWithinCurrentCycle_ += count;
    if (positionWithinCurrentCycle_ == length) {
        cycleCount_ = cycleCount_ == unbounded ? unbounded : cycleCount_ + 1;
        positionWithinCurrentCycle_ = 0;
        // readerB has just reached this same offset, so readerA takes over from it without a
        // break.
        readerA_.start(recording_, startOffset_);
        seamBlending_ = false;
    } else if (allowSeamStart && !seamBlending_ && positionWithinCurrentCycle_ == seamPoint) {
        seamFadeOut_.startFadeOut();
        seamFadeIn_.startFadeIn();
        readerB_.start(recording_, 0);
        seamBlending_ = true;
    }
    return count;
}

// Completes the output of a pass: when no loop was played, the frames have not been written yet,
// so each case writes them rather than mixing into them.
void LiveLooperTrack::monitor(float* output, const float* input, int32_t count, bool loopPlayed)
{
    switch (monitorFadeState_) {
    case monitorOff:
        if (!loopPlayed)
            std::fill_n(output, count, 0.0f);
        break;
    case monitorFadingIn:
        if (loopPlayed)
            monitorFade_.fadeInMix(output, input, count);
        else
            monitorFade_.fadeInCopy(output, input, count);
        if (monitorFade_.fadeInRemaining() == 0)
            monitorFadeState_ = monitorOn;
        break;
    case monitorOn:
        if (loopPlayed)
            for (int32_t i = 0; i < count; ++i)
                output[i] += input[i];
        else
            std::copy_n(input, count, output);
        break;
    case monitorFadingOut:
        if (loopPlayed)
            monitorFade_.fadeOutMix(output, input, count);
        else
            monitorFade_.fadeOutCopy(output, input, count);
        if (monitorFade_.fadeOutRemaining() == 0)
            monitorFadeState_ = monitorOff;
        break;
    default:
        VL_ASSERT(false);
    }
}

// The three frame counts are measured from the start of the chunk, so the switch tests below
// subtract done. They are not refreshed within the chunk; a switch point beyond it is met through
// the smaller counts of later calls.
void LiveLooperTrack::render(float* output, const float* input, int32_t n, int32_t framesToFirstTrackCycleEnd,
                             int32_t framesToSwitchPoint, int32_t framesToCommonRestart, float* temp)
{
    int32_t wait = unbounded;
    switch (enableMode_) {
    case atOwnCycleEnd:
        // framesToCycleEnd needs a completed recording; without one, no switch point is in sight.
        wait = containsCompletedRecording() ? framesToCycleEnd() : unbounded;
        break;
    case atRecordSwitchPoint:
        wait = framesToSwitchPoint;
        break;
    case atFirstTrackCycleEnd:
        wait = framesToFirstTrackCycleEnd;
        break;
    case atCommonRestart:
        wait = containsCompletedRecording() ? framesToCommonRestart : unbounded;
        break;
    default:
        // The immediate mode counts from the request (below).
        wait = startOffset_;
        break;
    }
    const bool immediate = enableMode_ != atOwnCycleEnd && enableMode_ != atRecordSwitchPoint &&
                           enableMode_ != atFirstTrackCycleEnd && enableMode_ != atCommonRestart;

    int32_t done = 0;
    // Every pass either produces frames or changes a state; passes of no
    // frames come one at a time between those that produce.
    for (int32_t passes = 0; done < n; ++passes) {
        // Stops a state that neither advances nor changes from spinning here forever.
        VL_ASSERT(passes <= 4 * n + 16);
        // A monitor fade of no length is over before it starts.
        if (monitorFadeState_ == monitorFadingIn && monitorFade_.fadeInRemaining() == 0)
            monitorFadeState_ = monitorOn;
        else if (monitorFadeState_ == monitorFadingOut && monitorFade_.fadeOutRemaining() == 0)
            monitorFadeState_ = monitorOff;

        float* out = output + done;
        const float* in = input + done;
        const int32_t rest = monitorLimit(n - done);
        int32_t count = 0;
        bool played = false;
        switch (state_) {
        case empty:
            count = rest;
            break;
        case recording:
            count = rest;
            recording_.append(in, count);
            // Counts the input frames only, without the pre-roll, and stays at unbounded rather
            // than wrapping.
            positionWithinCurrentCycle_ =
                static_cast<int32_t>(std::min<int64_t>(int64_t(positionWithinCurrentCycle_) + count, unbounded));
            break;
        case playing:
            if (disableRequest_) {
                disableRequest_ = false;
                // Leaves count at 0, so the next pass handles the same frame in the new state. The
                // other request cases do the same.
                change(disableTaken);
                break;
            }
            count = playLoop(out, rest, false, true, temp);
            played = true;
            break;
        case muteWaiting: {
            if (enableRequest_) {
                enableRequest_ = false;
                change(enableTaken);
                break;
            }
            // The fade out ends on the switch point.
            const int64_t toFade = immediate ? 0 : int64_t(wait) - startOffset_ - done;
            // With a wait of 1000 and a fade of 240, the loop plays 760 more frames and then
            // fades. A negative value means the point is too near for a whole fade: the rest of
            // the chunk plays on and a later switch point is used.
            if (toFade == 0) {
                enableFade_.startFadeOut();
                change(switchPointReached);
                break;
            }
            count = playLoop(out, toFade < 0 ? rest : static_cast<int32_t>(std::min<int64_t>(toFade, rest)), false,
                             true, temp);
            played = true;
            break;
        }
        case muted:
            if (enableRequest_) {
                enableRequest_ = false;
                // The immediate wait spans chunks, so it has its own counter, started afresh with
                // each unmute.
                immediateWaited_ = 0;
                change(enableTaken);
                break;
            }
            count = playLoop(out, rest, true, true, temp);
            break;
        case unmuteWaiting: {
            if (disableRequest_) {
                disableRequest_ = false;
                change(disableTaken);
                break;
            }
            const int64_t toSwitch = immediate ? int64_t(wait) - immediateWaited_ : int64_t(wait) - done;
            // A timed unmute starts only exactly on its point; one already passed is negative and
            // lets the chunk run out in silence.
            if (toSwitch <= 0 && (immediate || toSwitch == 0)) {
                enableFade_.startFadeIn();
                change(switchPointReached);
                break;
            }
            count = playLoop(out, toSwitch < 0 ? rest : static_cast<int32_t>(std::min<int64_t>(toSwitch, rest)),
                             true, true, temp);
            if (immediate)
                immediateWaited_ += count;
            break;
        }
        case fadingIn:
        case fadingInMuteWaiting: {
            // A mute during the fade in does not cut it short: the fade runs to its end in
            // fadingInMuteWaiting, and only then does the wait for the switch point begin.
            if (state_ == fadingIn && disableRequest_) {
                disableRequest_ = false;
                change(disableTaken);
                break;
            }
            if (state_ == fadingInMuteWaiting && enableRequest_) {
                enableRequest_ = false;
                change(enableTaken);
                break;
            }
            const int32_t limit = std::min(rest, enableFade_.fadeInRemaining());
            if (limit > 0) {
                count = playLoop(out, limit, false, true, temp);
                enableFade_.fadeInInPlace(out, count);
                played = true;
            }
            // Tested after playing, so the state changes in the pass that uses up the fade, and a
            // fade of no length completes without producing frames.
            if (enableFade_.fadeInRemaining() == 0)
                change(fadeCompleted);
            break;
        }
        case fadingOut: {
            const int32_t limit = std::min(rest, enableFade_.fadeOutRemaining());
            if (limit > 0) {
                // No new seam blend starts during the fade out, but one already under way carries
                // on.
                count = playLoop(out, limit, false, false, temp);
                enableFade_.fadeOutInPlace(out, count);
                played = true;
            }
            if (enableFade_.fadeOutRemaining() == 0)
                change(fadeCompleted);
            break;
        }
        default:
            VL_ASSERT(false);
        }
        VL_ASSERT_MSG(count <= n - done, "framesProcessed <= framesToProcess");
        VL_ASSERT_MSG(state_ == empty || state_ == recording || positionWithinCurrentCycle_ <= cycleLength(),
                      "positionWithinCurrentCycle_ <= cycleLength()");
        // Runs for passes of no frames too; the limit on rest keeps count within the current
        // monitor fade.
        monitor(out, in, count, played);
        done += count;
    }
}
