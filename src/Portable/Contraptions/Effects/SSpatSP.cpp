/*
 * Turns one input into a left, a right and a reverb send signal by moving a virtual source along a
 * closed path. Each updateParameters call turns the path phase into a place, and that place into a
 * pan position, a smoothed distance, gain targets and a delay target. process then writes the
 * block to the shared delay buffer and reads it back through two gliding delays, applying the gain
 * ramps. The distance smoother and the phase increment count in periods of 64 samples, so both
 * depend on the sample rate.
 */
#include "Portable/Contraptions/Effects/SSpatSP.h"

#include "Portable/Contraptions/Effects/EffectParameters.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string_view>

using effects::clampedParameter;

namespace {

constexpr double maximumRotation = 6.2831852;
constexpr double maximumSynchronous = 1024.0;
constexpr double maximumVelocity = 3.0;
// A step shorter than one lap lets a phase between 0 and 1 be wrapped by a single add or subtract:
// 0.9 + 0.99 = 1.89 becomes 0.89.
constexpr float largestIncrement = 0.99f;
// Perspective positions further out than this are all far to one side; the
// bound keeps a source on the listener's plane (a zero denominator) finite.
constexpr double farthestPan = 1000.0;
// The ramps and glides below multiply by 0.015625, which is 1 / 64, so that factor has to change
// together with this count.
constexpr int32_t glideSamples = 64;

// A path read from text may hold points near the largest float: its curve,
// blended and then rotated and scaled, can then reach past it. Such a place
// is taken as the farthest a float holds (an undefined one as the origin), so
// that the distance stays a number and the source is only very far.
float finiteCoordinate(float value)
{
    // Only a NaN differs from itself. It has to be caught here because std::clamp, whose
    // comparisons would both be false, would return it unchanged.
    if (!(value == value))
        return 0.0f;
    return std::clamp(value, -FLT_MAX, FLT_MAX);
}

// Limits a phase step in either direction. An undefined step becomes 0, which leaves the source
// standing still instead of spoiling the phase for good.
float clampedIncrement(double increment)
{
    const auto i = static_cast<float>(increment);
    if (!(i == i))
        return 0.0f;
    return std::clamp(i, -largestIncrement, largestIncrement);
}

} // namespace

// Without a context the rate falls back to 44100 Hz. pan_ is built on panTable_, so panTable_ must
// stay declared before it in the class.
SSpatSP::SSpatSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 3, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0),
      panTable_(1024),
      pan_(panTable_, 0.0, 1.0)
{
    // Three control points as x, y pairs: (0, 0.5), (-0.5, -0.2) and (0.5, -0.2).
    pathSegments_.initValue("0,0.5, -0.5,-0.2, 0.5,-0.2");
    pathOriginX_.initValue(0.0);
    pathOriginY_.initValue(0.0);
    pathRotation_.initValue(0.0);
    pathScale_.initValue(1.0);
    rateMode_.initValue(freeRunning);
    synchronousPeriod_.initValue(16.0);
    synchronousPhase_.initValue(0.0);
    synchronousUnit_.initValue(defaultSixteenth(context));
    velocity_.initValue(0.5);
    scale_.initValue(1.0);
    dopplerAmount_.initValue(1.0);
    amplitudeAmount_.initValue(1.0);
    separation_.initValue(1.0);
    reverbScaling_.initValue(1.0);
    buffer_.prepare(bufferSeconds_, sampleRate_);
    panTable_.fillPanCurve();
    distance_.initialise(0.2, sampleRate_ / 64.0, 1.0);
}

void SSpatSP::initPropertyTable()
{
    // The descriptors and the table are static, so one set serves every instance and is bound
    // once; only the install at the end is per object. The numeric limits here are repeated by the
    // clamps in updateParameters, so a changed range has to be changed in both places.
    static PropertyTraits pathSegments("PathSegments");
    static ScalarPropertyTraits originX("PathOriginX", 0, -1.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits originY("PathOriginY", 0, -1.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits rotation("PathRotation", 0, -maximumRotation, maximumRotation, &noUnit,
                                         &linearScale);
    static ScalarPropertyTraits pathScale("PathScale", 0, 0.1, 5.0, &noUnit, &linearScale);
    static ScalarPropertyTraits rateMode("RateMode", 0, freeRunning, synchronous, &noUnit, &linearScale);
    static ScalarPropertyTraits period("SynchronousPeriod", 0, -maximumSynchronous, maximumSynchronous, &noUnit,
                                       &linearScale);
    static ScalarPropertyTraits phase("SynchronousPhase", 0, -maximumSynchronous, maximumSynchronous, &noUnit,
                                      &linearScale);
    static PropertyTraits unit("SynchronousUnit");
    static ScalarPropertyTraits velocity("Velocity", 0, -maximumVelocity, maximumVelocity, &noUnit,
                                         &linearScale);
    static ScalarPropertyTraits scale("Scale", 0, 1.0, 20.0, &noUnit, &linearScale);
    static ScalarPropertyTraits doppler("DopplerAmount", 0, 0.0, 2.0, &noUnit, &linearScale);
    static ScalarPropertyTraits amplitude("AmplitudeAmount", 0, 0.0, 1.0, &noUnit, &linearScale);
    static ScalarPropertyTraits separation("Separation", 0, 1.0, 10.0, &noUnit, &linearScale);
    static ScalarPropertyTraits reverbScaling("ReverbScaling", 0, 0.5, 2.0, &noUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&SSpatSP::pathSegments_>(pathSegments);
        t.bindMember<&SSpatSP::pathOriginX_>(originX);
        t.bindMember<&SSpatSP::pathOriginY_>(originY);
        t.bindMember<&SSpatSP::pathRotation_>(rotation);
        t.bindMember<&SSpatSP::pathScale_>(pathScale);
        t.bindMember<&SSpatSP::rateMode_>(rateMode);
        t.bindMember<&SSpatSP::synchronousPeriod_>(period);
        t.bindMember<&SSpatSP::synchronousPhase_>(phase);
        t.bindMember<&SSpatSP::synchronousUnit_>(unit);
        t.bindMember<&SSpatSP::velocity_>(velocity);
        t.bindMember<&SSpatSP::scale_>(scale);
        t.bindMember<&SSpatSP::dopplerAmount_>(doppler);
        t.bindMember<&SSpatSP::amplitudeAmount_>(amplitude);
        t.bindMember<&SSpatSP::separation_>(separation);
        t.bindMember<&SSpatSP::reverbScaling_>(reverbScaling);
    });
    rep_.install(*this, table);
}

std::string SSpatSP::audioOutletName(int32_t index) const
{
    VL_ASSERT_MSG(index >= 0 && index < audioOutletCount(), "index >= 0 && index < audioOutletCount()");
    // The order matches the outputs that process fills: 0 is left, 1 is right, 2 is the send.
    static const char* const names[] = {"Output 1 (Left)", "Output 2 (Right)", "Output 3 (Reverb Send)"};
    return names[index];
}

// Setting the seen counters one behind makes the next takeChange report a change. updateParameters
// then works out the free-running increment and the smoother period again, both of which were
// derived from the old rate.
void SSpatSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    buffer_.prepare(bufferSeconds_, sampleRate);
    for (Property* p : {static_cast<Property*>(&velocity_), static_cast<Property*>(&synchronousPeriod_),
                        static_cast<Property*>(&synchronousUnit_), static_cast<Property*>(&pathSegments_)})
        p->setSeenCounter(p->changeCounter() - 1);
}

// Starts from the value the ramp has now, even in the middle of an earlier ramp, so the gain never
// jumps. Going from 0.2 to 0.84 gives an increment of 0.01 per sample.
void SSpatSP::rampOver64(GainRamp& ramp, double value)
{
    if (value == ramp.value_)
        return;
    ramp.target_ = value;
    ramp.samplesLeft_ = glideSamples;
    ramp.increment_ = (value - ramp.value_) * 0.015625;
}

void SSpatSP::DelayedPathReader::glideTo(double target)
{
    if (target == delay_)
        return;
    target_ = target;
    samplesLeft_ = glideSamples;
    increment_ = (target - delay_) * 0.015625;
}

// The read time shrinks by one sample period per output sample, less the glide's increment. While
// the delay grows, the buffer is therefore read more slowly than it was written and the pitch
// drops; while it shrinks, the pitch rises. With n = 64 and a steady delay, the extra lag runs
// from 66 samples at the first output to 3 at the last.
void SSpatSP::DelayedPathReader::read(const InterpolatingDelayBuffer& buffer, double sampleRate, float* output)
{
    const int32_t n = SignalVector::currentVectorLength();
    // Called after the block went into the buffer: sample i of the block
    // lies n - i samples back, and is read 2 samples later than that.
    double t = (n + 2) / sampleRate + delay_;
    const double step = increment_ - 1.0 / sampleRate;
    for (int32_t i = 0; i < n; ++i) {
        output[i] = buffer.readAt(t, sampleRate);
        t += step;
    }
    if (samplesLeft_ != 0) {
        samplesLeft_ -= n;
        if (samplesLeft_ > 0) {
            delay_ += n * increment_;
        } else {
            // Landing on the target itself discards the rounding gathered over the glide, and a
            // zero increment keeps the delay steady in later blocks.
            delay_ = target_;
            samplesLeft_ = 0;
            increment_ = 0.0;
        }
    }
}

void SSpatSP::setSmootherPeriod(double speed, int32_t points)
{
    // speed is in control points per second. The smoother steps once per updateParameters call,
    // hence the rate divided by 64. More speed or more points shorten the period: speed 0.5 with 3
    // points gives 1 / 1.5 / 15, about 0.044 s.
    distance_.setPeriod(1.0 / (speed + 1.0) / (points * 5.0), sampleRate_ / 64.0);
}

void SSpatSP::updateParameters()
{
    bool pathChanged = false;
    if (pathSegments_.takeChange()) {
        pathSegments_.readText([this](std::string_view text) { path_.setControlPoints(text); });
        // The phase counts laps and this scale turns it into points: with 3 points, phase 0.5 is
        // spline position 1.5. phase_ itself is kept, so a new path is entered at the same
        // fraction of a lap.
        offset_ = 0.0f;
        phaseScale_ = static_cast<float>(path_.pointCount());
        pathChanged = true;
    }
    const int32_t points = path_.pointCount();
    const double controlRate = sampleRate_ / 64.0;

    // Both flags are taken before the branch, so a velocity edited in synchronous mode loses its
    // flag there. modeChanged makes up for that by forcing the calculation on return to free
    // running.
    const bool modeChanged = rateMode_.takeChange();
    const bool velocityChanged = velocity_.takeChange();
    if (rateMode_.value() == synchronous) {
        // This branch has no change test: the phase is taken afresh from the clock on each call,
        // so the source follows jumps and tempo changes.
        const effects::ClockReading clock = effects::readPatchClock(context(), sampleRate_);
        const double u = effects::unitTicks(synchronousUnit_.value());
        double h = u * clampedParameter(synchronousPeriod_.value(), -maximumSynchronous, maximumSynchronous);
        // At least two control periods to a lap, either way round.
        const double shortest = clock.ticksPerSample * 64.0 * 2.0;
        if (h >= 0.0 && h < shortest)
            h = shortest;
        else if (h < 0.0 && h > -shortest)
            h = -shortest;
        // With a zero or non-finite period the last phase and increment stay in force, which
        // avoids a division by zero below.
        if (h != 0.0 && std::isfinite(h)) {
            const double start =
                u * clampedParameter(synchronousPhase_.value(), -maximumSynchronous, maximumSynchronous);
            // The phase is the fraction of a lap since the start: 10 ticks after it, a period of 4
            // ticks gives fmod 2 and phase 0.5.
            const auto phase = static_cast<float>(std::fmod(clock.position - start, h) / h);
            if (phase == phase)
                phase_ = phase;
            // The product in the divisor is the length of a lap in seconds. A lap of 2 s gives 0.5
            // laps per second, which at 44100 Hz is a step of 0.5 / 689.0625, about 0.00073.
            double lapsPerSecond = 1.0 / (h * clock.samplesPerTick * clock.secondsPerSample);
            if (!std::isfinite(lapsPerSecond))
                lapsPerSecond = 0.0;
            increment_ = clampedIncrement(lapsPerSecond / controlRate);
            setSmootherPeriod(std::fabs(lapsPerSecond * points), points);
        }
    } else if (modeChanged || velocityChanged || pathChanged) {
        const double velocity = clampedParameter(velocity_.value(), -maximumVelocity, maximumVelocity);
        // Velocity counts points, so it is divided by the point count to get laps; this is why a
        // changed path also leads here. At 0.5 points per second, 3 points take 6 seconds.
        increment_ = clampedIncrement(velocity / points / controlRate);
        setSmootherPeriod(std::fabs(velocity), points);
    }

    path_.originX_ = static_cast<float>(clampedParameter(pathOriginX_.value(), -1.0, 1.0));
    path_.originY_ = static_cast<float>(clampedParameter(pathOriginY_.value(), -1.0, 1.0));
    if (pathRotation_.takeChange()) {
        const double rotation = clampedParameter(pathRotation_.value(), -maximumRotation, maximumRotation);
        path_.rotation_ = rotation;
        path_.sinRotation_ = std::sin(rotation);
        path_.cosRotation_ = std::cos(rotation);
    }
    path_.scale_ = clampedParameter(pathScale_.value(), 0.1, 5.0);

    // Where the source is this period, then one step on along the path.
    float x = 0.0f;
    float y = 0.0f;
    path_.pointAt(phase_ * phaseScale_ + offset_, x, y);
    x = finiteCoordinate(x);
    y = finiteCoordinate(y);
    phase_ += increment_;
    if (phase_ > 1.0f)
        phase_ -= 1.0f;
    else if (phase_ < 0.0f)
        phase_ += 1.0f;

    // Perspective from the listener, one unit behind the plane's origin.
    const double s = clampedParameter(separation_.value(), 1.0, 10.0) * 0.5;
    const double l = y + 1.0;
    // For x = 0.5, y = 0 and separation 1, s is 0.5 and l is 1, so p = 0.25 / 1.5, about 0.167.
    double p = x * s / (l + s);
    // Zero over zero, when x and l + s are both 0, counts as the centre.
    if (!(p == p))
        p = 0.0;
    p = std::clamp(p, -farthestPan, farthestPan);
    distance_.target_ = clampedParameter(scale_.value(), 1.0, 20.0) * std::sqrt(l * l + (x - p) * (x - p));
    // Delay and attenuation use this smoothed distance, while pan and reverb send follow the
    // unsmoothed place.
    distance_.value_ = distance_.gain_ * distance_.target_ + distance_.coefficient_ * distance_.value_;
    distance_.flushTinyValue();
    // The farthest distance a float holds, not an infinite one.
    const auto d = static_cast<float>(std::min(distance_.value_, static_cast<double>(FLT_MAX)));

    const double reverbScaling = (2.5 - l) * clampedParameter(reverbScaling_.value(), 0.5, 2.0);
    // The send gain peaks at 1 where l is 2.5 and falls off on both sides; l = 1 with scaling 1
    // gives 1 / (2.25 + 1), about 0.31.
    rampOver64(reverbSendGain_, 1.0 / (reverbScaling * reverbScaling + 1.0));
    // The send's delay starts at 0 and stays there, so the send carries no Doppler shift.
    reverbSend_.glideTo(0.0);

    // Distance 1 at full amount gives 1 / (4 + 1) = 0.2; amount 0 gives 1 at any distance.
    const double attenuation = d * clampedParameter(amplitudeAmount_.value(), 0.0, 1.0) * 2.0;
    const double a = 1.0 / (attenuation * attenuation + 1.0);
    // Both channels read one curve from opposite ends, so p = 0 reads it at 0.5 twice and gives
    // equal gains.
    const double m = (p + 1.0) * 0.5;
    rampOver64(leftGain_, pan_.evaluate(m) * a);
    rampOver64(rightGain_, pan_.evaluate(1.0 - m) * a);

    const auto doppler = static_cast<float>(clampedParameter(dopplerAmount_.value(), 0.0, 2.0) * 40.0);
    direct_.glideTo(static_cast<double>(doppler) * d / 342.0);
}

// The write comes first because the readers count their delay back from the end of the current
// block. The right output is made from the left buffer while that still holds the unscaled direct
// signal, so the left gain has to be applied last.
void SSpatSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    float* left = *io.output(0);
    float* right = *io.output(1);
    float* send = *io.output(2);
    buffer_.write(*io.input(0));
    reverbSend_.read(buffer_, sampleRate_, send);
    reverbSendGain_.applyInPlace(n, send);
    direct_.read(buffer_, sampleRate_, left);
    rightGain_.applyTo(n, right, left);
    leftGain_.applyInPlace(n, left);
}

namespace {

ContraptionRegistration<SSpatSP> registration("Effects.SSpat", {1, 3, 0, 0});

} // namespace
