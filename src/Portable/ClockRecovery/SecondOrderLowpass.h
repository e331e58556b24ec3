#pragma once

// The smoothing filter of clock recovery: a second-order lowpass with unity
// gain at DC, tuned by a time parameter T and the update rate Q (updates per
// second). Plain arithmetic, no allocation; used on the audio thread.
class SecondOrderLowpass
{
public:
    // Recomputes the coefficients; the state is kept.
    void setTimeParameter(double timeParameter, double updatesPerSecond);

    // Sets the state: previous input, inner state, output.
    void setState(double x1, double y1, double y2)
    {
        x1_ = x1;
        y1_ = y1;
        y2_ = y2;
    }

    // Moves the input and output states by the same amount, so that a change
    // of reference does not disturb the output.
    void shift(double amount)
    {
        x1_ += amount;
        y2_ += amount;
    }

    // One step; returns the new output.
    double step(double x);

    double output() const { return y2_; }

private:
    double g1_ = 0.0;
    double g2_ = 0.0;
    double g3_ = 0.0;
    double g4_ = 0.0;
    double x1_ = 0.0;
    double y1_ = 0.0;
    double y2_ = 0.0;
};
