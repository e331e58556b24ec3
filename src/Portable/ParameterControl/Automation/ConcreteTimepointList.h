#pragma once

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Portable/ParameterControl/Automation/TimepointTypes.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The one implementation of AbstractTimepointList, over a vector of points
// kept sorted by time. Timepoint is a point type with a TimepointTraits
// specialisation; TagName has a static `name`, the XML element; Context is
// the persistence context handed to the point reader (the time-signature
// pool for time signatures, nothing for the others).
//
// The leaf classes add the time-editing operations (DiscreteTimepointList,
// ContinuousTimepointList, TriggerTimepoints).
template <class Timepoint, class TagName, class Context>
class ConcreteTimepointList : public AbstractTimepointList
{
public:
    using Point = Timepoint;
    using Traits = TimepointTraits<Timepoint>;
    using Value = typename Traits::Value;

    class TimepointMemento : public AbstractTimepointMemento
    {
    public:
        explicit TimepointMemento(const Point& point) : point_(point) {}
        const Point& point() const { return point_; }
        std::unique_ptr<AbstractTimepointMemento> clone() const override
        {
            return std::make_unique<TimepointMemento>(point_);
        }

    private:
        Point point_;
    };

    class TimepointRangeMemento : public AbstractTimepointRangeMemento
    {
    public:
        explicit TimepointRangeMemento(std::vector<Point> points) : points_(std::move(points)) {}
        const std::vector<Point>& points() const { return points_; }
        std::vector<Point>& points() { return points_; }
        std::unique_ptr<AbstractTimepointRangeMemento> clone() const override
        {
            return std::make_unique<TimepointRangeMemento>(points_);
        }

    private:
        std::vector<Point> points_;
    };

    // The timeline's drag of one point (see TimepointModifierBase).
    class TimepointModifier : public TimepointModifierBase
    {
    public:
        // Edits the existing point at index (which must be valid).
        TimepointModifier(ConcreteTimepointList& list, int32_t index)
            : TimepointModifierBase(list, index, std::make_unique<TimepointMemento>(list.point(index))),
              typedList_(&list)
        {
        }

        // Creates a point at time t holding the list's value there, placed
        // after the points of equal time, silently.
        TimepointModifier(ConcreteTimepointList& list, double t)
            : TimepointModifierBase(list, list.insertSilently(Point{t, list.valueAt(t)}), nullptr),
              typedList_(&list)
        {
        }

        const Point& point() const { return typedList_->points_[static_cast<std::size_t>(currentIndex_)]; }

        // Rewrites the point and, when its new time no longer fits where it
        // stands, moves it after the other points of its time. Silent.
        void setPoint(const Point& point)
        {
            std::vector<Point>& points = typedList_->points_;
            const std::size_t current = static_cast<std::size_t>(currentIndex_);
            const bool fits = (current == 0 || points[current - 1].time <= point.time) &&
                              (current + 1 == points.size() || point.time <= points[current + 1].time);
            if (fits) {
                points[current] = point;
                return;
            }
            int32_t to = 0;
            for (std::size_t i = 0; i < points.size(); ++i)
                if (i != current && points[i].time <= point.time)
                    ++to;
            typedList_->movePointTo(currentIndex_, to, point);
            currentIndex_ = to;
        }

    private:
        ConcreteTimepointList* typedList_;
    };

    explicit ConcreteTimepointList(void* context = nullptr) : AbstractTimepointList(context) {}

    // ---- Typed access (under the dispatcher lock where the list is shared).

    std::span<const Point> points() const { return points_; }
    // index must be valid.
    const Point& point(int32_t index) const
    {
        VL_ASSERT(isValidIndex(index));
        return points_[static_cast<std::size_t>(index)];
    }
    // The list's value at t by the rules of its point type.
    Value valueAt(double t) const { return Traits::valueAt(points(), t); }

    Context& persistenceContext() { return persistenceContext_; }
    const Context& persistenceContext() const { return persistenceContext_; }

    // Typed insertPoint: after every point whose time is not later;
    // revision + 1 and PointCreated. Returns the index.
    int32_t insertPoint(const Point& point)
    {
        const int32_t index = insertSilently(point);
        const int32_t previous = bumpRevision();
        PointCreated notification(this, previous, index);
        pointCreatedNotifier_.notify(notification);
        return index;
    }

    // ---- AbstractTimepointList

    int32_t indexOfLastPointBefore(double t) const override { return lowerBound(t) - 1; }
    int32_t indexOfPointAt(double t) const override
    {
        const int32_t i = lowerBound(t);
        return i < pointCount() && points_[static_cast<std::size_t>(i)].time == t ? i : -1;
    }
    int32_t indexOfFirstPointAfter(double t) const override
    {
        const int32_t i = upperBound(t);
        return i < pointCount() ? i : -1;
    }
    int32_t indexOfFirstPointAtOrAfter(double t) const override
    {
        const int32_t i = lowerBound(t);
        return i < pointCount() ? i : -1;
    }
    int32_t indexOfLastPointAtOrBefore(double t) const override { return upperBound(t) - 1; }

    bool isEmpty() const override { return points_.empty(); }
    int32_t pointCount() const override { return static_cast<int32_t>(points_.size()); }
    double pointTime(int32_t index) const override { return point(index).time; }
    double lastPointTime() const override { return points_.empty() ? 0.0 : points_.back().time; }

    void clear() override { points_.clear(); }

    int32_t insertPointAtTime(double t) override { return insertPoint(Point{t, valueAt(t)}); }

    int32_t insertPointAtIndex(int32_t index, const AbstractTimepointMemento& point, bool useGivenRevision,
                               int32_t revision) override
    {
        if (index < 0 || index > pointCount())
            return -1;
        points_.insert(points_.begin() + index, typedPoint(point));
        const int32_t previous = advanceRevision(useGivenRevision, revision);
        PointCreated notification(this, previous, index);
        pointCreatedNotifier_.notify(notification);
        return index;
    }

    int32_t insertPoint(const AbstractTimepointMemento& point) override
    {
        return insertPoint(typedPoint(point));
    }

    void updateAndReorderPoint(int32_t oldIndex, int32_t newIndex, const AbstractTimepointMemento& point,
                               bool useGivenRevision, int32_t revision) override
    {
        const Point& newPoint = typedPoint(point);
        if (!isValidIndex(oldIndex) || !isValidIndex(newIndex))
            return;
        auto memento = std::make_unique<TimepointMemento>(points_[static_cast<std::size_t>(oldIndex)]);
        movePointTo(oldIndex, newIndex, newPoint);
        const int32_t previous = advanceRevision(useGivenRevision, revision);
        if (oldIndex == newIndex) {
            PointChangedNotification notification(this, previous, oldIndex, std::move(memento));
            pointChangedNotifier_.notify(notification);
        } else {
            PointChangedAndReordered notification(this, previous, newIndex, oldIndex, std::move(memento));
            pointChangedAndReorderedNotifier_.notify(notification);
        }
    }

    void updatePoint(int32_t index, const AbstractTimepointMemento& point, bool useGivenRevision,
                     int32_t revision) override
    {
        const Point& newPoint = typedPoint(point);
        if (!isValidIndex(index))
            return;
        Point& slot = points_[static_cast<std::size_t>(index)];
        auto memento = std::make_unique<TimepointMemento>(slot);
        slot = newPoint;
        const int32_t previous = advanceRevision(useGivenRevision, revision);
        PointChangedNotification notification(this, previous, index, std::move(memento));
        pointChangedNotifier_.notify(notification);
    }

    void deletePoint(int32_t index, bool useGivenRevision, int32_t revision) override
    {
        if (!isValidIndex(index))
            return;
        auto memento = std::make_unique<TimepointMemento>(points_[static_cast<std::size_t>(index)]);
        points_.erase(points_.begin() + index);
        const int32_t previous = advanceRevision(useGivenRevision, revision);
        PointChangedNotification notification(this, previous, index, std::move(memento));
        pointRemovedNotifier_.notify(notification);
    }

    std::pair<int32_t, int32_t> insertPointRange(const AbstractTimepointRangeMemento& range, int32_t index,
                                                 bool useGivenRevision, int32_t revision) override
    {
        const auto* typed = dynamic_cast<const TimepointRangeMemento*>(&range);
        VL_ASSERT_MSG(typed != nullptr, "dynamic_cast<const TimepointRangeMemento*>( &range )");
        if (index < 0 || index > pointCount())
            return {-1, -1};
        const std::vector<Point>& run = typed->points();
        points_.insert(points_.begin() + index, run.begin(), run.end());
        const int32_t last = index + static_cast<int32_t>(run.size()) - 1;
        const int32_t previous = advanceRevision(useGivenRevision, revision);
        RangeInserted notification(this, previous, index, last);
        rangeInsertedNotifier_.notify(notification);
        return {index, last};
    }

    void deletePointRange(int32_t first, int32_t last, bool useGivenRevision, int32_t revision) override
    {
        if (last < first || !isValidIndex(first) || !isValidIndex(last))
            return;
        auto memento = std::make_unique<TimepointRangeMemento>(
            std::vector<Point>(points_.begin() + first, points_.begin() + last + 1));
        points_.erase(points_.begin() + first, points_.begin() + last + 1);
        const int32_t previous = advanceRevision(useGivenRevision, revision);
        RangeDeleted notification(this, previous, first, last, std::move(memento));
        rangeDeletedNotifier_.notify(notification);
    }

    void shiftPointRange(int32_t first, int32_t last, double offset, bool useGivenRevision,
                         int32_t revision) override
    {
        if (last < first || !isValidIndex(first) || !isValidIndex(last))
            return;
        for (int32_t i = first; i <= last; ++i)
            points_[static_cast<std::size_t>(i)].time += offset;
        const int32_t previous = advanceRevision(useGivenRevision, revision);
        RangeShifted notification(this, previous, first, last, offset);
        rangeShiftedNotifier_.notify(notification);
    }

    void erasePointSilently(int32_t index) override
    {
        if (isValidIndex(index))
            points_.erase(points_.begin() + index);
    }

    void movePointSilently(int32_t from, int32_t to, const AbstractTimepointMemento& point) override
    {
        const Point& newPoint = typedPoint(point);
        if (isValidIndex(from) && isValidIndex(to))
            movePointTo(from, to, newPoint);
    }

    int32_t insertRangeFromXml(const InstancePtr<DOM::Element>& parent, int32_t index,
                               double timeOffset) override
    {
        if (index < 0 || index > pointCount())
            return 0;
        std::vector<Point> run;
        readPointsInto(elementText(findDescendantElement(parent, tagName())), run);
        return insertRun(std::move(run), index, timeOffset);
    }

    void writeRangeXml(XmlWriter& writer, double start, double end) const override
    {
        std::string text;
        int32_t i = indexOfFirstPointAtOrAfter(start);
        if (i < 0 || points_[static_cast<std::size_t>(i)].time != start)
            Traits::writeText(Point{0.0, valueAt(start)}, text);
        if (i < 0)
            i = pointCount();
        for (; i < pointCount() && points_[static_cast<std::size_t>(i)].time < end; ++i) {
            const Point& p = points_[static_cast<std::size_t>(i)];
            Traits::writeText(Point{p.time - start, p.value}, text);
        }
        if (i < pointCount() && points_[static_cast<std::size_t>(i)].time == end)
            Traits::writeText(Point{end - start, points_[static_cast<std::size_t>(i)].value}, text);
        else
            Traits::writeText(Point{end - start, valueAt(end)}, text);
        writer.beginElement(tagName());
        writer.textContent(text);
        writer.endElement();
    }

    const char* tagName() const override { return TagName::name; }

    void readXml(const InstancePtr<DOM::Element>& element) override
    {
        std::unique_ptr<AbstractTimepointRangeMemento> parsed = parsePointsXml(element, 0);
        swapInParsedPoints(parsed);
    }

    void writeXml(XmlWriter& writer) const override { writeElement(writer, points_); }

    std::unique_ptr<AbstractTimepointRangeMemento> parsePointsXml(const InstancePtr<DOM::Element>& element,
                                                                  std::size_t spare) const override
    {
        if (element == nullptr)
            return nullptr;
        VL_ASSERT_MSG(element->getNodeName().compare(tagName()) == 0,
                      "timepointsElement->getNodeName().compare( tagName() ) == 0");
        std::vector<Point> read;
        readPointsInto(elementText(element), read);
        read.reserve(read.size() + spare);
        return std::make_unique<TimepointRangeMemento>(std::move(read));
    }

    void swapInParsedPoints(std::unique_ptr<AbstractTimepointRangeMemento>& parsed) override
    {
        if (parsed != nullptr)
            points_.swap(typedRange(*parsed).points());
        bumpRevision();
    }

    std::unique_ptr<AbstractTimepointRangeMemento> copyPointsInRuns(std::mutex& lock) const override
    {
        std::vector<Point> copy;
        std::size_t wanted = 0;
        {
            std::lock_guard guard(lock);
            wanted = points_.size();
        }
        // Where the next run starts: after the points of time lastTime that
        // the copy already ends with. A position, not an index, so that a
        // recording between two runs neither repeats nor skips what moved.
        double lastTime = 0.0;
        std::size_t takenAtLastTime = 0;
        for (;;) {
            if (copy.capacity() < wanted)
                copy.reserve(wanted);
            std::lock_guard guard(lock);
            const std::size_t begin =
                copy.empty() ? 0
                             : std::min(points_.size(),
                                        static_cast<std::size_t>(lowerBound(lastTime)) + takenAtLastTime);
            std::size_t end = std::min(points_.size(), begin + copySliceLength);
            while (end < points_.size() && end > begin && points_[end].time == points_[end - 1].time)
                ++end;
            if (copy.capacity() - copy.size() < end - begin) {
                // The recording grew the list since the room was made: make
                // more, with the lock released, and take this run again.
                wanted = copy.size() + (points_.size() - begin) + copySliceLength;
                continue;
            }
            if (begin == end)
                break;
            const double runLastTime = points_[end - 1].time;
            std::size_t sameTime = 0;
            for (std::size_t i = end; i > begin && points_[i - 1].time == runLastTime; --i)
                ++sameTime;
            takenAtLastTime = sameTime == end - begin && !copy.empty() && copy.back().time == runLastTime
                                  ? takenAtLastTime + sameTime
                                  : sameTime;
            lastTime = runLastTime;
            copy.insert(copy.end(), points_.begin() + static_cast<std::ptrdiff_t>(begin),
                        points_.begin() + static_cast<std::ptrdiff_t>(end));
        }
        return std::make_unique<TimepointRangeMemento>(std::move(copy));
    }

    void writePointsXml(XmlWriter& writer, const AbstractTimepointRangeMemento& points) const override
    {
        writeElement(writer, typedRange(points).points());
    }

    void readPointsText(std::string_view text) override
    {
        std::vector<Point> read;
        readPointsInto(text, read);
        points_ = std::move(read);
        bumpRevision();
    }

    void writePointsText(std::string& text) const override
    {
        for (const Point& p : points_)
            Traits::writeText(p, text);
    }

    // ---- Recording helpers for the audio thread (under the dispatcher
    // lock). Each moves the revision by one and notifies nothing. They
    // allocate only when the vector must grow: reserveSpareCapacity on the
    // GUI thread keeps room ahead of a recording.

    // Removes the points with start <= time < end.
    void eraseTimepointsInHalfOpenSpan(double start, double end)
    {
        eraseIndices(lowerBound(start), lowerBound(end));
    }
    // Removes the points with start <= time <= end.
    void eraseTimepointsInClosedSpan(double start, double end)
    {
        eraseIndices(lowerBound(start), upperBound(end));
    }
    // Removes the points with start < time <= end.
    void eraseTimepointsAfterUpTo(double start, double end)
    {
        eraseIndices(upperBound(start), upperBound(end));
    }
    // Inserts after every point whose time is not later; returns the index.
    int32_t insertTimepointUnnotified(const Point& point)
    {
        const int32_t index = insertSilently(point);
        bumpRevision();
        return index;
    }

    // GUI thread, under the dispatcher lock: makes room for at least spare
    // more points without a reallocation.
    void reserveSpareCapacity(std::size_t spare)
    {
        if (points_.capacity() - points_.size() < spare)
            points_.reserve(points_.size() + spare);
    }
    std::size_t spareCapacity() const { return points_.capacity() - points_.size(); }

protected:
    // ---- Steps shared by the time-editing operations of the leaf families.

    int32_t lastIndex() const { return pointCount() - 1; }

    static bool validSpan(double start, double end)
    {
        return std::isfinite(start) && std::isfinite(end) && start <= end;
    }

    // The first point exactly at t, made with the value at t when there is none.
    int32_t pinAt(double t)
    {
        const int32_t i = indexOfPointAt(t);
        return i >= 0 ? i : insertPointAtTime(t);
    }

    // Places a paste over start..end lasting newDuration before anything
    // changes. The points from time `from` on (the pin at end, or the first
    // trigger after end; none when nothing follows) will move by shift,
    // computed here once and then added to every moved point by
    // shiftPointRange, so this is the very time they land at. The run's times
    // become start + their own, held at or below where `from` lands: start +
    // newDuration and end + shift are rounded apart and may differ in the
    // last bits, and a run one ulp past the points that follow it would not
    // fit. False, before any change to the list, when the span, a moved
    // point or a pasted point would not be a finite time.
    bool placePaste(double start, double end, double newDuration, std::optional<double> from,
                    std::vector<Point>& run, double& shift) const
    {
        const double span = end - start;
        shift = newDuration - span;
        if (!std::isfinite(span) || !std::isfinite(shift))
            return false;
        double limit = std::numeric_limits<double>::infinity();
        if (from) {
            // The rounding of the two subtractions may leave the moved points
            // short of start, before the points that stay; raise the shift by
            // what is missing.
            for (int step = 0; *from + shift < start; ++step) {
                if (step == 64)
                    return false;
                const double missing = start - (*from + shift);
                shift =
                    std::max(shift + missing, std::nextafter(shift, std::numeric_limits<double>::infinity()));
            }
            limit = *from + shift;
            if (!std::isfinite(limit) || !std::isfinite(std::max(lastPointTime(), *from) + shift))
                return false;
        }
        for (const Point& p : run)
            if (!std::isfinite(std::min(start + p.time, limit)))
                return false;
        for (Point& p : run)
            p.time = std::min(start + p.time, limit);
        return true;
    }

    // The first steps of a paste in the discrete and continuous families:
    // pins at start and end, empties the span between them and moves the
    // rest by shift (see placePaste) so that the run fits after the pin at
    // start. Returns the pin's index.
    int32_t spliceForPaste(double start, double end, double shift)
    {
        const int32_t e = pinAt(start);
        // An empty span needs a second pin after the points at start, holding
        // the value the lane goes on with after start: that of the last point
        // there, if any.
        const int32_t f = end == start ? insertPoint(Point{end, valueGoingOnAt(end)}) : pinAt(end);
        deletePointRange(e + 1, f - 1, false, 0);
        shiftPointRange(e + 1, lastIndex(), shift, false, 0);
        return e;
    }

    // Inserts a run that placePaste has placed at index; every point of it
    // fits there by construction. Returns the count, which callers use to
    // find the run's boundary points.
    int32_t insertPlacedRun(std::vector<Point> run, int32_t index)
    {
        const int32_t expected = static_cast<int32_t>(run.size());
        const int32_t count = insertRun(std::move(run), index, 0.0);
        VL_ASSERT(count == expected);
        return count;
    }

    // The value the list holds after t: that of the last point exactly at t,
    // else its value at t.
    Value valueGoingOnAt(double t) const
    {
        const int32_t last = indexOfLastPointAtOrBefore(t);
        return last >= 0 && points_[static_cast<std::size_t>(last)].time == t
                   ? points_[static_cast<std::size_t>(last)].value
                   : valueAt(t);
    }

    bool isValidIndex(int32_t index) const { return index >= 0 && index < pointCount(); }

    // First index with time >= t, and first with time > t (the count when none).
    int32_t lowerBound(double t) const
    {
        const auto it =
            std::partition_point(points_.begin(), points_.end(), [t](const Point& p) { return p.time < t; });
        return static_cast<int32_t>(it - points_.begin());
    }
    int32_t upperBound(double t) const
    {
        const auto it =
            std::partition_point(points_.begin(), points_.end(), [t](const Point& p) { return p.time <= t; });
        return static_cast<int32_t>(it - points_.begin());
    }

    // Reads the points of a text as readPointsText does, into run.
    void readPointsInto(std::string_view text, std::vector<Point>& run) const
    {
        std::size_t position = 0;
        while (!TimepointText::atEnd(text, position)) {
            Point p;
            if (!Traits::readText(text, position, p, persistenceContext_))
                break;
            run.push_back(p);
        }
        std::stable_sort(run.begin(), run.end(),
                         [](const Point& a, const Point& b) { return a.time < b.time; });
    }

    // The clipboard range of this list's type below parent, for a paste that
    // lasts duration: false when there is none or it cannot be a range (fewer
    // than two points, times outside [0, duration]).
    bool readClipboardRange(const InstancePtr<DOM::Element>& parent, double duration,
                            std::vector<Point>& run) const
    {
        const InstancePtr<DOM::Element> element = findDescendantElement(parent, tagName());
        if (element == nullptr)
            return false;
        readPointsInto(elementText(element), run);
        return run.size() >= 2 && run.front().time >= 0.0 && run.back().time <= duration;
    }

    // The run a paste over start..end lasting newDuration inserts: false when
    // the span or the duration is unusable, or as readClipboardRange.
    bool readPasteRun(const InstancePtr<DOM::Element>& parent, double start, double end, double newDuration,
                      std::vector<Point>& run) const
    {
        return validSpan(start, end) && std::isfinite(newDuration) && newDuration >= 0.0 &&
               readClipboardRange(parent, newDuration, run);
    }

    // Adds offset to the run's times and inserts it at index when it keeps
    // the order there; revision + 1 and RangeInserted either way. Returns the
    // number of points inserted.
    int32_t insertRun(std::vector<Point> run, int32_t index, double offset)
    {
        bool fits = true;
        for (Point& p : run) {
            p.time += offset;
            fits = fits && std::isfinite(p.time);
        }
        if (fits && !run.empty()) {
            fits =
                (index == 0 || points_[static_cast<std::size_t>(index - 1)].time <= run.front().time) &&
                (index == pointCount() || run.back().time <= points_[static_cast<std::size_t>(index)].time);
        }
        if (!fits)
            run.clear();
        points_.insert(points_.begin() + index, run.begin(), run.end());
        const int32_t count = static_cast<int32_t>(run.size());
        const int32_t previous = bumpRevision();
        RangeInserted notification(this, previous, index, index + count - 1);
        rangeInsertedNotifier_.notify(notification);
        return count;
    }

    // Inserts after the points of equal time; no revision, no notification.
    int32_t insertSilently(const Point& point)
    {
        const int32_t index = upperBound(point.time);
        points_.insert(points_.begin() + index, point);
        return index;
    }

    // Both indices valid.
    void movePointTo(int32_t from, int32_t to, const Point& point)
    {
        const auto begin = points_.begin();
        if (from < to)
            std::rotate(begin + from, begin + from + 1, begin + to + 1);
        else if (to < from)
            std::rotate(begin + to, begin + from, begin + from + 1);
        points_[static_cast<std::size_t>(to)] = point;
    }

    void eraseIndices(int32_t first, int32_t end)
    {
        if (first < end)
            points_.erase(points_.begin() + first, points_.begin() + end);
        bumpRevision();
    }

    void writeElement(XmlWriter& writer, const std::vector<Point>& points) const
    {
        std::string text;
        for (const Point& p : points)
            Traits::writeText(p, text);
        writer.beginElement(tagName());
        writer.textContent(text);
        writer.endElement();
    }

    // The run of a range memento of this list's type (another is a programming error).
    template <class AnyRangeMemento>
    static auto& typedRange(AnyRangeMemento& range)
    {
        using Typed = std::conditional_t<std::is_const_v<AnyRangeMemento>, const TimepointRangeMemento,
                                         TimepointRangeMemento>;
        auto* typed = dynamic_cast<Typed*>(&range);
        VL_ASSERT_MSG(typed != nullptr, "dynamic_cast<const TimepointRangeMemento*>( &range )");
        return *typed;
    }

    static const Point& typedPoint(const AbstractTimepointMemento& memento)
    {
        const auto* typed = dynamic_cast<const TimepointMemento*>(&memento);
        VL_ASSERT_MSG(typed != nullptr, "dynamic_cast<const TimepointMemento*>( &point )");
        return typed->point();
    }

    std::vector<Point> points_;
    Context persistenceContext_{};
};

// The index of the first point whose time is greater than t; the point count
// when there is none. insertPoint inserts there.
template <class Timepoint, class TagName, class Context>
int32_t timepointUpperBound(const ConcreteTimepointList<Timepoint, TagName, Context>& list, double t)
{
    const int32_t index = list.indexOfFirstPointAfter(t);
    return index < 0 ? list.pointCount() : index;
}
