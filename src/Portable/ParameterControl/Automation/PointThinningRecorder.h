#pragma once

#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/RangeTimepoints.h"

#include <array>
#include <cstdint>

// The ends of a value the recorder follows: one for a double, two for a range.
template <class Value>
struct RecordedValueEnds;

template <>
struct RecordedValueEnds<double>
{
    static constexpr int count = 1;
    static double end(double value, int) { return value; }
};

template <>
struct RecordedValueEnds<Range>
{
    static constexpr int count = 2;
    static double end(const Range& value, int which) { return which == 0 ? value.low : value.high; }
};

// Records a continuous lane from one sample per control period while writing
// only the telling points: the turning points of a movement, a point where a
// straight line from the last written point no longer fits the samples since
// it, both ends of every rest, and a final point. It replaces what the lane
// held over the recorded span as it goes.
//
// The object is built on the GUI thread when the lane is armed, so that the
// audio thread allocates nothing: start, changed, unchanged and flush run on
// the audio thread under the dispatcher lock, and the list edits they make
// are the unnotified recording helpers (which use the capacity the GUI thread
// reserved). Times are ticks.
template <class List>
class PointThinningRecorder
{
public:
    using Point = typename List::Point;
    using Value = typename List::Value;
    using Ends = RecordedValueEnds<Value>;

    static constexpr int32_t ringSize = 400;

    // list is not owned and outlives the recorder.
    explicit PointThinningRecorder(List& list) : list_(&list) {}

    PointThinningRecorder(const PointThinningRecorder&) = delete;
    PointThinningRecorder& operator=(const PointThinningRecorder&) = delete;

    // Begins a recording pass at time t holding value: the property's range
    // sets the fit tolerance, the control rate (periods per second) how many
    // unchanged periods make a rest (about 0.3 s).
    void start(double t, const Value& value, double minimum, double maximum, double controlRate)
    {
        const double span = maximum - minimum;
        tolerance_ = 0.1 * span * span;
        holdLimit_ = static_cast<int32_t>(controlRate * 0.3 + 1.0);
        lastCommitted_ = Point{t, value};
        lastSample_ = Point{t, value};
        lastChangeTime_ = t;
        slopes_.fill(0.0);
        unchangedCount_ = 0;
        resetRing();
        holding_ = false;
        first_ = true;
    }

    // One period's sample whose value changed since the previous period.
    void changed(double t, const Value& value)
    {
        if (first_) {
            first_ = false;
            commit(Point{t, value});
            resetRing();
            holding_ = false;
        } else if (t < lastSample_.time) {
            restart(t, value);
        } else if (holding_) {
            // The end of the rest.
            commit(lastSample_);
            resetRing();
            push(lastSample_);
            holding_ = false;
        } else if (sampleCount_ == ringSize) {
            commit(lastSample_);
            resetRing();
            push(lastSample_);
        } else if (sampleCount_ > 0) {
            std::array<double, Ends::count> slopes{};
            bool reversed = false;
            const double dt = t - lastSample_.time;
            for (int e = 0; e < Ends::count; ++e) {
                const double dv = Ends::end(value, e) - Ends::end(lastSample_.value, e);
                slopes[e] = dv == 0.0 ? 0.0 : dv / dt;
                reversed = reversed || sign(slopes[e]) + sign(slopes_[e]) == 0;
            }
            if (reversed) {
                commit(lastSample_);
                resetRing();
            } else if (fitError(t, value) > tolerance_) {
                commit(lastSample_);
                resetRing();
                push(lastSample_);
            }
            slopes_ = slopes;
        }
        lastChangeTime_ = t;
        unchangedCount_ = 0;
        push(Point{t, value});
    }

    // One period's sample whose value did not change.
    void unchanged(double t, const Value& value)
    {
        if (first_) {
            first_ = false;
            resetRing();
            holding_ = true;
            lastSample_ = Point{t, value};
        } else if (t < lastSample_.time) {
            restart(t, value);
        } else if (!holding_) {
            if (++unchangedCount_ == holdLimit_) {
                // The rest began when the value last changed.
                commit(Point{lastChangeTime_, value});
                holding_ = true;
            }
        } else if (sampleCount_ == ringSize) {
            // A long rest keeps one point at its latest time, moved on every
            // ringSize periods (lastCommitted_ stays, so the next step erases it).
            list_->eraseTimepointsAfterUpTo(lastCommitted_.time, t);
            list_->insertTimepointUnnotified(Point{t, value});
            resetRing();
        }
        slopes_.fill(0.0);
        push(Point{t, value});
    }

    // Ends the pass with a final point (the end of the last recorded period
    // and the value then).
    void flush(const Point& point)
    {
        commit(point);
        first_ = true;
    }

    // Ends the pass at time t with the latest sample's value.
    void finishAt(double t) { flush(Point{t, lastSample_.value}); }

private:
    static int sign(double x) { return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0); }

    void commit(const Point& point)
    {
        list_->eraseTimepointsAfterUpTo(lastCommitted_.time, point.time);
        list_->insertTimepointUnnotified(point);
        lastCommitted_ = point;
    }

    void push(const Point& point)
    {
        lastSample_ = point;
        samples_[static_cast<std::size_t>(writeIndex_)] = point;
        writeIndex_ = (writeIndex_ + 1) % ringSize;
        if (sampleCount_ < ringSize)
            ++sampleCount_;
    }

    void resetRing()
    {
        sampleCount_ = 0;
        writeIndex_ = 0;
    }

    // Time ran backwards (a loop wrap or a locate): finish where the pass
    // stood and begin again at t.
    void restart(double t, const Value& value)
    {
        commit(lastSample_);
        list_->eraseTimepointsInClosedSpan(t, t);
        lastCommitted_ = Point{t, value};
        list_->insertTimepointUnnotified(lastCommitted_);
        unchangedCount_ = 0;
        resetRing();
        holding_ = false;
        lastChangeTime_ = t;
        slopes_.fill(0.0);
    }

    // The squared distance of the ring's samples from the line between the
    // last written point and (t, value); for a range the larger of its ends'.
    double fitError(double t, const Value& value) const
    {
        double worst = 0.0;
        const double t0 = lastCommitted_.time;
        const double span = t - t0;
        for (int e = 0; e < Ends::count; ++e) {
            const double v0 = Ends::end(lastCommitted_.value, e);
            const double v1 = Ends::end(value, e);
            double sum = 0.0;
            int32_t slot = writeIndex_;
            for (int32_t n = 0; n < sampleCount_; ++n) {
                slot = slot == 0 ? ringSize - 1 : slot - 1;
                const Point& sample = samples_[static_cast<std::size_t>(slot)];
                const double line = span == 0.0 ? v1 : v0 + (v1 - v0) * ((sample.time - t0) / span);
                const double error = Ends::end(sample.value, e) - line;
                sum += error * error;
            }
            if (sum > worst)
                worst = sum;
        }
        return worst;
    }

    List* list_;
    double tolerance_ = 0.0;
    double lastChangeTime_ = 0.0;
    int32_t unchangedCount_ = 0;
    int32_t holdLimit_ = 0;
    Point lastCommitted_{};
    std::array<double, Ends::count> slopes_{};
    int32_t sampleCount_ = 0;
    int32_t writeIndex_ = 0;
    std::array<Point, ringSize> samples_{};
    Point lastSample_{};
    bool holding_ = false;
    bool first_ = true;
};

// The recorder of double lanes.
using DoubleAutomationRecorder = PointThinningRecorder<DoubleTimepoints>;
// The same machine over both ends of a range: a reversal of either end
// writes a turning point, and the worse of the two ends' fits decides.
using RangeAutomationRecorder = PointThinningRecorder<RangeTimepoints>;
