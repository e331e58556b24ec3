#pragma once

#include "Portable/Foundation/Notifier.h"

#include <cstdint>
#include <memory>
#include <mutex>

class AutomationController;

// The patch's automation: every registered controller, run once per control
// period on the audio thread; the recording switch and the number of armed
// lanes; and the one lock that guards all automation data shared by the GUI
// thread and the audio thread (the controllers' lists and recording state).
//
// Recording states: 0 off; 1 on, but no lane armed; 2 recording.
//
// The audio thread holds the lock for the whole of process or
// finishRecordings, once per period; the GUI thread holds it around each
// edit of a list and never waits for anything else while holding it. The
// recording state and the armed count belong to the GUI thread.
class AutomationControllerDispatcher
{
public:
    enum State : int32_t
    {
        recordingOff = 0,
        recordingArmed = 1,
        recording = 2,
    };

    AutomationControllerDispatcher();
    // Controllers are not owned; they must have unregistered.
    ~AutomationControllerDispatcher();

    AutomationControllerDispatcher(const AutomationControllerDispatcher&) = delete;
    AutomationControllerDispatcher& operator=(const AutomationControllerDispatcher&) = delete;

    // ---- GUI thread, lock not held.

    // newState must differ from the current state. Entering 2 starts every
    // armed lane recording; leaving for 0 sends recording lanes back to armed.
    void setState(int32_t newState);
    // Switches recording on: 2 when a lane is armed, else 1 (which must not
    // be the current state).
    void start();
    int32_t state() const;
    int32_t armedCount() const;

    // Removes the controller from the processed set; a controller that is not
    // registered is ignored. The order of the others may change. A recording
    // pass the controller had under way is finished first, so that its last
    // movement is written.
    void unregisterController(AutomationController* controller);
    bool controllerIsRegistered(const AutomationController* controller) const;

    // A lane stopped being armed (mode 4 or 5 left). When it was the last one
    // while recording, the state returns to 1.
    void controllerDisarmed();
    // A lane became armed. The first one while the state is 1 starts recording.
    void controllerArmed();

    // Control periods per second (sample rate / 64); 44100 until the patch
    // sets it. Any thread may read it.
    void setControlRate(double rate);
    double controlRate() const;

    // Keeps every armed lane ready to record without allocating on the audio
    // thread (spare list capacity, recorders). The GUI's fast update calls it
    // while recording; arming and starting a recording do it as well.
    void serviceRecording();

    // The automation lock. GUI code holds it (std::lock_guard) around every
    // access to a registered controller's list; the controllers' own readXml,
    // writeXml, registration and recording calls take it themselves, so it
    // must not be held around those.
    std::mutex& automationLock();

    // ---- Audio thread (or the GUI thread while audio is off).

    // One control period while the clock runs: t0 the clock position, t1 =
    // t0 + 64 frames in ticks; force is true in the first period after the
    // clock's revision moved (locate, tempo or loop change). ownersRan: the
    // lanes run by their owner have had this period already and are left out.
    void process(bool force, double t0, double t1, bool ownersRan = false);
    // Every period while the clock stands: ends the recording passes.
    void finishRecordings();

    // Sent on the GUI thread whenever the recording state changes.
    NonChainingNotifier<Notification<AutomationControllerDispatcher>> recordingStateNotifier_;

private:
    friend class AutomationController;

    // AutomationController::registerWithDispatcher: appends under the lock.
    void addController(AutomationController* controller);

    class Implementation;
    std::unique_ptr<Implementation> implementation_;
};
