#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <array>
#include <cstdint>

class AutomationController;
class AutomationControllerDispatcher;
class DoubleTimepoints;
class VLClock;

// The patch clock as a contraption with parameters, so that tempo and
// transport can be automated, mapped to MIDI and edited like any other
// parameter. The patch owns one as a pseudo-contraption: evaluated every
// block, never a node of the processing graph, without ports, named "Clock".
// Once per control period the patch's control-rate step lets it play the
// clock's automation and apply its parameter changes to the clock; "Stop"
// and "GoToStart" the patch applies after each block.
//
// A trigger fires by moving its change counter; each property's seen counter
// is the count last acted on. Every change is consumed where it is applied
// (tempo and the starts at the next control-period start, the stops after
// the block), so that one made between two chunks of a period is not lost.
//
// Thread: process, runTempoAutomation, finishAutomationRecordings and
// applyPendingChanges run on the audio thread (or on the thread that
// evaluates the patch during export) under the patch lock; the two
// automation steps take the automation dispatcher's lock too. The position
// conversions run on the GUI thread. The rest is the GUI thread's.
class ClockPseudoSP final : public SignalProcessor
{
public:
    static constexpr const char* typeNameText = "ClockPseudoSP";
    static constexpr const char* instanceName = "Clock";

    enum PropertyIndex : int32_t
    {
        tempoIndex = 0,
        startIndex = 1,
        stopIndex = 2,
        playFromStartIndex = 3,
        goToStartIndex = 4,
        propertyCount = 5,
    };

    // patch: the owning patch, whose dispatchers the tempo and transport
    // automation register with (may be null: then nothing is automated).
    // clock: the patch clock, which outlives this object.
    ClockPseudoSP(ContraptionContext* patch, VLClock& clock);
    ~ClockPseudoSP() override;

    void initPropertyTable() override;

    // Audio thread. Nothing: changes wait for the step that applies them.
    void process(const ProcessIo& io) override;

    // Audio thread, at a control-period start while the clock runs, under the
    // dispatcher's lock: plays the automation of the five properties over the
    // coming frames (restarted: the clock was started since the previous
    // period). A tempo the automation moved is applied at once, and the
    // triggers' automation covers the span at that tempo.
    void runTempoAutomation(AutomationControllerDispatcher& dispatcher, bool restarted, int32_t frames);
    // Audio thread, at a control-period start while the clock stands, under
    // the dispatcher's lock: ends the recording passes of the five.
    void finishAutomationRecordings(AutomationControllerDispatcher& dispatcher);
    // Audio thread, after either of the two: a moved "Tempo" sets the clock's
    // tempo (clamped to 1 .. 500 BPM; a value that is not a number is
    // passed over); a fired "Start" starts the clock where it is; a fired
    // "PlayFromStart" moves it to 0 and starts it.
    void applyPendingChanges();
    // Audio thread, after each block: a fired "Stop" stops the clock
    // (revision + 1); a fired "GoToStart" moves it to 0 and stops it
    // (revision + 2).
    void applyStopTriggers();

    // ---- Position conversions for the export (GUI thread, with no audio
    // thread evaluating the patch). They model the engine's clock: it moves
    // in control periods of 64 frames, each at the tempo that automation gave
    // at the period's start. Positions in MIDI clocks, frames at the patch's
    // sample rate.

    // The "Tempo" automation's timepoints when it has a controller that is
    // not muted; else null.
    const DoubleTimepoints* tempoAutomationTimepoints() const;
    // The frames the clock needs to move from start to end; 0 when start is
    // not below end. samplesPerClockOut, when given, receives the samples per
    // MIDI clock at the tempo in force at the end (left alone without tempo
    // automation).
    double framesBetweenPositions(double start, double end, double* samplesPerClockOut = nullptr) const;
    // The position from which the clock reaches end after frames frames,
    // counted in whole periods (ceil(frames / 64)) under tempo automation.
    double positionBeforeFrames(double end, double frames) const;
    // The position the clock reaches after seconds, in the whole number of
    // periods that covers the duration under tempo automation.
    double positionAfterSeconds(double start, double seconds) const;

    // ---- Properties (any thread reads; the GUI writes them like any other)

    DoubleProperty& tempo() { return tempo_; }
    TriggerProperty& start() { return start_; }
    TriggerProperty& stop() { return stop_; }
    TriggerProperty& playFromStart() { return playFromStart_; }
    TriggerProperty& goToStart() { return goToStart_; }

private:
    Property& propertyAt(int32_t index);
    // GUI thread: keep the audio thread's view of the registered controllers
    // (taken under the dispatcher's lock on both sides).
    void controllerRegistered(const Notification<AutomationController>& notification);
    void controllerUnregistered(const Notification<AutomationController>& notification);
    void setRtController(const Notification<AutomationController>& notification, bool registered);
    // Applies a tempo taken from the property; false when it is not a number.
    bool applyTempoValue();

    VLClock& clock_;
    DoubleProperty tempo_;
    TriggerProperty start_;
    TriggerProperty stop_;
    TriggerProperty playFromStart_;
    TriggerProperty goToStart_;
    StaticPropertyTableRep propertyRep_;
    // The registered automation controllers, by property index; written on
    // the GUI thread and read by the audio thread, both under the
    // dispatcher's lock.
    std::array<AutomationController*, propertyCount> rtControllers_{};
};
