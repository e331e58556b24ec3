#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ContraptionSnapshotTarget;
class Document;
class DocumentSnapshot;
class DocumentSnapshotTarget;
class SignalProcessor;
class SnapshotContraptionSource;
class XmlWriter;
struct RowMoveOperations;

// The document's Metasurface snapshots in numbered slots (from 0; the
// Metasurface's "Snapshot Number" is the slot plus one), with the snapshot
// target that says which parameters they cover. Saved as the restore mask and
// the "document-snapshots" element inside the document's "metasurface".
//
// The collection follows the document's contraptions through a
// SnapshotContraptionSource: each contraption that joins gets a target (and
// an empty place in every snapshot); one that leaves takes its values out of
// every snapshot.
//
// Snapshot edits are not undoable. They notify the Metasurface window and the
// pseudo-contraption, which compiles the snapshots for the audio thread.
//
// Thread: the GUI thread.
class DocumentSnapshotCollection
{
public:
    // Carries the rearrangement that was applied. For snapshots the record's
    // first list (removals_) holds the slots that must be empty when the moves
    // are made, moves_ the {from, to} slot pairs, and copies_ index pairs that
    // only the pseudo-contraption looks at. Slots count from 0.
    class DocumentSnapshotsReorderedNotification : public Notification<DocumentSnapshotCollection>
    {
    public:
        DocumentSnapshotsReorderedNotification(DocumentSnapshotCollection* collection,
                                               const RowMoveOperations& moves)
            : Notification<DocumentSnapshotCollection>(collection), moves_(moves)
        {
        }
        const RowMoveOperations& moves() const { return moves_; }

    private:
        const RowMoveOperations& moves_;
    };

    // Slots are 0 to maximumSlotCount - 1: slot indices read from documents
    // are outside input, and a larger one is skipped rather than allowed to
    // grow the slot vector without bound.
    static constexpr int32_t maximumSlotCount = 4096;
    static constexpr const char* defaultName = "Untitled Snapshot";

    // document: marked modified by the edits that say so; may be null.
    // contraptions: outlives the collection.
    DocumentSnapshotCollection(Document* document, SnapshotContraptionSource& contraptions);
    // Clears itself and stops listening.
    ~DocumentSnapshotCollection();

    DocumentSnapshotCollection(const DocumentSnapshotCollection&) = delete;
    DocumentSnapshotCollection& operator=(const DocumentSnapshotCollection&) = delete;

    DocumentSnapshotTarget& target() { return *target_; }
    const DocumentSnapshotTarget& target() const { return *target_; }

    // The number of slots; the last one always holds a snapshot.
    int32_t slotCount() const { return static_cast<int32_t>(snapshots_.size()); }
    // Null for an empty slot, a negative index or one past the end.
    DocumentSnapshot* snapshotAt(int32_t index) const;
    bool indexHasSnapshot(int32_t index) const;
    // The first slot holding it, or -1.
    int32_t indexOfSnapshot(const DocumentSnapshot* snapshot) const;
    DocumentSnapshot* findByName(const std::string& name) const;
    // The snapshot with that id, or null.
    DocumentSnapshot* findById(int32_t id) const;

    // Stores the current values in the first empty slot, or a new one at the
    // end. Null, with nothing stored, when every slot up to the bound holds a
    // snapshot already.
    DocumentSnapshot* storeNewSnapshot(const std::string& name);
    // Stores them at index (0 to maximumSlotCount - 1), which must be free or
    // past the end. The name is made unique; an empty one gives the default.
    // Sends changed (whatever the batch count), then the snapshot's created
    // notification, and marks the document modified.
    DocumentSnapshot* storeSnapshotAt(const std::string& name, int32_t index);
    // The slot must hold a snapshot: captures again, sends changed.
    void overwriteSnapshot(int32_t index);
    // The slot must hold a snapshot: empties it (trailing empty slots go),
    // sends about-to-be-deleted, destroys it, sends changed, marks modified.
    void deleteSnapshot(int32_t index);
    // Applies a drag-and-drop plan (slots from 0): sends about-to-reorder,
    // moves, sends reordered with the plan, marks modified. Every slot the
    // plan says must be empty must be, every move must start at a snapshot
    // and end inside the slot bound (programming errors otherwise).
    void moveSnapshots(const RowMoveOperations& moves);
    // Destroys every snapshot (last first), in one batch.
    void clear();

    // The requested name when no snapshot has it (an empty one counts as the
    // default); otherwise "<base> (<n>)" with n one above the highest number
    // in use with that base, at least 2.
    std::string defaultSnapshotName(const std::string& requested) const;

    // Batch updates nest; changed is sent when the outermost one closes.
    void beginBatchUpdate();
    void endBatchUpdate();

    // Reads the snapshots and the restore mask below root, replacing every
    // snapshot; elements naming nothing that exists are skipped, and so are
    // slots outside the bound. One changed notification at the end.
    void readXml(const InstancePtr<DOM::Element>& root);
    // The restore mask, then "document-snapshots".
    void writeXml(XmlWriter& writer) const;

    // Parents of every snapshot's notifiers, in the same order.
    ChainingNotifier<Notification<DocumentSnapshot>>& snapshotCreatedNotifier() { return createdNotifier_; }
    ChainingNotifier<Notification<DocumentSnapshot>>& snapshotAboutToBeDeletedNotifier()
    {
        return aboutToBeDeletedNotifier_;
    }
    ChainingNotifier<Notification<DocumentSnapshot>>& snapshotNameChangedNotifier()
    {
        return nameChangedNotifier_;
    }
    ChainingNotifier<Notification<DocumentSnapshot>>& snapshotColourChangedNotifier()
    {
        return colourChangedNotifier_;
    }
    ChainingNotifier<Notification<DocumentSnapshot>>& snapshotValuesChangedNotifier()
    {
        return valuesChangedNotifier_;
    }
    ChainingNotifier<Notification<DocumentSnapshotCollection>>& aboutToReorderNotifier()
    {
        return aboutToReorderNotifier_;
    }
    ChainingNotifier<DocumentSnapshotsReorderedNotification>& reorderedNotifier()
    {
        return reorderedNotifier_;
    }
    NonChainingNotifier<Notification<DocumentSnapshotCollection>>& changedNotifier()
    {
        return changedNotifier_;
    }

private:
    friend class DocumentSnapshot;

    void markDocumentModified();
    void notifyChanged();
    void trimTrailingEmptySlots();
    int32_t takeSnapshotId();
    DocumentSnapshot* makeSnapshot(const std::string& name, int32_t index);

    void contraptionAdded(const Notification<SignalProcessor>& notification);
    void contraptionAboutToBeRemoved(const Notification<SignalProcessor>& notification);
    void targetAboutToChange(const Notification<DocumentSnapshotTarget>& notification);
    void targetChanged(const Notification<DocumentSnapshotTarget>& notification);

    SnapshotContraptionSource& contraptions_;
    std::unique_ptr<DocumentSnapshotTarget> target_;
    // Null is an empty slot.
    std::vector<std::unique_ptr<DocumentSnapshot>> snapshots_;
    int32_t batchUpdateCount_ = 0;
    int32_t nextSnapshotId_ = 1;
    ChainingNotifier<Notification<DocumentSnapshot>> createdNotifier_;
    ChainingNotifier<Notification<DocumentSnapshot>> aboutToBeDeletedNotifier_;
    ChainingNotifier<Notification<DocumentSnapshot>> nameChangedNotifier_;
    ChainingNotifier<Notification<DocumentSnapshot>> colourChangedNotifier_;
    ChainingNotifier<Notification<DocumentSnapshot>> valuesChangedNotifier_;
    ChainingNotifier<Notification<DocumentSnapshotCollection>> aboutToReorderNotifier_;
    ChainingNotifier<DocumentSnapshotsReorderedNotification> reorderedNotifier_;
    NonChainingNotifier<Notification<DocumentSnapshotCollection>> changedNotifier_;
};
