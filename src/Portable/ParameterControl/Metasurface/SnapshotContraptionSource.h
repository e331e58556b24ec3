#pragma once

#include "Portable/Foundation/Notifier.h"

class SignalProcessor;

// What the snapshot collection needs to know of the document's contraptions:
// each one that joins (in the order they join) and each one that is about to
// leave. The document's contraption-view collection announces them as its
// views come and go; tests use a patch-like fixture.
//
// Thread: the GUI thread.
class SnapshotContraptionSource
{
public:
    virtual Notifier<Notification<SignalProcessor>>& snapshotContraptionAddedNotifier() = 0;
    virtual Notifier<Notification<SignalProcessor>>& snapshotContraptionAboutToBeRemovedNotifier() = 0;

protected:
    ~SnapshotContraptionSource() = default;
};
