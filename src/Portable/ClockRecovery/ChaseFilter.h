#pragma once

#include "Portable/ClockRecovery/PhaseTrackingLoop.h"
#include "Portable/Utility/DualWindowedLeastSquaresEstimator.h"

#include <array>
#include <cstdint>

// Follows an external clock (MIDI clock, or OSC pulses): the engine feeds it
// every received pulse as (time stamp, pulse count) and asks it once per
// control period where the patch clock should be and how fast it should run.
// It fits a line through the recent pulses over a window whose length
// follows the tempo, blends when it changes windows, notices jumps, and
// drives the position through a phase-tracking loop so that it advances
// smoothly. Positions are in pulses, rates in pulses per second (nominal) or
// per frame (update's result). Audio thread; nothing allocates.
class ChaseFilter
{
public:
    struct Output
    {
        double position; // pulses
        double rate;     // pulses per frame
        bool jumped;     // the position was relocated, not moved smoothly
    };

    ChaseFilter();

    // Forgets everything: not following, last position -1, no pulses.
    void reset();
    // Forgets the pulses but keeps following and the last position (a song
    // position, start or continue message).
    void clearHistory();
    // One received pulse: starts following (with an empty history) when not
    // following yet, then takes the point and stores the last position.
    void addPulse(double time, double position);
    // Takes a point without the following logic (MIDI timing clocks, whose
    // count the engine keeps in the last position itself).
    void addPoint(double time, double position) { estimator_.addPoint(time, position); }

    bool following() const { return following_; }
    void setFollowing(bool following) { following_ = following; }
    // Pulses per second assumed until the pulses tell otherwise (48 at first:
    // 120 beats per minute at 24 pulses a beat).
    double nominalRate() const { return nominalRate_; }
    void setNominalRate(double pulsesPerSecond) { nominalRate_ = pulsesPerSecond; }
    double lastPosition() const { return lastPosition_; }
    void setLastPosition(double position) { lastPosition_ = position; }

    // Whether the chase has a pulse to go by (window 0 holds one).
    bool isLocked() const { return estimator_.pointCount(0) > 0; }

    // Where the clock should be at time (the control period's time less the
    // chase offset) for a period of frames at sampleRate (both above 0).
    // False, with output untouched, while not following or without pulses:
    // the clock is then left alone.
    bool update(int32_t frames, double time, double sampleRate, Output& output);

    // The window length, in pulses, that suits a rate in pulses per second:
    // longer windows for faster clocks, 12 to 512.
    static int32_t desiredWindowLength(double pulsesPerSecond);

    // The estimator, for inspection.
    const DualWindowedLeastSquaresEstimator& estimator() const { return estimator_; }
    int32_t activeWindow() const { return activeWindow_; }

private:
    struct Estimate
    {
        double rate;     // pulses per second
        double position; // pulses
    };

    Estimate estimateWindow(int32_t window, double time);
    void shortenWindow(int32_t window);
    void startBlend(int32_t window);

    DualWindowedLeastSquaresEstimator estimator_;
    double nominalRate_ = 48.0;
    std::array<bool, 2> mayBlendNominal_{true, true};
    double lastPosition_ = -1.0;
    bool following_ = false;
    bool blending_ = false;
    int32_t activeWindow_ = 0;
    double blendProgress_ = 0.0; // frames
    bool first_ = true;
    PhaseTrackingLoop loop_;
    double previousOutputPosition_ = 0.0;
};
