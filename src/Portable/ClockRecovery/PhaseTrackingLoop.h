#pragma once

// A second-order phase-tracking loop: it turns a jittery series of times (or
// positions) into one that advances evenly, stepping by an integrated rate.
// The predicted value is kept as a whole part W and a fraction, so that
// large times keep their resolution. Plain arithmetic, no allocation; used on
// the audio thread.
class PhaseTrackingLoop
{
public:
    struct Step
    {
        double output; // the prediction made at the previous step
        double step;   // the amount the prediction advanced by
    };

    void setGains(double k1, double k2)
    {
        k1_ = k1;
        k2_ = k2;
    }

    void setLimits(double lower, double upper)
    {
        lower_ = lower;
        upper_ = upper;
    }

    // Starts the loop: W = whole, fraction and integrator as given.
    void restart(double whole, double fraction, double integrator)
    {
        whole_ = whole;
        fraction_ = fraction;
        integrator_ = integrator;
    }

    // The prediction for the next step.
    double prediction() const { return whole_ + fraction_; }

    // One step towards input: the error against the prediction moves the
    // step (clamped to the limits) and the integrator.
    Step step(double input);

private:
    double k1_ = 0.0;
    double k2_ = 0.0;
    double integrator_ = 0.0;
    double fraction_ = 0.0;
    double whole_ = 0.0;
    double lower_ = 0.0;
    double upper_ = 0.0;
};
