#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <string>
#include <vector>

class DocumentSnapshotTarget;
class Property;
class SignalProcessor;
class XmlWriter;

// One parameter a snapshot can hold, and whether recalls and blends change it.
struct SnapshottableProperty
{
    bool enabled = true;
    // A bool, int, double or range property of the contraption (not owned).
    Property* property = nullptr;
};

// The parameters of one contraption that the Metasurface snapshots cover: every
// controllable bool, int, double and range property of its table, in table
// order, each with the enable flag the user sets in the Metasurface window.
// The list is fixed when the target is made; new entries start enabled.
//
// Thread: the GUI thread.
class ContraptionSnapshotTarget
{
public:
    // Whether a property can be part of a snapshot.
    static bool isSnapshottable(const Property& property);

    // Chains its notifiers to the parent's. The contraption outlives the
    // target (the collection removes the target before the contraption goes).
    ContraptionSnapshotTarget(SignalProcessor& contraption, DocumentSnapshotTarget& parent);
    ~ContraptionSnapshotTarget();

    ContraptionSnapshotTarget(const ContraptionSnapshotTarget&) = delete;
    ContraptionSnapshotTarget& operator=(const ContraptionSnapshotTarget&) = delete;

    SignalProcessor& contraption() const { return contraption_; }
    // The contraption's instance name as it is now.
    std::string contraptionName() const;

    int32_t snapshottablePropertiesCount() const { return static_cast<int32_t>(properties_.size()); }
    // entry in [0, snapshottablePropertiesCount()).
    const SnapshottableProperty& entry(int32_t entry) const;
    // The entry whose property has that table index, or -2.
    int32_t indexOfProperty(int32_t propertyIndex) const;

    // Both true for a target without entries.
    bool allPropertiesEnabled() const;
    bool allPropertiesDisabled() const;
    // Between the parent's about-to-change and changed notifications; the
    // document's modified state is left alone.
    void setAllPropertiesEnabled(bool enabled);
    // The same for one entry, then the document is marked modified.
    void setPropertyEnabled(int32_t entry, bool enabled);

    // A "contraption-snapshot-restore-mask" element: the flags of the entries
    // it names (property indices mapped from older documents); "restore"
    // missing or unreadable counts as true. Sends nothing.
    void readRestoreMaskXml(const InstancePtr<DOM::Element>& element);
    void writeRestoreMaskXml(XmlWriter& writer) const;

    ChainingNotifier<Notification<ContraptionSnapshotTarget>>& addedNotifier() { return addedNotifier_; }
    ChainingNotifier<Notification<ContraptionSnapshotTarget>>& aboutToBeRemovedNotifier()
    {
        return aboutToBeRemovedNotifier_;
    }

private:
    DocumentSnapshotTarget& target_;
    SignalProcessor& contraption_;
    std::vector<SnapshottableProperty> properties_;
    ChainingNotifier<Notification<ContraptionSnapshotTarget>> addedNotifier_;
    ChainingNotifier<Notification<ContraptionSnapshotTarget>> aboutToBeRemovedNotifier_;
};
