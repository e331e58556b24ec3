#pragma once

#include <array>
#include <cstdint>

// The least-squares slope of a long series of time stamps against their
// numbers, over the last 20 segments of a fixed number of stamps each: the
// average period of the callbacks over some ten minutes. Each segment keeps
// running sums, so adding a stamp and asking for the slope cost a walk over
// the 20 segments, whatever their length. Audio thread; no allocation.
class SegmentedSlopeEstimator
{
public:
    static constexpr int32_t SEGMENT_COUNT = 20;

    // segmentLength: stamps per segment, at least 1 (asserted).
    explicit SegmentedSlopeEstimator(int32_t segmentLength = 1);

    // Empties every segment.
    void reset();
    void add(double t);
    // The slope in seconds per stamp: 0 with fewer than two stamps; for
    // stamps exactly P apart, P.
    double slope() const;

    int32_t count() const { return total_; }

private:
    struct Segment
    {
        double t0 = 0.0; // the segment's first stamp
        int32_t n = 0;   // stamps held
        double s1 = 0.0; // sum of (t - t0)
        double s2 = 0.0; // sum of k (t - t0), k the stamp's place in the segment
    };

    std::array<Segment, SEGMENT_COUNT> segments_;
    int32_t segmentLength_;
    int32_t current_ = 0;
    int32_t countdown_;
    int32_t total_ = 0;
};
