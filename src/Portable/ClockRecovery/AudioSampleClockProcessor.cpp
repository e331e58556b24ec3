/*
 * Turns the time stamps of successive audio callbacks into a smoothed output time and a sample
 * rate. Each update first judges the new stamp, and what the previous update left behind, against
 * the fault limits, and starts over on a fault. The stamp then takes two paths: clamped, it feeds
 * a slope estimate whose filtered value is the callback period; raw, it goes to the hull
 * estimator, which uses that period to give a time for the tracking loop to follow. The loop's
 * output and step become the result. configure must run before reset or update, since it builds
 * the estimators and supplies the limits.
 */
#include "Portable/ClockRecovery/AudioSampleClockProcessor.h"

#include "Portable/ClockRecovery/HullTimeEstimator.h"
#include "Portable/ClockRecovery/SegmentedSlopeEstimator.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// Updates during which the period is the nominal one and the range and
// spread checks are off: too few stamps for a slope to mean anything.
constexpr double settlingUpdates = 200.0;
constexpr double initialPeriodTimeParameter = 10.0;
constexpr double finalPeriodTimeParameter = 120.0;
// Only a starting size: configure replaces the window when the parameters ask for a longer one.
constexpr int32_t initialSpreadCapacity = 172;

} // namespace

// The maximum minus the minimum of the last N period estimates, with the
// estimates before the first standing for it (so the spread starts at 0).
// Monotonic queues of indices give both in amortised constant time.
class AudioSampleClockProcessor::SpreadWindow
{
public:
    explicit SpreadWindow(int32_t capacity)
        : capacity_(capacity), values_(static_cast<std::size_t>(capacity)),
          maxima_(static_cast<std::size_t>(capacity)), minima_(static_cast<std::size_t>(capacity))
    {
    }

    int32_t capacity() const { return capacity_; }

    void setWindow(int32_t window)
    {
        // The window may not exceed the capacity, or values still inside it would be overwritten
        // in the ring.
        VL_ASSERT(window >= 1 && window <= capacity_);
        window_ = window;
        clear();
    }

    void clear()
    {
        count_ = 0;
        maxima_.clear();
        minima_.clear();
    }

    // Takes one estimate; returns the spread over the window.
    float push(float value)
    {
        values_[static_cast<std::size_t>(count_ % capacity_)] = value;
        const int64_t index = count_++;
        // Indices up to this one have left the window: with a window of 3, index 5 gives 2, which
        // keeps 3, 4 and 5.
        const int64_t expired = index - window_;
        // Expiry comes before the push: it leaves at most window - 1 indices, so the new one fits
        // even when the window equals the capacity.
        maxima_.dropExpired(expired);
        minima_.dropExpired(expired);
        // An older value that is no larger can't be the maximum again, because the new one
        // outlasts it. Equal values go too; the minima mirror this.
        maxima_.push(index, [&](int64_t back) { return valueAt(back) <= value; });
        minima_.push(index, [&](int64_t back) { return valueAt(back) >= value; });
        return valueAt(maxima_.front()) - valueAt(minima_.front());
    }

private:
    // A ring of indices whose values are monotonic from front to back.
    class IndexQueue
    {
    public:
        explicit IndexQueue(std::size_t capacity) : slots_(capacity) {}

        void clear()
        {
            front_ = 0;
            size_ = 0;
        }

        // Needs a non-empty queue, which push guarantees.
        int64_t front() const { return slots_[front_]; }

        void dropExpired(int64_t expired)
        {
            while (size_ > 0 && slots_[front_] <= expired) {
                front_ = (front_ + 1) % slots_.size();
                --size_;
            }
        }

        template <class Dominated>
        void push(int64_t index, Dominated dominated)
        {
            while (size_ > 0 && dominated(slots_[(front_ + size_ - 1) % slots_.size()]))
                --size_;
            slots_[(front_ + size_) % slots_.size()] = index;
            ++size_;
        }

    private:
        std::vector<int64_t> slots_;
        std::size_t front_ = 0;
        std::size_t size_ = 0;
    };

    float valueAt(int64_t index) const { return values_[static_cast<std::size_t>(index % capacity_)]; }

    int32_t capacity_;
    int32_t window_ = 1;
    int64_t count_ = 0;
    std::vector<float> values_;
    IndexQueue maxima_;
    IndexQueue minima_;
};

AudioSampleClockProcessor::AudioSampleClockProcessor()
    : spreadWindow_(std::make_unique<SpreadWindow>(initialSpreadCapacity))
{
}

AudioSampleClockProcessor::~AudioSampleClockProcessor() = default;

void AudioSampleClockProcessor::configure(int32_t framesPerCallback, double sampleRate,
                                          const ClockFaultDetectionParameters* parameters)
{
    VL_ASSERT(framesPerCallback > 0);
    VL_ASSERT(sampleRate > 0.0);
    VL_ASSERT(parameters != nullptr);
    VL_ASSERT(parameters->periodEstimateWindowCallbacks >= 1);
    sampleRate_ = sampleRate;
    framesPerCallback_ = framesPerCallback;
    nominalPeriod_ = framesPerCallback_ / sampleRate_;
    updatesPerSecond_ = sampleRate_ / framesPerCallback_;

    // At 48000 Hz and 480 frames there are 100 updates per second, so this is 12000 updates and
    // the segment below 3000. The floor of 1 covers very long callbacks.
    const auto rotationLength = static_cast<int32_t>(std::max(1.0, std::floor(120.0 * updatesPerSecond_)));
    const auto segmentLength = static_cast<int32_t>(std::max(1.0, std::floor(30.0 * updatesPerSecond_)));
    hull_ = std::make_unique<HullTimeEstimator>(rotationLength, updatesPerSecond_);
    slope_ = std::make_unique<SegmentedSlopeEstimator>(segmentLength);

    // 0.1 Hz as radians per update: about 0.00628 at 100 updates per second.
    const double omega = 2.0 * std::numbers::pi * 0.1 / updatesPerSecond_;
    loop_.setGains(2.0 * omega, omega * omega);
    loop_.setLimits(0.0, std::numeric_limits<double>::max());
    // Carries the time parameter from 10 to 120 in 120 seconds' worth of updates; at 100 per
    // second that is about 0.00917 each.
    periodTimeIncrement_ = 110.0 / (120.0 * updatesPerSecond_);

    // The pointer is kept, so the parameters must outlive their use here. Later changes to the
    // limits are seen by detectFault, but the window length is read only in configure.
    faultDetectionParameters_ = parameters;
    if (spreadWindow_->capacity() < parameters->periodEstimateWindowCallbacks)
        spreadWindow_ = std::make_unique<SpreadWindow>(parameters->periodEstimateWindowCallbacks);
    spreadWindow_->setWindow(parameters->periodEstimateWindowCallbacks);
    reset();
}

void AudioSampleClockProcessor::resetPeriodFilter()
{
    periodTimeParameter_ = initialPeriodTimeParameter;
    periodFilter_.setTimeParameter(periodTimeParameter_, updatesPerSecond_);
    periodFilter_.setState(nominalPeriod_, 0.0, nominalPeriod_);
}

void AudioSampleClockProcessor::reset()
{
    VL_ASSERT(faultDetectionParameters_);
    // A zero count makes the next update skip both fault detection and clamping, so the previous
    // stamps and lateness can stay stale until that update overwrites them.
    updateCount_ = 0.0;
    first_ = true;
    hull_->reset();
    slope_->reset();
    resetPeriodFilter();
    periodEstimate_ = nominalPeriod_;
    lateCount_ = 0;
    earlyCount_ = 0;
    spreadWindow_->clear();
    spread_ = 0.0;
    invalidRate_ = false;
    // update clears this flag before detection, so a restart within an update shows up in its
    // result.
    fault_ = true;
}

bool AudioSampleClockProcessor::detectFault(double t)
{
    if (invalidRate_)
        return true;
    const ClockFaultDetectionParameters& limits = *faultDetectionParameters_;
    bool fault = false;
    // These values come from the previous update, not from t. The first slope estimate is made at
    // count 200 and checked at 201.
    if (updateCount_ > settlingUpdates && (periodEstimate_ < limits.minimumValidCallbackPeriodSeconds ||
                                           periodEstimate_ > limits.maximumValidCallbackPeriodSeconds ||
                                           spread_ > limits.maximumPeriodEstimateSpread))
        fault = true;
    if (previousRawStamp_ - t > limits.maximumValidCallbackTimeReversalSeconds)
        fault = true;
    if (t - previousRawStamp_ > limits.maximumValidCallbackInteronsetTimeSeconds)
        fault = true;
    // A single late or early stamp is tolerated; only an unbroken run on one side reaches the
    // limit. With a limit of 3, two late stamps followed by an early one leave the late count at 0
    // and the early count at 1.
    if (previousLateness_ > limits.callbackTimestampValidLatenessThresholdSeconds) {
        ++lateCount_;
        earlyCount_ = 0;
        if (lateCount_ >= limits.consecutiveInvalidTimestampLimit)
            fault = true;
    } else {
        lateCount_ = 0;
        if (-previousLateness_ > limits.callbackTimestampValidEarlinessThresholdSeconds) {
            ++earlyCount_;
            if (earlyCount_ >= limits.consecutiveInvalidTimestampLimit)
                fault = true;
        } else {
            earlyCount_ = 0;
        }
    }
    return fault;
}

AudioSampleClockProcessor::Update AudioSampleClockProcessor::update(double t)
{
    VL_ASSERT(faultDetectionParameters_);
    fault_ = false;
    if (updateCount_ > 0.0 && detectFault(t))
        reset();

    // The slope wants a series that never goes back; the hull takes the raw
    // stamp, since an early stamp is exactly what it looks for.
    double clamped = t;
    // Stamps 5.00 and 4.99 enter the slope as 5.00 twice.
    if (updateCount_ > 0.0 && clamped < previousClampedStamp_)
        clamped = previousClampedStamp_;
    previousClampedStamp_ = clamped;
    slope_->add(clamped);

    double period = nominalPeriod_;
    if (updateCount_ < settlingUpdates) {
        periodEstimate_ = nominalPeriod_;
    } else {
        periodEstimate_ = slope_->slope();
        spread_ = spreadWindow_->push(static_cast<float>(periodEstimate_));
        period = periodFilter_.step(periodEstimate_);
        // The ramp begins once settling is over, and a reset returns it to its start.
        if (periodTimeParameter_ < finalPeriodTimeParameter) {
            periodTimeParameter_ =
                std::min(periodTimeParameter_ + periodTimeIncrement_, finalPeriodTimeParameter);
            periodFilter_.setTimeParameter(periodTimeParameter_, updatesPerSecond_);
        }
    }

    hull_->add(t);
    const double estimate = hull_->estimate(period);

    Update result{};
    if (first_) {
        result.outputTime = estimate;
        result.sampleRate = sampleRate_;
        const double whole = std::floor(estimate);
        // The first two arguments add up to the estimate plus one nominal period: 12.25 with a
        // period of 0.01 gives 12 and 0.26.
        loop_.restart(whole, nominalPeriod_ + (estimate - whole), nominalPeriod_);
    } else {
        const PhaseTrackingLoop::Step step = loop_.step(estimate);
        result.outputTime = step.output;
        // Guards the division: 480 frames over a step of 0.01 s give 48000 Hz, while a zero step
        // has no rate, so the configured one is reported.
        if (step.step > 0.0) {
            result.sampleRate = framesPerCallback_ / step.step;
        } else {
            // The next update restarts.
            result.sampleRate = framesPerCallback_ / nominalPeriod_;
            invalidRate_ = true;
        }
    }

    first_ = false;
    updateCount_ += 1.0;
    previousRawStamp_ = t;
    result.fault = fault_;
    // Positive when the stamp came after the smoothed time; the next update's detectFault counts
    // it.
    previousLateness_ = t - result.outputTime;
    return result;
}
