#pragma once

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Foundation/Notifier.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class AutomationController;
class ContraptionNameMapping;
class SignalProcessor;
class VLPatch;
class XmlWriter;

// The document's automation lanes in display order. A lane is made whenever
// an automation controller of any contraption of the patch (the clock and
// the Metasurface included) joins the dispatcher, and goes when it leaves.
// Saved as the "automation-views" section.
//
// Restoring a document: readXml (before the patch is read) keeps the saved
// "automation-view" elements; each controller that joins while the patch is
// read is matched with its saved element by its contraption's saved name
// (through the read's name mapping) and its target, and placed by the saved
// index. Controllers without a saved element wait, and createPendingViews
// gives them lanes at the end, in the order they joined.
//
// Thread: the GUI thread; furthestTimepointTime takes the automation lock.
class AutomationChannelViewCollection
{
public:
    // A lane moved from oldIndex to newIndex.
    class ChannelViewReorderedNotification : public Notification<AutomationChannelViewCollection>
    {
    public:
        ChannelViewReorderedNotification(AutomationChannelViewCollection* collection, int32_t newIndex,
                                         int32_t oldIndex)
            : Notification<AutomationChannelViewCollection>(collection), newIndex_(newIndex),
              oldIndex_(oldIndex)
        {
        }
        int32_t newIndex() const { return newIndex_; }
        int32_t oldIndex() const { return oldIndex_; }

    private:
        int32_t newIndex_;
        int32_t oldIndex_;
    };

    static const char* tagName() { return "automation-views"; }

    // Follows the patch's controllers from now on.
    explicit AutomationChannelViewCollection(VLPatch& patch);
    // Stops following and deletes every lane, the last first.
    ~AutomationChannelViewCollection();

    AutomationChannelViewCollection(const AutomationChannelViewCollection&) = delete;
    AutomationChannelViewCollection& operator=(const AutomationChannelViewCollection&) = delete;

    int32_t count() const { return static_cast<int32_t>(views_.size()); }
    // index in [0, count()).
    AutomationChannelView* viewAt(int32_t index) const;
    // The lane of the controller, or null.
    AutomationChannelView* viewForController(const AutomationController* controller) const;

    // Moves the lane at oldIndex to newIndex (both below count(); assertions)
    // and sends ChannelViewReorderedNotification.
    void moveView(int32_t newIndex, int32_t oldIndex);

    // The latest last point of the lanes' lists (ticks); 0 without lanes.
    double furthestTimepointTime() const;

    // Keeps the "automation-view" elements below element for the
    // registrations to come and remembers the mapping (not owned; may be
    // null). A null element, or one of another name, keeps none. Every
    // existing lane's saved index becomes its index.
    void readXml(const InstancePtr<DOM::Element>& element, const ContraptionNameMapping* mapping);
    // Lanes at the end for the controllers that found no saved element;
    // then forgets the saved elements and the mapping.
    void createPendingViews();

    void writeXml(XmlWriter& writer) const;

    // The ends of the lanes' chains (no parents).
    ChainingNotifier<Notification<AutomationChannelView>> addedNotifier_;
    ChainingNotifier<Notification<AutomationChannelView>> removedNotifier_;
    ChainingNotifier<Notification<AutomationChannelView>> changedNotifier_;
    ChainingNotifier<ChannelViewReorderedNotification> reorderedNotifier_;

private:
    friend class AutomationChannelView;

    // A saved "automation-view" element, read once.
    struct SavedLane
    {
        InstancePtr<DOM::Element> element;
        bool preset = false;
        int32_t propertyIndex = -1;
        std::string propertyName;
        int32_t savedIndex = 0;
    };

    void controllerRegistered(const Notification<AutomationController>& notification);
    void contraptionActivated(const Notification<SignalProcessor>& notification);
    void contraptionDeactivated(const Notification<SignalProcessor>& notification);
    void controllerUnregistered(const Notification<AutomationController>& notification);
    void follow(SignalProcessor& contraption);
    // The contraption and target of a controller; false when the controller
    // belongs to no contraption the collection knows.
    bool identify(const AutomationController& controller, SignalProcessor*& contraption,
                  int32_t& propertyIndex) const;
    const SavedLane* findSavedLane(SignalProcessor& contraption, int32_t propertyIndex) const;
    void appendView(AutomationChannelView* view);
    void insertBySavedIndex(AutomationChannelView* view);
    // From the view's destructor.
    void removeViewAt(int32_t index);
    void checkIndices() const;

    VLPatch* patch_;
    std::vector<AutomationChannelView*> views_;
    // Saved lanes by saved contraption name, each list in document order.
    std::unordered_map<std::string, std::vector<SavedLane>> savedLanes_;
    bool restoring_ = false;
    const ContraptionNameMapping* mapping_ = nullptr;
    std::vector<AutomationController*> pendingControllers_;
    // A contraption's controllers chain their registration events to its
    // automation notifiers: the key is the address of its registered_
    // notifier.
    std::unordered_map<const void*, SignalProcessor*> contraptionsByNotifier_;
};
