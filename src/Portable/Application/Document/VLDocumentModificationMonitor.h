#pragma once

#include "Portable/Foundation/UndoHistory.h"

#include <memory>

class VLDocument;
class VLDocumentCommand;

// The document's recorder for the undo history: while a verb (or an undo or
// redo) runs it listens to the notifications of the patch, the contraption
// views, the two selections, the automation controllers and lanes and every
// watched timepoint list, and records for each change the command that
// reverses it. One change gives that command itself; more give a composite
// that applies them last to first.
//
// Lanes removed while monitoring wait in a pending memento for the next
// contraption re-creation command, which takes them with it, so that undoing
// the removal of a contraption brings its lanes back in their order.
//
// Parameter values, presets, tempo and Metasurface snapshots are not
// recorded.
//
// Thread: the GUI thread; no lock of its own.
class VLDocumentModificationMonitor final : public ModificationMonitor
{
public:
    // The document's parts (patch, views, lanes, selections) must exist and
    // outlive the monitor.
    explicit VLDocumentModificationMonitor(VLDocument& document);
    ~VLDocumentModificationMonitor() override;

    VLDocumentModificationMonitor(const VLDocumentModificationMonitor&) = delete;
    VLDocumentModificationMonitor& operator=(const VLDocumentModificationMonitor&) = delete;

    void beginMonitoring() override;
    // A VLDocumentCommand (owned by the caller), or null.
    void* endMonitoring() override;
    void applyRecord(void* record) override;
    void releaseRecord(void* record) override;

    bool isMonitoring() const;

private:
    class Implementation;
    std::unique_ptr<Implementation> implementation_;
};
