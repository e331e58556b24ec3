/*
 * Estimates when the latest stamp was due by resting a line of given period against the lower hull
 * of earlier stamps. Each stamp goes through add into all windows, while estimate reads only the
 * current one, so add must come first. Rotation clears the current window and moves on to the next
 * oldest, carrying the smoothed intercept over.
 */
#include "Portable/ClockRecovery/HullTimeEstimator.h"

#include "Portable/Foundation/Assert.h"

HullTimeEstimator::HullTimeEstimator(int32_t rotationLength, double updatesPerSecond)
    : rotationLength_(rotationLength), countdown_(rotationLength)
{
    VL_ASSERT(rotationLength >= 1);
    // Reserving here lets push_back work later without allocating.
    for (Window& window : windows_)
        window.hull.reserve(MAXIMUM_HULL_POINTS);
    intercept_.setTimeParameter(10.0, updatesPerSecond);
}

void HullTimeEstimator::reset()
{
    for (Window& window : windows_) {
        window.hull.clear();
        window.searchIndex = 0;
        window.count = 0;
        window.offset = 0;
    }
    current_ = 0;
    countdown_ = rotationLength_;
    first_ = true;
}

void HullTimeEstimator::addToHull(Window& window, double x, double y)
{
    std::vector<Point>& hull = window.hull;
    if (hull.empty()) {
        hull.push_back(Point{x, y, 0.0});
        return;
    }
    if (hull.size() == 1) {
        hull.push_back(Point{x, y, (y - hull[0].y) / (x - hull[0].x)});
        return;
    }
    if (!(x > hull.back().x))
        return;
    double s = (y - hull.back().y) / (x - hull.back().x);
    // Slopes must rise strictly along the hull. After (0, 0) and (1, 0.012), the point (2, 0.020)
    // has slope 0.008, so the middle point is removed and the slope becomes 0.010. The first point
    // is never removed.
    while (hull.size() >= 2 && !(s > hull.back().s)) {
        hull.pop_back();
        s = (y - hull.back().y) / (x - hull.back().x);
    }
    // A full hull drops new points: never grow past the storage reserved.
    if (hull.size() < MAXIMUM_HULL_POINTS)
        hull.push_back(Point{x, y, s});
}

void HullTimeEstimator::add(double t)
{
    if (first_) {
        for (Window& window : windows_) {
            window.origin = t;
            window.count = 0;
            window.offset = 0;
        }
        intercept_.setState(0.0, 0.0, 0.0);
        first_ = false;
    }

    if (--countdown_ == 0) {
        countdown_ = rotationLength_;
        const int32_t c = current_;
        const int32_t m = (c + 1) % WINDOW_COUNT;
        Window& restarted = windows_[static_cast<std::size_t>(c)];
        const Window& next = windows_[static_cast<std::size_t>(m)];
        // Re-expresses the intercept relative to the next window's origin, so this must precede
        // the clearing. With period 0.01, offset 100 and origins 5.0 and 6.001, the shift is 1.0 +
        // 5.0 - 6.001 = -0.001.
        intercept_.shift(lastPeriod_ * static_cast<double>(next.offset) + restarted.origin - next.origin);
        restarted.hull.clear();
        restarted.searchIndex = 0;
        restarted.origin = t;
        restarted.count = 0;
        // The previous window's count is the number this stamp gets there, which is the distance
        // between the two origins in stamps.
        restarted.offset = windows_[static_cast<std::size_t>((c + WINDOW_COUNT - 1) % WINDOW_COUNT)].count;
        current_ = m;
    }

    for (Window& window : windows_) {
        addToHull(window, static_cast<double>(window.count), t - window.origin);
        ++window.count;
    }
}

double HullTimeEstimator::estimate(double period)
{
    Window& window = windows_[static_cast<std::size_t>(current_)];
    const std::vector<Point>& hull = window.hull;
    VL_ASSERT(!hull.empty());

    // The wanted point is the last whose slope does not exceed the period; it has the lowest
    // intercept. Slopes 0, 0.009 and 0.011 with period 0.010 select the second. The search resumes
    // from the previous result, limited because the hull may have shrunk.
    std::size_t i = std::min(window.searchIndex, hull.size() - 1);
    if (period < hull[i].s) {
        while (i > 0 && hull[i].s > period)
            --i;
    } else {
        while (i + 1 < hull.size() && hull[i + 1].s <= period)
            ++i;
    }
    window.searchIndex = i;

    const double d = hull[i].y - period * hull[i].x;
    const double smoothed = intercept_.step(d);
    lastPeriod_ = period;
    return smoothed + period * static_cast<double>(window.count - 1) + window.origin;
}

std::size_t HullTimeEstimator::hullSize() const
{
    return windows_[static_cast<std::size_t>(current_)].hull.size();
}
