#pragma once

#include "Portable/Foundation/Notifier.h"

class AutomationController;
class MidiController;

// The four events of an automation controller's life in the patch. Every
// target's controller, every target, every contraption and the patch hold one
// set; each set passes what it hears on to the next one up, so that a listener
// on the patch (the modification monitor, the automation lanes, the Parameter
// Control dialog) hears every controller of every contraption.
struct AutomationControllerNotifiers
{
    // After the controller joined the dispatcher.
    ChainingNotifier<Notification<AutomationController>> registered_;
    // After it left the dispatcher.
    ChainingNotifier<Notification<AutomationController>> unregistered_;
    // Before registered_, when the registration creates the automation.
    ChainingNotifier<Notification<AutomationController>> automationEnabled_;
    // Before unregistered_, when the unregistration removes the automation.
    ChainingNotifier<Notification<AutomationController>> automationDisabled_;

    // Makes each notifier pass its notifications on to the matching one of
    // parents; null unchains them. The parents must outlive the chain.
    void chainTo(AutomationControllerNotifiers* parents)
    {
        registered_.parent_ = parents ? &parents->registered_ : nullptr;
        unregistered_.parent_ = parents ? &parents->unregistered_ : nullptr;
        automationEnabled_.parent_ = parents ? &parents->automationEnabled_ : nullptr;
        automationDisabled_.parent_ = parents ? &parents->automationDisabled_ : nullptr;
    }
};

// The three events of a MIDI controller (a parameter's MIDI mapping). Chained
// from each target to its contraption, but never on to the patch.
struct MidiControllerNotifiers
{
    ChainingNotifier<MidiController*> activated_;
    ChainingNotifier<MidiController*> deactivated_;
    // The message the controller listens to changed.
    ChainingNotifier<MidiController*> specChanged_;

    void chainTo(MidiControllerNotifiers* parents)
    {
        activated_.parent_ = parents ? &parents->activated_ : nullptr;
        deactivated_.parent_ = parents ? &parents->deactivated_ : nullptr;
        specChanged_.parent_ = parents ? &parents->specChanged_ : nullptr;
    }
};
