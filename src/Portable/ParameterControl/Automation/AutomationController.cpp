/*
 * Works out a lane's mode from its mute and record flags and the dispatcher's recording state, and
 * keeps the dispatcher's armed count in step. Registration adds the lane to the dispatcher and
 * runs updateMode, which can be called back through startRecording before it returns. The audio
 * thread reads the mode as an atomic, while reading and writing XML exchange flags and points
 * under the dispatcher's lock. That lock is not recursive, so callers of updateMode and the XML
 * methods must not hold it.
 */
#include "Portable/ParameterControl/Automation/AutomationController.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <mutex>

AutomationController::AutomationController(AutomationControllerDispatcher& dispatcher,
                                           AutomationControllerNotifiers* ownerNotifiers)
    : ownerNotifiers_(ownerNotifiers), dispatcher_(&dispatcher)
{
    notifiers_.chainTo(ownerNotifiers);
}

AutomationController::~AutomationController()
{
    // The dispatcher keeps a raw pointer to each lane, which would dangle if the lane died while
    // still listed.
    VL_ASSERT_MSG(dispatcher_->controllerIsRegistered(this) == false,
                  "dispatcher_->controllerIsRegistered( this ) == false");
}

void AutomationController::notify(Notifier<Notification<AutomationController>>& notifier)
{
    Notification<AutomationController> notification(this);
    notifier.notify(notification);
}

void AutomationController::registerWithDispatcher(bool announce)
{
    // Joining comes before updateMode: arming the lane may start recording, and the dispatcher
    // starts only the lanes in its list.
    dispatcher_->addController(this);
    registered_ = true;
    updateMode();
    if (announce)
        notify(notifiers_.automationEnabled_);
    notify(notifiers_.registered_);
}

void AutomationController::unregisterFromDispatcher(bool announce)
{
    // The count is lowered while the mode still tells whether this lane was counted; the store
    // below drops that without a mode notification.
    if (isArmed())
        dispatcher_->controllerDisarmed();
    dispatcher_->unregisterController(this);
    registered_ = false;
    mode_.store(unregistered, std::memory_order_release);
    if (announce)
        notify(notifiers_.automationDisabled_);
    notify(notifiers_.unregistered_);
}

void AutomationController::updateMode()
{
    if (!registered_)
        return;
    int32_t mode = playing;
    if (mute_)
        mode = record_ ? mutedArmed : muted;
    else if (record_)
        mode = dispatcher_->state() == AutomationControllerDispatcher::recording ? recordingMode : armed;

    const int32_t old = this->mode();
    if (mode == old)
        return;
    // Mode 2 does not count as armed, so muting an armed lane, 4 to 2, lowers the dispatcher's
    // count, while 4 to 5 leaves it alone.
    const bool wasArmed = old == armed || old == recordingMode;
    const bool nowArmed = mode == armed || mode == recordingMode;
    if (nowArmed)
        prepareRecordingLocked();
    // Stored after the preparation, as the audio thread may act on it at once, and before
    // controllerArmed, which may call startRecording and needs to find mode 4 there.
    mode_.store(mode, std::memory_order_release);
    if (wasArmed && !nowArmed)
        dispatcher_->controllerDisarmed();
    else if (nowArmed && !wasArmed)
        dispatcher_->controllerArmed();
    notify(modeChangedNotifier_);
}

void AutomationController::startRecording()
{
    if (mode() != armed)
        return;
    prepareRecordingLocked();
    setMode(recordingMode);
}

void AutomationController::stopRecording()
{
    if (mode() == recordingMode)
        setMode(armed);
}

// Leaves the armed count untouched, which is right only between modes 4 and 5, as both count as
// armed.
void AutomationController::setMode(int32_t mode)
{
    mode_.store(mode, std::memory_order_release);
    notify(modeChangedNotifier_);
}

void AutomationController::prepareRecordingLocked()
{
    std::lock_guard lock(dispatcher_->automationLock());
    prepareRecording();
}

void AutomationController::readXml(const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT_MSG(element != nullptr && element->getNodeName().compare(elementName) == 0,
                  "element->getNodeName().compare( tagName() ) == 0");
    const bool mute = attributeAsBool(element, "mute", false);
    const bool record = attributeAsBool(element, "record", false);
    // The points are parsed before the lock is taken, with the room an armed
    // lane keeps for recording, and the lock is held only to swap them in: a
    // long lane would otherwise hold the audio thread for many periods.
    AbstractTimepointList& list = timepoints();
    std::unique_ptr<AbstractTimepointRangeMemento> points =
        list.parsePointsXml(findDescendantElement(element, list.tagName()), record ? recordingHeadroom : 0);
    {
        std::lock_guard lock(dispatcher_->automationLock());
        mute_ = mute;
        record_ = record;
        list.swapInParsedPoints(points);
        // The mode still follows the old flags here. A lane armed before the read may record until
        // updateMode runs, even if the new list was parsed without headroom.
        if (isArmed())
            prepareRecording();
    }
    points.reset(); // the old points, freed outside the lock
    updateMode();
}

void AutomationController::writeXml(XmlWriter& writer) const
{
    // The points are copied in short runs, each under the lock, so that a
    // long lane never holds the audio thread for a period; the text is made
    // from the copy without the lock.
    bool mute = false;
    bool record = false;
    {
        std::lock_guard lock(dispatcher_->automationLock());
        mute = mute_;
        record = record_;
    }
    // The mutex is locked inside this call, so the block above has to release it first.
    const std::unique_ptr<AbstractTimepointRangeMemento> points =
        timepointsConst().copyPointsInRuns(dispatcher_->automationLock());
    writer.beginElement(elementName);
    writer.boolAttribute("mute", mute);
    writer.boolAttribute("record", record);
    timepointsConst().writePointsXml(writer, *points);
    writer.endElement();
}

void AutomationController::readTimepointsXml(const InstancePtr<DOM::Element>& element,
                                             AbstractTimepointList& list)
{
    list.readXml(findDescendantElement(element, list.tagName()));
}
