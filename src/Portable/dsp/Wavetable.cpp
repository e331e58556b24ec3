#include "Portable/dsp/Wavetable.h"

#include <cmath>
#include <limits>

Wavetable::Wavetable(uint32_t size)
    : size_(size), samples_(std::make_unique<float[]>(static_cast<std::size_t>(size) + 2))
{
}

Wavetable::~Wavetable() = default;

void Wavetable::addSinePartial(double harmonic, double amplitude, double phase, double offset)
{
    float* points = samples_.get();
    const double n = size_;
    for (uint32_t i = 0; i < size_; ++i) {
        // The argument is formed in this order, so that a table filled here
        // matches one filled the same way elsewhere point for point.
        const double argument = ((i / n) * M_PI * 2.0) * harmonic + phase;
        points[i] = static_cast<float>(points[i] + (amplitude * std::sin(argument) + offset));
    }
    copyGuardsFromFirstPoint();
}

void Wavetable::normalise(float peak)
{
    float* points = samples_.get();
    float largest = -std::numeric_limits<float>::max();
    for (uint32_t i = 0; i < size_; ++i) {
        const float magnitude = std::fabs(points[i]);
        if (magnitude > largest)
            largest = magnitude;
    }
    const float factor = largest == 0.0f ? 0.0f : peak / largest;
    for (uint32_t i = 0; i < size_; ++i)
        points[i] = points[i] * factor;
    copyGuardsFromFirstPoint();
}

void Wavetable::fillPanCurve()
{
    float* points = samples_.get();
    // The constants are these decimal values, not full-precision pi/2, pi/4
    // and the square root of 2: tables filled elsewhere the same way must
    // agree with this one.
    for (uint32_t i = 0; i <= size_; ++i) {
        // A table of no intervals holds the curve's start alone.
        const float fraction = size_ == 0 ? 0.0f : static_cast<float>(static_cast<double>(i) / size_);
        const double x = fraction * 1.5707963;
        points[i] = static_cast<float>(std::cos(x) * 1.41421356 * std::sin(x + 0.785398163));
    }
    points[size_ + 1] = points[size_];
}

void Wavetable::copyGuardsFromFirstPoint()
{
    float* points = samples_.get();
    points[size_ + 1] = points[0];
    points[size_] = points[size_ + 1];
}
