#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/ParameterControl/ParameterControlNotifiers.h"
#include "Portable/XML/Dom.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class AbstractTimepointList;
class AutomationControllerDispatcher;
class XmlWriter;

// Plays one parameter target (a property, or a contraption's preset number)
// from its timepoint list and records the target into it. The concrete
// controllers embed their list and set its context_ to themselves.
//
// The user mutes a lane or arms it for recording; the mode follows from the
// two flags and the dispatcher's recording state:
//   1 muted; 2 muted and armed (neither plays nor records); 3 play;
//   4 armed (plays until recording starts); 5 recording.
// Mode 0 means "not registered": the mode is worked out on registration
// and dropped again on unregistration, so that the dispatcher's armed count
// only ever counts registered lanes.
//
// Threads: process and finishRecording run on the audio thread inside the
// dispatcher's lock. Everything else runs on the GUI thread; the operations
// that touch the list take the lock themselves (so the caller must not hold
// it), and the mode, which the audio thread reads once per period, is atomic.
class AutomationController
{
public:
    enum Mode : int32_t
    {
        unregistered = 0,
        muted = 1,
        mutedArmed = 2,
        playing = 3,
        armed = 4,
        recordingMode = 5,
    };

    // The element every controller is stored as.
    static constexpr const char* elementName = "automation-controller";

    // Must have unregistered (a programming error otherwise).
    virtual ~AutomationController();

    AutomationController(const AutomationController&) = delete;
    AutomationController& operator=(const AutomationController&) = delete;

    virtual AbstractTimepointList& timepoints() = 0;
    virtual const AbstractTimepointList& timepointsConst() const = 0;

    // GUI thread, under the lock once registered: inserts {t, the target's
    // current value} as a notified insertPoint. Nothing for triggers, nor for
    // a preset lane while no preset is selected.
    virtual void addPointWithCurrentValue(double t) = 0;

    // Audio thread, under the lock: one control period [t0, t1) in ticks.
    virtual void process(double t0, double t1, bool force) = 0;
    // Audio thread, under the lock: ends a recording pass.
    virtual void finishRecording() = 0;

    // Joins the dispatcher, works out the mode and tells the listeners;
    // announce when the user (or an undo) creates the automation, not when a
    // contraption's controllers join with it.
    void registerWithDispatcher(bool announce);
    // Leaves the dispatcher; announce when the automation is removed.
    void unregisterFromDispatcher(bool announce);

    // Works the mode out again after mute or record changed (or the
    // dispatcher's state did), keeping the dispatcher's armed count.
    void updateMode();
    // Mode 4 becomes 5, and 5 becomes 4; anything else stays.
    void startRecording();
    void stopRecording();

    // The lane's flags; the timeline sets them and then calls updateMode.
    bool mute() const { return mute_; }
    void setMute(bool mute) { mute_ = mute; }
    bool record() const { return record_; }
    void setRecord(bool record) { record_ = record; }

    int32_t mode() const { return mode_.load(std::memory_order_acquire); }
    bool isArmed() const
    {
        const int32_t m = mode();
        return m == armed || m == recordingMode;
    }

    // Under the lock: a lane whose owner plays and records it itself at its
    // own point of the control period (the clock's lanes, which must act
    // before the clock moves). The dispatcher's pass leaves such a lane
    // alone in a period the owner ran it, so that it takes one sample a
    // period.
    bool runByOwner() const { return runByOwner_; }
    void setRunByOwner(bool runByOwner) { runByOwner_ = runByOwner; }

    AutomationControllerDispatcher& dispatcher() const { return *dispatcher_; }
    // The notifiers of the target that owns the controller, which this
    // controller's notifiers chain to; null when unchained.
    AutomationControllerNotifiers* ownerNotifiers() const { return ownerNotifiers_; }

    // Reads an "automation-controller" element (the name is the caller's
    // check; another is a programming error): the "mute" and "record" flags
    // and the list; a missing list element keeps the points and only moves
    // the revision. Then the mode is worked out again.
    void readXml(const InstancePtr<DOM::Element>& element);
    void writeXml(XmlWriter& writer) const;

    // Hands the first descendant of element named by the list's tag to the
    // list's readXml, or null when there is none.
    static void readTimepointsXml(const InstancePtr<DOM::Element>& element, AbstractTimepointList& list);

    // Registration events (see AutomationControllerNotifiers), chained to the
    // owner's: registered_ after joining the dispatcher, unregistered_ after
    // leaving it, automationEnabled_ before the first when the registration
    // creates the automation, automationDisabled_ before the second when the
    // unregistration removes it.
    AutomationControllerNotifiers notifiers_;
    NonChainingNotifier<Notification<AutomationController>> modeChangedNotifier_;

protected:
    // dispatcher: the patch's, which outlives the controller. ownerNotifiers:
    // the owning target's automation notifiers, which must outlive the
    // controller too; null leaves the controller's unchained.
    AutomationController(AutomationControllerDispatcher& dispatcher,
                         AutomationControllerNotifiers* ownerNotifiers);

    // GUI thread, with the dispatcher lock held, whenever the lane is armed
    // or about to record: makes sure recording will not allocate on the
    // audio thread (spare list capacity, a recorder).
    virtual void prepareRecording() = 0;

    // Room kept in an armed lane's list for points recorded between two
    // services of the GUI thread.
    static constexpr std::size_t recordingHeadroom = 4096;

    // With the dispatcher lock held: keeps that room in the list.
    template <class List>
    static void keepRecordingRoom(List& list)
    {
        if (list.spareCapacity() < recordingHeadroom / 2)
            list.reserveSpareCapacity(recordingHeadroom);
    }

    bool mute_ = false;
    bool record_ = false;
    std::atomic<int32_t> mode_{unregistered};
    AutomationControllerNotifiers* ownerNotifiers_;
    AutomationControllerDispatcher* dispatcher_;

private:
    friend class AutomationControllerDispatcher;

    void notify(Notifier<Notification<AutomationController>>& notifier);
    void prepareRecordingLocked();
    void setMode(int32_t mode);

    bool registered_ = false;
    bool runByOwner_ = false;
};
