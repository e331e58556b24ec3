#pragma once

#include <array>
#include <cstdint>

// A straight-line fit, position against time, over the most recent points of
// a series, kept for two windows of different lengths at once (the clock
// chase blends from one to the other when the tempo asks for another
// length). Each window keeps running sums relative to a reference point; a
// second, fresh set of sums is built alongside and replaces the first each
// time it covers a whole window, so rounding errors from removing old points
// never build up. Fixed storage of the last 512 points; nothing allocates
// (audio thread).
class DualWindowedLeastSquaresEstimator
{
public:
    static constexpr int32_t capacity_ = 512;
    static constexpr int32_t WINDOW_COUNT = 2;

    struct Point
    {
        double x; // time, seconds
        double y; // position
    };

    // Both windows 512 long, empty.
    DualWindowedLeastSquaresEstimator();

    // Empties the ring and both windows; their lengths are kept.
    void clear();

    // Adds a point to both windows, dropping each window's oldest point when
    // it is full.
    void addPoint(double x, double y);

    // The window's length (the points it keeps when full) and the points it
    // holds. window is 0 or 1 (asserted).
    int32_t windowLength(int32_t window) const;
    int32_t pointCount(int32_t window) const;
    // Sets the length, 1 to 512 (asserted: "windowLength <= capacity_"),
    // dropping the oldest points beyond it.
    void setWindowLength(int32_t window, int32_t length);
    // Drops the window's oldest points until at most maximumLength remain
    // (asserted: "maximumLength > 0").
    void trimWindow(int32_t window, int32_t maximumLength);

    // The window's point `age` steps back from the newest (0 the newest);
    // age below pointCount (asserted).
    Point point(int32_t window, int32_t age) const;

    // The least-squares line through the window's points, read at time t.
    // False when it cannot be fitted: fewer than three points, or all of them
    // at one time.
    bool fit(int32_t window, double t, double& slope, double& position) const;

private:
    struct Accumulator
    {
        double sumDx = 0.0;
        double sumDx2 = 0.0;
        double sumDxDy = 0.0;
        double sumDy = 0.0;
        int32_t count = 0;
        double xRef = 0.0;
        double yRef = 0.0;

        void add(const Point& p);
        void subtract(const Point& p);
    };

    struct Window
    {
        int32_t length = capacity_;
        int32_t oldest = 0; // ring index of the window's oldest point
        Accumulator main;   // exactly the window's points
        Accumulator fresh;  // the newest points since it last replaced main
    };

    std::array<Point, capacity_> ring_;
    int32_t writeIndex_ = 0;
    std::array<Window, WINDOW_COUNT> windows_;
};
