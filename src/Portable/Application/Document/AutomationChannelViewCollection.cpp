/*
 * Keeps the ordered list of automation lanes in step with the controllers registered in a patch. A
 * registered controller is traced back through the notifier chain to its contraption and property,
 * and then gets a lane. While a document is read, readXml comes first and stores the saved lanes,
 * controllers that register next are matched to them, and createPendingViews ends the restore by
 * appending lanes for those without a match. After every change each lane's index_ equals its
 * position in views_.
 */
#include "Portable/Application/Document/AutomationChannelViewCollection.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/ContraptionNameMapping.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <mutex>

// The patch must outlive this collection, because the destructor removes these four listeners from
// it again.
AutomationChannelViewCollection::AutomationChannelViewCollection(VLPatch& patch) : patch_(&patch)
{
    patch_->automationNotifiers_.registered_.addListener(
        this, &AutomationChannelViewCollection::controllerRegistered);
    patch_->automationNotifiers_.unregistered_.addListener(
        this, &AutomationChannelViewCollection::controllerUnregistered);
    patch_->contraptionActivatedNotifier_.addListener(this,
                                                      &AutomationChannelViewCollection::contraptionActivated);
    patch_->contraptionDeactivatedNotifier_.addListener(
        this, &AutomationChannelViewCollection::contraptionDeactivated);
    // The pseudo-contraptions are active for the patch's whole life, and
    // their activation is not announced.
    follow(patch_->clockPseudoSP());
    follow(patch_->metasurfacePseudoSP());
}

AutomationChannelViewCollection::~AutomationChannelViewCollection()
{
    patch_->automationNotifiers_.registered_.removeListener(
        this, &AutomationChannelViewCollection::controllerRegistered);
    patch_->automationNotifiers_.unregistered_.removeListener(
        this, &AutomationChannelViewCollection::controllerUnregistered);
    patch_->contraptionActivatedNotifier_.removeListener(
        this, &AutomationChannelViewCollection::contraptionActivated);
    patch_->contraptionDeactivatedNotifier_.removeListener(
        this, &AutomationChannelViewCollection::contraptionDeactivated);
    // Deleting a lane makes its destructor call removeViewAt, which shrinks views_ and so ends the
    // loop. Taking the last one each time means no other lane has to be renumbered.
    while (!views_.empty())
        delete views_.back();
}

AutomationChannelView* AutomationChannelViewCollection::viewAt(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < count(), "index < views_.size()");
    return views_[static_cast<std::size_t>(index)];
}

// Returns null when the controller has no lane; controllerRegistered and createPendingViews use
// that to avoid making a second one.
AutomationChannelView*
AutomationChannelViewCollection::viewForController(const AutomationController* controller) const
{
    for (AutomationChannelView* view : views_)
        if (&view->controller() == controller)
            return view;
    return nullptr;
}

void AutomationChannelViewCollection::follow(SignalProcessor& contraption)
{
    // The key is the address of the contraption's registered_ notifier, the same address that
    // identify reads from a target's parent_. The entry must go when the contraption is
    // deactivated, or it would keep a pointer to one that may be gone.
    contraptionsByNotifier_[&contraption.automationNotifiers().registered_] = &contraption;
}

void AutomationChannelViewCollection::contraptionActivated(const Notification<SignalProcessor>& notification)
{
    // Announced before the contraption's controllers join.
    follow(*notification.subject());
}

void AutomationChannelViewCollection::contraptionDeactivated(
    const Notification<SignalProcessor>& notification)
{
    // Announced after its controllers left.
    contraptionsByNotifier_.erase(&notification.subject()->automationNotifiers().registered_);
}

void AutomationChannelViewCollection::controllerUnregistered(
    const Notification<AutomationController>& notification)
{
    // A controller that leaves while it waits for its lane gets none.
    std::erase(pendingControllers_, notification.subject());
}

// Works out which contraption and property a controller drives. The outputs are set only as far as
// the search gets, so callers may use them only when it returns true.
bool AutomationChannelViewCollection::identify(const AutomationController& controller,
                                               SignalProcessor*& contraption, int32_t& propertyIndex) const
{
    // The controller's notifiers chain to its target's, and the target's to
    // its contraption's.
    AutomationControllerNotifiers* target = controller.ownerNotifiers();
    if (target == nullptr)
        return false;
    // One step up the chain from the target's notifier leads to the contraption's, which is the
    // map key. A contraption that is not being followed is not found, and its controller gets no
    // lane.
    const auto found = contraptionsByNotifier_.find(target->registered_.parent_);
    if (found == contraptionsByNotifier_.end())
        return false;
    contraption = found->second;
    ParameterControlSources& sources = contraption->parameterControlSources();
    // Targets are compared by the address of their notifiers. The preset number is tested first
    // and reported as -1; a property is reported as its position in the target table.
    if (&sources.presetTarget().automationNotifiers() == target) {
        propertyIndex = -1;
        return true;
    }
    for (int32_t i = 0; i < sources.propertyTargetCount(); ++i) {
        if (&sources.propertyTarget(i).automationNotifiers() == target) {
            propertyIndex = i;
            return true;
        }
    }
    return false;
}

// Finds the saved lane for a target, or null. The pointer leads into savedLanes_ and is valid only
// until that map is changed or cleared.
const AutomationChannelViewCollection::SavedLane*
AutomationChannelViewCollection::findSavedLane(SignalProcessor& contraption, int32_t propertyIndex) const
{
    std::string savedName = contraption.name();
    if (mapping_ != nullptr) {
        // The contraption may have been renamed on reading. If "Gain" was loaded as "Gain2", the
        // lanes are filed under "Gain", so the name is mapped back first; a name the mapping does
        // not know is used as it is.
        const std::string mapped = mapping_->mappedName(savedName);
        if (!mapped.empty())
            savedName = mapped;
    }
    const auto found = savedLanes_.find(savedName);
    if (found == savedLanes_.end())
        return nullptr;
    const bool preset = propertyIndex < 0;
    const std::string propertyName = preset ? std::string() : contraption.propertyName(propertyIndex);
    for (const SavedLane& lane : found->second) {
        if (lane.preset != preset)
            continue;
        // A property matches by index or by name, so a lane is still found when only one of them
        // has changed since saving. The first match in file order is taken.
        if (preset || lane.propertyIndex == propertyIndex || lane.propertyName == propertyName)
            return &lane;
    }
    return nullptr;
}

void AutomationChannelViewCollection::controllerRegistered(
    const Notification<AutomationController>& notification)
{
    AutomationController* controller = notification.subject();
    // A controller that already has a lane keeps it.
    if (viewForController(controller) != nullptr)
        return;
    SignalProcessor* contraption = nullptr;
    int32_t propertyIndex = -1;
    if (!identify(*controller, contraption, propertyIndex))
        return;
    // Outside a restore a new lane goes to the end with default values.
    if (!restoring_) {
        appendView(new AutomationChannelView(*this, *controller, *contraption, propertyIndex, nullptr, 0));
        return;
    }
    const SavedLane* saved = findSavedLane(*contraption, propertyIndex);
    if (saved == nullptr) {
        // No lane is made yet: it waits until createPendingViews, so that unmatched controllers
        // end up behind the restored lanes.
        pendingControllers_.push_back(controller);
        return;
    }
    insertBySavedIndex(new AutomationChannelView(*this, *controller, *contraption, propertyIndex,
                                                 saved->element, saved->savedIndex));
}

void AutomationChannelViewCollection::appendView(AutomationChannelView* view)
{
    // The count before the push is the new lane's position. Observers are told only once the list
    // and its indexes are consistent.
    view->index_ = count();
    views_.push_back(view);
    checkIndices();
    view->addedNotifier_.notify(Notification<AutomationChannelView>(view));
}

// Places a restored lane by its saved index, whatever order the controllers register in. This
// relies on the lanes already present standing in ascending order of savedIndex_.
void AutomationChannelViewCollection::insertBySavedIndex(AutomationChannelView* view)
{
    const auto behind = std::find_if(views_.begin(), views_.end(), [&](const AutomationChannelView* lane) {
        return lane->savedIndex_ >= view->savedIndex_;
    });
    if (behind == views_.end()) {
        appendView(view);
        return;
    }
    // Compared before the insertion, because inserting into the vector invalidates the iterator
    // behind.
    const bool equal = (*behind)->savedIndex_ == view->savedIndex_;
    const auto inserted = views_.insert(behind, view);
    // Renumbers from the new lane on. If the saved index was taken, the lanes behind also move up
    // by one: with saved indexes 0, 1, 2 a new lane saved as 1 gives 0, 1, 2, 3, the old 1 and 2
    // becoming 2 and 3. With 0 and 5, a lane saved as 3 fits between them and nothing is shifted.
    for (auto lane = inserted; lane != views_.end(); ++lane) {
        (*lane)->index_ = static_cast<int32_t>(lane - views_.begin());
        if (equal && lane != inserted)
            ++(*lane)->savedIndex_;
    }
    checkIndices();
    view->addedNotifier_.notify(Notification<AutomationChannelView>(view));
}

// Called from the lane's destructor. It erases only the pointer, closes the gap in the indexes and
// sends nothing; the lane itself sends removed afterwards.
void AutomationChannelViewCollection::removeViewAt(int32_t index)
{
    VL_ASSERT_MSG(index >= 0 && index < count(), "index < views_.size()");
    views_.erase(views_.begin() + index);
    for (int32_t i = index; i < count(); ++i)
        views_[static_cast<std::size_t>(i)]->index_ = i;
}

void AutomationChannelViewCollection::checkIndices() const
{
    for (int32_t i = 0; i < count(); ++i)
        VL_ASSERT_MSG(views_[static_cast<std::size_t>(i)]->index() == i, "views_[i]->index() == i");
}

// newIndex is the place the lane has after the move. With lanes A B C D, moving from 0 to 2 gives
// B C A D.
void AutomationChannelViewCollection::moveView(int32_t newIndex, int32_t oldIndex)
{
    VL_ASSERT_MSG(newIndex >= 0 && newIndex < count(), "newIndex < views_.size()");
    VL_ASSERT_MSG(oldIndex >= 0 && oldIndex < count(), "oldIndex < views_.size()");
    AutomationChannelView* moved = views_[static_cast<std::size_t>(oldIndex)];
    views_.erase(views_.begin() + oldIndex);
    views_.insert(views_.begin() + newIndex, moved);
    // Only the lanes between the two places, both included, have changed position; in that example
    // these are 0 to 2.
    for (int32_t i = std::min(newIndex, oldIndex); i <= std::max(newIndex, oldIndex); ++i)
        views_[static_cast<std::size_t>(i)]->index_ = i;
    checkIndices();
    reorderedNotifier_.notify(ChannelViewReorderedNotification(this, newIndex, oldIndex));
}

// Returns 0.0 when there are no lanes, and never less than that.
double AutomationChannelViewCollection::furthestTimepointTime() const
{
    double furthest = 0.0;
    for (const AutomationChannelView* view : views_) {
        // The dispatcher's lock is held while one controller's timepoints are read and released
        // before the next lane, so the result is not a single snapshot across all lanes.
        std::lock_guard lock(view->controller().dispatcher().automationLock());
        furthest = std::max(furthest, view->controller().timepointsConst().lastPointTime());
    }
    return furthest;
}

// Prepares a restore without making any lanes; they come as controllers register. With no element,
// or a foreign one, restoring_ stays false and new controllers are simply appended.
void AutomationChannelViewCollection::readXml(const InstancePtr<DOM::Element>& element,
                                              const ContraptionNameMapping* mapping)
{
    savedLanes_.clear();
    restoring_ = false;
    // A foreign element is outside input, not a programming error: it is
    // read as no element.
    if (element && element->getNodeName() == tagName()) {
        restoring_ = true;
        const InstancePtr<DOM::NodeList> lanes =
            element->getElementsByTagName(AutomationChannelView::tagName());
        const int32_t laneCount = lanes->getLength();
        for (int32_t position = 0; position < laneCount; ++position) {
            const InstancePtr<DOM::Element> lane = lanes->item(position).castToElement();
            if (!lane)
                continue;
            const std::string contraptionName = attributeAsString(lane, "contraption-name");
            const std::string targetType = attributeAsString(lane, "target-type");
            // A lane without a contraption name or with an unknown target type cannot be matched
            // to a controller, so it is skipped while the others are still read.
            if (contraptionName.empty() || (targetType != "preset" && targetType != "property"))
                continue;
            SavedLane saved;
            saved.element = lane;
            saved.preset = targetType == "preset";
            // A missing index reads as -1, which equals no property's index, so such a lane can
            // match only by its property name.
            saved.propertyIndex = attributeAsLong(lane, "property-index", -1);
            saved.propertyName = attributeAsString(lane, "property-name");
            // A lane saved without its place takes its place in the file.
            saved.savedIndex = lane->getAttributeNode("index") ? attributeAsLong(lane, "index", 0) : position;
            saved.savedIndex = std::clamp(saved.savedIndex, 0, AutomationChannelView::kMaximumSavedIndex);
            savedLanes_[contraptionName].push_back(std::move(saved));
        }
    }
    // Only the pointer is kept, so the mapping must live until createPendingViews clears it.
    mapping_ = mapping;
    // Gives the lanes already present a saved index equal to their place, so that restored lanes
    // sort in among them. With three lanes present, a lane saved with index 1 becomes the second,
    // and the old second and third move back by one.
    for (AutomationChannelView* view : views_)
        view->savedIndex_ = view->index_;
}

// Ends the restore and must follow the registration of the controllers that were read. Until it
// runs, controllers without a saved lane stay without a view.
void AutomationChannelViewCollection::createPendingViews()
{
    std::vector<AutomationController*> pending;
    // Swapping empties the member first, so the loop runs over a local list that notifications
    // sent by appendView cannot alter.
    pending.swap(pendingControllers_);
    restoring_ = false;
    for (AutomationController* controller : pending) {
        SignalProcessor* contraption = nullptr;
        int32_t propertyIndex = -1;
        // Both conditions are checked again, because a lane may have been made or the contraption
        // may have been deactivated while the controller waited.
        if (viewForController(controller) == nullptr && identify(*controller, contraption, propertyIndex))
            appendView(
                new AutomationChannelView(*this, *controller, *contraption, propertyIndex, nullptr, 0));
    }
    // Drops the saved lanes with their references to the document's elements, and the mapping,
    // which the caller may now destroy.
    savedLanes_.clear();
    mapping_ = nullptr;
}

void AutomationChannelViewCollection::writeXml(XmlWriter& writer) const
{
    writer.beginElement(tagName());
    // Lanes are written in display order, so each one's position in the file agrees with the index
    // it writes.
    for (const AutomationChannelView* view : views_)
        view->writeXml(writer);
    writer.endElement();
}
