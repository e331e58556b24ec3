/*
 * Records one input and plays it back as up to sixteen staggered voices that share the recording,
 * each on its own output. A press of the advance trigger is only noted by updateParameters;
 * process applies it when its frame comes. process cuts the vector into chunks at bars, voice
 * entries and the points where voice 1 wraps or fades, appends input, then renders the voices.
 * applyAdvance steps the phase and sets up the voices; CanonTrack::render plays them and reports
 * wraps and final fades, from which process counts repeats and finds the end. Voice 1 is rendered
 * first because its report can change how the others end.
 */
#include "Portable/Contraptions/Loopers/CanonLooperSP.h"

#include "Portable/Contraptions/Loopers/AsyncMemoryAllocator.h"
#include "Portable/Contraptions/Loopers/LooperParameters.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/PulseGrid.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <string>

namespace {

constexpr int32_t trackCount = CanonLooperSP::trackCount_;
constexpr int32_t unbounded = CanonTrack::unbounded;
// Tops both the repeat properties' ranges and the clamps on the limit in applyAdvance and process.
// The running count is not clamped to it: without a limit the looper may repeat for longer.
constexpr int32_t maximumRepeats = 100000;
constexpr double maximumBarsMultiplier = 128.0;

} // namespace

// ---- CanonTrack

void CanonTrack::start(const MemoryAudioTrack& recording, int32_t fadeLength, bool startMuted)
{
    // Frame 0 of the recording is pre-roll, so the voice begins at frame fadeLength, the loop's
    // first frame. Its loop length stays unbounded until applyAdvance closes the loop, so no wrap
    // comes due while the recording still grows.
    startOffset = fadeLength;
    readers[0].start(recording, startOffset);
    activeReader = 0;
    loopLength = unbounded;
    position = 0;
    state = playing;
    endMode = noEnd;
    remaining = unbounded;
    entryFadeIn.prepare(fadeLength);
    entryFadeIn.startFadeIn();
    finalFadeOut.prepare(fadeLength);
    seamFadeOut.prepare(fadeLength);
    seamFadeIn.prepare(fadeLength);
    blending = false;
    muted = startMuted;
}

// With a loop of 1000 and a pre-roll of 100, a blend begun at position 900 starts the second
// reader at 100 - 1000 + 900 = 0. After 100 frames it stands at frame 100, the loop's first, just
// as position reaches 1000. The start is computed from position, so callers must call this before
// they wrap it.
void CanonTrack::startSeamBlend(const MemoryAudioTrack& recording)
{
    // The frames just before the loop start, as far before it as the voice
    // is before the loop end.
    readers[static_cast<std::size_t>(1 - activeReader)].start(recording, startOffset - loopLength + position);
    seamFadeOut.startFadeOut();
    seamFadeIn.startFadeIn();
    blending = true;
    // A first voice kept silent while the first cycle was recorded is heard
    // from its first seam on.
    muted = false;
}

CanonTrack::Report CanonTrack::render(float* output, int32_t n, int32_t framesUntilFirstVoiceWraps,
                                      const MemoryAudioTrack& recording, float* temp)
{
    Report report;
    if (state == silent || state == finished) {
        std::fill_n(output, n, 0.0f);
        return report;
    }
    // remaining is the countdown to voice 1's end and serves endWithFirstVoice alone; the other
    // modes put it back to unbounded. Taking the minimum means a later figure from the caller
    // cannot postpone an end already being counted down.
    remaining = endMode == endWithFirstVoice ? std::min(remaining, framesUntilFirstVoiceWraps) : unbounded;
    if (state == fadingOut && finalFadeOut.fadeOutRemaining() == 0)
        state = finished;

    int32_t done = 0;
    // Every pass either plays frames or changes the voice's state; a pass of
    // no frames is followed by one that plays.
    for (int32_t passes = 0; done < n && state != finished; ++passes) {
        VL_ASSERT(passes <= 4 * n + 8);
        const int64_t position64 = position;
        // The pass is cut at the nearest event, so that fades and switches fall on their exact
        // frame. With a loop of 1000, a fade of 100 and position 700, at most 200 frames are
        // played: the pass stops at 900, where the seam blend or the final fade is due.
        int64_t count = n - done;
        count = std::min<int64_t>(count, loopLength - position64);
        if (!muted && entryFadeIn.fadeInRemaining() > 0)
            count = std::min<int64_t>(count, entryFadeIn.fadeInRemaining());
        if (state == fadingOut)
            count = std::min<int64_t>(count, finalFadeOut.fadeOutRemaining());
        if (state == playing && endMode == endWithFirstVoice && remaining >= startOffset)
            count = std::min<int64_t>(count, int64_t(remaining) - startOffset);
        if (state == playing && !blending && position64 <= int64_t(loopLength) - startOffset)
            count = std::min<int64_t>(count, int64_t(loopLength) - position64 - startOffset);
        if (blending)
            count = std::min<int64_t>(count, seamFadeOut.fadeOutRemaining());
        // Zero is a legal result: a voice that ends with voice 1 and has 100 frames remaining,
        // with a fade of 100, plays nothing in this pass and starts its final fade further down.
        const auto frames = static_cast<int32_t>(std::max<int64_t>(count, 0));

        float* out = output + done;
        if (frames > 0) {
            MemoryAudioTrackReader& active = readers[static_cast<std::size_t>(activeReader)];
            // The reader runs for a muted voice too, so that it stays in step with position and
            // the first seam blends from the right frame.
            active.read(out, frames);
            // The blend comes before the entry and final fades, which then scale the sum of both
            // readers rather than the outgoing one alone.
            if (blending) {
                seamFadeOut.fadeOutInPlace(out, frames);
                readers[static_cast<std::size_t>(1 - activeReader)].read(temp, frames);
                seamFadeIn.fadeInMix(out, temp, frames);
            }
            // A muted voice does not use up its entry fade. The fade is still whole when the first
            // seam clears muted, and so the voice comes in softly there instead of at full level.
            if (muted)
                std::fill_n(out, frames, 0.0f);
            else if (entryFadeIn.fadeInRemaining() > 0)
                entryFadeIn.fadeInInPlace(out, frames);
            if (state == fadingOut)
                finalFadeOut.fadeOutInPlace(out, frames);
            if (remaining != unbounded)
                remaining -= frames;
            position += frames;
            done += frames;
        }
        if (blending && seamFadeOut.fadeOutRemaining() == 0) {
            blending = false;
            activeReader = 1 - activeReader;
        }
        if (state == fadingOut && finalFadeOut.fadeOutRemaining() == 0)
            state = finished;

        if (state == playing) {
            // The test is for the exact frame, so an end requested at position 950 of a 1000-frame
            // loop with a fade of 100 waits for position 900 of the next cycle. The end is tested
            // before the seam because both fall due at the same frame, and a voice that is ending
            // must not start another blend.
            if ((endMode == endAtOwnCycleEnd && int64_t(position) + startOffset == loopLength) ||
                (endMode == endWithFirstVoice && remaining <= startOffset)) {
                state = fadingOut;
                finalFadeOut.startFadeOut();
                report.startedFinalFade = true;
            } else if (!blending && int64_t(position) >= int64_t(loopLength) - startOffset) {
                startSeamBlend(recording);
            }
        }
        if (position == loopLength) {
            position = 0;
            report.wrapped = true;
        }
    }
    // Reached short of n only when the voice finished within the chunk; the rest of the output
    // must still be written.
    if (done < n)
        std::fill_n(output + done, n - done, 0.0f);
    return report;
}

// ---- CanonLooperSP

CanonLooperSP::CanonLooperSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, trackCount, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0),
      blockSource_(AsyncMemoryAllocator::isInitialised() ? AsyncMemoryBlockSource::create() : nullptr),
      recording_(std::make_unique<MemoryAudioTrack>(blockSource_)), preRoll_(minimumPreRollLength)
{
    // Values are set with initValue and the two triggers are then marked as seen, so that a new
    // looper neither resets nor starts recording at its first updateParameters.
    recordMonitor_.initValue(true);
    trackLimit_.initValue(trackCount);
    limitRepeats_.initValue(false);
    currentRepeatNumber_.initValue(0);
    repeatLimit_.initValue(8);
    endingType_.initValue(endOneByOne);
    phase_.initValue(idle);
    for (int32_t i = 0; i < trackCount; ++i) {
        trackState_[static_cast<std::size_t>(i)].initValue(0);
        trackLocation_[static_cast<std::size_t>(i)].initValue(0.0);
    }
    syncToClockBars_.initValue(false);
    clockSyncBarsMultiplier_.initValue(1.0);
    timeSignature_.initValue(defaultTimeSignature());
    syncedToClock_.initValue(false);
    // The triggers fire on writes, not on being new.
    consumeChange(reset_);
    consumeChange(advanceToNextPhase_);
    setSampleRate(sampleRate_);
}

CanonLooperSP::~CanonLooperSP()
{
    // The blocks are freed while the looper still holds their source. The recording object itself
    // is a member and is destroyed only after this body, when the source handle has already been
    // given up.
    recording_->freeBlocks();
    if (blockSource_ != nullptr && AsyncMemoryAllocator::isInitialised())
        AsyncMemoryAllocator::releaseBlockSource(blockSource_);
}

void CanonLooperSP::initPropertyTable()
{
    // The name strings sit in the same static object as the traits built from their c_str pointers
    // and are declared before them, so they outlive the traits. Names count from 1, array elements
    // from 0.
    struct PerTrack
    {
        std::array<std::string, trackCount> stateNames;
        std::array<std::string, trackCount> locationNames;
        std::array<std::unique_ptr<ScalarPropertyTraits>, trackCount> states;
        std::array<std::unique_ptr<ScalarPropertyTraits>, trackCount> locations;
        PerTrack()
        {
            for (int32_t i = 0; i < trackCount; ++i) {
                const auto k = static_cast<std::size_t>(i);
                stateNames[k] = "TrackState_" + std::to_string(i + 1);
                locationNames[k] = "TrackLocation_" + std::to_string(i + 1);
                states[k] = std::make_unique<ScalarPropertyTraits>(stateNames[k].c_str(), PropertyTraits::readOnly,
                                                                   0.0, 5.0, &noUnit, &linearScale);
                locations[k] = std::make_unique<ScalarPropertyTraits>(
                    locationNames[k].c_str(), PropertyTraits::readOnly, 0.0, 1.0, &noUnit, &linearScale);
            }
        }
    };
    static PerTrack perTrack;
    static PropertyTraits reset("Reset", PropertyTraits::notPresettable);
    static PropertyTraits recordMonitor("RecordMonitor");
    static ScalarPropertyTraits trackLimit("TrackLimit", 0, 1, trackCount, &intNoUnit, &linearScale);
    static PropertyTraits limitRepeats("LimitRepeats");
    static ScalarPropertyTraits currentRepeatNumber("CurrentRepeatNumber", PropertyTraits::readOnly, 0,
                                                    maximumRepeats, &intNoUnit, &linearScale);
    static ScalarPropertyTraits repeatLimit("RepeatLimit", 0, 0, maximumRepeats, &intNoUnit, &linearScale);
    static ScalarPropertyTraits endingType("EndingType", 0, 0, 3, &noUnit, &linearScale);
    static ScalarPropertyTraits phase("Phase", PropertyTraits::readOnly, 0, 5, &noUnit, &linearScale);
    static PropertyTraits advanceToNextPhase("AdvanceToNextPhase", PropertyTraits::notPresettable);
    static PropertyTraits syncToClockBars("SyncToClockBars");
    static ScalarPropertyTraits clockSyncBarsMultiplier("ClockSyncBarsMultiplier", 0, 0.0, maximumBarsMultiplier,
                                                        &noUnit, &linearScale);
    static PropertyTraits timeSignature("TimeSignature");
    static PropertyTraits syncedToClock("SyncedToClock", PropertyTraits::readOnly);
    static StaticPropertyTable table;
    // The lambda captures nothing: the traits and the table are statics of this function, shared
    // by all loopers, and only rep_ below belongs to the instance.
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&CanonLooperSP::reset_>(reset);
        t.bindMember<&CanonLooperSP::recordMonitor_>(recordMonitor);
        t.bindMember<&CanonLooperSP::trackLimit_>(trackLimit);
        t.bindMember<&CanonLooperSP::limitRepeats_>(limitRepeats);
        t.bindMember<&CanonLooperSP::currentRepeatNumber_>(currentRepeatNumber);
        t.bindMember<&CanonLooperSP::repeatLimit_>(repeatLimit);
        t.bindMember<&CanonLooperSP::endingType_>(endingType);
        t.bindMember<&CanonLooperSP::phase_>(phase);
        t.bindMember<&CanonLooperSP::advanceToNextPhase_>(advanceToNextPhase);
        for (int32_t i = 0; i < trackCount; ++i)
            t.bindElement<&CanonLooperSP::trackState_>(*perTrack.states[static_cast<std::size_t>(i)], i);
        for (int32_t i = 0; i < trackCount; ++i)
            t.bindElement<&CanonLooperSP::trackLocation_>(*perTrack.locations[static_cast<std::size_t>(i)], i);
        t.bindMember<&CanonLooperSP::syncToClockBars_>(syncToClockBars);
        t.bindMember<&CanonLooperSP::clockSyncBarsMultiplier_>(clockSyncBarsMultiplier);
        t.bindMember<&CanonLooperSP::timeSignature_>(timeSignature);
        t.bindMember<&CanonLooperSP::syncedToClock_>(syncedToClock);
    });
    rep_.install(*this, table);
}

void CanonLooperSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    fadeSampleCount_ = fadeLengthFor(sampleRate);
    // A blend never reads more than a block, nor more than a fade, at once.
    tempFadeBuffer_ = std::make_unique<float[]>(
        static_cast<std::size_t>(std::max(fadeSampleCount_, SignalVector::maxVectorLength_)));
    // applyAdvance takes the last fadeSampleCount_ frames from this buffer and asserts that it got
    // them all, so the buffer must never be shorter than the fade.
    preRoll_.ensureLength(std::max(minimumPreRollLength, fadeSampleCount_));
}

void CanonLooperSP::updateParameters()
{
    // Reset is handled before the advance: when both triggers were written, the looper goes idle
    // and the advance then begins a new recording.
    if (reset_.takeChange()) {
        stopAllTracks();
        backToIdle();
    }
    // A flag, not a counter: presses that arrive before process has applied the first one count as
    // one step.
    if (advanceToNextPhase_.takeChange())
        advancePending_ = true;
}

void CanonLooperSP::activateFirstTrack()
{
    VL_ASSERT_MSG(numberOfActivatedTracks_ == 0, "numberOfActivatedTracks_ == 0");
    // Voice 1 starts at the very end of the recording and reads frames as they are appended, so
    // during recording it acts as the monitor. With RecordMonitor off it runs muted until its
    // first seam.
    tracks_[0].start(*recording_, recordingPreRoll_, !recordMonitor_.value());
    ++numberOfActivatedTracks_;
}

void CanonLooperSP::activateNextTrack()
{
    VL_ASSERT_MSG(numberOfActivatedTracks_ < trackCount, "numberOfActivatedTracks_ < TRACK_COUNT");
    // The count of active voices is also the index of the next free one, so voices are taken in
    // order and none is reused within a run.
    tracks_[static_cast<std::size_t>(numberOfActivatedTracks_)].start(*recording_, recordingPreRoll_, false);
    ++numberOfActivatedTracks_;
}

void CanonLooperSP::stopAllTracks()
{
    // Voices fade rather than stop, and process goes on rendering them while the phase is idle.
    // They are counted as finished at once, since a final fade started here is not reported by
    // render.
    for (CanonTrack& track : tracks_) {
        if (track.state == CanonTrack::playing) {
            track.state = CanonTrack::fadingOut;
            track.finalFadeOut.startFadeOut();
        }
    }
    finishedCount_ = numberOfActivatedTracks_;
}

void CanonLooperSP::backToIdle()
{
    // The recording and each voice's own loopLength are left alone, because voices may still be
    // fading out and reading them.
    loopLength_ = 0;
    phase_.setValue(idle);
    syncedToClock_.setValue(false);
    repeatCount_ = 0;
}

void CanonLooperSP::beginEnding()
{
    // The type is latched so that a change of the property during the ending does not mix two
    // kinds of ending.
    latchedEndingType_ = std::clamp<int32_t>(endingType_.value(), endTogether, stopAtOnce);
    switch (latchedEndingType_) {
    case endTogether:
    case stopAtOnce:
        // stopAtOnce gets here only through a repeat limit, as a press handles it in applyAdvance.
        // Voices that never entered receive an end mode too, which has no effect: render returns
        // early for them and start clears it.
        tracks_[0].endMode = CanonTrack::endAtOwnCycleEnd;
        for (int32_t i = 1; i < trackCount; ++i)
            tracks_[static_cast<std::size_t>(i)].endMode = CanonTrack::endWithFirstVoice;
        break;
    case endOneByOne:
        // The other voices play on until voice 1 starts its final fade; process then sets their
        // end mode.
        tracks_[0].endMode = CanonTrack::endAtOwnCycleEnd;
        break;
    case endEachAtOwnEnd:
        for (CanonTrack& track : tracks_)
            track.endMode = CanonTrack::endAtOwnCycleEnd;
        break;
    default:
        VL_ASSERT(false);
    }
    phase_.setValue(ending);
}

void CanonLooperSP::applyAdvance(bool synced)
{
    // One press makes one step. The ending phase has no case below, so a press during it is
    // dropped.
    advancePending_ = false;
    switch (phase_.value()) {
    case idle: {
        // Voices still fading out from the last run are cut here, because the recording they read
        // is about to be cleared.
        for (CanonTrack& track : tracks_)
            track.state = CanonTrack::silent;
        numberOfActivatedTracks_ = 0;
        finishedCount_ = 0;
        // The recording starts with the few milliseconds before the press,
        // which blend the seam.
        recording_->clear();
        // The samples come in two segments because the circular buffer may wrap within them;
        // appended in this order they are continuous in time.
        const CircularSamplingBuffer::Segments r = preRoll_.lastSamples(fadeSampleCount_);
        VL_ASSERT_MSG(r.segment1Length + r.segment2Length == fadeSampleCount_,
                      "r.segment1Length + r.segment2Length == fadeSampleCount_");
        recording_->append(r.segment1, r.segment1Length);
        recording_->append(r.segment2, r.segment2Length);
        recordingPreRoll_ = fadeSampleCount_;
        loopLength_ = 0;
        firstCycleLength_ = 0;
        repeatCount_ = 0;
        activateFirstTrack();
        if (synced)
            syncedToClock_.setValue(true);
        phase_.setValue(recordingFirstCycle);
        break;
    }
    case recordingFirstCycle:
        // From here firstCycleLength_ is fixed and sets the spacing of entries: after a first
        // cycle of 1000 frames, voice 2 enters now, voice 3 1000 frames later, and so on.
        sinceLastEntry_ = 0;
        if (numberOfActivatedTracks_ < clampedTrackLimit())
            activateNextTrack();
        phase_.setValue(addingVoices);
        break;
    case addingVoices:
        phase_.setValue(allVoicesIn);
        break;
    case allVoicesIn: {
        // With 3100 frames recorded and a pre-roll of 100 the loop is 3000 long. If the first
        // cycle was 1000, voices 1 to 3 stand at 3000, 2000 and 1000, and keep those distances as
        // they loop.
        loopLength_ = std::max(1, recording_->length() - recordingPreRoll_);
        for (CanonTrack& track : tracks_) {
            if (track.state != CanonTrack::playing && track.state != CanonTrack::fadingOut)
                continue;
            track.loopLength = loopLength_;
            // Voice 1 is already past its usual blend point of 2900, so its blend starts late: the
            // second reader begins at 100 - 3000 + 3000 = 100 while the first reads on beyond the
            // loop end. Position then becomes 0. Wrapping it first would give the second reader a
            // wrong start.
            if (int64_t(track.position) >= int64_t(loopLength_) - track.startOffset) {
                track.startSeamBlend(*recording_);
                track.position %= loopLength_;
            }
        }
        // Closing the loop begins repeat 1, and voice 1's later wraps add one each. Limit 0
        // therefore ends the run right here, limit 1 lets voice 1 play one more cycle, and limit 8
        // starts the ending at the wrap that begins the eighth.
        repeatCount_ = 1;
        const bool limited = limitRepeats_.value();
        const int32_t limit = std::clamp<int32_t>(repeatLimit_.value(), 0, maximumRepeats);
        if (limited && limit == 0) {
            latchedEndingType_ = std::clamp<int32_t>(endingType_.value(), endTogether, stopAtOnce);
            if (latchedEndingType_ == endTogether || latchedEndingType_ == stopAtOnce) {
                stopAllTracks();
                backToIdle();
                break;
            }
            if (tracks_[0].state == CanonTrack::playing) {
                tracks_[0].state = CanonTrack::fadingOut;
                tracks_[0].finalFadeOut.startFadeOut();
            }
            // Counted by hand, since render reports only the final fades it starts itself. If
            // voice 1 is the only voice, the looper goes idle at once while the fade plays out.
            finishedCount_ += 1;
            for (int32_t i = 1; i < trackCount; ++i)
                tracks_[static_cast<std::size_t>(i)].endMode = CanonTrack::endAtOwnCycleEnd;
            if (finishedCount_ >= numberOfActivatedTracks_)
                backToIdle();
            else
                phase_.setValue(ending);
            break;
        }
        phase_.setValue(looping);
        if (limited && limit == 1)
            beginEnding();
        break;
    }
    case looping:
        latchedEndingType_ = std::clamp<int32_t>(endingType_.value(), endTogether, stopAtOnce);
        if (latchedEndingType_ == stopAtOnce) {
            stopAllTracks();
            backToIdle();
        } else {
            beginEnding();
        }
        break;
    default:
        break;
    }
}

int32_t CanonLooperSP::clampedTrackLimit() const
{
    return std::clamp<int32_t>(trackLimit_.value(), 1, trackCount);
}

void CanonLooperSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* input = *io.input(0);
    float* temp = tempFadeBuffer_.get();

    // The bar grid, while the looper follows it.
    PulseGrid grid;
    // Sync can be gained only while idle. A run started without the clock stays free, and one that
    // loses the clock has its flag cleared below and does not rejoin until it is idle again.
    bool synced = false;
    const VLClock* clock = context() != nullptr ? context()->patchClock() : nullptr;
    if (syncToClockBars_.value() && clock != nullptr && clock->isRunning() &&
        (syncedToClock_.value() || phase_.value() == idle))
        synced = grid.read(clock, barTicks(timeSignature_.value()),
                           clampedDouble(clockSyncBarsMultiplier_.value(), 0.0, maximumBarsMultiplier));
    if (!synced && syncedToClock_.value())
        syncedToClock_.setValue(false);

    for (int32_t done = 0; done < n;) {
        int32_t chunk = n - done;
        // A pending step waits until less than one sample is left to the bar. At 300.4 samples
        // before a bar in a 512-frame vector, the first chunk is 300 frames and the step is
        // applied at the start of the second. Without sync it is applied at the start of the
        // vector.
        const double toBar = synced ? grid.samplesToPulseSample() : 0.0;
        if (synced && toBar >= 1.0)
            chunk = static_cast<int32_t>(std::min<double>(toBar, chunk));
        else if (advancePending_)
            applyAdvance(synced);

        // Voices enter exactly one first cycle apart.
        if (phase_.value() == addingVoices && firstCycleLength_ > 0 && sinceLastEntry_ >= firstCycleLength_) {
            sinceLastEntry_ -= firstCycleLength_;
            if (numberOfActivatedTracks_ < clampedTrackLimit())
                activateNextTrack();
        }
        // Once the limit is reached the phase moves on without a press. Lowering TrackLimit to or
        // below the number of active voices has the same effect.
        if (phase_.value() == addingVoices && numberOfActivatedTracks_ >= clampedTrackLimit())
            phase_.setValue(allVoicesIn);
        if (phase_.value() == addingVoices && firstCycleLength_ > 0)
            chunk = std::min(chunk, std::max(1, firstCycleLength_ - sinceLastEntry_));

        // Voice 1's wraps and final fade start end chunks, so that what they
        // decide for the other voices holds from the exact frame on.
        const CanonTrack& first = tracks_[0];
        const bool firstLoops = loopLength_ > 0 && first.state != CanonTrack::silent &&
                                first.state != CanonTrack::finished && first.loopLength != unbounded;
        int32_t untilFirstWraps = unbounded;
        if (firstLoops) {
            untilFirstWraps = first.loopLength - first.position;
            chunk = std::min(chunk, std::max(1, untilFirstWraps));
            // In a 1000-frame loop with a fade of 100 and voice 1 at 700, the wrap is 300 frames
            // away but the fade point only 200, so the chunk is at most 200.
            const int32_t untilFade = first.loopLength - first.startOffset - first.position;
            if (first.state == CanonTrack::playing && untilFade > 0)
                chunk = std::min(chunk, untilFade);
        }

        const int32_t phase = phase_.value();
        if (phase == recordingFirstCycle)
            firstCycleLength_ = saturatingAdd(firstCycleLength_, chunk);
        else if (phase == addingVoices)
            sinceLastEntry_ += chunk;

        // Input must be appended before the voices render, as voice 1 may read these very frames.
        // After the loop closes, recording goes on for a while to feed blends that started late:
        // one begun at the loop end reads 100 frames beyond it, up to 100 + 3000 + 100 = 3200 for
        // a loop of 3000, which is the bound tested here.
        if ((phase >= recordingFirstCycle && phase <= allVoicesIn) ||
            ((phase == looping || phase == ending) &&
             int64_t(recording_->length()) < int64_t(loopLength_) + 2 * int64_t(recordingPreRoll_)))
            recording_->append(input + done, chunk);

        for (int32_t i = 0; i < trackCount; ++i) {
            CanonTrack& track = tracks_[static_cast<std::size_t>(i)];
            const CanonTrack::Report report =
                track.render(*io.output(i) + done, chunk, untilFirstWraps, *recording_, temp);
            // A first voice still fading out after the run has ended
            // (every voice finishing counts from its fade's start) wraps
            // into no repeat.
            if (i == 0 && report.wrapped && phase_.value() != idle) {
                repeatCount_ = saturatingAdd(repeatCount_, 1);
                if (phase_.value() == looping && limitRepeats_.value() &&
                    repeatCount_ >= std::clamp<int32_t>(repeatLimit_.value(), 0, maximumRepeats))
                    beginEnding();
            }
            if (report.startedFinalFade) {
                // A voice counts as finished when its final fade starts, so the looper can be idle
                // and ready for a new recording while the last fades still sound.
                ++finishedCount_;
                if (i == 0 && phase_.value() == ending && latchedEndingType_ == endOneByOne)
                    for (int32_t j = 1; j < trackCount; ++j)
                        tracks_[static_cast<std::size_t>(j)].endMode = CanonTrack::endAtOwnCycleEnd;
            }
            // The voices that end with voice 1 render this chunk after it:
            // they end where it now will, which is a loop later than its
            // coming wrap when that wrap has just passed (an ending the
            // wrap began) or when it is too near for voice 1's fade.
            if (i == 0 && firstLoops && track.state != CanonTrack::finished) {
                // The position is now that after this chunk, so chunk is added back to count from
                // its start. If voice 1 has just wrapped in a 1000-frame loop after a chunk of
                // 200, the others get 1200. At position 950 with a fade of 100 its end is 50 +
                // 1000 frames off.
                int64_t untilEnd = int64_t(track.loopLength) - track.position;
                if (track.state == CanonTrack::playing && track.endMode == CanonTrack::endAtOwnCycleEnd &&
                    int64_t(track.position) > int64_t(track.loopLength) - track.startOffset)
                    untilEnd += track.loopLength;
                untilFirstWraps = static_cast<int32_t>(std::min<int64_t>(chunk + untilEnd, unbounded));
            }
        }
        if (phase_.value() != idle && finishedCount_ >= numberOfActivatedTracks_)
            backToIdle();

        // Written in every phase, so a press always finds recent input, and only after the step
        // was applied, so that the pre-roll holds frames from before the press and none that are
        // also recorded.
        preRoll_.write(input + done, chunk);
        if (synced)
            grid.advance(chunk);
        done += chunk;
    }
    publishState();
}

void CanonLooperSP::publishState()
{
    publish(currentRepeatNumber_, repeatCount_);
    publish(phase_, phase_.value());
    publish(syncedToClock_, syncedToClock_.value());
    const int32_t phase = phase_.value();
    // Until the loop is closed, positions are shown relative to what has been recorded so far.
    const int32_t length = loopLength_ > 0 ? loopLength_ : recording_->length() - recordingPreRoll_;
    for (int32_t i = 0; i < trackCount; ++i) {
        const CanonTrack& track = tracks_[static_cast<std::size_t>(i)];
        int32_t shown = 0;
        double location = 0.0;
        if (phase == idle) {
            // The state codes are 0 for idle or not yet entered, 1 for voice 1 while recording, 2
            // for playing, 3 for a voice with an end mode set, and 4 for finished.
            shown = 0;
        } else if (i == 0 && phase <= allVoicesIn) {
            shown = 1;
            location = 1.0;
        } else if (track.state == CanonTrack::playing || track.state == CanonTrack::fadingOut) {
            shown = track.endMode != CanonTrack::noEnd ? 3 : 2;
            location = length > 0 ? std::clamp(double(track.position) / length, 0.0, 1.0) : 0.0;
        } else if (track.state == CanonTrack::finished) {
            shown = 4;
        }
        publish(trackState_[static_cast<std::size_t>(i)], shown);
        publish(trackLocation_[static_cast<std::size_t>(i)], location);
    }
    // Relaxed order is enough: readers on other threads take this number alone and infer nothing
    // from it about other data.
    framesWithoutMemory_.store(recording_->framesWithoutMemory(), std::memory_order_relaxed);
}

namespace {

// The same four connection counts as the constructor passes to SignalProcessor; a change to one
// belongs in both.
ContraptionRegistration<CanonLooperSP> registration("Effects.CanonLooper", {1, trackCount, 0, 0});

} // namespace
