/*
 * Represents one automation lane: it watches its controller, reports changes through notifiers
 * chained to the collection's, and writes itself as XML. The lane's lifetime follows the
 * controller, since the controller's unregistered notification makes the lane delete itself. The
 * destructor takes the lane out of the collection, so deleting a lane is all that is needed to
 * remove it. The collection sets the lane's index and announces its addition.
 */
#include "Portable/Application/Document/AutomationChannelView.h"

#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>

AutomationChannelView::AutomationChannelView(AutomationChannelViewCollection& collection,
                                             AutomationController& controller, SignalProcessor& contraption,
                                             int32_t propertyIndex, const InstancePtr<DOM::Element>& saved,
                                             int32_t savedIndex)
    : collection_(&collection), controller_(&controller), contraption_(&contraption),
      propertyIndex_(propertyIndex)
{
    // Chained before anything can be sent, so observers of the collection hear of this lane
    // without listening to it directly.
    addedNotifier_.parent_ = &collection.addedNotifier_;
    removedNotifier_.parent_ = &collection.removedNotifier_;
    changedNotifier_.parent_ = &collection.changedNotifier_;
    if (saved) {
        savedIndex_ = std::clamp(savedIndex, 0, kMaximumSavedIndex);
        // Limits what a document can set: a saved height of -5 becomes 0 and one of 200000 becomes
        // 100000. setHeight does not clamp.
        height_ = std::clamp(attributeAsLong(saved, "height", 0), 0, kMaximumHeight);
        snapTo_ = attributeAsBool(saved, "snap-to", false);
    }
    controller_->notifiers_.unregistered_.addListener(this, &AutomationChannelView::controllerUnregistered);
    watching_ = true;
}

AutomationChannelView::~AutomationChannelView()
{
    stopWatchingController();
    // index_ must match the lane's place in the collection here, as it selects the entry to erase.
    // Observers told of the removal afterwards no longer find the lane in the collection.
    collection_->removeViewAt(index_);
    removedNotifier_.notify(Notification<AutomationChannelView>(this));
}

void AutomationChannelView::stopWatchingController()
{
    // Makes a second call harmless: when the controller leaves, this runs once from
    // controllerUnregistered and again from the destructor.
    if (!watching_)
        return;
    watching_ = false;
    controller_->notifiers_.unregistered_.removeListener(this,
                                                         &AutomationChannelView::controllerUnregistered);
}

void AutomationChannelView::controllerUnregistered(const Notification<AutomationController>&)
{
    stopWatchingController();
    // No member may be touched after this.
    delete this;
}

void AutomationChannelView::setHeight(int32_t height)
{
    if (height == height_)
        return;
    height_ = height;
    notifyChanged();
}

void AutomationChannelView::setSnapTo(bool snapTo)
{
    if (snapTo == snapTo_)
        return;
    snapTo_ = snapTo;
    notifyChanged();
}

void AutomationChannelView::notifyChanged()
{
    changedNotifier_.notify(Notification<AutomationChannelView>(this));
}

void AutomationChannelView::writeXml(XmlWriter& writer) const
{
    writer.beginEmptyElement(tagName());
    writer.stringAttribute("contraption-name", contraption_->name());
    if (isPresetLane()) {
        writer.stringAttribute("target-type", "preset");
    } else {
        writer.stringAttribute("target-type", "property");
        writer.longAttribute("property-index", propertyIndex_);
        writer.stringAttribute("property-name", contraption_->propertyName(propertyIndex_));
    }
    // Writes the current place, not savedIndex_, which matters only while lanes are being
    // restored.
    writer.longAttribute("index", index_);
    writer.longAttribute("height", height_);
    writer.boolAttribute("snap-to", snapTo_);
    writer.endElement();
}
