#include "Portable/dsp/GranulatorCore.h"

#include "Portable/dsp/BandpassBiquad.h"
#include "Portable/dsp/DenormalNoise.h"
#include "Portable/dsp/SignalVector.h"
#include "Portable/dsp/TableFunction.h"
#include "Portable/dsp/Wavetable.h"

#include <algorithm>
#include <cmath>

namespace {

// One control period behind the recording: a grain never reads samples the
// current block has not written yet.
constexpr double headroomSamples = 64.0;
constexpr double lowpassCutoff = 16000.0;
constexpr float limiterThreshold = 0.95f;
constexpr float limiterCeiling = 1.5f;
constexpr double limiterSeconds = 0.05;
// Onsets pushed to a far pulse wait at most this long (samples): a grid of
// a thousand whole notes at the slowest tempo would not fit the count.
constexpr double longestOnset = 2147483647.0;
constexpr double maximumFeedback = 0.9;

double clamped(double value, double minimum, double maximum)
{
    if (!(value >= minimum))
        return minimum;
    return value > maximum ? maximum : value;
}

// The grain pan curve, shared by every granulator: equal-power around the
// middle, 1 at both the middle and the near side.
const TableFunction& panTable()
{
    static const struct PanTable
    {
        Wavetable table{1024};
        TableFunction function{table, 0.0, 1.0};
        PanTable() { table.fillPanCurve(); }
    } pan;
    return pan.function;
}

// The pitch range's ends placed on [0, 1] (unity pitch at 0.5), as floats.
float pitchPlace(double pitch)
{
    return static_cast<float>((std::log10(pitch) + 0.6020600199699402) / 1.2041200399398804);
}

} // namespace

GranulatorCore::GranulatorCore(RandomRange* ranges, BandpassBiquad* bandpasses, GrainSetup setup, void* owner)
    : ranges_(ranges), bandpasses_(bandpasses), setup_(setup), owner_(owner)
{
    pool_.attach(grainRecords_);
    panTable();
    // Until the first parameter update: passes everything, filters nothing.
    highpass_.state_ = 0.0f;
    highpass_.gain_ = 1.0f;
    highpass_.coefficient_ = 0.0f;
}

void GranulatorCore::reset()
{
    pool_.activeCount_ = 0;
    pool_.cursor_ = 0;
    onsetCountdown_ = 0;
}

void GranulatorCore::prepare(double sampleRate)
{
    sampleRate_ = sampleRate;
    reset();
    buffer_.prepare(bufferSeconds_, sampleRate);
    const auto limiterLength = static_cast<int32_t>(sampleRate * limiterSeconds);
    limiter_.threshold_ = limiterThreshold;
    limiter_.ceiling_ = limiterCeiling;
    limiter_.attackLength_ = limiterLength;
    limiter_.releaseLength_ = limiterLength;
    limiter_.holdLength_ = 0;
    limiter_.state_ = PeakLimiter::idle;
    limiter_.gain_ = 1.0f;
    limiter_.increment_ = 0.0f;
    limiter_.counter_ = 0;
    lowpass_.setCutoff(lowpassCutoff, sampleRate);
}

void GranulatorCore::setDurationRange(double lowMs, double highMs)
{
    setRange(durationRange, lowMs, highMs);
    highpass_.setCutoff(2000.0 / lowMs + 50.0, sampleRate_);
}

void GranulatorCore::updateFeedbackGain(double feedback)
{
    // How far the pitch range strays from unity sets how much of the output
    // may come back without building up; louder grains get less.
    const RandomRange& pitch = ranges_[pitchRange];
    const float lo = pitchPlace(pitch.low_);
    const float hi = pitchPlace(pitch.low_ + pitch.span_);
    const auto m = static_cast<float>(std::fabs(lo + hi / 2.0 - 0.5));
    const auto s = static_cast<float>(m + (static_cast<double>(hi) - lo) / 2.0);
    const auto c = static_cast<float>((1.0 - std::exp(-15.0 * s)) / (1.0 - std::exp(-15.0)) * 0.95 + 0.05);
    const RandomRange& amplitude = ranges_[amplitudeRange];
    const auto a = static_cast<float>(0.9 * (amplitude.low_ + amplitude.span_ / 2.0) + 0.1);
    feedbackGain_ =
        static_cast<float>(static_cast<double>(c) / a * clamped(feedback, 0.0, maximumFeedback) * 0.95);
}

void GranulatorCore::renderGrain(int32_t index, float* left, float* right, float* work, bool frozenSteadily)
{
    // A finished grain trades places with the last playing one, which is
    // then rendered at this index.
    const double step = SignalVector::currentVectorLength() / sampleRate_;
    while (index < pool_.activeCount_) {
        GranulatorGrain* grain = pool_.grains_[static_cast<std::size_t>(index)];
        BandpassBiquad* bandpass = bandpasses_ != nullptr ? &bandpasses_[recordOf(grain)] : nullptr;
        if (grain->render(left, right, sampleRate_, work, bandpass)) {
            if (frozenSteadily)
                grain->delay_ -= step;
            return;
        }
        endings_.add(grain->end_);
        const int32_t last = pool_.activeCount_ - 1;
        std::swap(pool_.grains_[static_cast<std::size_t>(index)],
                  pool_.grains_[static_cast<std::size_t>(last)]);
        pool_.activeCount_ = last;
    }
}

void GranulatorCore::process(int32_t n, const float* input, float* left, float* right, float* work,
                             bool freeze, float inputGain, int32_t maximumGrains, const OnsetGrid* grid)
{
    const double rate = sampleRate_;
    const bool frozenSteadily = freeze && previousFreeze_;

    fillSignalVector(left, 0.0f);
    fillSignalVector(right, 0.0f);

    // The playing grains, each once.
    endings_.clear();
    for (pool_.cursor_ = 0; pool_.cursor_ < pool_.activeCount_; ++pool_.cursor_)
        renderGrain(pool_.cursor_, left, right, work, frozenSteadily);

    // Longer grains overlap more: the more grains sound at once, the lower
    // each one, by the root of their mean overlap.
    const RandomRange& ratio = ranges_[ratioRange];
    const RandomRange& duration = ranges_[durationRange];
    RandomRange& interonset = ranges_[interonsetRange];
    const double meanShape = 2.0 - (ratio.low_ + ratio.span_ / 2.0);
    const double meanDuration = rate * (duration.low_ + duration.span_ / 2.0) / 1000.0;
    const double meanInteronset = interonset.low_ + interonset.span_ / 2.0;
    const double norm = meanDuration < meanInteronset ? 1.0 : 1.0 / std::sqrt(meanDuration / meanInteronset);
    const double amplitudeScale = norm * meanShape;

    // After the interonset time was shortened, the wait starts again.
    if (onsetCountdown_ > interonset.low_ + interonset.span_)
        onsetCountdown_ = static_cast<uint32_t>(std::max(0.0, interonset.draw()));

    const int32_t maximum = std::clamp<int32_t>(maximumGrains, 1, GrainPool::capacity_);
    while (onsetCountdown_ < static_cast<uint32_t>(n)) {
        double onset = onsetCountdown_;
        if (grid != nullptr) {
            // The first pulse at or after the random onset.
            double pulse = grid->toNextPulse;
            if (pulse < onset)
                pulse += std::ceil((onset - pulse) / grid->period - 1e-9) * grid->period;
            if (pulse < onset)
                pulse += grid->period;
            onset = std::floor(onset + (pulse - onset) * grid->amount + grid->tolerance);
            onset = std::min(onset, longestOnset);
        }
        if (pool_.activeCount_ + endings_.soundingAt(onset) < maximum) {
            const int32_t index = pool_.activeCount_++;
            GranulatorGrain* grain = pool_.grains_[static_cast<std::size_t>(index)];
            if (setup_ != nullptr)
                setup_(owner_, recordOf(grain), rate);
            const auto pan = static_cast<float>(ranges_[panRange].draw());
            const auto skew = static_cast<float>(ranges_[skewRange].draw());
            const auto shape = static_cast<float>(ranges_[ratioRange].draw());
            const auto amplitude = static_cast<float>(ranges_[amplitudeRange].draw());
            const auto durationMs = static_cast<float>(ranges_[durationRange].draw());
            const auto pitch = static_cast<float>(ranges_[pitchRange].draw());
            const auto delayMs = static_cast<float>(ranges_[delayRange].draw());
            grain->start(delayMs, pitch, durationMs, static_cast<float>(amplitude * amplitudeScale), shape,
                         skew, pan, freeze, rate, headroomSamples / rate, buffer_,
                         static_cast<uint32_t>(onset), panTable());
            renderGrain(index, left, right, work, frozenSteadily);
        }
        // An onset that finds every grain busy is skipped, not delayed.
        // Each step moves on by at least a sample.
        const double next = std::floor(onsetCountdown_ + interonset.draw());
        onsetCountdown_ = static_cast<uint32_t>(std::max(next, onsetCountdown_ + 1.0));
    }
    onsetCountdown_ -= static_cast<uint32_t>(n);

    // What goes back into the recording: the input and some of the output,
    // limited and band-passed, kept out of the denormal range.
    fillDenormalNoise(work);
    addScaledSignalVector(input, work, inputGain);
    addScaledSignalVector(left, work, feedbackGain_);
    addScaledSignalVector(right, work, feedbackGain_);
    limiter_.process(work, work);
    lowpass_.lowpass(work, work);
    highpass_.highpass(work, work);
    dcBlocker_.process(n, work, work);
    flushTinySamples(work);

    // Freezing and thawing fade the recording over one block.
    if (freeze != previousFreeze_) {
        const double step = 1.0 / n;
        for (int32_t i = 0; i < n; ++i) {
            const double gain = freeze ? 1.0 - i * step : i * step;
            work[i] = static_cast<float>(work[i] * gain);
        }
        buffer_.write(work);
        previousFreeze_ = freeze;
    } else if (!freeze) {
        buffer_.write(work);
    }

    // Every channel gets the same wet and dry gains; the stored pair moves
    // on once per block.
    WetDryRamps rightRamps = wetDry_;
    wetDry_.applyTo(n, left, left, input);
    rightRamps.applyTo(n, right, right, input);
}
