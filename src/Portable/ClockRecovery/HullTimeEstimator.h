#pragma once

#include "Portable/ClockRecovery/SecondOrderLowpass.h"

#include <array>
#include <cstdint>
#include <vector>

// Fits the time of the latest callback from the lower convex hull of the time
// stamps against their numbers: callbacks may arrive late but never early, so
// the earliest stamps lie on the true clock's line and the late ones above
// it. Six windows restart in turn, one every rotation length, and estimates
// come from the one restarted longest ago; a lowpass smooths the intercept
// and is shifted when the estimate changes windows, so that it stays
// continuous. Storage is allocated by the constructor; taking stamps and
// estimating allocate nothing (audio thread).
class HullTimeEstimator
{
public:
    static constexpr int32_t WINDOW_COUNT = 6;
    static constexpr std::size_t MAXIMUM_HULL_POINTS = 2048;

    // rotationLength: stamps between window restarts (at least 1, asserted);
    // updatesPerSecond tunes the intercept lowpass.
    HullTimeEstimator(int32_t rotationLength, double updatesPerSecond);

    // Empties every window; the next stamp starts them all.
    void reset();
    // Takes the raw stamp t into every window.
    void add(double t);
    // The fitted time of the latest stamp for period P (seconds per stamp).
    double estimate(double period);

    // The number of points on the hull of the window estimates come from.
    std::size_t hullSize() const;

private:
    struct Point
    {
        double x; // the stamp's number in the window
        double y; // the stamp less the window's origin
        double s; // slope from the previous hull point (0 for the first)
    };

    struct Window
    {
        double origin = 0.0;
        int64_t count = 0;
        int64_t offset = 0;
        std::vector<Point> hull;
        std::size_t searchIndex = 0;
    };

    static void addToHull(Window& window, double x, double y);

    std::array<Window, WINDOW_COUNT> windows_;
    int32_t rotationLength_;
    int32_t countdown_;
    int32_t current_ = 0;
    double lastPeriod_ = 0.0;
    bool first_ = true;
    SecondOrderLowpass intercept_;
};
