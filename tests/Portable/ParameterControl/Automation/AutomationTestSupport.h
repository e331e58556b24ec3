/*
 * Helpers for tests of timepoint lists: a recorder of list notifications, ways to read and fill a
 * list in one call, and printers for failure messages. ListSpy subscribes to a list for its own
 * lifetime, turns what arrives into plain records and keeps copies of the mementos. pointsOf and
 * setPoints take the point type from the list, so they serve the differently typed lists alike.
 * The stream operators let gtest show points as readable values.
 */
#pragma once

#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Portable/ParameterControl/Automation/TimepointTypes.h"
#include "Support/XmlTextSupport.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace automationtest {

using testsupport::ParsedXml;
using testsupport::parseXml;
using testsupport::writtenXml;

// Every notification a list sends, as a short record in arrival order.
class ListSpy
{
public:
    struct Event
    {
        std::string kind; // created, changed, reordered, removed, inserted, deleted, shifted
        // Comes from the notification and not from the list, whose own revision may have moved on
        // by then.
        int32_t previousRevision;
        // The point's index; for a reordered point its new index, for a range the index of its
        // first point.
        int32_t first;
        int32_t second; // reordered: old index; ranges: last; else -1
    };

    explicit ListSpy(AbstractTimepointList& list) : list_(list)
    {
        list.pointCreatedNotifier_.addListener(this, &ListSpy::created);
        list.pointChangedNotifier_.addListener(this, &ListSpy::changed);
        list.pointChangedAndReorderedNotifier_.addListener(this, &ListSpy::reordered);
        list.pointRemovedNotifier_.addListener(this, &ListSpy::removed);
        list.rangeInsertedNotifier_.addListener(this, &ListSpy::inserted);
        list.rangeDeletedNotifier_.addListener(this, &ListSpy::deleted);
        list.rangeShiftedNotifier_.addListener(this, &ListSpy::shifted);
    }
    // Removes the same seven pairs of object and method that the constructor added. The list must
    // still exist here, so a spy is declared after the list it watches.
    ~ListSpy()
    {
        list_.pointCreatedNotifier_.removeListener(this, &ListSpy::created);
        list_.pointChangedNotifier_.removeListener(this, &ListSpy::changed);
        list_.pointChangedAndReorderedNotifier_.removeListener(this, &ListSpy::reordered);
        list_.pointRemovedNotifier_.removeListener(this, &ListSpy::removed);
        list_.rangeInsertedNotifier_.removeListener(this, &ListSpy::inserted);
        list_.rangeDeletedNotifier_.removeListener(this, &ListSpy::deleted);
        list_.rangeShiftedNotifier_.removeListener(this, &ListSpy::shifted);
    }

    std::vector<Event> events;
    // Clones of the mementos that change and removal notifications carried.
    std::vector<std::unique_ptr<AbstractTimepointMemento>> mementos;
    // Only deleted adds to this vector, while changed, reordered and removed add to mementos.
    // Positions therefore do not match those in events: a created followed by a changed gives two
    // events but one memento, at index 0.
    std::vector<std::unique_ptr<AbstractTimepointRangeMemento>> rangeMementos;

private:
    void created(const AbstractTimepointList::PointCreated& n)
    {
        events.push_back({"created", n.previousRevision(), n.index(), -1});
    }
    void changed(const AbstractTimepointList::PointChangedNotification& n)
    {
        events.push_back({"changed", n.previousRevision(), n.index(), -1});
        // Cloned so that a test can still use the memento after the notification has been
        // delivered.
        mementos.push_back(n.memento().clone());
    }
    void reordered(const AbstractTimepointList::PointChangedAndReordered& n)
    {
        // The new index comes first: a point that moved from 0 to 2 is recorded with first 2 and
        // second 0.
        events.push_back({"reordered", n.previousRevision(), n.newIndex(), n.oldIndex()});
        mementos.push_back(n.memento().clone());
    }
    void removed(const AbstractTimepointList::PointChangedNotification& n)
    {
        events.push_back({"removed", n.previousRevision(), n.index(), -1});
        mementos.push_back(n.memento().clone());
    }
    void inserted(const AbstractTimepointList::RangeInserted& n)
    {
        events.push_back({"inserted", n.previousRevision(), n.first(), n.last()});
    }
    void deleted(const AbstractTimepointList::RangeDeleted& n)
    {
        events.push_back({"deleted", n.previousRevision(), n.first(), n.last()});
        rangeMementos.push_back(n.memento().clone());
    }
    void shifted(const AbstractTimepointList::RangeShifted& n)
    {
        events.push_back({"shifted", n.previousRevision(), n.first(), n.last()});
    }

    AbstractTimepointList& list_;
};

// The points of a typed list as a vector, for comparisons.
template <class List>
std::vector<typename List::Point> pointsOf(const List& list)
{
    // Makes a copy, so a result taken earlier stays as it was when the list changes.
    return {list.points().begin(), list.points().end()};
}

// Replaces a list's points without notifications (test set-up).
template <class List>
void setPoints(List& list, const std::vector<typename List::Point>& points)
{
    // Cleared first, so that a point made by a controller at construction does not remain among
    // the new ones.
    list.clear();
    for (const auto& p : points)
        list.insertTimepointUnnotified(p);
}

} // namespace automationtest

// These operators stand outside automationtest, beside the point types, so that gtest finds them
// by argument-dependent lookup when a comparison fails.
inline std::ostream& operator<<(std::ostream& out, const BoolTimepoint& p)
{
    return out << "{" << p.time << ", " << (p.value ? "true" : "false") << "}";
}
inline std::ostream& operator<<(std::ostream& out, const DoubleTimepoint& p)
{
    return out << "{" << p.time << ", " << p.value << "}";
}
inline std::ostream& operator<<(std::ostream& out, const IntTimepoint& p)
{
    return out << "{" << p.time << ", " << p.value << "}";
}
inline std::ostream& operator<<(std::ostream& out, const PresetTimepoint& p)
{
    return out << "{" << p.time << ", preset " << p.value << "}";
}
inline std::ostream& operator<<(std::ostream& out, const RangeTimepoint& p)
{
    // Both ends are shown, since two ranges may differ in just one of them.
    return out << "{" << p.time << ", [" << p.value.low << ", " << p.value.high << "]}";
}
inline std::ostream& operator<<(std::ostream& out, const TriggerTimepoint& p)
{
    // Only the time is printed; it is what tells one trigger point from another in these lists.
    return out << "{" << p.time << "}";
}
