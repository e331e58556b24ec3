#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ContraptionSnapshotTarget;
class Document;
class SignalProcessor;
class XmlWriter;

// Which parameters of the patch the Metasurface snapshots cover: one
// ContraptionSnapshotTarget per contraption, in the order the contraptions
// joined, with the per-parameter enable flags that are saved in the document
// as the "restore mask". Owned by the snapshot collection.
//
// Thread: the GUI thread; the audio thread sees the flags only through
// compiled snapshot data.
class DocumentSnapshotTarget
{
public:
    // document: marked modified by the edits that say so; may be null.
    explicit DocumentSnapshotTarget(Document* document);
    ~DocumentSnapshotTarget();

    DocumentSnapshotTarget(const DocumentSnapshotTarget&) = delete;
    DocumentSnapshotTarget& operator=(const DocumentSnapshotTarget&) = delete;

    Document* document() const { return document_; }
    void markDocumentModified();

    int32_t count() const { return static_cast<int32_t>(contraptionTargets_.size()); }
    // index in [0, count()).
    ContraptionSnapshotTarget* contraptionTargetAt(int32_t index) const;
    // -1 when it is not one of this target's.
    int32_t indexOfContraptionTarget(const ContraptionSnapshotTarget* target) const;
    // -1 when the contraption has no target.
    int32_t indexOfContraption(const SignalProcessor* contraption) const;
    // The first whose contraption has exactly that name, or null.
    ContraptionSnapshotTarget* findByContraptionName(const std::string& name) const;

    // Appends a target for the contraption and sends its added notification.
    ContraptionSnapshotTarget* addContraption(SignalProcessor& contraption);
    // Sends the target's about-to-be-removed notification, destroys it and
    // returns the index it had. The contraption must have a target (a
    // programming error otherwise; 0 is then returned).
    int32_t removeContraption(SignalProcessor& contraption);

    // Every entry of every contraption target, between about-to-change and
    // changed; the document's modified state is left alone.
    void setAllPropertiesEnabled(bool enabled);

    // Reads the first "document-snapshot-restore-mask" below element (depth
    // first); nothing changes without one. Masks of names that match no
    // contraption are skipped; two contraptions of one name: the first gets
    // it. Sends nothing.
    void readRestoreMaskXml(const InstancePtr<DOM::Element>& element);
    void writeRestoreMaskXml(XmlWriter& writer) const;

    ChainingNotifier<Notification<ContraptionSnapshotTarget>>& contraptionTargetAddedNotifier()
    {
        return contraptionTargetAddedNotifier_;
    }
    ChainingNotifier<Notification<ContraptionSnapshotTarget>>& contraptionTargetRemovedNotifier()
    {
        return contraptionTargetRemovedNotifier_;
    }
    NonChainingNotifier<Notification<DocumentSnapshotTarget>>& aboutToChangeNotifier()
    {
        return aboutToChangeNotifier_;
    }
    NonChainingNotifier<Notification<DocumentSnapshotTarget>>& changedNotifier() { return changedNotifier_; }

private:
    Document* document_;
    std::vector<std::unique_ptr<ContraptionSnapshotTarget>> contraptionTargets_;
    ChainingNotifier<Notification<ContraptionSnapshotTarget>> contraptionTargetAddedNotifier_;
    ChainingNotifier<Notification<ContraptionSnapshotTarget>> contraptionTargetRemovedNotifier_;
    NonChainingNotifier<Notification<DocumentSnapshotTarget>> aboutToChangeNotifier_;
    NonChainingNotifier<Notification<DocumentSnapshotTarget>> changedNotifier_;
};
