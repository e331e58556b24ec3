/*
 * Turns audio samples and clock time into control values: threshold triggers, a smoothed peak
 * level, gated envelopes and low-frequency oscillators, which the mixer folds into one clamped
 * value. Followers, envelopes and oscillators advance one sample per step() and keep the result in
 * a field for later reading. Lengths and coefficients are in samples, so a new sample rate needs
 * them set again.
 */
#include "Portable/Contraptions/Filters/VudevIzavModulation.h"

#include "Portable/Utility/MinimalStandardRandom.h"

#include <algorithm>
#include <cmath>

// ---- TriggerDetector ------------------------------------------------------------

void TriggerDetector::setRetriggerDelay(double milliseconds, double sampleRate)
{
    const double ms = static_cast<float>(milliseconds);
    // The + 1 turns 0 ms into a delay of 1, since a delay of 0 would arm the detector right at the
    // sign change.
    retriggerDelay = static_cast<int32_t>(std::trunc(ms * 0.001 * sampleRate + 1.0));
}

bool TriggerDetector::step(float x)
{
    if (counter > 0) {
        --counter;
        return false;
    }
    // Only a sign strictly opposite to the excursion ends the wait; a sample of exactly 0 does
    // not.
    if (counter < 0) {
        if ((positive && x < 0.0f) || (!positive && x > 0.0f))
            counter = retriggerDelay;
        return false;
    }
    if (x > threshold)
        positive = true;
    else if (-x > threshold)
        positive = false;
    else
        return false;
    counter = -1;
    return true;
}

// ---- EnvelopeFollower -----------------------------------------------------------

void EnvelopeFollower::setSmoothing(double milliseconds, double sampleRate)
{
    const double f = 1000.0 / milliseconds;
    const double w = 6.2831852 * f / sampleRate;
    const double alpha = std::sin(w) / 1.414;
    const double d = 1.0 / (1.0 + alpha);
    const double cosine = std::cos(w);
    // All five coefficients carry the factor d, so b0 + b1 + b2 equals 1 + a1 + a2 and a steady
    // peak passes at gain 1.
    b0 = d * (1.0 - cosine) / 2.0;
    b2 = b0;
    b1 = d * (1.0 - cosine);
    a1 = -2.0 * d * cosine;
    a2 = d * (1.0 - alpha);
    const double k = 2.0 - std::cos(2.0 * 3.1415926 * f / sampleRate);
    decay = static_cast<float>(k - std::sqrt(k * k - 1.0));
}

float EnvelopeFollower::step(float x)
{
    const float magnitude = std::fabs(x);
    // The peak jumps up at once and otherwise shrinks by decay. A NaN fails the comparison and
    // stays out of the peak; an infinity gets in.
    if (magnitude > peak)
        peak = magnitude;
    else
        peak *= decay;
    const auto y = static_cast<float>(b0 * peak + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
    x2 = x1;
    x1 = peak;
    y2 = y1;
    y1 = y;
    output = y;
    return y;
}

void EnvelopeFollower::clear()
{
    peak = x1 = x2 = y1 = y2 = output = 0.0f;
}

// ---- AdsrEnvelope -----------------------------------------------------------------

uint32_t AdsrEnvelope::segmentLength(double milliseconds, double sampleRate)
{
    // 0.5 ms at 44100 Hz gives 22.05 + 2, so 24 samples. The + 2 also keeps segmentCoefficient()
    // from dividing by 0.
    return static_cast<uint32_t>(std::trunc(milliseconds * 0.001 * sampleRate + 2.0));
}

float AdsrEnvelope::segmentCoefficient(uint32_t length)
{
    // For long segments the result is close to exp(-2π / length), so a glide has about 0.2 % of
    // its distance left after length samples.
    const double k = 2.0 - std::cos(6.2831852 / length);
    return static_cast<float>(k - std::sqrt(k * k - 1.0));
}

void AdsrEnvelope::makeIdle()
{
    state = idle;
    value = 0.0f;
    target = 0.0f;
    c = 0.0f;
    oneMinusC = 0.0f;
    // step() changes segment only on a countdown of exactly 0, so -1 parks the envelope until the
    // next trigger().
    countdown = -1;
}

void AdsrEnvelope::trigger(double attackMs, double decayMs, double sustain, double releaseMs, uint32_t gateSamples,
                           double sampleRate)
{
    attackLength = segmentLength(attackMs, sampleRate);
    decayLength = segmentLength(decayMs, sampleRate);
    releaseLength = segmentLength(releaseMs, sampleRate);
    attackCoefficient = segmentCoefficient(attackLength);
    decayCoefficient = segmentCoefficient(decayLength);
    releaseCoefficient = segmentCoefficient(releaseLength);
    sustainLevel = static_cast<float>(sustain);
    gateLength = std::max<uint32_t>(gateSamples, 1);

    state = attack;
    target = 1.0f;
    c = attackCoefficient;
    oneMinusC = 1.0f - c;
    // A gate shorter than the attack cuts it off: attack 884 and gate 500 start the release after
    // 500 samples.
    countdown = static_cast<int32_t>(std::min(attackLength, gateLength));
}

void AdsrEnvelope::startRelease()
{
    target = 0.0f;
    c = releaseCoefficient;
    oneMinusC = 1.0f - c;
    state = release;
    countdown = static_cast<int32_t>(releaseLength);
}

float AdsrEnvelope::step()
{
    // An idle envelope's countdown rests at -1 rather than running on down.
    if (countdown > 0)
        --countdown;
    value = c * value + oneMinusC * target;
    if (countdown != 0)
        return value;
    switch (state) {
    case attack:
        if (attackLength < gateLength) {
            state = decay;
            target = sustainLevel;
            c = decayCoefficient;
            oneMinusC = 1.0f - c;
            // Attack 100, decay 200 and gate 250 leave 150 samples of decay before the release; a
            // gate of 1000 allows all 200 and then 700 of sustain.
            countdown = static_cast<int32_t>(attackLength + decayLength < gateLength ? decayLength
                                                                                     : gateLength - attackLength);
        } else {
            startRelease();
        }
        break;
    case decay:
        if (attackLength + decayLength < gateLength) {
            state = sustain;
            // With c at 1 the level holds where the decay left it, close to sustainLevel but not
            // necessarily equal.
            c = 1.0f;
            oneMinusC = 0.0f;
            countdown = static_cast<int32_t>(gateLength - attackLength - decayLength);
        } else {
            startRelease();
        }
        break;
    case sustain:
        startRelease();
        break;
    case release:
        makeIdle();
        break;
    default:
        countdown = -1;
        break;
    }
    return value;
}

// ---- ModulationLfo ----------------------------------------------------------------

double ModulationLfo::step(double t)
{
    bool draw = false;
    if (mode != 0) {
        phase += increment;
        while (phase > 1.0) {
            phase -= 1.0;
            draw = true;
        }
    } else {
        const double length = unitLength * period;
        // A unit of no length (a special unit) or a clock position that is
        // not a number leaves the phase where it is.
        if (length > 0.0 && std::isfinite(t)) {
            // A unit of 6 ticks and a period of 16 make a cycle of 96 ticks, so t = 100 with no
            // offset gives 4 / 96.
            const double next = std::fmod(t - phaseOffset * unitLength, length) / length;
            if (std::isfinite(next)) {
                // A falling phase marks a new cycle; a clock jumping back within a cycle draws
                // too.
                draw = next < phase;
                phase = next;
            }
        }
    }
    if (draw && waveform == 5)
        output = (minimalStandardRandom() - 1) * 4.656612877414201e-10 * randomSpan + randomLow;
    switch (waveform) {
    case 0:
        output = (std::sin(6.2831852 * phase) + 1.0) / 2.0;
        break;
    case 1:
        output = phase < 0.5 ? 2.0 * phase : 2.0 * (1.0 - phase);
        break;
    case 2:
        output = phase;
        break;
    case 3:
        output = 1.0 - phase;
        break;
    case 4:
        output = phase > 0.5 ? 1.0 : 0.0;
        break;
    // Sample and hold lands here and keeps the output of its last draw.
    default:
        break;
    }
    return output;
}

// ---- ModulationMixer --------------------------------------------------------------

float ModulationMixer::value(const Sources& sources) const
{
    float sum = 0.0f;
    for (int32_t k = 0; k < sourceCount; ++k)
        sum += amounts[static_cast<std::size_t>(k)] * sources[static_cast<std::size_t>(k)];
    const auto v = static_cast<float>(base + sum * (static_cast<double>(maximum) - minimum));
    // The negated test also catches NaN, which fails every comparison.
    if (!(v >= minimum))
        return minimum;
    return v > maximum ? maximum : v;
}
