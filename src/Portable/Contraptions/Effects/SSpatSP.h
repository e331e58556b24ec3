#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/dsp/GainRamp.h"
#include "Portable/dsp/InterpolatingDelayBuffer.h"
#include "Portable/dsp/OnePoleLowpass.h"
#include "Portable/dsp/TableFunction.h"
#include "Portable/dsp/TrigSpline.h"
#include "Portable/dsp/Wavetable.h"

#include <cstdint>

// Moves a mono source along a closed path in a plane in front of the
// listener and renders it to a stereo pair and a reverb send. The path is a
// closed spline through control points given as text, placed by an origin,
// a rotation and a scale; the source travels along it at a free velocity or
// one lap per musical period of the patch clock. The source position gives
// a panning position by perspective and a distance, which delays the sound
// (Doppler shift), attenuates it and sets the reverb send. Parameters are
// evaluated once per control period; gains and delays glide over 64
// samples.
//
// Registered as "Effects.SSpat": one audio inlet; outlets left, right and
// reverb send. Thread: as SignalProcessor; process and updateParameters run
// on the audio thread and allocate nothing.
class SSpatSP final : public SignalProcessor
{
public:
    enum RateMode : int32_t
    {
        freeRunning = 0,
        synchronous = 1,
    };
    // The delay buffer holds this much of the input.
    static constexpr double bufferSeconds_ = 10.0;

    // GUI thread.
    SSpatSP(const char* typeName, ContraptionContext* context);

    void initPropertyTable() override;
    std::string audioOutletName(int32_t index) const override;
    // GUI thread: the buffer is prepared (and cleared) for the new rate.
    void setSampleRate(double sampleRate) override;
    // Audio thread.
    void updateParameters() override;
    // Audio thread.
    void process(const ProcessIo& io) override;

    // "PathSegments": comma-separated x and y values of the control points.
    StringProperty pathSegments_;
    // "PathOriginX", "PathOriginY": -1 to 1.
    DoubleProperty pathOriginX_;
    DoubleProperty pathOriginY_;
    // "PathRotation": radians.
    DoubleProperty pathRotation_;
    // "PathScale": 0.1 to 5.
    DoubleProperty pathScale_;
    // "RateMode": free (0) or synchronous to the clock (1).
    EnumProperty rateMode_;
    // "SynchronousPeriod", "SynchronousPhase": -1024 to 1024 units of
    // "SynchronousUnit"; a negative period runs backwards.
    DoubleProperty synchronousPeriod_;
    DoubleProperty synchronousPhase_;
    RhythmicUnitProperty synchronousUnit_;
    // "Velocity": control points per second, -3 to 3.
    DoubleProperty velocity_;
    // "Scale": distance scale, 1 to 20.
    DoubleProperty scale_;
    // "DopplerAmount": 0 to 2.
    DoubleProperty dopplerAmount_;
    // "AmplitudeAmount": 0 to 1.
    DoubleProperty amplitudeAmount_;
    // "Separation": 1 to 10.
    DoubleProperty separation_;
    // "ReverbScaling": 0.5 to 2.
    DoubleProperty reverbScaling_;

    // For tests.
    const InterpolatingDelayBuffer& buffer() const { return buffer_; }
    float pathPhase() const { return phase_; }
    float pathIncrement() const { return increment_; }
    const TrigSpline& path() const { return path_; }
    // The direct path's delay in seconds as it stands.
    double directDelay() const { return direct_.delay_; }

private:
    // A reader of the delay buffer whose delay glides over 64 samples.
    struct DelayedPathReader
    {
        double delay_ = 0.0;
        double increment_ = 0.0;
        double target_ = 0.0;
        int32_t samplesLeft_ = 0;

        void glideTo(double target);
        void read(const InterpolatingDelayBuffer& buffer, double sampleRate, float* output);
    };

    static void rampOver64(GainRamp& ramp, double value);
    void setSmootherPeriod(double speed, int32_t points);

    double sampleRate_;
    TrigSpline path_;
    // The path phase: offset, scale (the spline's point count), phase in
    // [0, 1] and its increment per control period.
    float offset_ = 0.0f;
    float phaseScale_ = 1.0f;
    float phase_ = 0.0f;
    float increment_ = 0.01f;
    InterpolatingDelayBuffer buffer_;
    DelayedPathReader direct_;
    DelayedPathReader reverbSend_;
    Wavetable panTable_;
    TableFunction pan_;
    GainRamp leftGain_;
    GainRamp rightGain_;
    GainRamp reverbSendGain_;
    OnePoleLowpass distance_;
    StaticPropertyTableRep rep_;
};
