#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/XML/Dom.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

class XmlWriter;
class AbstractTimepointList;

// A copy of one point of some list type. Edit operations take the nested
// TimepointMemento of the list they are called on; another type is a
// programming error.
class AbstractTimepointMemento
{
public:
    AbstractTimepointMemento() = default;
    virtual ~AbstractTimepointMemento();
    AbstractTimepointMemento(const AbstractTimepointMemento&) = delete;
    AbstractTimepointMemento& operator=(const AbstractTimepointMemento&) = delete;

    virtual std::unique_ptr<AbstractTimepointMemento> clone() const = 0;
};

// A copy of a run of points of some list type.
class AbstractTimepointRangeMemento
{
public:
    AbstractTimepointRangeMemento() = default;
    virtual ~AbstractTimepointRangeMemento();
    AbstractTimepointRangeMemento(const AbstractTimepointRangeMemento&) = delete;
    AbstractTimepointRangeMemento& operator=(const AbstractTimepointRangeMemento&) = delete;

    virtual std::unique_ptr<AbstractTimepointRangeMemento> clone() const = 0;
};

// The breakpoints of one lane: time-stamped values of one type, sorted by
// time (ticks), points of equal time in insertion order. The family is one
// template, ConcreteTimepointList, under this interface; the leaf classes add
// the time-editing operations.
//
// Threads: a list that belongs to an automation controller is shared with
// the audio thread. The GUI thread makes every edit holding the automation
// dispatcher's lock, and the audio thread plays and records holding the same
// lock; the list itself locks nothing. Notifications go out on the GUI thread
// only: the audio thread's recording helpers change only the revision.
//
// Indices are 32-bit, -1 meaning "none". Undo commands and documents address
// points by index and may name points that are gone, so the public edit
// operations check their indices: an invalid one changes nothing and sends
// nothing (an insertion then returns -1).
class AbstractTimepointList
{
public:
    // ---- Notifications. Built on the sender's stack; a memento they carry is
    // owned by the notification and dies with it, so a listener that wants to
    // keep it clones it. previousRevision is the revision before the edit.

    class PointCreated : public Notification<AbstractTimepointList>
    {
    public:
        PointCreated(AbstractTimepointList* list, int32_t previousRevision, int32_t index)
            : Notification(list), previousRevision_(previousRevision), index_(index)
        {
        }
        int32_t previousRevision() const { return previousRevision_; }
        int32_t index() const { return index_; }

    private:
        int32_t previousRevision_;
        int32_t index_;
    };

    // A point changed in place, or (sent through pointRemovedNotifier_) was
    // removed; the memento holds the point as it was.
    class PointChangedNotification : public Notification<AbstractTimepointList>
    {
    public:
        PointChangedNotification(AbstractTimepointList* list, int32_t previousRevision, int32_t index,
                                 std::unique_ptr<AbstractTimepointMemento> memento)
            : Notification(list), previousRevision_(previousRevision), index_(index),
              memento_(std::move(memento))
        {
        }
        int32_t previousRevision() const { return previousRevision_; }
        int32_t index() const { return index_; }
        const AbstractTimepointMemento& memento() const { return *memento_; }

    private:
        int32_t previousRevision_;
        int32_t index_;
        std::unique_ptr<AbstractTimepointMemento> memento_;
    };

    class PointChangedAndReordered : public Notification<AbstractTimepointList>
    {
    public:
        PointChangedAndReordered(AbstractTimepointList* list, int32_t previousRevision, int32_t newIndex,
                                 int32_t oldIndex, std::unique_ptr<AbstractTimepointMemento> memento)
            : Notification(list), previousRevision_(previousRevision), newIndex_(newIndex),
              oldIndex_(oldIndex), memento_(std::move(memento))
        {
        }
        int32_t previousRevision() const { return previousRevision_; }
        int32_t newIndex() const { return newIndex_; }
        int32_t oldIndex() const { return oldIndex_; }
        const AbstractTimepointMemento& memento() const { return *memento_; }

    private:
        int32_t previousRevision_;
        int32_t newIndex_;
        int32_t oldIndex_;
        std::unique_ptr<AbstractTimepointMemento> memento_;
    };

    // first..last inclusive; an empty run has last == first - 1.
    class RangeInserted : public Notification<AbstractTimepointList>
    {
    public:
        RangeInserted(AbstractTimepointList* list, int32_t previousRevision, int32_t first, int32_t last)
            : Notification(list), previousRevision_(previousRevision), first_(first), last_(last)
        {
        }
        int32_t previousRevision() const { return previousRevision_; }
        int32_t first() const { return first_; }
        int32_t last() const { return last_; }

    private:
        int32_t previousRevision_;
        int32_t first_;
        int32_t last_;
    };

    class RangeDeleted : public Notification<AbstractTimepointList>
    {
    public:
        RangeDeleted(AbstractTimepointList* list, int32_t previousRevision, int32_t first, int32_t last,
                     std::unique_ptr<AbstractTimepointRangeMemento> memento)
            : Notification(list), previousRevision_(previousRevision), first_(first), last_(last),
              memento_(std::move(memento))
        {
        }
        int32_t previousRevision() const { return previousRevision_; }
        int32_t first() const { return first_; }
        int32_t last() const { return last_; }
        const AbstractTimepointRangeMemento& memento() const { return *memento_; }

    private:
        int32_t previousRevision_;
        int32_t first_;
        int32_t last_;
        std::unique_ptr<AbstractTimepointRangeMemento> memento_;
    };

    class RangeShifted : public Notification<AbstractTimepointList>
    {
    public:
        RangeShifted(AbstractTimepointList* list, int32_t previousRevision, int32_t first, int32_t last,
                     double offset)
            : Notification(list), previousRevision_(previousRevision), first_(first), last_(last),
              offset_(offset)
        {
        }
        int32_t previousRevision() const { return previousRevision_; }
        int32_t first() const { return first_; }
        int32_t last() const { return last_; }
        double offset() const { return offset_; }

    private:
        int32_t previousRevision_;
        int32_t first_;
        int32_t last_;
        double offset_;
    };

    // context: the owner (the automation controller that embeds the list, the
    // clock record), not owned; may be null and set later through context_.
    explicit AbstractTimepointList(void* context = nullptr) : context_(context) {}
    virtual ~AbstractTimepointList();

    AbstractTimepointList(const AbstractTimepointList&) = delete;
    AbstractTimepointList& operator=(const AbstractTimepointList&) = delete;

    // ---- Searches (t in ticks). At equal times the first or last point of
    // that time is found as each name says.
    virtual int32_t indexOfLastPointBefore(double t) const = 0;     // last with time < t
    virtual int32_t indexOfPointAt(double t) const = 0;             // first with time == t
    virtual int32_t indexOfFirstPointAfter(double t) const = 0;     // first with time > t
    virtual int32_t indexOfFirstPointAtOrAfter(double t) const = 0; // first with time >= t

    virtual bool isEmpty() const = 0;
    virtual int32_t pointCount() const = 0;
    // index must be valid (a programming error otherwise).
    virtual double pointTime(int32_t index) const = 0;
    // 0 for an empty list.
    virtual double lastPointTime() const = 0;

    // ---- Silent edits: no revision change, no notification.
    virtual void clear() = 0;

    // ---- Notified edits (GUI thread, under the dispatcher lock). The
    // "revision rule": with useGivenRevision the revision becomes the given
    // one (undo replays restore the revision from before the edit), otherwise
    // it goes up by one. point and memento arguments are the list's own
    // nested TimepointMemento and TimepointRangeMemento.

    // Inserts {t, the list's value at t} as insertPoint does; returns its index.
    virtual int32_t insertPointAtTime(double t) = 0;
    // index may also be pointCount(). Returns the index, -1 when refused.
    virtual int32_t insertPointAtIndex(int32_t index, const AbstractTimepointMemento& point,
                                       bool useGivenRevision, int32_t revision) = 0;
    // Inserts after every point whose time is not later; revision + 1.
    virtual int32_t insertPoint(const AbstractTimepointMemento& point) = 0;
    // Replaces the point at oldIndex and moves it to newIndex; the caller
    // keeps the order of times.
    virtual void updateAndReorderPoint(int32_t oldIndex, int32_t newIndex,
                                       const AbstractTimepointMemento& point, bool useGivenRevision,
                                       int32_t revision) = 0;
    virtual void updatePoint(int32_t index, const AbstractTimepointMemento& point, bool useGivenRevision,
                             int32_t revision) = 0;
    virtual void deletePoint(int32_t index, bool useGivenRevision, int32_t revision) = 0;
    // Returns the first and last index of the inserted run; (-1, -1) when
    // refused.
    virtual std::pair<int32_t, int32_t> insertPointRange(const AbstractTimepointRangeMemento& range,
                                                         int32_t index, bool useGivenRevision,
                                                         int32_t revision) = 0;
    // last < first is an accepted no-op.
    virtual void deletePointRange(int32_t first, int32_t last, bool useGivenRevision, int32_t revision) = 0;
    // Adds offset to the times of first..last without reordering: callers
    // shift only runs whose new times keep the order.
    virtual void shiftPointRange(int32_t first, int32_t last, double offset, bool useGivenRevision,
                                 int32_t revision) = 0;

    // Silent: no revision change, no notification.
    virtual void erasePointSilently(int32_t index) = 0;
    // Moves the points between the two indices one place toward from and
    // writes the point at to.
    virtual void movePointSilently(int32_t from, int32_t to, const AbstractTimepointMemento& point) = 0;

    // ---- XML. The element is the list's tagName(); its text holds one point
    // per line (see the point types).

    // Reads the first descendant of parent named tagName(), adds timeOffset
    // to every time and inserts the run at index; revision + 1 and a
    // RangeInserted, also when nothing was inserted. Returns the number of
    // points. Clipboard text is outside input: a run that is missing, or
    // whose times would not fit in order at the index, inserts nothing.
    virtual int32_t insertRangeFromXml(const InstancePtr<DOM::Element>& parent, int32_t index,
                                       double timeOffset) = 0;
    // Writes the span [start, end] with times relative to start, always
    // beginning with a point at 0 and ending with one at end - start.
    virtual void writeRangeXml(XmlWriter& writer, double start, double end) const = 0;
    virtual const char* tagName() const = 0;
    // A null element only bumps the revision. Otherwise the element must be
    // named tagName() (a programming error otherwise) and replaces the points.
    virtual void readXml(const InstancePtr<DOM::Element>& element) = 0;
    virtual void writeXml(XmlWriter& writer) const = 0;

    // ---- Time editing (times in ticks). Arguments that are not finite, an
    // end before its start or a negative duration change nothing.
    virtual void insertTime(double t, double duration) = 0;
    virtual void deleteTime(double start, double end) = 0;
    virtual void clearTimeRange(double start, double end) = 0;
    // Replaces [start, end] by the clipboard range below parent, which lasts
    // newDuration. Returns false, changing nothing, when the clipboard holds
    // no usable range of this list's type (at least two points, times within
    // [0, newDuration]).
    virtual bool replaceRangeFromXml(const InstancePtr<DOM::Element>& parent, double start, double end,
                                     double newDuration) = 0;

    virtual int32_t indexOfLastPointAtOrBefore(double t) const = 0; // last with time <= t

    // Replaces the points by those of the text; revision + 1. Reading stops
    // at the first point that does not parse or holds a number that is not
    // finite; the points read are then put in time order (stable).
    virtual void readPointsText(std::string_view text) = 0;
    // Appends every point's line in list order.
    virtual void writePointsText(std::string& text) const = 0;

    // ---- XML of a list shared with the audio thread, in two steps so that
    // the lock guarding it is held only for a swap or a copy, never for the
    // text of a long lane.

    // readXml's parsing, without touching the list (no lock needed): the
    // points of element, with room for spare more, as a detached run; null
    // for a null element. The element must be named tagName().
    virtual std::unique_ptr<AbstractTimepointRangeMemento>
    parsePointsXml(const InstancePtr<DOM::Element>& element, std::size_t spare) const = 0;
    // Under the lock: readXml's change with points parsed beforehand, in
    // constant time. The points exchange places with the list's, so that
    // parsed then holds the old ones, to be freed after the lock is released;
    // a null run only moves the revision.
    virtual void swapInParsedPoints(std::unique_ptr<AbstractTimepointRangeMemento>& parsed) = 0;
    // A copy of every point, for writePointsXml, taken in runs of at most
    // copySliceLength points (longer only to finish a run of equal times),
    // each under lock and nothing else under it: the copy is made room for
    // with the lock released, and the audio thread gets the lock between
    // runs. The caller must not hold lock. While the audio thread records
    // into the list, each run is as the list was when that run was taken:
    // the copy is sorted and holds only points the list held. GUI thread.
    virtual std::unique_ptr<AbstractTimepointRangeMemento> copyPointsInRuns(std::mutex& lock) const = 0;
    static constexpr std::size_t copySliceLength = 4096;
    // No lock needed: writes the list's element holding the points of a
    // copy, as writeXml writes the list's own.
    virtual void writePointsXml(XmlWriter& writer, const AbstractTimepointRangeMemento& points) const = 0;

    // The revision counter: every notified edit and every read or recording
    // step moves it. Any thread may read it.
    int32_t revision() const { return revision_.load(std::memory_order_relaxed); }
    // Silent: sets the revision. Undo, re-creating a list from its XML, gives
    // it back the revision that the recorded edits of the list expect.
    void restoreRevision(int32_t revision) { revision_.store(revision, std::memory_order_relaxed); }

    ChainingNotifier<PointCreated> pointCreatedNotifier_;
    ChainingNotifier<PointChangedNotification> pointChangedNotifier_;
    ChainingNotifier<PointChangedAndReordered> pointChangedAndReorderedNotifier_;
    ChainingNotifier<PointChangedNotification> pointRemovedNotifier_;
    ChainingNotifier<RangeInserted> rangeInsertedNotifier_;
    ChainingNotifier<RangeDeleted> rangeDeletedNotifier_;
    ChainingNotifier<RangeShifted> rangeShiftedNotifier_;

    // The owner, not owned (see the constructor).
    void* context_;

protected:
    // Applies the revision rule and returns the revision from before.
    int32_t advanceRevision(bool useGivenRevision, int32_t revision)
    {
        const int32_t previous = revision_.load(std::memory_order_relaxed);
        revision_.store(useGivenRevision ? revision : previous + 1, std::memory_order_relaxed);
        return previous;
    }
    int32_t bumpRevision() { return advanceRevision(false, 0); }

private:
    friend class TimepointModifierBase;

    std::atomic<int32_t> revision_{0};
};

// One in-place edit of one point by the timeline: the point is rewritten and
// moved silently while the user drags, and commit turns the whole drag into
// one notified edit. The per-type TimepointModifier of each list makes it.
// GUI thread, under the dispatcher lock while it touches the list.
class TimepointModifierBase
{
public:
    virtual ~TimepointModifierBase();

    TimepointModifierBase(const TimepointModifierBase&) = delete;
    TimepointModifierBase& operator=(const TimepointModifierBase&) = delete;

    // Marks the point for removal at commit (or takes the mark back).
    void setRemoved(bool removed) { removed_ = removed; }
    bool isRemoved() const { return removed_; }
    int32_t originalIndex() const { return originalIndex_; }
    int32_t currentIndex() const { return currentIndex_; }
    AbstractTimepointList& list() const { return *list_; }
    // The point before the edit; null when the edit created it, and after
    // commit.
    const AbstractTimepointMemento* memento() const { return memento_.get(); }
    // The list's revision the edit started from. Silent edits leave the
    // revision alone, so a drag that finds another revision knows that
    // someone else changed the list meanwhile.
    int32_t startRevision() const { return revisionAtStart_; }
    // Takes the list's present revision as the one the edit started from,
    // so that commit records the edit as made after the other change.
    void adoptListRevision() { revisionAtStart_ = list_->revision(); }

    // Ends the edit: erases a removed point and sends the one notification
    // that describes the whole edit (none for a created point that was
    // removed again). The memento passes to the notification. Call once.
    void commit();

protected:
    // memento: the point before the edit, or null when the edit created it.
    TimepointModifierBase(AbstractTimepointList& list, int32_t index,
                          std::unique_ptr<AbstractTimepointMemento> memento)
        : list_(&list), revisionAtStart_(list.revision()), originalIndex_(index), currentIndex_(index),
          memento_(std::move(memento))
    {
    }

    AbstractTimepointList* list_;
    int32_t revisionAtStart_;
    bool removed_ = false;
    int32_t originalIndex_;
    int32_t currentIndex_;
    std::unique_ptr<AbstractTimepointMemento> memento_;
    bool committed_ = false;
};
