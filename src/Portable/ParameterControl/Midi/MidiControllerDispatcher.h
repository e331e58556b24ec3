#pragma once

#include "Portable/ParameterControl/Midi/MidiMessageSpec.h"

#include <cstdint>
#include <memory>
#include <mutex>

class AsynchronousMidiMessageListener;
class MidiController;

// Carries incoming MIDI messages to the MIDI controllers that map them to
// parameters. One per patch, created and deleted with it.
//
// Three sides:
// - MIDI input (driver callback threads): postIncomingMessage turns each short
//   message into one or two events (spec, 14-bit value, time) and appends
//   them to the port's lock-free queue. It never waits for the audio thread
//   and takes no controller lock; it only takes the capture lock while a
//   MIDI-learn capture is armed.
// - Audio (the audio thread, or the GUI thread while audio is off):
//   dispatchQueuedMessages hands the events due to the controllers filed
//   under their specs, then processActivatedControllers lets the smoothing
//   controllers move their parameters one step.
// - GUI: controllers attach and detach themselves, the dialogs edit mappings
//   under controllerLock(), and MIDI learn arms a capture listener.
//
// Two locks. The controller lock guards the message spec map, the per-block list and
// every controller's mapping parameters; the audio side holds it for a whole
// dispatch or processing call, the GUI side only for short edits (the nodes
// and list storage that an edit needs are allocated before it is taken, and
// what an edit drops is freed after it is released). The capture lock guards
// only the capture listener and the 14-bit capture flag, so that the MIDI
// driver's thread never contends with the audio thread.
class MidiControllerDispatcher
{
public:
    static constexpr int32_t PORT_COUNT = MidiMessageSpec::PORT_COUNT;
    // Slots of each port's queue; one always stays free, so 8191 events wait.
    // A JACK MIDI buffer carries up to about 2700 messages in one period, and
    // a controller 0 to 63 posts two events (its 14-bit pair too): a period
    // full of them fits, so that its last message is never the one dropped.
    static constexpr int32_t QUEUE_CAPACITY = 8192;

    // Allocates every queue; the block rate starts at 44100.
    MidiControllerDispatcher();
    // Controllers must have detached and left the per-block list.
    ~MidiControllerDispatcher();

    MidiControllerDispatcher(const MidiControllerDispatcher&) = delete;
    MidiControllerDispatcher& operator=(const MidiControllerDispatcher&) = delete;

    // ---- MIDI input side (one driver thread per port at a time is the rule;
    // two devices mapped to one port are serialised here).

    // port 0-7 (a programming error otherwise). Statuses outside 0x80-0xEF
    // are ignored; data bytes are taken modulo 128. time: seconds in the
    // input path's time base. A full queue drops the event silently. If a
    // capture is armed, it receives this message's spec and is disarmed.
    void postIncomingMessage(int32_t port, uint8_t status, uint8_t data1, uint8_t data2, double time);

    // ---- Audio side (audio thread, or GUI thread while audio is off).

    // Hands every queued event stamped at or before time to the controllers
    // filed under its spec (MidiController::handleValue), in attach order,
    // port by port; later events stay queued. Takes the controller lock once,
    // and only when some event is due. Allocates nothing.
    void dispatchQueuedMessages(double time);
    // Under the controller lock: MidiController::processBlock of every
    // controller on the per-block list. Once per control period.
    void processActivatedControllers();

    // ---- GUI side.

    // Control periods per second (sample rate / 64). Under the controller
    // lock stores it and lets every per-block controller recompute its
    // smoothing (MidiController::updateMapping). The caller must not hold
    // the lock.
    void setBlockRate(double rate);
    // Any thread.
    double blockRate() const;

    // Files the controller under spec, after any controller filed under an
    // equal spec. Takes the controller lock.
    void attachController(MidiController* controller, MidiMessageSpec spec);
    // Removes the (spec, controller) pair; nothing when it is not filed.
    // Takes the controller lock.
    void detachController(MidiController* controller, MidiMessageSpec spec);
    // Whether the controller is filed under any spec or on the per-block list.
    bool controllerIsAttatched(const MidiController* controller) const;

    // Appends the controller to the list processed every control period; the
    // list is unordered. Takes the controller lock.
    void addPerBlockController(MidiController* controller);
    // Removes it from that list if it is there. Takes the controller lock.
    void removePerBlockController(MidiController* controller);

    // Arms (or, with null, disarms) the one-shot MIDI-learn capture. The
    // listener is not owned and must stay alive until it has been called or
    // replaced. Takes the capture lock.
    void setCaptureListener(AsynchronousMidiMessageListener* listener);
    // When set, capturing a control change 0-63 reports the 14-bit spec of
    // its pair instead of the 7-bit one. Takes the capture lock.
    void setCapture14BitControlChanges(bool flag);

    // The controller lock, for the mapping editors (the curve editor brackets
    // its point edits with it). Controller operations that take it themselves
    // say so; they must not be called while it is held.
    std::mutex& controllerLock();

private:
    class Implementation;
    std::unique_ptr<Implementation> implementation_;
};
