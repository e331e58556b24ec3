/*
 * Computes the average period of a long run of stamps by least squares, without storing the
 * stamps. A ring of segments keeps running sums; add fills the current one and drops the oldest
 * whole when moving on, and slope combines the sums.
 */
#include "Portable/ClockRecovery/SegmentedSlopeEstimator.h"

#include "Portable/Foundation/Assert.h"

SegmentedSlopeEstimator::SegmentedSlopeEstimator(int32_t segmentLength)
    : segmentLength_(segmentLength), countdown_(segmentLength)
{
    VL_ASSERT(segmentLength >= 1);
}

void SegmentedSlopeEstimator::reset()
{
    segments_.fill(Segment());
    current_ = 0;
    countdown_ = segmentLength_;
    total_ = 0;
}

void SegmentedSlopeEstimator::add(double t)
{
    if (--countdown_ == 0) {
        countdown_ = segmentLength_;
        current_ = (current_ + 1) % SEGMENT_COUNT;
        // The segment about to be reused leaves the total before it is emptied, so total_ stays
        // the sum of all segment counts.
        total_ -= segments_[static_cast<std::size_t>(current_)].n;
        segments_[static_cast<std::size_t>(current_)] = Segment();
    }
    Segment& segment = segments_[static_cast<std::size_t>(current_)];
    if (segment.n == 0) {
        segment.t0 = t;
        segment.n = 1;
    } else {
        const double k = segment.n;
        segment.s1 += t - segment.t0;
        segment.s2 += k * (t - segment.t0);
        ++segment.n;
    }
    ++total_;
}

double SegmentedSlopeEstimator::slope() const
{
    const double a = total_;
    if (total_ < 2)
        return 0.0;
    if (total_ == 2)
        return segments_[static_cast<std::size_t>(current_)].s1;

    int32_t oldest = (current_ + 1) % SEGMENT_COUNT;
    while (segments_[static_cast<std::size_t>(oldest)].n == 0)
        oldest = (oldest + 1) % SEGMENT_COUNT;
    // Times are taken relative to the oldest stamp, which makes its own term zero and keeps the
    // sums small.
    const double h = segments_[static_cast<std::size_t>(oldest)].t0;

    // The numerator sums (m - a/2)(t - h) over every stamp m; per segment it
    // comes from the segment's sums without visiting its stamps.
    double numerator = 0.0;
    double first = 0.0; // index of the segment's first stamp among all
    for (int32_t i = oldest;; i = (i + 1) % SEGMENT_COUNT) {
        const Segment& segment = segments_[static_cast<std::size_t>(i)];
        if (segment.n > 0) {
            const double g = first - a / 2.0;
            const double n = segment.n;
            const double offset = segment.t0 - h;
            numerator += g * n * offset + g * segment.s1 + offset * n * (n - 1.0) / 2.0 + segment.s2;
            first += n;
        }
        if (i == current_)
            break;
    }
    // The divisor is a(a - 1)(a - 2), zero for one or two stamps, hence the early returns. Stamps
    // 0, 1.0 and 2.1 give the numerator -0.5 * 1.0 + 0.5 * 2.1 = 0.55 and the slope 12 * 0.55 / 6
    // = 1.1.
    return 12.0 * numerator / (a * a * a - 3.0 * a * a + 2.0 * a);
}
