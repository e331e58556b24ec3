/*
 * Keeps one view per activated contraption, in step with the patch's activation and deactivation
 * notifications. A read must enclose the creation of contraptions: readXml parks the saved
 * elements by name, contraptionActivated uses them up as contraptions arrive, and endRead drops
 * the rest. The view map is keyed by address and has no useful order, so writing and polling walk
 * the graph's nodes and look up each view. Added is sent once the view can be found, and
 * about-to-be-removed while it still can.
 */
#include "Portable/Application/Document/ContraptionViewCollection.h"

#include "Portable/Application/ContraptionNameMapping.h"
#include "Portable/Application/SelectedSignalProcessorPredicate.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

ContraptionViewCollection::ContraptionViewCollection(VLPatch& patch) : patch_(&patch)
{
    patch_->contraptionActivatedNotifier_.addListener(this, &ContraptionViewCollection::contraptionActivated);
    patch_->contraptionDeactivatedNotifier_.addListener(this,
                                                        &ContraptionViewCollection::contraptionDeactivated);
}

ContraptionViewCollection::~ContraptionViewCollection()
{
    stopFollowingPatch();
}

void ContraptionViewCollection::stopFollowingPatch()
{
    // After the first call patch_ is not touched again, so the destructor can run when the patch
    // is already deleted.
    if (!following_)
        return;
    following_ = false;
    patch_->contraptionActivatedNotifier_.removeListener(this,
                                                         &ContraptionViewCollection::contraptionActivated);
    patch_->contraptionDeactivatedNotifier_.removeListener(
        this, &ContraptionViewCollection::contraptionDeactivated);
    // In the patch's order from the last, as emptying the patch would.
    const std::vector<ProcessingNode*>& nodes = patch_->graph().nodes();
    for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
        const auto found = views_.find((*node)->contraption());
        if (found == views_.end())
            continue;
        contraptionAboutToBeRemovedNotifier_.notify(Notification<SignalProcessor>((*node)->contraption()));
        // Erasing runs the view's destructor, so destroyed follows about-to-be-removed for each
        // contraption before the next one starts.
        views_.erase(found);
    }
    // Views of contraptions that were activated but never joined the graph.
    while (!views_.empty()) {
        const auto first = views_.begin();
        // contraptionActivated put the pointer in as non-const; the cast only restores that for
        // the notification.
        contraptionAboutToBeRemovedNotifier_.notify(
            Notification<SignalProcessor>(const_cast<SignalProcessor*>(first->first)));
        views_.erase(first);
    }
    pending_.clear();
    mapping_ = nullptr;
}

void ContraptionViewCollection::readXml(const InstancePtr<DOM::Element>& element,
                                        const ContraptionNameMapping* mapping, int32_t offsetX,
                                        int32_t offsetY)
{
    // A foreign element is outside input, not a programming error: it is
    // read as no element.
    if (element && element->getNodeName() == tagName()) {
        // Leftovers of an earlier read go first, so elements of two reads never mix.
        pending_.clear();
        for (ChildElementIterator child(element, ContraptionView::tagName()); child.current(); child.next()) {
            const std::string name = attributeAsString(child.current(), "contraption-name");
            if (!name.empty())
                pending_.try_emplace(name, child.current());
        }
    } else {
        pending_.clear();
    }
    mapping_ = mapping;
    // Set even without an element: views made afterwards then appear at this offset.
    offsetX_ = offsetX;
    offsetY_ = offsetY;
}

// The mapping belongs to the caller, and a later activation would use the pointer if it stayed
// set.
void ContraptionViewCollection::endRead()
{
    pending_.clear();
    mapping_ = nullptr;
}

void ContraptionViewCollection::writeXml(XmlWriter& writer) const
{
    writer.beginElement(tagName());
    for (const ProcessingNode* node : patch_->graph().nodes())
        if (const ContraptionView* view = viewOf(node->contraption()))
            view->writeXml(writer);
    writer.endElement();
}

// One origin for all nodes keeps their distances: with origin (100, 50), nodes at (100, 50) and
// (160, 80) are written as (0, 0) and (60, 30).
void ContraptionViewCollection::writeSelectedXml(XmlWriter& writer,
                                                 const SelectedSignalProcessorPredicate& selection,
                                                 int32_t originX, int32_t originY) const
{
    writer.beginElement(tagName());
    for (const ProcessingNode* node : patch_->graph().nodes()) {
        if (!selection.isSelected(*node->contraption()))
            continue;
        if (const ContraptionView* view = viewOf(node->contraption()))
            view->writePatcherPositionXml(writer, originX, originY);
    }
    writer.endElement();
}

ContraptionView* ContraptionViewCollection::viewByName(const std::string& name) const
{
    return viewOf(patch_->findContraption(name));
}

ContraptionView* ContraptionViewCollection::viewOf(const SignalProcessor* contraption) const
{
    if (contraption == nullptr)
        return nullptr;
    // find, unlike the index operator, adds no empty entry for an unknown contraption.
    const auto found = views_.find(contraption);
    return found == views_.end() ? nullptr : found->second.get();
}

void ContraptionViewCollection::updatePresetStates()
{
    for (const ProcessingNode* node : patch_->graph().nodes())
        if (ContraptionView* view = viewOf(node->contraption()))
            view->updatePresetState();
}

void ContraptionViewCollection::contraptionActivated(const Notification<SignalProcessor>& notification)
{
    SignalProcessor* contraption = notification.subject();
    // A repeated activation keeps the existing view and sends nothing.
    if (views_.count(contraption) != 0)
        return;
    std::string savedName = contraption->name();
    // Turns the contraption's present name into the one it was saved under; an empty result means
    // no mapping, and its own name is used.
    if (mapping_ != nullptr) {
        const std::string mapped = mapping_->mappedName(savedName);
        if (!mapped.empty())
            savedName = mapped;
    }
    InstancePtr<DOM::Element> element;
    if (const auto found = pending_.find(savedName); found != pending_.end()) {
        element = found->second;
        // Each element serves one contraption; another with the same saved name gets a new view at
        // the offset.
        pending_.erase(found);
    }
    // The view is built before it enters the map, so during created viewOf still returns null and
    // listeners must use the notification's subject. With offset (20, 20), a saved (30, 40)
    // becomes (50, 60), and a view without an element sits at (20, 20).
    views_.emplace(contraption,
                   std::make_unique<ContraptionView>(*this, *contraption, element, offsetX_, offsetY_));
    contraptionAddedNotifier_.notify(Notification<SignalProcessor>(contraption));
}

void ContraptionViewCollection::contraptionDeactivated(const Notification<SignalProcessor>& notification)
{
    SignalProcessor* contraption = notification.subject();
    const auto found = views_.find(contraption);
    if (found == views_.end())
        return;
    contraptionAboutToBeRemovedNotifier_.notify(Notification<SignalProcessor>(contraption));
    // Out of the map first, so that listeners of destroyed no longer find it.
    std::unique_ptr<ContraptionView> view = std::move(found->second);
    views_.erase(found);
    // The destructor sends destroyed and still uses the contraption's preset bank, so the view
    // must go while the contraption exists.
    view.reset();
}
