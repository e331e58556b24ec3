/*
 * Ends a drag of one automation point by turning its silent edits into a single revision step and
 * one notification. The presence of a memento and the two indices decide whether listeners hear of
 * a creation, a change, a move or a removal. The list is already in its final state when they are
 * called.
 */
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"

#include "Portable/Foundation/Assert.h"

AbstractTimepointMemento::~AbstractTimepointMemento() = default;

AbstractTimepointRangeMemento::~AbstractTimepointRangeMemento() = default;

AbstractTimepointList::~AbstractTimepointList() = default;

TimepointModifierBase::~TimepointModifierBase() = default;

void TimepointModifierBase::commit()
{
    // The memento is moved out below, so a second call would mistake the edit for a created point.
    VL_ASSERT(!committed_);
    committed_ = true;
    AbstractTimepointList& list = *list_;

    if (removed_) {
        list.erasePointSilently(currentIndex_);
        // A point the drag created and then took away again leaves no trace.
        if (memento_ == nullptr)
            return;
        list.bumpRevision();
        // Erasing used the index the drag ended at, but listeners get the one from before it: a
        // point dragged from 2 to 4 is reported as removed at 2.
        AbstractTimepointList::PointChangedNotification notification(&list, revisionAtStart_, originalIndex_,
                                                                     std::move(memento_));
        list.pointRemovedNotifier_.notify(notification);
        return;
    }

    list.bumpRevision();
    if (memento_ == nullptr) {
        AbstractTimepointList::PointCreated notification(&list, revisionAtStart_, currentIndex_);
        list.pointCreatedNotifier_.notify(notification);
    } else if (currentIndex_ == originalIndex_) {
        AbstractTimepointList::PointChangedNotification notification(&list, revisionAtStart_, currentIndex_,
                                                                     std::move(memento_));
        list.pointChangedNotifier_.notify(notification);
    } else {
        AbstractTimepointList::PointChangedAndReordered notification(&list, revisionAtStart_, currentIndex_,
                                                                     originalIndex_, std::move(memento_));
        list.pointChangedAndReorderedNotifier_.notify(notification);
    }
}
