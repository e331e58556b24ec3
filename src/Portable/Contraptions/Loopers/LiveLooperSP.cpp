/*
 * Runs a multi-track live looper on one input, with one output per track. Edits to the properties
 * are taken in by updateParameters, which turns them into record events; process then cuts the
 * vector into chunks at the switch moments, lets decideRecordSwitch start or stop recordings
 * there, renders the tracks and reports back through publishState. The members ending in Now_ hold
 * the working state, and the properties of similar names are its published copies. A table of
 * transitions governs the recording state, while emptyTrackCount_ and currentRecordTrack_ must
 * stay in step with the tracks themselves.
 */
#include "Portable/Contraptions/Loopers/LiveLooperSP.h"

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

constexpr int32_t trackCount = LiveLooperSP::trackCount_;
constexpr int32_t unbounded = LiveLooperTrack::unbounded;
constexpr int32_t maximumDivisor = 128;
constexpr double minimumClockMultiplier = 0.0625;
constexpr double maximumClockMultiplier = 128.0;

using Looper = LiveLooperSP;
using Track = LiveLooperTrack;

// Every way the recording state changes, and what the outlet of the track
// concerned carries from then on.
constexpr std::array<Looper::RecordTransition, 12> recordTransitionTable{{
    {Looper::recordIdle, Looper::recordArmed, Looper::armed, Track::heardNothing},
    {Looper::armed, Looper::recordDisarmed, Looper::recordIdle, Track::heardNothing},
    {Looper::armed, Looper::recordingStarted, Looper::recordingTrack, Track::heardInput},
    {Looper::recordingTrack, Looper::advanceRequested, Looper::advanceWaiting, Track::heardInput},
    {Looper::recordingTrack, Looper::stopRequested, Looper::stopWaiting, Track::heardInput},
    {Looper::advanceWaiting, Looper::stopRequested, Looper::stopWaiting, Track::heardInput},
    {Looper::recordingTrack, Looper::chainContinued, Looper::recordingTrack, Track::heardLoopFadingIn},
    {Looper::advanceWaiting, Looper::chainContinued, Looper::recordingTrack, Track::heardLoopFadingIn},
    {Looper::recordingTrack, Looper::chainEnded, Looper::recordIdle, Track::heardLoopFadingIn},
    {Looper::advanceWaiting, Looper::chainEnded, Looper::recordIdle, Track::heardLoopFadingIn},
    {Looper::stopWaiting, Looper::recordingStopped, Looper::recordIdle, Track::heardLoopFadingIn},
    {Looper::anyRecordState, Looper::resetRequested, Looper::recordIdle, Track::heardNothing},
}};

// A frame count of the switch moments: 0 stands for "now", and a chunk
// does not end there.
int32_t chunkLimit(int32_t frames)
{
    // A limit of 0 taken literally would make a chunk of no frames, and the loop in process would
    // stop moving forward.
    return frames == 0 ? unbounded : frames;
}

// The descriptors of the per-track properties, named "<name>_<track>".
struct PerTrack
{
    // The strings are kept beside the descriptors because make receives a bare pointer into them.
    // Index 0 gets the suffix 1, so the names count from 1 while the code counts from 0.
    std::array<std::string, trackCount> names;
    std::array<std::unique_ptr<PropertyTraits>, trackCount> traits;
    template <class Make>
    PerTrack(const char* prefix, Make make)
    {
        for (int32_t i = 0; i < trackCount; ++i) {
            const auto k = static_cast<std::size_t>(i);
            names[k] = std::string(prefix) + "_" + std::to_string(i + 1);
            traits[k] = make(names[k].c_str());
        }
    }
    PropertyTraits& operator[](int32_t i) { return *traits[static_cast<std::size_t>(i)]; }
    // The cast is unchecked: use it just for a set whose make returned ScalarPropertyTraits, and
    // operator[] for the others.
    ScalarPropertyTraits& scalar(int32_t i) { return static_cast<ScalarPropertyTraits&>((*this)[i]); }
};

} // namespace

std::span<const LiveLooperSP::RecordTransition> LiveLooperSP::recordTransitions()
{
    return recordTransitionTable;
}

// Takes the first row that fits both state and event; the reset row fits any state. A pair without
// a row asserts and falls back to recordIdle, so a new call of changeRecordState needs a row for
// each state it can be made from.
LiveLooperSP::RecordState LiveLooperSP::nextRecordState(int32_t state, RecordEvent event)
{
    for (const RecordTransition& t : recordTransitionTable)
        if (t.event == event && (t.state == state || t.state == anyRecordState))
            return t.next;
    VL_ASSERT_MSG(false, "the recording transition table has the state and event");
    return recordIdle;
}

// Works without a context, at 44100 Hz, and without an initialised allocator, in which case the
// tracks get a null block source. The ring starts at its minimum length, and setSampleRate at the
// end of the body enlarges it if the fade needs more.
LiveLooperSP::LiveLooperSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, trackCount, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0),
      blockSource_(AsyncMemoryAllocator::isInitialised() ? AsyncMemoryBlockSource::create() : nullptr),
      preRoll_(minimumPreRollLength)
{
    // The tracks share one block source, which is why the destructor releases it once, after the
    // loop over the tracks.
    for (auto& track : tracks_)
        track = std::make_unique<LiveLooperTrack>(blockSource_);
    recordMonitor_.initValue(true);
    recordMode_.initValue(onTrigger);
    currentRecordMode_.initValue(onTrigger);
    nextRecordTrack_.initValue(0);
    chainedTrackLimit_.initValue(trackCount);
    currentRecordChainTrackCount_.initValue(0);
    trackSyncMode_.initValue(multiplesOfFirstTrack);
    trackSync1stTrackMultiplierDivisor_.initValue(1);
    trackSyncClockMultiplier_.initValue(1.0);
    timeSignature_.initValue(defaultTimeSignature());
    syncedToClock_.initValue(false);
    recordActive_.initValue(false);
    recordState_.initValue(recordIdle);
    for (int32_t i = 0; i < trackCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        trackState_[k].initValue(0);
        trackLength_[k].initValue(0);
        trackEnableMode_[k].initValue(LiveLooperTrack::atOwnCycleEnd);
        trackEnable_[k].initValue(false);
        trackLocation_[k].initValue(0.0);
        consumeChange(clearTrack_[k]);
    }
    // The triggers fire on writes, not on being new.
    consumeChange(reset_);
    consumeChange(advanceToNextTrack_);
    consumeChange(disableAllTracks_);
    setSampleRate(sampleRate_);
}

// The tracks give up their blocks before the source is released. The allocator is asked again
// whether it is initialised, since the answer may have changed since construction.
LiveLooperSP::~LiveLooperSP()
{
    for (auto& track : tracks_)
        track->freeBlocks();
    if (blockSource_ != nullptr && AsyncMemoryAllocator::isInitialised())
        AsyncMemoryAllocator::releaseBlockSource(blockSource_);
}

// The descriptors and the table are function statics, built on the first call and shared by the
// instances; the install at the end is what ties them to this one.
void LiveLooperSP::initPropertyTable()
{
    static PerTrack clearTrack("ClearTrack", [](const char* name) {
        return std::make_unique<PropertyTraits>(name, PropertyTraits::notPresettable);
    });
    static PerTrack trackState("TrackState", [](const char* name) {
        return std::make_unique<ScalarPropertyTraits>(name, PropertyTraits::readOnly, 0, 5, &noUnit, &linearScale);
    });
    static PerTrack trackLength("TrackLength", [](const char* name) {
        return std::make_unique<ScalarPropertyTraits>(name, PropertyTraits::readOnly, -2147483648.0, 2147483647.0,
                                                      &intNoUnit, &linearScale);
    });
    static PerTrack trackEnableMode("TrackEnableMode", [](const char* name) {
        return std::make_unique<ScalarPropertyTraits>(name, 0, 0, 4, &noUnit, &linearScale);
    });
    static PerTrack trackEnable("TrackEnable", [](const char* name) {
        return std::make_unique<PropertyTraits>(name, PropertyTraits::notPresettable);
    });
    static PerTrack trackLocation("TrackLocation", [](const char* name) {
        return std::make_unique<ScalarPropertyTraits>(name, PropertyTraits::readOnly, 0.0, 1.0, &noUnit,
                                                      &linearScale);
    });
    static PropertyTraits reset("Reset", PropertyTraits::notPresettable);
    static PropertyTraits recordMonitor("RecordMonitor");
    static ScalarPropertyTraits recordMode("RecordMode", 0, 0, 2, &noUnit, &linearScale);
    static ScalarPropertyTraits currentRecordMode("CurrentRecordMode", PropertyTraits::readOnly, 0, 2, &noUnit,
                                                  &linearScale);
    static ScalarPropertyTraits nextRecordTrack("NextRecordTrack", PropertyTraits::notPresettable, 0, trackCount,
                                                &intNoUnit, &linearScale);
    static ScalarPropertyTraits chainedTrackLimit("ChainedTrackLimit", 0, 0, trackCount, &intNoUnit,
                                                  &linearScale);
    static ScalarPropertyTraits currentRecordChainTrackCount("CurrentRecordChainTrackCount",
                                                             PropertyTraits::readOnly, 0, trackCount, &intNoUnit,
                                                             &linearScale);
    static ScalarPropertyTraits trackSyncMode("TrackSyncMode", 0, 0, 2, &intNoUnit, &linearScale);
    static ScalarPropertyTraits divisor("TrackSync1stTrackMultiplierDivisor", 0, 1, maximumDivisor, &intNoUnit,
                                        &linearScale);
    static ScalarPropertyTraits clockMultiplier("TrackSyncClockMultiplier", 0, minimumClockMultiplier,
                                                maximumClockMultiplier, &noUnit, &linearScale);
    static PropertyTraits timeSignature("TimeSignature");
    static PropertyTraits syncedToClock("SyncedToClock", PropertyTraits::readOnly);
    static PropertyTraits recordActive("RecordActive", PropertyTraits::notPresettable);
    static PropertyTraits advanceToNextTrack("AdvanceToNextTrack", PropertyTraits::notPresettable);
    static ScalarPropertyTraits recordState("RecordState", PropertyTraits::readOnly, 0, 4, &noUnit, &linearScale);
    static PropertyTraits disableAllTracks("DisableAllTracks", PropertyTraits::notPresettable);
    static StaticPropertyTable table;
    // Binding names members rather than addresses, so doing it once serves every instance. The
    // per-track arrays are bound element by element, descriptor i to element i.
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&LiveLooperSP::reset_>(reset);
        t.bindMember<&LiveLooperSP::recordMonitor_>(recordMonitor);
        t.bindMember<&LiveLooperSP::recordMode_>(recordMode);
        t.bindMember<&LiveLooperSP::currentRecordMode_>(currentRecordMode);
        t.bindMember<&LiveLooperSP::nextRecordTrack_>(nextRecordTrack);
        t.bindMember<&LiveLooperSP::chainedTrackLimit_>(chainedTrackLimit);
        t.bindMember<&LiveLooperSP::currentRecordChainTrackCount_>(currentRecordChainTrackCount);
        t.bindMember<&LiveLooperSP::trackSyncMode_>(trackSyncMode);
        t.bindMember<&LiveLooperSP::trackSync1stTrackMultiplierDivisor_>(divisor);
        t.bindMember<&LiveLooperSP::trackSyncClockMultiplier_>(clockMultiplier);
        t.bindMember<&LiveLooperSP::timeSignature_>(timeSignature);
        t.bindMember<&LiveLooperSP::syncedToClock_>(syncedToClock);
        t.bindMember<&LiveLooperSP::recordActive_>(recordActive);
        t.bindMember<&LiveLooperSP::advanceToNextTrack_>(advanceToNextTrack);
        t.bindMember<&LiveLooperSP::recordState_>(recordState);
        t.bindMember<&LiveLooperSP::disableAllTracks_>(disableAllTracks);
        for (int32_t i = 0; i < trackCount; ++i)
            t.bindElement<&LiveLooperSP::clearTrack_>(clearTrack[i], i);
        for (int32_t i = 0; i < trackCount; ++i)
            t.bindElement<&LiveLooperSP::trackState_>(trackState.scalar(i), i);
        for (int32_t i = 0; i < trackCount; ++i)
            t.bindElement<&LiveLooperSP::trackLength_>(trackLength.scalar(i), i);
        for (int32_t i = 0; i < trackCount; ++i)
            t.bindElement<&LiveLooperSP::trackEnableMode_>(trackEnableMode.scalar(i), i);
        for (int32_t i = 0; i < trackCount; ++i)
            t.bindElement<&LiveLooperSP::trackEnable_>(trackEnable[i], i);
        for (int32_t i = 0; i < trackCount; ++i)
            t.bindElement<&LiveLooperSP::trackLocation_>(trackLocation.scalar(i), i);
    });
    rep_.install(*this, table);
}

// This is the one vector that process takes from scratch_[0] and lends to the tracks' render as
// working space.
int32_t LiveLooperSP::scratchVectorCount() const
{
    return 1;
}

// The fade length comes first because the ring is sized from it: startNextRecording asks for
// fadeSampleCount_ samples, and lastSamples asserts that the ring is that long. If the ring has to
// grow, it starts empty and the pre-roll is silent until input refills it.
void LiveLooperSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    fadeSampleCount_ = fadeLengthFor(sampleRate);
    preRoll_.ensureLength(std::max(minimumPreRollLength, fadeSampleCount_));
}

// Changes the working state alone. The RecordState property follows when publishState runs at the
// end of the vector, so within a vector decisions must read recordStateNow_.
void LiveLooperSP::changeRecordState(RecordEvent event)
{
    recordStateNow_ = nextRecordState(recordStateNow_, event);
}

// Returns to the state in which track 1 must be recorded first. Zeroing firstCycleLength_ lets the
// next completed recording set the basic cycle again, and the reset event is accepted in any
// recording state, so a recording under way is simply dropped.
void LiveLooperSP::resetAll()
{
    for (auto& track : tracks_)
        if (!track->isEmpty())
            track->clear();
    firstCycleLength_ = 0;
    nextRecordTrackNow_ = 0;
    changeRecordState(resetRequested);
    syncedToClock_.setValue(false);
    currentRecordTrack_ = -1;
    emptyTrackCount_ = trackCount;
}

// The track must not be empty already, because the count goes up without a check; updateParameters
// tests that before calling. Clearing the last filled track amounts to a full reset, since no loop
// is left for the cycle length to describe.
void LiveLooperSP::clearTrack(int32_t index)
{
    VL_ASSERT_MSG(index != 0, "i != 0");
    tracks_[static_cast<std::size_t>(index)]->clear();
    emptyTrackCount_ += 1;
    if (emptyTrackCount_ == trackCount)
        resetAll();
}

// An index of -1 means that no track is lined up; it is tested first so that it is not used as an
// array index.
void LiveLooperSP::setNextRecordTrack(int32_t index)
{
    VL_ASSERT_MSG(index == -1 || tracks_[static_cast<std::size_t>(index)]->isEmpty(),
                  "tracks_[nextRecordTrack].isEmpty()");
    nextRecordTrackNow_ = index;
}

// Moves the lined-up track into recording and looks for its successor. The caller must have ended
// the previous recording and must send the matching record event itself, as this method leaves the
// recording state alone.
void LiveLooperSP::startNextRecording()
{
    VL_ASSERT_MSG(currentRecordTrack_ == -1, "currentRecordTrack_ == -1");
    VL_ASSERT_MSG(nextRecordTrackExists(), "nextRecordTrackExists()");
    VL_ASSERT_MSG(emptyTrackCount_ > 0, "emptyTrackCount_ > 0");
    chainTrackCount_ += 1;
    emptyTrackCount_ -= 1;
    currentRecordTrack_ = nextRecordTrackNow_;
    nextRecordTrackNow_ = -1;
    if (emptyTrackCount_ > 0) {
        // Searches upwards with wrap-around: with 4 tracks and a recording on index 2 it would try
        // 3, 0 and 1. The steps stop short of trackCount because the current track has not started
        // yet and must not be found as its own successor.
        for (int32_t step = 1; step < trackCount; ++step) {
            const int32_t candidate = (currentRecordTrack_ + step) % trackCount;
            if (tracks_[static_cast<std::size_t>(candidate)]->isEmpty()) {
                nextRecordTrackNow_ = candidate;
                break;
            }
        }
    }
    // The record mode is fixed when a chain's first track starts, so a change of RecordMode during
    // the chain takes effect with the next one. The count was zeroed when recording was armed.
    if (chainTrackCount_ == 1) {
        chainFirstTrack_ = currentRecordTrack_;
        currentRecordModeNow_ = std::clamp<int32_t>(recordMode_.value(), onTrigger, atChainFirstTrackCycleEnds);
    }
    // The segments point into the ring and hold the input just before the current chunk, because
    // process writes a chunk to the ring after this point. They have to be handed over before that
    // write.
    const CircularSamplingBuffer::Segments r = preRoll_.lastSamples(fadeSampleCount_);
    VL_ASSERT_MSG(r.segment1Length + r.segment2Length == fadeSampleCount_,
                  "r.segment1Length + r.segment2Length == fadeSampleCount_");
    tracks_[static_cast<std::size_t>(currentRecordTrack_)]->startRecording(r, recordMonitor_.value());
}

// Ends the recording without sending an event, so that the callers can choose between stopping and
// going on with the chain. A firstCycleLength_ of 0 means that no basic cycle exists yet; track 1
// has to be the one that supplies it, and its length is read after the stop.
void LiveLooperSP::stopRecordingTrack()
{
    VL_ASSERT_MSG(currentRecordTrack_ != -1, "currentRecordTrack_ != -1");
    LiveLooperTrack& track = *tracks_[static_cast<std::size_t>(currentRecordTrack_)];
    track.stopRecording();
    if (firstCycleLength_ == 0) {
        VL_ASSERT_MSG(currentRecordTrack_ == 0, "currentRecordTrack_ == 0");
        firstCycleLength_ = track.cycleLength();
    }
    currentRecordTrack_ = -1;
}

void LiveLooperSP::stopCurrentRecording()
{
    stopRecordingTrack();
    changeRecordState(recordingStopped);
}

void LiveLooperSP::advanceRecording()
{
    // A recording of nothing beyond its pre-roll goes on.
    if (tracks_[static_cast<std::size_t>(currentRecordTrack_)]->cycleLength() <= 0)
        return;
    // The stop has to come first, as startNextRecording asserts that no track is being recorded.
    stopRecordingTrack();
    // The count includes the track just finished. With a limit of 3 the chain goes on after its
    // second track (2 < 3) and ends after its third; limits of 0 and 1 both give a single track.
    if (nextRecordTrackExists() &&
        chainTrackCount_ < std::clamp<int32_t>(chainedTrackLimit_.value(), 0, trackCount)) {
        startNextRecording();
        changeRecordState(chainContinued);
    } else {
        changeRecordState(chainEnded);
    }
}

// Chooses between queueing the enable and starting at once, depending on whether there is anything
// to stay in time with. The caller has checked that the track holds a completed recording.
void LiveLooperSP::requestEnable(int32_t index)
{
    LiveLooperTrack& track = *tracks_[static_cast<std::size_t>(index)];
    // A running recording or a followed clock counts as sounding even if no loop is heard, because
    // restarting the loops would pull them out of step with it. Tracks that are empty, recording
    // or muted do not count.
    bool somethingSounds = currentRecordTrack_ != -1 ||
                           (trackSyncMode_.value() == clockBars && syncedToClock_.value());
    for (const auto& other : tracks_) {
        const int32_t state = other->state();
        if (state != LiveLooperTrack::empty && state != LiveLooperTrack::recording &&
            state != LiveLooperTrack::muted)
            somethingSounds = true;
    }
    if (somethingSounds) {
        track.queueEnable();
        return;
    }
    // Nothing plays: the loops restart together and this one comes in now.
    for (auto& other : tracks_)
        if (other->containsCompletedRecording())
            other->rewind();
    track.restartFadingIn();
}

// The order matters: the reset comes first, so the requests after it meet empty tracks, and the
// record switch comes before the advance, so an advance arriving together with a stop finds the
// state already changed and does nothing.
void LiveLooperSP::updateParameters()
{
    if (reset_.takeChange()) {
        resetAll();
        recordActive_.setValue(false);
        // With the remembered value set to off as well, the comparison further down sees no change
        // and does not ask for a stop that the reset has made pointless.
        recordActiveSeen_ = false;
        consumeChange(recordActive_);
    }
    // The change is taken whether or not the pick is accepted, so a refused index is dropped and
    // the old choice stands. While all tracks are empty, 0 and -1 are the accepted values.
    if (nextRecordTrack_.takeChange()) {
        const int32_t n = nextRecordTrack_.value();
        // The first track recorded sets the basic cycle: while every track
        // is empty, recording starts with track 1.
        const bool allEmpty = emptyTrackCount_ == trackCount;
        if (n == -1 || (n >= 0 && n < trackCount && tracks_[static_cast<std::size_t>(n)]->isEmpty() &&
                        (!allEmpty || n == 0)))
            setNextRecordTrack(n);
    }
    // Compared with the value last acted on rather than only when written:
    // switching on while a stop still waits for its switch point is acted
    // on once the track has stopped.
    recordActive_.takeChange();
    {
        const bool on = recordActive_.value();
        if (on != recordActiveSeen_) {
            if (on && recordStateNow_ == recordIdle) {
                chainTrackCount_ = 0;
                if (nextRecordTrackExists())
                    changeRecordState(recordArmed);
                // Set even if no track was free and nothing was armed. The state is then still
                // idle, and publishState uses this flag to switch RecordActive back off.
                recordActiveSeen_ = true;
            } else if (!on) {
                // A stop is a request that waits for a switch point, while arming is undone at
                // once. In stopWaiting and recordIdle there is nothing left to do.
                if (recordStateNow_ == recordingTrack || recordStateNow_ == advanceWaiting)
                    changeRecordState(stopRequested);
                else if (recordStateNow_ == armed)
                    changeRecordState(recordDisarmed);
                recordActiveSeen_ = false;
            }
        }
    }
    // The trigger is taken before the state is tested, so a press outside a running recording is
    // used up and does not act later.
    if (advanceToNextTrack_.takeChange() && recordStateNow_ == recordingTrack) {
        // During a recording, one filled track means the one being recorded, so there is no
        // finished cycle to switch at. The modes that otherwise advance by themselves therefore
        // accept the trigger here.
        const bool firstTrackOnly = emptyTrackCount_ == trackCount - 1;
        if (currentRecordModeNow_ == onTrigger || (currentRecordModeNow_ == atFirstTrackCycleEnds && firstTrackOnly) ||
            (currentRecordModeNow_ == atChainFirstTrackCycleEnds && chainTrackCount_ == 1))
            changeRecordState(advanceRequested);
    }
    // Handled ahead of the per-track switches, so a TrackEnable switched on in the same update is
    // requested after the general disable.
    if (disableAllTracks_.takeChange())
        for (auto& track : tracks_)
            track->queueDisable();
    // A chain that switches at its first track's cycle ends has no switch
    // point without that track: it would record on, whatever the stop.
    const bool chainNeedsItsFirstTrack =
        currentRecordTrack_ != -1 && currentRecordModeNow_ == atChainFirstTrackCycleEnds;
    // Within a track the clear precedes the enable: a track cleared in this update no longer holds
    // a completed recording, and its TrackEnable change is taken without effect.
    for (int32_t i = 0; i < trackCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        LiveLooperTrack& track = *tracks_[k];
        // Track 1 holds the basic cycle and is not cleared on its own; the
        // track being recorded, and the first of a chain that switches on its
        // cycle, are cleared once the recording has stopped.
        if (clearTrack_[k].takeChange() && i != 0 && !track.isEmpty() && i != currentRecordTrack_ &&
            !(chainNeedsItsFirstTrack && i == chainFirstTrack_))
            clearTrack(i);
        if (trackEnableMode_[k].takeChange())
            track.setEnableMode(std::clamp<int32_t>(trackEnableMode_[k].value(), 0, 4));
        if (trackEnable_[k].takeChange() && track.containsCompletedRecording()) {
            if (trackEnable_[k].value())
                requestEnable(i);
            else
                track.queueDisable();
        }
    }
}

// Finds whether the completed loops next end their cycles together, and in how many frames.
// Without a completed track 1 the answer is unbounded, as it is when the ends do not meet at the
// latest of the next cycle ends.
int32_t LiveLooperSP::framesToCommonRestart() const
{
    if (!tracks_[0]->containsCompletedRecording())
        return unbounded;
    int64_t latest = 0;
    for (const auto& track : tracks_)
        if (track->containsCompletedRecording())
            latest = std::max<int64_t>(latest, track->framesToCycleEnd());
    for (const auto& track : tracks_) {
        if (!track->containsCompletedRecording())
            continue;
        // The lower bound of 1 keeps the division below valid for a cycle length of 0.
        const int64_t length = std::max(1, track->cycleLength());
        int64_t end = track->framesToCycleEnd();
        // Adds whole cycles, rounded up, until the end reaches latest. A cycle of 100 with 50 to
        // go, against a latest of 150, gets (100 + 99) / 100 = 1 cycle and lands on 150. Against
        // 120 it lands on 150 too, which is past it, so there is no common end.
        if (end < latest)
            end += (latest - end + length - 1) / length * length;
        if (end > latest)
            return unbounded;
    }
    // A common end farther off than a fade plus one full vector is not reported yet. process asks
    // again for each chunk, so it turns up once it is near enough.
    return latest <= int64_t(fadeSampleCount_) + SignalVector::maxVectorLength_ ? static_cast<int32_t>(latest)
                                                                                : unbounded;
}

// Applies the moments that fall on the first frame of a chunk. It runs before the chunk is
// rendered, so a recording started here takes in that chunk from its beginning. The argument first
// marks the start of a vector, the others a distance of 0 frames.
void LiveLooperSP::decideRecordSwitch(bool first, bool atFirstTrackEnd, bool atChainEnd, bool atSwitchPoint,
                                      bool unsynced)
{
    // Without a clock, the first recording has no cycle or pulse to wait for, so an advance or
    // stop then acts at the start of a vector. Both counts are read before a recording starts
    // below and changes them.
    const bool firstTrackOnly = emptyTrackCount_ == trackCount - 1;
    const bool allEmpty = emptyTrackCount_ == trackCount;
    const int32_t mode = currentRecordModeNow_;
    // Where an advance or a stop waits for the switch point.
    const bool atAdvancePoint =
        (atSwitchPoint && (mode == onTrigger || (mode == atFirstTrackCycleEnds && firstTrackOnly) ||
                           (mode == atChainFirstTrackCycleEnds && chainTrackCount_ == 1))) ||
        (first && unsynced && firstTrackOnly);
    // In these two modes a cycle end moves the chain on without a trigger; with onTrigger this
    // stays false.
    const bool atChainSwitch =
        (mode == atFirstTrackCycleEnds && atFirstTrackEnd) || (mode == atChainFirstTrackCycleEnds && atChainEnd);
    switch (recordStateNow_) {
    case armed:
        // The lined-up track can be withdrawn after arming, by a pick of -1, so it is checked
        // again at the moment of starting.
        if (!nextRecordTrackExists()) {
            changeRecordState(recordDisarmed);
        } else if (allEmpty) {
            // The very first recording starts at once at the top of a vector when no clock is
            // followed, and otherwise on a pulse. In the second case syncedToClock_ is set, which
            // lets process go on reading the clock when the tracks are no longer all empty.
            if (unsynced ? first : atSwitchPoint) {
                startNextRecording();
                changeRecordState(recordingStarted);
                if (!unsynced)
                    syncedToClock_.setValue(true);
            }
        } else if (atSwitchPoint) {
            startNextRecording();
            changeRecordState(recordingStarted);
        }
        break;
    case recordingTrack:
        if (atChainSwitch)
            advanceRecording();
        break;
    case advanceWaiting:
        if (atAdvancePoint)
            advanceRecording();
        break;
    // A stop accepts either kind of moment, so a chain that switches by itself at cycle ends also
    // stops at one.
    case stopWaiting:
        if (atChainSwitch || atAdvancePoint)
            stopCurrentRecording();
        break;
    default:
        break;
    }
}

void LiveLooperSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    const float* input = *io.input(0);
    float* temp = *io.scratch_[0];
    const int32_t syncMode = std::clamp<int32_t>(trackSyncMode_.value(), 0, 2);
    const int32_t divisor = std::clamp<int32_t>(trackSync1stTrackMultiplierDivisor_.value(), 1, maximumDivisor);

    PulseGrid grid;
    bool synced = false;
    const VLClock* clock = context() != nullptr ? context()->patchClock() : nullptr;
    // The clock is followed from the first recording or not at all: with loops present and
    // syncedToClock_ off it is not read, since those loops were not started on its pulses.
    if (syncMode == clockBars && clock != nullptr && clock->isRunning() &&
        (syncedToClock_.value() || emptyTrackCount_ == trackCount))
        synced = grid.read(clock, barTicks(timeSignature_.value()),
                           clampedDouble(trackSyncClockMultiplier_.value(), minimumClockMultiplier,
                                         maximumClockMultiplier));
    // Once the clock stops or the sync mode changes, the tie is given up, and it comes back after
    // all tracks are empty again. Until then the switch points come from track 1.
    if (!synced && syncedToClock_.value())
        syncedToClock_.setValue(false);

    // The distances are worked out afresh for each chunk, because rendering moves the tracks and a
    // decision may have changed which of them hold a loop.
    for (int32_t done = 0; done < n;) {
        const LiveLooperTrack& first = *tracks_[0];
        const LiveLooperTrack& chainFirst = *tracks_[static_cast<std::size_t>(chainFirstTrack_)];
        const int32_t toFirstEnd = first.containsCompletedRecording() ? first.framesToCycleEnd() : unbounded;
        const int32_t toChainEnd = chainFirst.containsCompletedRecording() ? chainFirst.framesToCycleEnd() : unbounded;
        int32_t toSwitch = unbounded;
        if (synced) {
            // The bound is applied while the value is still a double, so a very distant pulse
            // cannot overflow the conversion to int32_t.
            toSwitch = static_cast<int32_t>(std::min<double>(grid.samplesToPulseSample(), unbounded));
        } else if (first.containsCompletedRecording()) {
            if (syncMode == multiplesOfFirstTrack)
                toSwitch = first.framesToCycleMultiple(divisor);
            else if (syncMode == divisionsOfFirstTrack)
                toSwitch = first.framesToCycleDivision(divisor);
            else
                toSwitch = toFirstEnd;
        }
        const int32_t toRestart = framesToCommonRestart();
        // Ends the chunk at the nearest coming moment, so that it becomes the first frame of the
        // next chunk. If the switch lies 20 frames into a vector of 64 and nothing else is due,
        // the chunks are 20 and 44 frames, and the second is entered with toSwitch at 0.
        const int32_t chunk =
            std::min({n - done, chunkLimit(toChainEnd), chunkLimit(toFirstEnd), chunkLimit(toSwitch)});

        // The start of a vector is included even when no moment falls there, because an unsynced
        // first recording is started, advanced and stopped on it.
        if (done == 0 || toFirstEnd == 0 || toChainEnd == 0 || toSwitch == 0)
            decideRecordSwitch(done == 0, toFirstEnd == 0, toChainEnd == 0, toSwitch == 0, !synced);

        for (int32_t i = 0; i < trackCount; ++i)
            tracks_[static_cast<std::size_t>(i)]->render(*io.output(i) + done, input + done, chunk, toFirstEnd,
                                                         toSwitch, toRestart, temp);
        if (synced)
            grid.advance(chunk);
        // Written after the decision and the rendering, so the ring ends just before the next
        // chunk's first frame, which is where a recording started there needs its pre-roll to end.
        preRoll_.write(input + done, chunk);
        done += chunk;
    }
    publishState();
}

// Copies the working state to the properties once per vector, after the last chunk, so changes
// made between chunks show up as their final result.
void LiveLooperSP::publishState()
{
    // A pick the editor wrote while this block ran is the next update's to
    // take or refuse: publishing over it would lose it.
    if (!hasUntakenChange(nextRecordTrack_))
        publish(nextRecordTrack_, nextRecordTrackNow_);
    publish(recordState_, recordStateNow_);
    // Recording has ended or could not begin, so the switch goes back to off. If the user has
    // switched on again while a stop was waiting, recordActiveSeen_ is still false; the switch is
    // then left on for the next updateParameters to act on.
    if (recordStateNow_ == recordIdle && recordActive_.value() && recordActiveSeen_) {
        publish(recordActive_, false);
        recordActiveSeen_ = false;
    }
    publish(currentRecordChainTrackCount_, chainTrackCount_);
    publish(currentRecordMode_, currentRecordModeNow_);
    publish(syncedToClock_, syncedToClock_.value());
    int32_t withoutMemory = 0;
    for (int32_t i = 0; i < trackCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const LiveLooperTrack& track = *tracks_[k];
        // The location is a fraction of the cycle and is given for completed loops: frame 11025 of
        // 44100 shows as 0.25. The length test prevents a division by zero.
        const bool complete = track.containsCompletedRecording();
        publish(trackState_[k], LiveLooperTrack::displayedState(track.state()));
        publish(trackLength_[k], track.isEmpty() ? 0 : track.cycleLength());
        publish(trackLocation_[k], complete && track.cycleLength() > 0
                                       ? double(track.positionWithinCurrentCycle()) / track.cycleLength()
                                       : 0.0);
        // The sum over the tracks stops at the integer limit instead of wrapping round.
        withoutMemory = saturatingAdd(withoutMemory, track.recordingTrack().framesWithoutMemory());
    }
    // Relaxed order is enough for a single number that is not used to announce other data.
    framesWithoutMemory_.store(withoutMemory, std::memory_order_relaxed);
}

namespace {

// Constructing this static object registers the type by name before any patch can ask for it. The
// counts have to agree with those the constructor passes to SignalProcessor.
ContraptionRegistration<LiveLooperSP> registration("Effects.LiveLooper", {1, trackCount, 0, 0});

} // namespace
