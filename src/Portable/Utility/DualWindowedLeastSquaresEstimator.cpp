/*
 * Fits a straight line through the latest points of two windows that share one ring. addPoint
 * trims each window, updates its running sums and only then stores the point; trimWindow takes old
 * points out of the sums by reading them back from the ring. fit needs the sums alone, so its cost
 * does not grow with the window length.
 */
#include "Portable/Utility/DualWindowedLeastSquaresEstimator.h"

#include "Portable/Foundation/Assert.h"

#include <cmath>

void DualWindowedLeastSquaresEstimator::Accumulator::add(const Point& p)
{
    // The first point becomes the origin; its own offsets are zero, so only count changes.
    if (count == 0) {
        *this = Accumulator();
        xRef = p.x;
        yRef = p.y;
        count = 1;
        return;
    }
    const double dx = p.x - xRef;
    const double dy = p.y - yRef;
    sumDx += dx;
    sumDx2 += dx * dx;
    sumDxDy += dx * dy;
    sumDy += dy;
    ++count;
}

// p must have the values it was added with. Removing the reference point leaves the sums
// unchanged, its offsets being zero, and xRef and yRef go on serving as the origin.
void DualWindowedLeastSquaresEstimator::Accumulator::subtract(const Point& p)
{
    const double dx = p.x - xRef;
    const double dy = p.y - yRef;
    sumDx -= dx;
    sumDx2 -= dx * dx;
    sumDxDy -= dx * dy;
    sumDy -= dy;
    --count;
}

DualWindowedLeastSquaresEstimator::DualWindowedLeastSquaresEstimator()
{
    ring_.fill(Point{0.0, 0.0});
}

void DualWindowedLeastSquaresEstimator::clear()
{
    writeIndex_ = 0;
    for (Window& window : windows_) {
        window.oldest = 0;
        window.main = Accumulator();
        window.fresh = Accumulator();
    }
}

int32_t DualWindowedLeastSquaresEstimator::windowLength(int32_t window) const
{
    VL_ASSERT(window >= 0 && window < WINDOW_COUNT);
    return windows_[static_cast<std::size_t>(window)].length;
}

int32_t DualWindowedLeastSquaresEstimator::pointCount(int32_t window) const
{
    VL_ASSERT(window >= 0 && window < WINDOW_COUNT);
    return windows_[static_cast<std::size_t>(window)].main.count;
}

void DualWindowedLeastSquaresEstimator::trimWindow(int32_t window, int32_t maximumLength)
{
    VL_ASSERT(window >= 0 && window < WINDOW_COUNT);
    VL_ASSERT(maximumLength > 0);
    Window& w = windows_[static_cast<std::size_t>(window)];
    // With main at 4 points, fresh at 3 and a maximum of 2, the first pass lowers main alone to 3,
    // the second lowers both to 2.
    while (w.main.count > maximumLength) {
        const Point& oldest = ring_[static_cast<std::size_t>(w.oldest)];
        // The fresh sums hold a suffix of the window; only when it is the
        // whole window does the oldest point belong to it too.
        if (w.fresh.count == w.main.count)
            w.fresh.subtract(oldest);
        w.main.subtract(oldest);
        w.oldest = (w.oldest + 1) % capacity_;
    }
}

void DualWindowedLeastSquaresEstimator::setWindowLength(int32_t window, int32_t length)
{
    VL_ASSERT(window >= 0 && window < WINDOW_COUNT);
    VL_ASSERT_MSG(length <= capacity_, "windowLength <= capacity_");
    VL_ASSERT(length > 0);
    trimWindow(window, length);
    windows_[static_cast<std::size_t>(window)].length = length;
}

void DualWindowedLeastSquaresEstimator::addPoint(double x, double y)
{
    const Point p{x, y};
    for (int32_t i = 0; i < WINDOW_COUNT; ++i) {
        Window& w = windows_[static_cast<std::size_t>(i)];
        // Room is made before the point is added, so main never exceeds length. A length of 1
        // would ask trimWindow for a maximum of 0, which it rejects, so that window restarts
        // instead.
        if (w.length > 1)
            trimWindow(i, w.length - 1);
        else
            w = Window{w.length, writeIndex_, Accumulator(), Accumulator()};
        if (w.main.count == 0)
            w.oldest = writeIndex_;
        w.fresh.add(p);
        // With length 4, fresh first replaces main at the fourth point; points 5 to 7 update main
        // by subtraction, and at the eighth fresh holds exactly 5 to 8 and takes over.
        if (w.fresh.count == w.length) {
            w.main = w.fresh;
            w.fresh = Accumulator();
        } else {
            w.main.add(p);
        }
    }
    // Stored last: in a full window of 512 the oldest point sits in this very slot, and trimWindow
    // must read it first.
    ring_[static_cast<std::size_t>(writeIndex_)] = p;
    writeIndex_ = (writeIndex_ + 1) % capacity_;
}

DualWindowedLeastSquaresEstimator::Point DualWindowedLeastSquaresEstimator::point(int32_t window,
                                                                                  int32_t age) const
{
    VL_ASSERT(window >= 0 && window < WINDOW_COUNT);
    VL_ASSERT(age >= 0 && age < pointCount(window));
    // Adding capacity_ keeps the dividend from going negative: writeIndex_ 0 with age 0 gives 511.
    return ring_[static_cast<std::size_t>((writeIndex_ - 1 - age + capacity_) % capacity_)];
}

bool DualWindowedLeastSquaresEstimator::fit(int32_t window, double t, double& slope, double& position) const
{
    VL_ASSERT(window >= 0 && window < WINDOW_COUNT);
    const Accumulator& a = windows_[static_cast<std::size_t>(window)].main;
    if (a.count < 3)
        return false;
    // Points (0,0), (1,2), (2,4) give sumDx 3, sumDx2 5, sumDxDy 10 and sumDy 6, so d is 6, slope
    // 2 and intercept 0; at t = 3 the position is 6.
    const double n = a.count;
    const double d = n * a.sumDx2 - a.sumDx * a.sumDx;
    // Points all at one time (a burst delivered at once) have no slope; a
    // line through them would be infinite or not a number.
    if (!(d > 0.0) || !std::isfinite(d))
        return false;
    slope = (n * a.sumDxDy - a.sumDy * a.sumDx) / d;
    const double intercept = (a.sumDy * a.sumDx2 - a.sumDxDy * a.sumDx) / d;
    position = intercept + a.yRef + slope * (t - a.xRef);
    return std::isfinite(slope) && std::isfinite(position);
}
