/*
 * Runs the registered lanes for each control period and moves recording between off, armed and on.
 * Starting records at once if a lane is armed, or else waits for controllerArmed to report the
 * first one; controllerDisarmed falls back to waiting when the last one goes. The mutex keeps the
 * audio thread's passes apart from changes to the controller list, whereas the state and the armed
 * count are handled without it.
 */
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"

#include <algorithm>
#include <atomic>
#include <vector>

class AutomationControllerDispatcher::Implementation
{
public:
    explicit Implementation(AutomationControllerDispatcher* owner) : owner_(owner) {}

    AutomationControllerDispatcher* owner_;
    // Not owned, and in no lasting order, since removal moves the last entry into the gap.
    std::vector<AutomationController*> controllers_;
    std::mutex lock_;
    int32_t state_ = recordingOff;
    int32_t armedCount_ = 0;
    std::atomic<double> controlRate_{44100.0};

    void notify()
    {
        Notification<AutomationControllerDispatcher> notification(owner_);
        owner_->recordingStateNotifier_.notify(notification);
    }
};

AutomationControllerDispatcher::AutomationControllerDispatcher()
    : implementation_(std::make_unique<Implementation>(this))
{
}

AutomationControllerDispatcher::~AutomationControllerDispatcher() = default;

// Lanes change mode before state_ does, so a mode listener still reads the old state, while a
// recording state listener finds the lanes already switched.
void AutomationControllerDispatcher::setState(int32_t newState)
{
    Implementation& impl = *implementation_;
    VL_ASSERT_MSG(newState != impl.state_, "newState != state_");
    // By index: a listener of a mode change may unregister a controller.
    if (newState == recording) {
        for (std::size_t i = 0; i < impl.controllers_.size(); ++i)
            impl.controllers_[i]->startRecording();
    } else if (newState == recordingOff && impl.armedCount_ > 0) {
        for (std::size_t i = 0; i < impl.controllers_.size(); ++i)
            impl.controllers_[i]->stopRecording();
    }
    impl.state_ = newState;
    impl.notify();
}

void AutomationControllerDispatcher::start()
{
    Implementation& impl = *implementation_;
    if (impl.armedCount_ > 0) {
        setState(recording);
        return;
    }
    VL_ASSERT_MSG(impl.state_ != recordingArmed, "newState != state_");
    impl.state_ = recordingArmed;
    impl.notify();
}

int32_t AutomationControllerDispatcher::state() const
{
    return implementation_->state_;
}

int32_t AutomationControllerDispatcher::armedCount() const
{
    return implementation_->armedCount_;
}

void AutomationControllerDispatcher::addController(AutomationController* controller)
{
    std::lock_guard lock(implementation_->lock_);
    implementation_->controllers_.push_back(controller);
}

void AutomationControllerDispatcher::unregisterController(AutomationController* controller)
{
    Implementation& impl = *implementation_;
    // The GUI thread is the only writer of the vector, so it may search it
    // without the lock.
    const auto found = std::find(impl.controllers_.begin(), impl.controllers_.end(), controller);
    if (found == impl.controllers_.end())
        return;
    std::lock_guard lock(impl.lock_);
    *found = impl.controllers_.back();
    // With A, B, C listed, removing A leaves C, B, so nothing is shifted while the audio thread
    // waits.
    impl.controllers_.pop_back();
    // Still under the lock, so no process call can come between leaving the list and ending the
    // pass.
    controller->finishRecording();
}

bool AutomationControllerDispatcher::controllerIsRegistered(const AutomationController* controller) const
{
    const auto& controllers = implementation_->controllers_;
    // Compares addresses only, so a controller may be looked up from its own destructor.
    return std::find(controllers.begin(), controllers.end(), controller) != controllers.end();
}

void AutomationControllerDispatcher::controllerDisarmed()
{
    Implementation& impl = *implementation_;
    VL_ASSERT(impl.armedCount_ > 0);
    const int32_t before = impl.armedCount_--;
    // No controller needs telling: the last armed one has already left mode 5.
    if (before == 1 && impl.state_ == recording) {
        // With two lanes recording, disarming one leaves the count at 1 and recording goes on;
        // disarming the other ends up here, and the next lane armed restarts it.
        impl.state_ = recordingArmed;
        impl.notify();
    }
}

void AutomationControllerDispatcher::controllerArmed()
{
    Implementation& impl = *implementation_;
    const int32_t before = impl.armedCount_++;
    // If recording is already on, updateMode has picked mode 5 by itself and only the count
    // changes.
    if (before == 0 && impl.state_ == recordingArmed)
        setState(recording);
}

void AutomationControllerDispatcher::setControlRate(double rate)
{
    implementation_->controlRate_.store(rate, std::memory_order_relaxed);
}

double AutomationControllerDispatcher::controlRate() const
{
    return implementation_->controlRate_.load(std::memory_order_relaxed);
}

void AutomationControllerDispatcher::serviceRecording()
{
    std::lock_guard lock(implementation_->lock_);
    // Calls prepareRecording directly, since the lock is already held and prepareRecordingLocked
    // would take it again.
    for (AutomationController* controller : implementation_->controllers_)
        if (controller->isArmed())
            controller->prepareRecording();
}

std::mutex& AutomationControllerDispatcher::automationLock()
{
    return implementation_->lock_;
}

void AutomationControllerDispatcher::process(bool force, double t0, double t1, bool ownersRan)
{
    std::lock_guard lock(implementation_->lock_);
    // With ownersRan false, lanes marked as run by their owner are processed here too, so they do
    // not miss the period.
    for (AutomationController* controller : implementation_->controllers_)
        if (!ownersRan || !controller->runByOwner())
            controller->process(t0, t1, force);
}

void AutomationControllerDispatcher::finishRecordings()
{
    std::lock_guard lock(implementation_->lock_);
    // Reaches lanes that are not recording as well, so finishRecording has to cope with no pass
    // under way.
    for (AutomationController* controller : implementation_->controllers_)
        controller->finishRecording();
}
