#pragma once

#include "Portable/ClockRecovery/ClockFaultDetectionParameters.h"
#include "Portable/ClockRecovery/PhaseTrackingLoop.h"
#include "Portable/ClockRecovery/SecondOrderLowpass.h"

#include <cstdint>
#include <memory>

class HullTimeEstimator;
class SegmentedSlopeEstimator;

// Turns the output time stamps of the audio callbacks, which jitter by up to
// several buffer periods, into a smooth estimate of when each block's first
// frame is heard and of the device's true sample rate, in four stages: a
// monotonic clamp; a least-squares period over some ten minutes, smoothed;
// a lower-convex-hull fit of the stamps, which ignores late ones, with that
// period; and a phase-tracking loop that makes the fitted times advance
// evenly. It also notices when the stamps stop making sense (drop-outs,
// jumps, nonsense from the driver, a rate far from nominal) and then
// restarts from scratch, reporting a fault.
//
// configure runs on the GUI thread while no stream runs and allocates all
// storage; reset and update run on the audio thread and allocate nothing.
class AudioSampleClockProcessor
{
public:
    struct Update
    {
        double outputTime; // seconds of stream time
        double sampleRate; // frames per second
        bool fault;        // the processor restarted in this update
    };

    AudioSampleClockProcessor();
    ~AudioSampleClockProcessor();

    AudioSampleClockProcessor(const AudioSampleClockProcessor&) = delete;
    AudioSampleClockProcessor& operator=(const AudioSampleClockProcessor&) = delete;

    // For a stream of framesPerCallback frames per callback at the nominal
    // sampleRate (both above 0, asserted), judged by parameters, which must
    // outlive the processor's use (not owned). Ends with reset.
    void configure(int32_t framesPerCallback, double sampleRate,
                   const ClockFaultDetectionParameters* parameters);

    // Starts again from scratch; the next update takes its stamp as it is.
    void reset();

    // Takes the output time stamp of one callback (seconds).
    Update update(double timeStamp);

private:
    void resetPeriodFilter();
    bool detectFault(double timeStamp);

    class SpreadWindow;

    double sampleRate_ = 0.0;        // R
    double framesPerCallback_ = 0.0; // F
    double nominalPeriod_ = 0.0;     // P0 = F / R
    double updatesPerSecond_ = 0.0;  // Q = R / F
    double updateCount_ = 0.0;
    std::unique_ptr<HullTimeEstimator> hull_;
    std::unique_ptr<SegmentedSlopeEstimator> slope_;
    SecondOrderLowpass periodFilter_;
    double periodTimeParameter_ = 10.0;
    double periodTimeIncrement_ = 0.0;
    PhaseTrackingLoop loop_;
    bool first_ = true;
    const ClockFaultDetectionParameters* faultDetectionParameters_ = nullptr;
    bool fault_ = false;
    double previousRawStamp_ = 0.0;
    double previousClampedStamp_ = 0.0;
    double periodEstimate_ = 0.0;
    double previousLateness_ = 0.0;
    int32_t lateCount_ = 0;
    int32_t earlyCount_ = 0;
    bool invalidRate_ = false;
    std::unique_ptr<SpreadWindow> spreadWindow_;
    double spread_ = 0.0;
};
