/*
 * Runs five tuned feedback delay loops in parallel on one DC-blocked input and sums them into one
 * output. updateParameters turns changed properties into tap delays, feedback ramps and output
 * gain ramps; process then has processComb read each loop's line, emit what it read and write
 * input plus scaled feedback back. Retuning is a small state machine in each comb, which retune
 * starts and processComb carries forward piece by piece. A comb is in the initial state after
 * construction and after setSampleRate, so updateParameters must have retuned it before process
 * runs.
 */
#include "Portable/Contraptions/Filters/_5CombsSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/BlockScans.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Gain and feedback changes glide over this long (255 samples at 44.1 kHz).
constexpr double rampSeconds = 0.0058;
// The cross-fade from the old tap to the new one.
constexpr double fadeSeconds = 0.005;

// Truncates, so 0.005 s at 44100 Hz gives 220 samples, not 220.5. The floor of 1 matters because
// the results are used as divisors, in rampTo and in the fade weight.
int32_t samplesIn(double seconds, double sampleRate)
{
    return std::max(1, static_cast<int32_t>(sampleRate * seconds));
}

// b[i] = x[i] + g(i) * y[i] with the feedback ramp's gains g, which move on
// by count samples.
void feedBack(GainRamp& feedback, int32_t count, const float* x, const float* y, float* b)
{
    // The gains for the whole piece are fixed here, and the ramp itself moves on only after the
    // loop. b and y may be the same buffer, since each y[i] is read before b[i] is stored.
    const GainRamp::Segment segment = feedback.nextSegment(count);
    for (int32_t i = 0; i < count; ++i)
        b[i] = static_cast<float>(x[i] + segment.gain(i) * y[i]);
    feedback.advance(count);
}

} // namespace

// ---- CombFilter -------------------------------------------------------------

_5CombsSP::CombFilter::CombFilter(double sampleRate)
    : line_(lineSeconds_, sampleRate), fadeLength_(samplesIn(fadeSeconds, sampleRate))
{
}

void _5CombsSP::CombFilter::retune(double frequency, double sampleRate)
{
    // A comb that has been tuned before keeps its sounding tap untouched and gives the new delay
    // to the other one. On the first tuning there is nothing to fade from, so the current new tap
    // is used directly.
    if (fadeState_ != initial) {
        // The tap that sounded (or was fading in) becomes the old one.
        std::swap(newTap_, oldTap_);
        fadeState_ = preroll;
        fadeCounter_ = 0;
    } else {
        fadeState_ = steady;
    }
    // feedbackTo derives its gain from period_, so callers that change the frequency have to
    // retune before they call it.
    period_ = 1.0 / frequency;
    const auto index = static_cast<std::size_t>(newTap_);
    taps_[index].setDelay(period_, sampleRate, line_);
    const auto whole = static_cast<int32_t>(sampleRate * period_);
    // One less than the whole samples in the period, but at least 1 so that processComb's loop
    // advances. At 44100 Hz, 12000 Hz gives a period of 3.675 samples, whole 3 and a limit of 2;
    // 110 Hz gives 400 and 399.
    chunkLimits_[index] = whole < 2 ? 1 : whole - 1;
}

// ---- _5CombsSP --------------------------------------------------------------

_5CombsSP::_5CombsSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 1, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0),
      rampLength_(samplesIn(rampSeconds, sampleRate_)),
      combs_{CombFilter(sampleRate_), CombFilter(sampleRate_), CombFilter(sampleRate_), CombFilter(sampleRate_),
             CombFilter(sampleRate_)}
{
    // The defaults are octaves from 110 to 1760 Hz, decays of 1 to 5 seconds, and gains that halve
    // from 1 to 1/16.
    inputGain_.initValue(0.0);
    for (int32_t k = 0; k < combCount_; ++k) {
        frequencies_[k].initValue(110.0 * (1 << k));
        decayTimes_[k].initValue(1.0 + k);
        gains_[k].initValue(1.0 / (1 << k));
    }
}

void _5CombsSP::initPropertyTable()
{
    // One scale object per frequency property.
    static const LogScale frequencyScales[combCount_] = {
        {minimumFrequency_, maximumFrequency_}, {minimumFrequency_, maximumFrequency_},
        {minimumFrequency_, maximumFrequency_}, {minimumFrequency_, maximumFrequency_},
        {minimumFrequency_, maximumFrequency_}};
    static ScalarPropertyTraits inputGain("InputGain", 0, 0.0, maximumInputGain_, &gainUnit, &linearScale);
    static ScalarPropertyTraits frequencies[combCount_] = {
        {"Frequency_1", 0, minimumFrequency_, maximumFrequency_, &pitchableFrequencyUnit, &frequencyScales[0]},
        {"Frequency_2", 0, minimumFrequency_, maximumFrequency_, &pitchableFrequencyUnit, &frequencyScales[1]},
        {"Frequency_3", 0, minimumFrequency_, maximumFrequency_, &pitchableFrequencyUnit, &frequencyScales[2]},
        {"Frequency_4", 0, minimumFrequency_, maximumFrequency_, &pitchableFrequencyUnit, &frequencyScales[3]},
        {"Frequency_5", 0, minimumFrequency_, maximumFrequency_, &pitchableFrequencyUnit, &frequencyScales[4]},
    };
    static ScalarPropertyTraits decayTimes[combCount_] = {
        {"DecayTime_1", 0, minimumDecayTime_, maximumDecayTime_, &timeSecondsUnit, &linearScale},
        {"DecayTime_2", 0, minimumDecayTime_, maximumDecayTime_, &timeSecondsUnit, &linearScale},
        {"DecayTime_3", 0, minimumDecayTime_, maximumDecayTime_, &timeSecondsUnit, &linearScale},
        {"DecayTime_4", 0, minimumDecayTime_, maximumDecayTime_, &timeSecondsUnit, &linearScale},
        {"DecayTime_5", 0, minimumDecayTime_, maximumDecayTime_, &timeSecondsUnit, &linearScale},
    };
    static ScalarPropertyTraits gains[combCount_] = {
        {"Gain_1", 0, 0.0, maximumGain_, &gainUnit, &linearScale},
        {"Gain_2", 0, 0.0, maximumGain_, &gainUnit, &linearScale},
        {"Gain_3", 0, 0.0, maximumGain_, &gainUnit, &linearScale},
        {"Gain_4", 0, 0.0, maximumGain_, &gainUnit, &linearScale},
        {"Gain_5", 0, 0.0, maximumGain_, &gainUnit, &linearScale},
    };
    // The traits and the table are function statics, shared by all instances and bound a single
    // time; the captureless lambda can name them because they are static. Only the install call
    // below ties the table to this particular object.
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&_5CombsSP::inputGain_>(inputGain);
        for (int32_t k = 0; k < combCount_; ++k)
            t.bindElement<&_5CombsSP::frequencies_>(frequencies[k], k);
        for (int32_t k = 0; k < combCount_; ++k)
            t.bindElement<&_5CombsSP::decayTimes_>(decayTimes[k], k);
        for (int32_t k = 0; k < combCount_; ++k)
            t.bindElement<&_5CombsSP::gains_>(gains[k], k);
    });
    rep_.install(*this, table);
}

void _5CombsSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    rampLength_ = samplesIn(rampSeconds, sampleRate);
    for (CombFilter& comb : combs_) {
        comb.fadeLength_ = samplesIn(fadeSeconds, sampleRate);
        comb.line_.prepare(lineSeconds_, sampleRate);
        // Back to initial, so that the next retune goes straight to steady instead of fading from
        // a tap whose line was just cleared.
        comb.fadeState_ = initial;
        comb.fadeCounter_ = 0;
    }
    // Setting the seen counter one behind makes takeChange report a change although no frequency
    // was written. The next updateParameters then retunes each comb, which also takes it out of
    // the initial state that processComb asserts against.
    for (DoubleProperty& frequency : frequencies_)
        frequency.setSeenCounter(frequency.changeCounter() - 1);
}

int32_t _5CombsSP::scratchVectorCount() const
{
    // process uses them as the conditioned input x, the piece read from or written to a line b,
    // and the old tap's signal during a fade d.
    return 3;
}

void _5CombsSP::rampTo(GainRamp& ramp, double target) const
{
    if (target == ramp.value_)
        return;
    ramp.target_ = target;
    ramp.samplesLeft_ = rampLength_;
    // The ramp starts from wherever value_ stands, so a new target given halfway through a ramp
    // causes no jump. Going from 0 to 0.51 over 255 samples adds 0.002 per sample.
    ramp.increment_ = (target - ramp.value_) / rampLength_;
}

void _5CombsSP::feedbackTo(CombFilter& comb, double decayTime) const
{
    // The loop gain that, applied once per period, multiplies up to 0.001 (-60 dB) after
    // decayTime. At 110 Hz and 1 s it is 0.001^(1/110), about 0.939. With both arguments positive
    // the result stays below 1, so the loop decays.
    rampTo(comb.feedback_, std::pow(0.001, comb.period_ / decayTime));
}

void _5CombsSP::updateParameters()
{
    for (int32_t k = 0; k < combCount_; ++k) {
        CombFilter& comb = combs_[static_cast<std::size_t>(k)];
        const double decayTime = clampedParameter(decayTimes_[k].value(), minimumDecayTime_, maximumDecayTime_);
        if (frequencies_[k].takeChange()) {
            comb.retune(clampedParameter(frequencies_[k].value(), minimumFrequency_, maximumFrequency_),
                        sampleRate_);
            // The feedback depends on the period as well as on the decay time, so a new frequency
            // needs a new gain even if the decay time is unchanged.
            feedbackTo(comb, decayTime);
            // Consumes a decay change that feedbackTo has just covered; otherwise the next update
            // would handle it again.
            decayTimes_[k].takeChange();
        } else if (decayTimes_[k].takeChange()) {
            feedbackTo(comb, decayTime);
        }
    }
    const bool inputGainChanged = inputGain_.takeChange();
    const double inputGain = clampedParameter(inputGain_.value(), 0.0, maximumInputGain_);
    for (int32_t k = 0; k < combCount_; ++k) {
        // Taken into a local first: inside the condition, a changed input gain would short-circuit
        // the call and leave the gain's change pending.
        const bool gainChanged = gains_[k].takeChange();
        if (inputGainChanged || gainChanged)
            rampTo(outputGains_[static_cast<std::size_t>(k)],
                   clampedParameter(gains_[k].value(), 0.0, maximumGain_) * inputGain);
    }
}

void _5CombsSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    float* x = *io.scratch_[0];
    float* b = *io.scratch_[1];
    float* d = *io.scratch_[2];
    float* out = *io.output(0);

    // The noise fills x and the input is added on top, so this order matters. From here on the
    // combs read x, not the inlet.
    fillDenormalNoise(x);
    addSignalVector(*io.input(0), x);
    dcBlocker_.process(n, x, x);
    for (int32_t k = 0; k < combCount_; ++k)
        processComb(combs_[static_cast<std::size_t>(k)], outputGains_[static_cast<std::size_t>(k)], k == 0, n, x,
                    out, b, d);

    // Tested on the summed output, so one bad comb causes all five lines to be cleared.
    if (!blockIsFinite(out, n)) {
        // Whatever is not a number circulates in the lines for ever: start
        // them afresh, at the tunings they have.
        static constexpr std::array<float, 64> silence{};
        dcBlocker_ = DcBlocker{};
        for (CombFilter& comb : combs_) {
            // Overwrites the full length of the line in pieces of up to 64 zeros, the last one cut
            // to fit: a length of 100 takes 64 and then 36.
            for (uint32_t written = 0; written < comb.line_.length(); written += silence.size())
                comb.line_.write(static_cast<int32_t>(std::min<uint32_t>(silence.size(), comb.line_.length() - written)),
                                 silence.data());
            // With the state at initial, retune neither swaps the taps nor fades, and leaves the
            // comb steady. The frequency is recovered from the stored period; the gain ramps are
            // left as they are.
            comb.fadeState_ = initial;
            comb.retune(1.0 / comb.period_, sampleRate_);
        }
    }
}

void _5CombsSP::processComb(CombFilter& comb, GainRamp& outputGain, bool first, int32_t n, const float* x,
                            float* output, float* b, float* d)
{
    VL_ASSERT_MSG(comb.fadeState_ != initial, "fadeState_ != INITIAL");
    // The first comb overwrites the output block and the others add to it, so the block needs no
    // clearing beforehand.
    auto emit = [&](int32_t offset, int32_t count, const float* y) {
        if (first)
            outputGain.applyTo(count, output + offset, y);
        else
            outputGain.mixInto(count, output + offset, y);
    };
    DelayLineTap& newTap = comb.taps_[static_cast<std::size_t>(comb.newTap_)];
    DelayLineTap& oldTap = comb.taps_[static_cast<std::size_t>(comb.oldTap_)];
    const int32_t newLimit = comb.chunkLimits_[static_cast<std::size_t>(comb.newTap_)];
    const int32_t bothLimit = std::min(newLimit, comb.chunkLimits_[static_cast<std::size_t>(comb.oldTap_)]);

    // Each piece is read completely before it is written back, so its length is capped by the
    // limits of the taps in use. A steady comb with a limit of 2 takes a 64-sample block in 32
    // pieces. The state is looked up again for each piece, so a block can finish the preroll and
    // begin the fade.
    for (int32_t done = 0; done < n;) {
        const int32_t left = n - done;
        int32_t length = 0;
        switch (comb.fadeState_) {
        case steady:
            length = std::min(newLimit, left);
            newTap.read(length, b);
            // Has to come before feedBack, which overwrites b in place with what goes into the
            // line.
            emit(done, length, b);
            feedBack(comb.feedback_, length, x + done, b, b);
            break;
        case preroll:
            // The cap by the samples still missing makes the counter land exactly on
            // prerollLength_, which the equality test below relies on. The fade's cap works the
            // same way.
            length = std::min({prerollLength_ - comb.fadeCounter_, bothLimit, left});
            // Read and dropped: it warms the new tap's allpass up.
            newTap.read(length, b);
            oldTap.read(length, b);
            emit(done, length, b);
            feedBack(comb.feedback_, length, x + done, b, b);
            comb.fadeCounter_ += length;
            if (comb.fadeCounter_ == prerollLength_) {
                comb.fadeState_ = fading;
                comb.fadeCounter_ = 0;
            }
            break;
        default: {
            length = std::min({comb.fadeLength_ - comb.fadeCounter_, bothLimit, left});
            newTap.read(length, b);
            oldTap.read(length, d);
            for (int32_t i = 0; i < length; ++i) {
                // The weight of the new tap runs from 0 to (fadeLength_ - 1) / fadeLength_, for
                // example 0 to 219/220; the steady state that follows supplies the full weight of
                // 1.
                const auto w = static_cast<float>(static_cast<double>(comb.fadeCounter_) / comb.fadeLength_);
                d[i] = (1.0f - w) * d[i] + w * b[i];
                ++comb.fadeCounter_;
            }
            // The loop is fed with the blended signal, so what circulates matches what is heard. d
            // is left intact and can still be emitted afterwards.
            feedBack(comb.feedback_, length, x + done, d, b);
            emit(done, length, d);
            if (comb.fadeCounter_ == comb.fadeLength_) {
                comb.fadeState_ = steady;
                comb.fadeCounter_ = 0;
            }
            break;
        }
        }
        // In each state b now holds input plus feedback. Writing exactly as many samples as each
        // active tap has read keeps the taps and the line in step.
        comb.line_.write(length, b);
        done += length;
    }
}

namespace {

// The counts repeat those that the constructor passes to SignalProcessor, and the two have to
// agree.
ContraptionRegistration<_5CombsSP> registration("Filters.5Combs", {1, 1, 0, 0});

} // namespace
