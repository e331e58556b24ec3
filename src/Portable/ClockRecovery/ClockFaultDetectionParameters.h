#pragma once

#include <cstdint>

// How far the callback timing of one stream may be trusted: filled per host
// API each time a stream opens, read by the clock processor and the stream
// callback. Times are in seconds, counts in callbacks.
struct ClockFaultDetectionParameters
{
    bool restartOnOutputUnderflow = false; // the callback restarts clock recovery on an underflow
    int32_t cpuLoadWindowCallbacks = 0;    // callbacks averaged for the load check
    int32_t maximumAverageCpuLoadPercent = 0;
    double minimumValidCallbackPeriodSeconds = 0.0;         // smallest acceptable period estimate
    double maximumValidCallbackPeriodSeconds = 0.0;         // largest acceptable period estimate
    double maximumValidCallbackTimeReversalSeconds = 0.0;   // largest backward step between stamps
    double maximumValidCallbackInteronsetTimeSeconds = 0.0; // largest forward step between stamps
    int32_t consecutiveInvalidTimestampLimit = 0; // late (or early) callbacks in a row that make a fault
    double callbackTimestampValidLatenessThresholdSeconds = 0.0;  // later than the estimate by more: late
    double callbackTimestampValidEarlinessThresholdSeconds = 0.0; // earlier by more: early
    int32_t restartSettlingCallbacks = 0;      // callbacks of resets after an open or a restart
    int32_t periodEstimateWindowCallbacks = 0; // window of the period estimate's spread
    double maximumPeriodEstimateSpread = 0.0;  // largest maximum minus minimum over that window
};
