#pragma once

#include "Portable/ParameterControl/Midi/MidiMessageSpec.h"
#include "Portable/ParameterControl/ParameterControlNotifiers.h"
#include "Portable/XML/Dom.h"

#include <cstdint>

class MidiControllerDispatcher;
class XmlWriter;

// Maps the messages of one spec (a range mapping: two) to one parameter
// target of a contraption: a property, or its preset number. While activated
// it is filed with the patch's dispatcher under its specs, and the dispatcher
// calls handleValue with the 14-bit value of every matching message.
//
// Threads: handleValue, updateMapping and processBlock run on the audio
// thread (or the GUI thread while audio is off) with the dispatcher's
// controller lock held. Everything else runs on the GUI thread without that
// lock held: the operations that touch what the audio side reads take the
// lock themselves.
class MidiController
{
public:
    // The element every controller is stored as.
    static constexpr const char* elementName = "midi-controller";

    // Must be deactivated and detached (a programming error otherwise).
    virtual ~MidiController();

    MidiController(const MidiController&) = delete;
    MidiController& operator=(const MidiController&) = delete;

    // Files the controller under its primary spec (if it has a kind) and
    // under the secondary one (if it has a kind and differs), then sends
    // the activated notification. Must not be activated already.
    virtual void activate();
    // Takes it out of the dispatcher and sends the deactivated notification.
    virtual void deactivate();

    // Audio side, under the lock: one matching message; value 0-16383.
    virtual void handleValue(MidiMessageSpec spec, uint16_t value) = 0;
    // Audio or GUI side, under the lock: the block rate changed.
    virtual void updateMapping() {}
    // Audio side, under the lock: one control period.
    virtual void processBlock() {}

    // Listens to spec from now on. An unchanged spec does nothing at all;
    // otherwise, while activated, the controller is refiled, and the message spec
    // changed notification is sent.
    virtual void setMessageSpec(MidiMessageSpec spec);
    // Whether the primary spec has a kind; a controller without one is
    // never kept in a document.
    virtual bool hasMessageSpec() const;

    // Reads a "midi-controller" element (another tag is a programming error)
    // and applies its spec with setMessageSpec. Outside input: out-of-range
    // values are replaced, never refused.
    virtual void readXml(const InstancePtr<DOM::Element>& element) = 0;
    virtual void writeXml(XmlWriter& writer) const = 0;

    MidiMessageSpec messageSpec() const { return primarySpec_; }
    // Only range controllers have one; the empty spec elsewhere.
    MidiMessageSpec secondaryMessageSpec() const { return secondarySpec_; }
    bool isActivated() const { return isActivated_; }
    MidiControllerDispatcher& dispatcher() const { return *dispatcher_; }

    // Activated, deactivated and spec changed; chained to the owning target's
    // notifiers. Each sends the controller.
    MidiControllerNotifiers notifiers_;

protected:
    // dispatcher: the patch's, which outlives the controller. ownerNotifiers:
    // the owning target's MIDI notifiers, which must outlive the controller;
    // null leaves this controller's unchained.
    MidiController(MidiControllerDispatcher& dispatcher, MidiControllerNotifiers* ownerNotifiers);

    // Stores a spec field under the controller lock, since the audio side
    // compares incoming specs with them.
    void storeSpec(MidiMessageSpec& field, MidiMessageSpec spec);
    void notifySpecChanged();
    // The asserted check that element is a "midi-controller".
    static void checkElement(const InstancePtr<DOM::Element>& element);

    MidiMessageSpec primarySpec_;
    MidiMessageSpec secondarySpec_;
    bool isActivated_ = false;
    MidiControllerDispatcher* dispatcher_;
};
