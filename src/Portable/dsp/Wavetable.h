#pragma once

#include <cstdint>
#include <memory>

// A float table of n points with two guard points after them (n + 2 in all),
// read with linear interpolation between point i and point i + 1 for any i
// from 0 to n without wrapping. The fill operations keep the guard points
// consistent: after a periodic shape both equal point 0; after the pan curve,
// which defines points 0 to n itself, the last guard equals point n. Whoever
// writes points directly keeps the guards too.
//
// Built and filled off the audio thread (a table is shared by every object
// that reads it); read on any thread once filled.
class Wavetable
{
public:
    // Allocates n + 2 points, all 0.
    explicit Wavetable(uint32_t size);
    ~Wavetable();
    Wavetable(const Wavetable&) = delete;
    Wavetable& operator=(const Wavetable&) = delete;

    // n: the points of one period, without the guards.
    uint32_t size() const { return size_; }
    // n + 2 points.
    float* samples() { return samples_.get(); }
    const float* samples() const { return samples_.get(); }

    // Adds amplitude * sin(2 pi harmonic i / n + phase) + offset to each
    // point i < n (phase in radians), rounding each sum to float, then sets
    // both guards to point 0. A unipolar sine LFO from 0 to 1 is
    // addSinePartial(1, 0.5, 0, 0.5) on a zeroed table.
    void addSinePartial(double harmonic, double amplitude, double phase, double offset);

    // Scales points 0 to n-1 so that the largest magnitude becomes peak; a
    // silent table stays silent. NaN points are not taken as the largest.
    // Then both guards = point 0.
    void normalise(float peak);

    // Overwrites points 0 to n with the equal-power pan law
    // cos(x) * sqrt 2 * sin(x + pi/4), x running from 0 to pi/2 (1 at the
    // start, about 1.207 at a quarter, 1 in the middle, about 0 at the end);
    // the last guard equals point n.
    void fillPanCurve();

private:
    // After a periodic fill: point n and point n + 1 repeat point 0.
    void copyGuardsFromFirstPoint();

    uint32_t size_;
    std::unique_ptr<float[]> samples_;
};
