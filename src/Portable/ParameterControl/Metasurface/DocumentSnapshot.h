#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/Utility/Colour.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ContraptionSnapshot;
class DocumentSnapshotCollection;
class DocumentSnapshotTarget;
class XmlWriter;

// A stored set of parameter values of the whole patch, with a name and a
// colour, in one slot of the document's snapshot collection. It holds one
// contraption snapshot per contraption target of the collection, in target
// order; one is null while its contraption has not been captured yet (it
// joined after the snapshot was taken).
//
// Each snapshot has an id that stays the same for its whole life and is never
// shared with another live snapshot of the collection: the mesh points and
// the compiled data name snapshots by it.
//
// Thread: the GUI thread.
class DocumentSnapshot
{
public:
    // The colour comes from randomSnapshotColour. The notifiers chain to the
    // collection's.
    DocumentSnapshot(DocumentSnapshotCollection& collection, DocumentSnapshotTarget& target, std::string name,
                     int32_t index, int32_t id);
    ~DocumentSnapshot();

    DocumentSnapshot(const DocumentSnapshot&) = delete;
    DocumentSnapshot& operator=(const DocumentSnapshot&) = delete;

    const std::string& name() const { return name_; }
    Colour colour() const { return colour_; }
    // The slot it occupies.
    int32_t index() const { return index_; }
    // Positive.
    int32_t id() const { return id_; }

    // When different: stores it, notifies and marks the document modified.
    void setName(const std::string& name);
    void setColour(const Colour& colour);

    // Captures the current values of every contraption (making the missing
    // contraption snapshots), sends values changed and marks the document
    // modified.
    void capture();

    int32_t contraptionSnapshotCount() const { return static_cast<int32_t>(contraptionSnapshots_.size()); }
    // Null when not captured yet. index in [0, contraptionSnapshotCount()).
    const ContraptionSnapshot* contraptionSnapshotAt(int32_t index) const;

    // Reads a "document-snapshot" element: the colour, and the values of the
    // contraptions it names over their current values. Sends nothing and
    // leaves the document's modified state alone.
    void readXml(const InstancePtr<DOM::Element>& element);
    // Writes it as the snapshot of slot index.
    void writeXml(XmlWriter& writer, int32_t index) const;

    ChainingNotifier<Notification<DocumentSnapshot>>& createdNotifier() { return createdNotifier_; }
    ChainingNotifier<Notification<DocumentSnapshot>>& aboutToBeDeletedNotifier()
    {
        return aboutToBeDeletedNotifier_;
    }
    ChainingNotifier<Notification<DocumentSnapshot>>& nameChangedNotifier() { return nameChangedNotifier_; }
    ChainingNotifier<Notification<DocumentSnapshot>>& colourChangedNotifier()
    {
        return colourChangedNotifier_;
    }
    ChainingNotifier<Notification<DocumentSnapshot>>& valuesChangedNotifier()
    {
        return valuesChangedNotifier_;
    }

private:
    friend class DocumentSnapshotCollection;

    void setIndex(int32_t index) { index_ = index; }
    // Keeps the contraption snapshots in step with the target's contraptions.
    void appendNullContraptionSnapshot();
    void removeContraptionSnapshot(int32_t index);
    void assertSizeInvariant() const;

    DocumentSnapshotTarget& target_;
    std::vector<std::unique_ptr<ContraptionSnapshot>> contraptionSnapshots_;
    std::string name_;
    Colour colour_;
    int32_t index_;
    int32_t id_;
    ChainingNotifier<Notification<DocumentSnapshot>> createdNotifier_;
    ChainingNotifier<Notification<DocumentSnapshot>> aboutToBeDeletedNotifier_;
    ChainingNotifier<Notification<DocumentSnapshot>> nameChangedNotifier_;
    ChainingNotifier<Notification<DocumentSnapshot>> colourChangedNotifier_;
    ChainingNotifier<Notification<DocumentSnapshot>> valuesChangedNotifier_;
};
