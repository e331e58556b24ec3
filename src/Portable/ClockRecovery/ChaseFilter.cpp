/*
 * Turns timed pulses into a position and rate for each control period. Pulses go into an estimator
 * with two windows; update fits both, takes the active one or a mix of the two during a blend, and
 * feeds the position to the loop, whose output is the result. An error too large for smooth
 * correction restarts the loop, while a moderate one moves to a shorter window that reacts faster.
 * At least one point and the following state are needed before update yields anything.
 */
#include "Portable/ClockRecovery/ChaseFilter.h"

#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr int32_t minimumWindowLength = 12;
constexpr double blendSeconds = 0.1;
constexpr double jumpPulses = 16.0;
constexpr double maximumErrorSeconds = 0.004;
constexpr double maximumPulsesPerSecondAfterJump = 200.0;
constexpr double minimumPulsesPerSecondAfterJump = 0.4;
constexpr double maximumMovePulsesPerSecond = 20000.0;
constexpr double minimumStepPulsesPerSecond = 0.0004;
constexpr double maximumStepPulsesPerSecond = 400.0;

} // namespace

ChaseFilter::ChaseFilter()
{
    loop_.setGains(std::numbers::sqrt2 * std::numbers::pi / 2.0, std::numbers::pi * std::numbers::pi / 4.0);
    loop_.setLimits(0.0, std::numeric_limits<double>::max());
}

// The nominal rate survives, so a new chase begins at the last known tempo; first_ makes the next
// successful update relocate instead of glide.
void ChaseFilter::reset()
{
    lastPosition_ = -1.0;
    following_ = false;
    estimator_.clear();
    mayBlendNominal_ = {true, true};
    first_ = true;
}

void ChaseFilter::clearHistory()
{
    estimator_.clear();
    mayBlendNominal_ = {true, true};
    first_ = true;
}

void ChaseFilter::addPulse(double time, double position)
{
    // Old points must go before this one is added, or the line would be fitted across the gap in
    // following.
    if (!following_) {
        clearHistory();
        following_ = true;
    }
    estimator_.addPoint(time, position);
    lastPosition_ = position;
}

int32_t ChaseFilter::desiredWindowLength(double pulsesPerSecond)
{
    // At 48 pulses per second this gives ceil((1296 * 0.011 + 12) * 4 + 3) = 109 pulses; at 12 or
    // below it gives 51. The negated comparison below also sends a NaN to the capacity, before the
    // cast to an integer.
    const double g = std::max(pulsesPerSecond, 12.0);
    const double h = std::ceil(((g - 12.0) * (g - 12.0) * 0.011 + 12.0) * 4.0 + 3.0);
    if (!(h < DualWindowedLeastSquaresEstimator::capacity_))
        return DualWindowedLeastSquaresEstimator::capacity_;
    return std::max(static_cast<int32_t>(h), minimumWindowLength);
}

void ChaseFilter::shortenWindow(int32_t window)
{
    // After a trim the window is no longer full, yet its slope should count in full, so mixing
    // with the nominal rate is turned off. A length of 109 is cut to 36.
    mayBlendNominal_ = {false, false};
    estimator_.trimWindow(window, std::max(estimator_.windowLength(window) / 3, minimumWindowLength));
}

void ChaseFilter::startBlend(int32_t window)
{
    activeWindow_ = window;
    blending_ = true;
    blendProgress_ = 0.0;
}

ChaseFilter::Estimate ChaseFilter::estimateWindow(int32_t window, double time)
{
    const int32_t count = estimator_.pointCount(window);
    double slope = 0.0;
    double position = 0.0;
    // A line steeper than any clock the loop can follow comes from pulses
    // stamped a moment apart (a driver that hands over a cycle's clocks at
    // once), not from their tempo: it would fling the clock far ahead.
    if (count >= 3 && estimator_.fit(window, time, slope, position) && slope <= maximumStepPulsesPerSecond) {
        const int32_t length = estimator_.windowLength(window);
        bool& mayBlend = mayBlendNominal_[static_cast<std::size_t>(window)];
        double rate = slope;
        // A window still filling leans on the nominal rate: with 20 of 100 points, nominal 48 and
        // slope 50, the rate is 48 * 0.8 + 50 * 0.2 = 48.4. A slope more than half the nominal
        // away ends this until the history is cleared. A full window sets the nominal rate itself.
        if (count < length) {
            if (mayBlend && std::abs(slope - nominalRate_) / nominalRate_ <= 0.5) {
                const double w = static_cast<double>(count) / length;
                rate = nominalRate_ * (1.0 - w) + slope * w;
            } else {
                mayBlend = false;
            }
        } else {
            nominalRate_ = slope;
            mayBlend = false;
        }
        return Estimate{rate, position};
    }

    // Too few points for a line (or all within a moment): run at the nominal
    // rate from the newest point, corrected by the mean residual.
    const double rate = nominalRate_;
    if (count == 0)
        return Estimate{rate, lastPosition_};
    const DualWindowedLeastSquaresEstimator::Point newest = estimator_.point(window, 0);
    double residuals = 0.0;
    for (int32_t age = 0; age < count; ++age) {
        const DualWindowedLeastSquaresEstimator::Point p = estimator_.point(window, age);
        residuals += p.y - newest.y - rate * (p.x - newest.x);
    }
    // With rate 48, newest point (10.0, 100) and one older point (9.99, 99), the residuals are 0
    // and -0.52, so at time 10.01 the position is 100 + 0.48 - 0.26 = 100.22.
    return Estimate{rate, newest.y + rate * (time - newest.x) + residuals / count};
}

bool ChaseFilter::update(int32_t frames, double time, double sampleRate, Output& output)
{
    VL_ASSERT(frames > 0 && sampleRate > 0.0);
    const double framesPerPeriod = frames;
    const double omega = 2.0 * std::numbers::pi * 0.4 * framesPerPeriod / sampleRate;
    loop_.setGains(2.0 * omega, omega * omega);
    if (!following_ || estimator_.pointCount(0) == 0)
        return false;

    bool jumped = false;
    if (first_) {
        jumped = true;
        first_ = false;
    }

    const int32_t other = 1 - activeWindow_;
    // Order matters: window 0 may update nominalRate_, which window 1 then uses. When both are
    // full, the slope of window 1 remains.
    const Estimate estimates[2] = {estimateWindow(0, time), estimateWindow(1, time)};
    double rate = 0.0;
    double position = 0.0;
    if (blending_) {
        blendProgress_ += framesPerPeriod;
        const double s = blendProgress_ / sampleRate;
        if (s < blendSeconds) {
            const double w = s / blendSeconds;
            const Estimate& from = estimates[other];
            const Estimate& to = estimates[activeWindow_];
            rate = (1.0 - w) * from.rate + w * to.rate;
            position = (1.0 - w) * from.position + w * to.position;
        } else {
            blending_ = false;
        }
    }

    bool switched = false;
    if (!blending_) {
        rate = estimates[activeWindow_].rate;
        position = estimates[activeWindow_].position;
        const double g = std::max(rate, 12.0);
        const int32_t desired = desiredWindowLength(rate);
        const double tolerance = std::max(std::floor(g / 30.0), 2.0);
        // Lengths are compared only outside a blend, and with a tolerance, so small tempo changes
        // do not cause constant switching. On a switch, rate and position still come from the old
        // window in this update; mixing starts with the next.
        if (std::abs(estimator_.windowLength(activeWindow_) - desired) > tolerance) {
            const int32_t next = 1 - activeWindow_;
            estimator_.setWindowLength(next, desired);
            startBlend(next);
            switched = true;
        }
    }

    double error = std::abs(position - loop_.prediction());
    if (jumped || error > jumpPulses) {
        const double clamped =
            std::clamp(rate, minimumPulsesPerSecondAfterJump, maximumPulsesPerSecondAfterJump);
        const double whole = std::floor(position);
        const double integrator = clamped / sampleRate * framesPerPeriod;
        // The fraction already includes one period's advance: position 100.25 at 48 pulses per
        // second, with 480 frames at 48000, gives integrator 0.48 and an output of 100.73. Zeroing
        // the error below keeps the windows from being shortened twice.
        loop_.restart(whole, integrator + position - whole, integrator);
        shortenWindow(0);
        shortenWindow(1);
        jumped = true;
        error = 0.0;
    }

    bool shortened = false;
    // The error in seconds at the current rate; a clock that stands still
    // has no such measure.
    if (rate > 0.0 && error / rate > maximumErrorSeconds) {
        // At 48 pulses per second the threshold is 0.192 pulses. A blend already under way is left
        // to finish; only one begun in this update has its target window shortened.
        if (blending_) {
            if (switched) {
                shortenWindow(activeWindow_);
                shortened = true;
            }
        } else {
            const int32_t next = 1 - activeWindow_;
            estimator_.setWindowLength(next, estimator_.windowLength(activeWindow_));
            shortenWindow(next);
            startBlend(next);
            shortened = true;
        }
    }

    double input = position;
    // Only forward moves are capped, at 200 pulses for 480 frames at 48000. A jump or a shortened
    // window may exceed that.
    if (!jumped && !shortened)
        input = std::min(input,
                         previousOutputPosition_ + maximumMovePulsesPerSecond * framesPerPeriod / sampleRate);

    // The loop counts in pulses per control period, so limits are scaled by its duration. The
    // positive lower limit keeps the position from stopping or running backwards.
    loop_.setLimits(minimumStepPulsesPerSecond * framesPerPeriod / sampleRate,
                    maximumStepPulsesPerSecond * framesPerPeriod / sampleRate);
    const PhaseTrackingLoop::Step step = loop_.step(input);
    output.position = step.output;
    output.rate = step.step / framesPerPeriod;
    output.jumped = jumped;
    previousOutputPosition_ = step.output;
    return true;
}
