#pragma once

#include "Portable/dsp/Wavetable.h"

#include <cstdint>

// A function of one variable given by a table: the range [minimum, maximum)
// is spread over the table's n intervals, read with linear interpolation and
// clamped to the first point below the range and to point n at or above it.
// The table is not owned and must outlive the function. evaluate may run on
// any thread.
struct TableFunction
{
    double minimum_ = 0.0;
    double maximum_ = 1.0;
    // n / (maximum - minimum): table intervals per unit of x.
    double scale_ = 0.0;
    const Wavetable* table_ = nullptr;

    // minimum < maximum.
    TableFunction(const Wavetable& table, double minimum, double maximum)
        : minimum_(minimum), maximum_(maximum), scale_(table.size() / (maximum - minimum)), table_(&table)
    {
    }

    float evaluate(double x) const
    {
        const float* points = table_->samples();
        const double p = (x - minimum_) * scale_;
        // Written so that a NaN argument also reads the first point: it must
        // never become an index.
        if (!(p >= 0.0))
            return points[0];
        const uint32_t n = table_->size();
        if (p >= n)
            return points[n];
        // Rounding p to float may carry it up to n; the guard point after n
        // keeps that read inside the table.
        const float position = static_cast<float>(p);
        const uint32_t i = static_cast<uint32_t>(position);
        const double fraction = position - static_cast<float>(i);
        return static_cast<float>(points[i] + fraction * (static_cast<double>(points[i + 1]) - points[i]));
    }
};
