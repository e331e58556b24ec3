/*
 * Keeps the GUI's copy of the transport and the patch clock in step in both directions. A change
 * from the GUI goes into the copy first, then into the clock under the patch lock, and listeners
 * are told once the lock is free. Transport changes end by raising the sequence number, which
 * updateFromAudioThread compares with the number stamped on a snapshot before it believes it. Loop
 * changes leave the number alone, since no loop value is taken from a snapshot. resetFromDocument
 * goes the other way and replaces the copy with what the clock holds.
 */
#include "Portable/Application/GuiThreadTransportState.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/EngineStatusQueue.h"
#include "Portable/PatchCore/VLClock.h"

#include <algorithm>
#include <cmath>

namespace {

// Holds the patch lock for a few stores into the clock.
class ClockWriteLock
{
public:
    // The lock lasts as long as the object, so the braces around each use end it before any
    // listener runs; a slow listener then cannot hold up whoever waits for the patch lock.
    explicit ClockWriteLock(ClockPseudoSP& clockPseudoSp) : clockPseudoSp_(clockPseudoSp)
    {
        clockPseudoSp_.lockPatch();
    }
    ~ClockWriteLock() { clockPseudoSp_.unlockPatch(); }

    // A copy would unlock a second time for a single lockPatch.
    ClockWriteLock(const ClockWriteLock&) = delete;
    ClockWriteLock& operator=(const ClockWriteLock&) = delete;

private:
    ClockPseudoSP& clockPseudoSp_;
};

} // namespace

GuiThreadTransportState::GuiThreadTransportState(ClockPseudoSP& clockPseudoSp, VLClock& clock)
    : clock_(clock), clockPseudoSp_(clockPseudoSp), position_(clock.position()), tempo_(clock.tempo()),
      playing_(clock.isRunning()), loopEnabled_(clock.isLoopEnabled()), loopStart_(clock.loopStart()),
      loopEnd_(clock.loopEnd())
{
}

GuiThreadTransportState::~GuiThreadTransportState() = default;

// Listeners receive the state itself and read the new values through its accessors, so the fields
// must be stored before this is called.
void GuiThreadTransportState::notify(Notifier<Notification<GuiThreadTransportState>>& notifier)
{
    notifier.notify(Notification<GuiThreadTransportState>(this));
}

void GuiThreadTransportState::setPlaybackTime(double position)
{
    position_ = position;
    {
        ClockWriteLock lock(clockPseudoSp_);
        clock_.setPosition(position);
        clock_.incrementRevision();
    }
    notify(positionChangedNotifier_);
    countChange();
}

void GuiThreadTransportState::play()
{
    playing_ = true;
    {
        // The start count and the running flag change under one lock, so a reader holding it never
        // sees one without the other. A call while already playing still counts as a start.
        ClockWriteLock lock(clockPseudoSp_);
        clock_.incrementStartCount();
        clock_.setRunning(true);
        clock_.incrementRevision();
    }
    notify(playingChangedNotifier_);
    countChange();
}

void GuiThreadTransportState::stop()
{
    playing_ = false;
    {
        ClockWriteLock lock(clockPseudoSp_);
        clock_.setRunning(false);
        clock_.incrementRevision();
    }
    notify(playingChangedNotifier_);
    countChange();
}

void GuiThreadTransportState::setTempo(double beatsPerMinute)
{
    // std::clamp would hand NaN through, because each of its comparisons with NaN is false.
    if (std::isnan(beatsPerMinute))
        return;
    const double tempo = std::clamp(beatsPerMinute, VLClock::kMinimumTempo, VLClock::kMaximumTempo);
    tempo_ = tempo;
    {
        ClockWriteLock lock(clockPseudoSp_);
        clock_.setTempo(tempo);
        // The next control period applies the same tempo again, which is
        // harmless; what matters is that an older value cannot win.
        clockPseudoSp_.tempo().setValue(tempo);
    }
    notify(tempoChangedNotifier_);
    countChange();
}

void GuiThreadTransportState::setAutomationLoopEnabled(bool enabled)
{
    loopEnabled_ = enabled;
    // When the clock already has this value its revision stays as it is, but listeners are still
    // told.
    if (enabled != clock_.isLoopEnabled()) {
        ClockWriteLock lock(clockPseudoSp_);
        clock_.setLoopEnabled(enabled);
        clock_.incrementRevision();
    }
    notify(loopEnabledChangedNotifier_);
}

void GuiThreadTransportState::setAutomationLoopRange(double start, double end)
{
    loopStart_ = start;
    loopEnd_ = end;
    {
        ClockWriteLock lock(clockPseudoSp_);
        clock_.setLoopStart(start);
        clock_.setLoopEnd(end);
        clock_.incrementRevision();
    }
    notify(loopRangeChangedNotifier_);
}

void GuiThreadTransportState::updateFromAudioThread(const EngineStatus& status)
{
    // Example: play() raises the sequence from 5 to 6; a snapshot stamped 5 may still say
    // "stopped" and is dropped whole.
    if (status.transportSequence != sequence())
        return;
    // Remembered before playing_ is overwritten, so that the snapshot reporting the stop can still
    // deliver the last tempo.
    const bool wasPlaying = playing_;
    const bool playingChanged = status.playing != playing_;
    if (playingChanged)
        playing_ = status.playing;
    externalSyncLocked_ = status.externalSyncLocked;
    const bool positionChanged = status.position != position_;
    if (positionChanged)
        position_ = status.position;
    bool tempoChanged = false;
    if (status.playing || wasPlaying) {
        tempoChanged = status.tempo != tempo_;
        if (tempoChanged)
            tempo_ = status.tempo;
    }
    // Notifications wait until every field is taken, so a listener to one change reads the others
    // up to date.
    if (playingChanged)
        notify(playingChangedNotifier_);
    if (positionChanged)
        notify(positionChangedNotifier_);
    if (tempoChanged)
        notify(tempoChangedNotifier_);
}

void GuiThreadTransportState::resetFromDocument()
{
    externalSyncLocked_ = false;
    bool playing = false;
    double position = 0.0;
    double tempo = 0.0;
    bool loopEnabled = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    {
        // One consistent copy.
        ClockWriteLock lock(clockPseudoSp_);
        playing = clock_.isRunning();
        position = clock_.position();
        tempo = clock_.tempo();
        loopEnabled = clock_.isLoopEnabled();
        loopStart = clock_.loopStart();
        loopEnd = clock_.loopEnd();
    }
    // The comparisons need the old values, so they come before the stores.
    const bool playingChanged = playing != playing_;
    const bool positionChanged = position != position_;
    const bool tempoChanged = tempo != tempo_;
    playing_ = playing;
    position_ = position;
    tempo_ = tempo;
    if (playingChanged)
        notify(playingChangedNotifier_);
    if (positionChanged)
        notify(positionChangedNotifier_);
    if (tempoChanged)
        notify(tempoChangedNotifier_);

    const bool loopEnabledChanged = loopEnabled != loopEnabled_;
    loopEnabled_ = loopEnabled;
    const bool loopRangeChanged = loopStart != loopStart_ || loopEnd != loopEnd_;
    if (loopRangeChanged) {
        loopStart_ = loopStart;
        loopEnd_ = loopEnd;
    }
    if (loopEnabledChanged)
        notify(loopEnabledChangedNotifier_);
    if (loopRangeChanged)
        notify(loopRangeChangedNotifier_);
    // Counted even when nothing differed: snapshots stamped before the reset describe the earlier
    // document and must not match.
    countChange();
}
