/*
 * Fades samples in and out along a parabola, the gain being 1 - (location / (length + 1))^2. Fades
 * in walk location_ down towards 0, where the gain is 1, and fades out walk it up to fadeLength_.
 * Both directions share location_, so a fade can be split into pieces or turned round midway
 * without a jump in gain.
 */
#include "Portable/dsp/FadeCurve.h"

#include "Portable/Foundation/Assert.h"

namespace {

// The one walk of the six operations. For a fade in the gains are those of
// locations location_, location_ - 1, ...; for a fade out those of
// location_ + 1, location_ + 2, .... store(i, gain) writes sample i. Unrolled
// by four, with the remainder after.
template <int Step, typename Store>
void walk(const FadeCurve& curve, int32_t first, int32_t count, Store store)
{
    int32_t i = 0;
    int32_t location = first;
    // A count of 10 takes two rounds of four and leaves two samples to the loop below.
    for (; i + 4 <= count; i += 4, location += 4 * Step) {
        store(i, curve.gainAt(location));
        store(i + 1, curve.gainAt(location + Step));
        store(i + 2, curve.gainAt(location + 2 * Step));
        store(i + 3, curve.gainAt(location + 3 * Step));
    }
    for (; i < count; ++i, location += Step)
        store(i, curve.gainAt(location));
}

void checkFadeIn(const FadeCurve& curve, int32_t count)
{
    VL_ASSERT(count >= 0);
    // Keeps location_ from going below 0, the full-gain end of the curve.
    VL_ASSERT_MSG(count <= curve.location_, "count <= location_");
}

void checkFadeOut(const FadeCurve& curve, int32_t count)
{
    VL_ASSERT(count >= 0);
    // Keeps location_ within fadeLength_, the quiet end from which a whole fade in starts.
    VL_ASSERT_MSG(curve.location_ + count <= curve.fadeLength_, "location_ + count <= fadeLength_");
}

} // namespace

void FadeCurve::prepare(int32_t length)
{
    VL_ASSERT(length >= 0);
    fadeLength_ = length;
    // The added 1 keeps the division defined for length 0. Length 3 gives a scale of 0.25, so
    // locations 1, 2 and 3 have the gains 0.9375, 0.75 and 0.4375.
    scale_ = static_cast<float>(1.0 / (static_cast<double>(length) + 1.0));
    // Location 0 is full gain, so a fade out can follow at once, while a fade in first needs
    // location_ moved up, as skipFadeOut does.
    location_ = 0;
}

float FadeCurve::gainAt(int32_t location) const
{
    // Each gain comes from its whole-number location, not from the gain before, so no rounding
    // error builds up along a fade.
    const auto c = static_cast<float>(static_cast<double>(location) * scale_);
    return static_cast<float>(1.0 - static_cast<double>(c) * c);
}

void FadeCurve::fadeInCopy(float* destination, const float* source, int32_t count)
{
    checkFadeIn(*this, count);
    walk<-1>(*this, location_, count,
             [=](int32_t i, float g) { destination[i] = static_cast<float>(static_cast<double>(g) * source[i]); });
    location_ -= count;
}

void FadeCurve::fadeInMix(float* destination, const float* source, int32_t count)
{
    checkFadeIn(*this, count);
    walk<-1>(*this, location_, count, [=](int32_t i, float g) {
        // The product is rounded to float before the sum, so this adds the very sample that
        // fadeInCopy would write.
        destination[i] = static_cast<float>(destination[i] + static_cast<float>(static_cast<double>(g) * source[i]));
    });
    location_ -= count;
}

void FadeCurve::fadeInInPlace(float* samples, int32_t count)
{
    checkFadeIn(*this, count);
    walk<-1>(*this, location_, count,
             [=](int32_t i, float g) { samples[i] = static_cast<float>(static_cast<double>(g) * samples[i]); });
    location_ -= count;
}

void FadeCurve::skipFadeIn(int32_t count)
{
    checkFadeIn(*this, count);
    // Moves along the curve as a fade of count samples would, so that the next piece continues at
    // the right gain.
    location_ -= count;
}

void FadeCurve::fadeOutCopy(float* destination, const float* source, int32_t count)
{
    checkFadeOut(*this, count);
    // Starts one past location_, since a fade in leaves location_ at the next location it would
    // use. Turning round therefore repeats the last gain: after a fade in over locations 3 and 2,
    // location_ is 1 and the fade out begins at 2.
    walk<1>(*this, location_ + 1, count,
            [=](int32_t i, float g) { destination[i] = static_cast<float>(static_cast<double>(g) * source[i]); });
    location_ += count;
}

void FadeCurve::fadeOutMix(float* destination, const float* source, int32_t count)
{
    checkFadeOut(*this, count);
    walk<1>(*this, location_ + 1, count, [=](int32_t i, float g) {
        destination[i] = static_cast<float>(destination[i] + static_cast<float>(static_cast<double>(g) * source[i]));
    });
    location_ += count;
}

void FadeCurve::fadeOutInPlace(float* samples, int32_t count)
{
    checkFadeOut(*this, count);
    walk<1>(*this, location_ + 1, count,
            [=](int32_t i, float g) { samples[i] = static_cast<float>(static_cast<double>(g) * samples[i]); });
    location_ += count;
}

void FadeCurve::skipFadeOut(int32_t count)
{
    checkFadeOut(*this, count);
    location_ += count;
}
