#pragma once

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Foundation/Notifier.h"
#include "Portable/ParameterControl/Metasurface/SnapshotContraptionSource.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

class ContraptionNameMapping;
class SelectedSignalProcessorPredicate;
class SignalProcessor;
class VLPatch;
class XmlWriter;

// The views of every contraption of the document's patch: one is made when a
// contraption joins the patch (the patch's activation notification) and
// deleted when it leaves (its deactivation). Saved as the document's
// "contraption-views" section and, in short form, in the clipboard
// fragment.
//
// A read cannot attach views at once, since their contraptions do not exist
// yet: readXml keeps the "contraption-view" elements pending under their
// saved names, and each is used when a contraption of that saved name (found
// through the read's name mapping) joins. The reader ends the read with
// endRead, which drops what is still pending.
//
// The collection also tells the snapshot collection which contraptions join
// and leave, in the order their views come and go.
//
// Thread: the GUI thread.
class ContraptionViewCollection final : public SnapshotContraptionSource
{
public:
    static const char* tagName() { return "contraption-views"; }

    // Follows the patch from now on; the patch must hold no contraption yet.
    explicit ContraptionViewCollection(VLPatch& patch);
    // Stops following the patch (when that was not done before) and deletes
    // every view.
    ~ContraptionViewCollection();

    ContraptionViewCollection(const ContraptionViewCollection&) = delete;
    ContraptionViewCollection& operator=(const ContraptionViewCollection&) = delete;

    // Stops listening to the patch and deletes every view, so that the patch
    // can be emptied and deleted without the collection; the document calls
    // it before it deletes the patch.
    void stopFollowingPatch();

    // Keeps the "contraption-view" children of element pending (the first
    // one of a name wins; those without a name are skipped), and remembers
    // the mapping (not owned; may be null) and the offset for the views made
    // until the next read. A null element, or one of another name, keeps
    // nothing pending.
    void readXml(const InstancePtr<DOM::Element>& element, const ContraptionNameMapping* mapping,
                 int32_t offsetX, int32_t offsetY);
    // Drops the pending elements and forgets the mapping; the offset stays.
    void endRead();
    // Where the next new view (one without a pending element) appears.
    void setNewViewPosition(int32_t x, int32_t y)
    {
        offsetX_ = x;
        offsetY_ = y;
    }
    bool hasPendingViews() const { return !pending_.empty(); }

    // "contraption-views" with the full element of every contraption, in the
    // patch's order.
    void writeXml(XmlWriter& writer) const;
    // "contraption-views" with the short element of every selected
    // contraption, in the patch's order, positions relative to the origin.
    void writeSelectedXml(XmlWriter& writer, const SelectedSignalProcessorPredicate& selection,
                          int32_t originX, int32_t originY) const;

    // The view of the patch's contraption of that instance name, or null.
    ContraptionView* viewByName(const std::string& name) const;
    // The contraption's view, or null.
    ContraptionView* viewOf(const SignalProcessor* contraption) const;
    // The number of views: the number of contraptions in the patch.
    int32_t count() const { return static_cast<int32_t>(views_.size()); }

    // Every view's take-over of its contraption's preset state.
    void updatePresetStates();

    // ---- SnapshotContraptionSource

    Notifier<Notification<SignalProcessor>>& snapshotContraptionAddedNotifier() override
    {
        return contraptionAddedNotifier_;
    }
    Notifier<Notification<SignalProcessor>>& snapshotContraptionAboutToBeRemovedNotifier() override
    {
        return contraptionAboutToBeRemovedNotifier_;
    }

    // The ends of the views' chains (no parents).
    ChainingNotifier<Notification<ContraptionView>> createdNotifier_;
    ChainingNotifier<Notification<ContraptionView>> destroyedNotifier_;
    ChainingNotifier<ContraptionView::MovePatcherLocationNotification> moveNotifier_;
    ChainingNotifier<Notification<ContraptionView>> changedNotifier_;
    ChainingNotifier<Notification<ContraptionView>> stateChangedNotifier_;

private:
    void contraptionActivated(const Notification<SignalProcessor>& notification);
    void contraptionDeactivated(const Notification<SignalProcessor>& notification);

    VLPatch* patch_;
    bool following_ = true;
    std::unordered_map<const SignalProcessor*, std::unique_ptr<ContraptionView>> views_;
    std::map<std::string, InstancePtr<DOM::Element>> pending_;
    const ContraptionNameMapping* mapping_ = nullptr;
    int32_t offsetX_ = 0;
    int32_t offsetY_ = 0;
    NonChainingNotifier<Notification<SignalProcessor>> contraptionAddedNotifier_;
    NonChainingNotifier<Notification<SignalProcessor>> contraptionAboutToBeRemovedNotifier_;
};
