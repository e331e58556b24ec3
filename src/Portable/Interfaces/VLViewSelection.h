#pragma once

#include "Portable/Foundation/Notifier.h"

#include <cstdint>

class TimeSignature;

// The selection the Edit menu acts on. The patcher, automation and snapshot
// list selections derive from it and override the query and action pairs they
// support; a plain VLViewSelection answers false to every query and does
// nothing. The Edit menu calls an action only after its query answered true.
//
// A derived class calls notifyAboutToChange before and notifyChanged after
// each change. Between beginMultipleChanges and the matching
// endMultipleChanges, listeners hear one about-to-change notification at the
// first change and one changed notification at the outermost end.
//
// GUI thread only; nothing is locked.
class VLViewSelection
{
public:
    using ChangeNotifier = ChainingNotifier<Notification<VLViewSelection>>;

    VLViewSelection();
    virtual ~VLViewSelection();

    VLViewSelection(const VLViewSelection&) = delete;
    VLViewSelection& operator=(const VLViewSelection&) = delete;

    virtual bool canCut() const;
    virtual void cut();
    virtual bool canCopy() const;
    virtual void copy();
    virtual bool canPaste() const;
    virtual void paste();
    virtual bool canClear() const;
    virtual void clear();
    virtual bool canSelectAll() const;
    virtual void selectAll();
    virtual bool canInsertTime() const;
    // The time signature the Insert Time dialog counts bars and beats in; not
    // owned (it belongs to the patch's pool). Null by default.
    virtual const TimeSignature* insertTimeDefaults() const;
    // amount: the length to insert, in ticks.
    virtual void insertTime(double amount);
    virtual bool canDeleteTime() const;
    virtual void deleteTime();

    // Batches may nest; only the outermost end sends.
    virtual void beginMultipleChanges();
    // Asserts that a batch is open.
    virtual void endMultipleChanges();

    // Outside a batch sends at once; inside one, only the first time.
    void notifyAboutToChange();
    // Outside a batch sends at once; inside one, marks a change pending.
    void notifyChanged();

    // Unchained by default; an owner may set their parent_.
    ChangeNotifier& aboutToChangeNotifier() { return aboutToChangeNotifier_; }
    ChangeNotifier& changedNotifier() { return changedNotifier_; }

private:
    int32_t beginMultipleChangesCount_ = 0;
    bool aboutToChangeSent_ = false;
    bool changePending_ = false;
    ChangeNotifier aboutToChangeNotifier_;
    ChangeNotifier changedNotifier_;
};
