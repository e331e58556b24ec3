/*
 * Supplies refusing defaults for the Edit actions and the batching that merges change
 * notifications. Nested batches share one depth counter and two flags: one records that the early
 * notification went out, the other that a closing one is owed. Outside a batch the flags are not
 * consulted and both notifications go straight to the listeners.
 */
#include "Portable/Interfaces/VLViewSelection.h"

#include "Portable/Foundation/Assert.h"

VLViewSelection::VLViewSelection() = default;

VLViewSelection::~VLViewSelection() = default;

bool VLViewSelection::canCut() const
{
    return false;
}

void VLViewSelection::cut() {}

bool VLViewSelection::canCopy() const
{
    return false;
}

void VLViewSelection::copy() {}

bool VLViewSelection::canPaste() const
{
    return false;
}

void VLViewSelection::paste() {}

bool VLViewSelection::canClear() const
{
    return false;
}

void VLViewSelection::clear() {}

bool VLViewSelection::canSelectAll() const
{
    return false;
}

void VLViewSelection::selectAll() {}

bool VLViewSelection::canInsertTime() const
{
    return false;
}

const TimeSignature* VLViewSelection::insertTimeDefaults() const
{
    return nullptr;
}

void VLViewSelection::insertTime(double) {}

bool VLViewSelection::canDeleteTime() const
{
    return false;
}

void VLViewSelection::deleteTime() {}

void VLViewSelection::beginMultipleChanges()
{
    // An inner batch must leave the flags alone, or the outer one would announce its first change
    // twice and lose a pending one.
    if (beginMultipleChangesCount_ == 0) {
        aboutToChangeSent_ = false;
        changePending_ = false;
    }
    ++beginMultipleChangesCount_;
}

void VLViewSelection::endMultipleChanges()
{
    VL_ASSERT(beginMultipleChangesCount_ > 0);
    --beginMultipleChangesCount_;
    // The counter is already 0 when listeners run, so a change they report goes out at once.
    if (beginMultipleChangesCount_ == 0 && changePending_) {
        changePending_ = false;
        changedNotifier_.notify(Notification<VLViewSelection>(this));
    }
}

void VLViewSelection::notifyAboutToChange()
{
    if (beginMultipleChangesCount_ > 0) {
        if (aboutToChangeSent_)
            return;
        aboutToChangeSent_ = true;
    }
    aboutToChangeNotifier_.notify(Notification<VLViewSelection>(this));
}

void VLViewSelection::notifyChanged()
{
    if (beginMultipleChangesCount_ > 0) {
        changePending_ = true;
        return;
    }
    changedNotifier_.notify(Notification<VLViewSelection>(this));
}
