#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/ParameterControl/ParameterControlNotifiers.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PresetBank.h"

class AutomationControllerDispatcher;
class MidiControllerDispatcher;
class RhythmicUnitPool;
class RhythmicUnitRef;
class VLClock;

// What a contraption needs of the patch that owns it (its context): the
// notifiers its own notifiers chain to, the patch lock, and, for its preset
// bank, the engine's forward command queue. The patch implements it.
//
// Thread: the GUI thread; the lock is also taken by the audio thread for each
// block it processes.
class ContraptionContext : public PresetBank::CommandQueueSource
{
public:
    virtual Notifier<Notification<SignalProcessor>>& contraptionActivatedNotifier() = 0;
    virtual Notifier<Notification<SignalProcessor>>& contraptionDeactivatedNotifier() = 0;
    virtual Notifier<SignalProcessor::NameChangeNotification>& contraptionNameChangedNotifier() = 0;
    virtual Notifier<SignalProcessor::DynamicPropertyNamesChangedNotification>&
    dynamicPropertyNamesChangedNotifier() = 0;
    // The patch's relay of every automation controller's events.
    virtual AutomationControllerNotifiers& automationNotifiers() = 0;
    // The patch's dispatchers, which a contraption's controllers register
    // with; null where there is no patch to drive them, and then no
    // controller of that kind can be made.
    virtual AutomationControllerDispatcher* automationControllerDispatcher() { return nullptr; }
    virtual MidiControllerDispatcher* midiControllerDispatcher() { return nullptr; }

    // The patch's current sample rate in Hz, which contraption constructors
    // read (later changes reach them through setSampleRate). Contexts that
    // keep no clock answer 44100.
    virtual double sampleRate() const { return 44100.0; }
    // The patch clock (tempo, position, running flag, time signatures),
    // which contraptions read on the audio thread; null where there is no
    // patch.
    virtual const VLClock* patchClock() const { return nullptr; }
    // The patch's pool of rhythmic units, from which contraption
    // constructors take the defaults of their rhythmic-unit properties (GUI
    // thread); null where there is no patch.
    virtual RhythmicUnitPool* rhythmicUnitPool() { return nullptr; }

    virtual void lockPatch() = 0;
    virtual void unlockPatch() = 0;

protected:
    ~ContraptionContext() = default;
};

// The pool that rhythmic-unit properties take their units from: the
// context's (the unit boxes of the editors offer the patch's units and show a
// value only when it is one of them), else that of the patch being read, else
// one the process keeps for contraptions made outside a patch. GUI thread.
RhythmicUnitPool& rhythmicUnitPoolFor(ContraptionContext* context);
// Its 1/16, where rhythmic-unit properties start from. GUI thread.
RhythmicUnitRef defaultSixteenth(ContraptionContext* context);
