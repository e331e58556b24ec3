#pragma once

#include "Portable/Foundation/Notifier.h"

#include <atomic>
#include <cstdint>

class ClockPseudoSP;
class VLClock;
struct EngineStatus;

// The transport as the GUI thread sees and changes it: playing or stopped,
// the position, the tempo and the automation loop. Its setters change the
// patch clock at once and tell the GUI's listeners. What the audio thread
// changes (the running clock's position, starts and stops by automation or
// sync, tempo changes) comes back through the engine's status snapshots; a
// change counter keeps a snapshot taken before the GUI's latest change from
// undoing it.
//
// The clock's writers are serialised by the patch lock: the setters take it
// just for the stores (never for long), so that a change is never lost to
// the audio thread's own update of the same field.
//
// Thread: the GUI thread, except sequence, which the audio thread reads once
// per callback to stamp its snapshots.
class GuiThreadTransportState
{
public:
    // clockPseudoSp: the patch's clock contraption, whose "Tempo" follows the
    // tempo set here and through which the patch lock is taken. clock: the
    // patch clock. Both outlive the state. Takes position, tempo, playing
    // and the loop from the clock.
    GuiThreadTransportState(ClockPseudoSP& clockPseudoSp, VLClock& clock);
    ~GuiThreadTransportState();

    GuiThreadTransportState(const GuiThreadTransportState&) = delete;
    GuiThreadTransportState& operator=(const GuiThreadTransportState&) = delete;

    // ---- The GUI's copy

    double position() const { return position_; }
    double tempo() const { return tempo_; }
    bool isPlaying() const { return playing_; }
    bool isExternalSyncLocked() const { return externalSyncLocked_; }
    bool isAutomationLoopEnabled() const { return loopEnabled_; }
    double automationLoopStart() const { return loopStart_; }
    double automationLoopEnd() const { return loopEnd_; }

    // The GUI's transport changes so far; 1 at construction. Any thread.
    int32_t sequence() const { return sequence_.load(std::memory_order_acquire); }

    // ---- Changes

    // Moves the transport to position (MIDI clocks).
    void setPlaybackTime(double position);
    void play();
    void stop();
    // Beats per minute, clamped to 1 .. 500 (a value that is not a number
    // changes nothing); the clock contraption's "Tempo" takes it too.
    void setTempo(double beatsPerMinute);
    // The loop setters do not count as transport changes (sequence stays).
    void setAutomationLoopEnabled(bool enabled);
    void setAutomationLoopRange(double start, double end);

    // Takes what the audio thread reported, when its snapshot was taken after
    // the GUI's latest change reached it (its transport sequence equals
    // sequence()); a stopped transport keeps its tempo.
    void updateFromAudioThread(const EngineStatus& status);
    // Takes the whole state from the clock, after a document was loaded or
    // reset.
    void resetFromDocument();

    // ---- Notifiers (the state itself is the subject)

    NonChainingNotifier<Notification<GuiThreadTransportState>> positionChangedNotifier_;
    NonChainingNotifier<Notification<GuiThreadTransportState>> playingChangedNotifier_;
    NonChainingNotifier<Notification<GuiThreadTransportState>> tempoChangedNotifier_;
    NonChainingNotifier<Notification<GuiThreadTransportState>> loopEnabledChangedNotifier_;
    NonChainingNotifier<Notification<GuiThreadTransportState>> loopRangeChangedNotifier_;

private:
    void notify(Notifier<Notification<GuiThreadTransportState>>& notifier);
    void countChange() { sequence_.fetch_add(1, std::memory_order_release); }

    VLClock& clock_;
    ClockPseudoSP& clockPseudoSp_;
    double position_ = 0.0;
    double tempo_ = 0.0;
    bool playing_ = false;
    bool externalSyncLocked_ = false;
    bool loopEnabled_ = false;
    double loopStart_ = 0.0;
    double loopEnd_ = 0.0;
    std::atomic<int32_t> sequence_{1};
};
