#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/XML/Dom.h"

#include <cstdint>

class AutomationChannelViewCollection;
class AutomationController;
class SignalProcessor;
class XmlWriter;

// One lane of the automation timeline: the automation controller it shows
// (of a contraption's property, or of its preset number), its place among
// the lanes, its height and whether editing snaps to the time grid. Made
// and owned by the AutomationChannelViewCollection; a lane deletes itself
// when its controller leaves the dispatcher. Saved as an "automation-view"
// element.
//
// Thread: the GUI thread.
class AutomationChannelView
{
public:
    static const char* tagName() { return "automation-view"; }

    // Heights and saved indexes read from documents are clamped to these.
    static constexpr int32_t kMaximumHeight = 100'000;
    static constexpr int32_t kMaximumSavedIndex = 1'000'000;

    // Made by the collection. propertyIndex: the index of the target property
    // in the contraption's table, or -1 for the preset number. saved: the
    // lane's "automation-view" element, or null for a new lane (height 0, no
    // snapping). Neither the controller nor the contraption is owned; the
    // view is deleted before either goes.
    AutomationChannelView(AutomationChannelViewCollection& collection, AutomationController& controller,
                          SignalProcessor& contraption, int32_t propertyIndex,
                          const InstancePtr<DOM::Element>& saved, int32_t savedIndex);
    // Stops watching the controller, leaves the collection (the lanes behind
    // it move up) and sends removed.
    ~AutomationChannelView();

    AutomationChannelView(const AutomationChannelView&) = delete;
    AutomationChannelView& operator=(const AutomationChannelView&) = delete;

    AutomationController& controller() const { return *controller_; }
    SignalProcessor& contraption() const { return *contraption_; }
    // -1 for the preset number.
    int32_t propertyIndex() const { return propertyIndex_; }
    bool isPresetLane() const { return propertyIndex_ < 0; }
    // The place among the lanes, 0 first.
    int32_t index() const { return index_; }
    // Pixels; 0 for a new lane (the panel applies its own minimum).
    int32_t height() const { return height_; }
    bool snapTo() const { return snapTo_; }

    // Store a changed value and send changed; an unchanged one sends nothing.
    void setHeight(int32_t height);
    void setSnapTo(bool snapTo);
    // The panel, after the lane's mute or record state changed.
    void notifyChanged();

    void writeXml(XmlWriter& writer) const;

    // Chained to the collection's notifiers of the same kind.
    ChainingNotifier<Notification<AutomationChannelView>> addedNotifier_;
    ChainingNotifier<Notification<AutomationChannelView>> removedNotifier_;
    ChainingNotifier<Notification<AutomationChannelView>> changedNotifier_;

private:
    friend class AutomationChannelViewCollection;

    void controllerUnregistered(const Notification<AutomationController>& notification);
    void stopWatchingController();

    AutomationChannelViewCollection* collection_;
    AutomationController* controller_;
    SignalProcessor* contraption_;
    int32_t propertyIndex_;
    bool watching_ = false;
    // The index under which the lane was saved; used while lanes are restored.
    int32_t savedIndex_ = 0;
    int32_t index_ = 0;
    int32_t height_ = 0;
    bool snapTo_ = false;
};
