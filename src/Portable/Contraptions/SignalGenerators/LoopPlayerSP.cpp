#include "Portable/Contraptions/SignalGenerators/LoopPlayerSP.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/PulseGrid.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>

namespace {

// A read position further than this from where the transport wants it
// jumps there; a closer one glides.
constexpr double jumpSeconds = 0.05;
constexpr double glide = 0.001;
// The smoothing of the read rate per sample.
constexpr double rateSmoothing = 0.01;
// The fade to the loop end of a sample longer than its loop.
constexpr double fadeSeconds = 0.01;

// Frames: a read position this close to its goal is on it. The glide's
// arithmetic would otherwise leave dust where the position should stand
// exactly, and a loop end or a sample end would come a sample late.
constexpr double onGoal = 1e-6;

// value moved into [0, length) by whole lengths (length > 0).
double wrapped(double value, double length)
{
    if (value >= 0.0 && value < length)
        return value;
    double w = std::fmod(value, length);
    if (w < 0.0)
        w += length;
    // fmod of a value a hair below a multiple may round up to length.
    return w >= length ? 0.0 : w;
}

} // namespace

LoopPlayerSP::LoopPlayerSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 0, 2, 0, 0)
{
    barCount_.initValue(1.0);
    timeSignature_.initValue(sampleplayback::defaultFourFour());
    stretch_.initValue(true);
    phase_.initValue(0.0);
    phaseUnit_.initValue(defaultSixteenth(context));
    mute_.initValue(false);
}

LoopPlayerSP::~LoopPlayerSP() = default;

void LoopPlayerSP::initPropertyTable()
{
    static SampleLoadParameters options = [] {
        SampleLoadParameters p;
        p.bufferType = sbtInt16;
        p.minimumChannelCount = 1;
        p.maximumChannelCount = 2;
        p.guardMode = SampleLoadParameters::GUARD_FIRST_FRAME;
        return p;
    }();
    static SamplePropertyTraits file("File", 0, options);
    static ScalarPropertyTraits barCount("BarCount", 0, minimumBarCount_, maximumBarCount_, &noUnit,
                                         &linearScale);
    static PropertyTraits timeSignature("TimeSignature");
    static PropertyTraits stretch("Stretch");
    static ScalarPropertyTraits phase("Phase", 0, -maximumPhase_, maximumPhase_, &noUnit, &linearScale);
    static PropertyTraits phaseUnit("PhaseUnit");
    static PropertyTraits mute("Mute");
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&LoopPlayerSP::file_>(file);
        t.bindMember<&LoopPlayerSP::barCount_>(barCount);
        t.bindMember<&LoopPlayerSP::timeSignature_>(timeSignature);
        t.bindMember<&LoopPlayerSP::stretch_>(stretch);
        t.bindMember<&LoopPlayerSP::phase_>(phase);
        t.bindMember<&LoopPlayerSP::phaseUnit_>(phaseUnit);
        t.bindMember<&LoopPlayerSP::mute_>(mute);
    });
    rep_.install(*this, table);
}

void LoopPlayerSP::process(const ProcessIo& io)
{
    const int32_t n = SignalVector::currentVectorLength();
    float* left = *io.output(0);
    float* right = *io.output(1);

    if (file_.takeChange()) {
        sample_ = SampleBufferReservation(file_.sample());
        readPos_ = 0.0;
        rate_ = 1.0;
    }

    const VLClock* clock = context() != nullptr ? context()->patchClock() : nullptr;
    const double samplesPerTick = clock != nullptr ? clock->samplesPerTick() : 0.0;
    const double sampleRate = clock != nullptr ? clock->sampleRate() : 0.0;
    const TimeSignatureRef signature = timeSignature_.value();
    const double barTicks = signature ? signature->barTicks() : 96.0;

    // Mute follows at the loop's next bar line.
    if (mute_.value() != mutedNow_ && clock != nullptr) {
        PulseGrid bars;
        if (bars.read(clock, barTicks, 1.0) && bars.toNextPulse < n)
            mutedNow_ = mute_.value();
    }

    const SampleBuffer buffer = sampleplayback::loadedInt16Buffer(sample_);
    if (buffer.isNull() || mutedNow_ || clock == nullptr || !clock->isRunning() ||
        !std::isfinite(clock->position()) || !(samplesPerTick > 0.0 && std::isfinite(samplesPerTick)) ||
        !(sampleRate > 0.0) || !(buffer.sampleRate() > 0.0)) {
        fillSignalVector(left, 0.0f);
        fillSignalVector(right, 0.0f);
        return;
    }
    sampleplayback::Int16Frames frames;
    frames.take(buffer);
    const auto frameCount = static_cast<double>(frames.frameCount);

    const bool stretch = stretch_.value();
    const double bars = clampedParameter(barCount_.value(), minimumBarCount_, maximumBarCount_);
    const double loopTickCount = bars * barTicks;
    const double loopSamples = samplesPerTick * loopTickCount;
    const double step = stretch ? frameCount / loopSamples : buffer.sampleRate() / sampleRate;
    const double loopFrames = step * loopSamples;
    const double halfLoop = loopFrames / 2.0;
    const double fade = sampleRate * fadeSeconds;
    const RhythmicUnitRef unit = phaseUnit_.value();
    const double shift =
        clampedParameter(phase_.value(), -maximumPhase_, maximumPhase_) * (unit ? unit->ticks() : 0.0);

    // The block in segments that each end at a whole tick of the transport;
    // the place in the loop is worked out afresh at each.
    const double position = clock->position();
    double nextTick = std::ceil(position);
    double tickOffset = (nextTick - position) * samplesPerTick;
    for (int32_t i = 0; i < n;) {
        if (tickOffset <= i) {
            // Ticks shorter than a sample pass without a segment.
            const double skipped = std::floor((i - tickOffset) / samplesPerTick) + 1.0;
            nextTick += skipped;
            tickOffset += skipped * samplesPerTick;
        }
        const double loopTicks = std::fmod(shift + nextTick, loopTickCount);
        // The output sample of the loop that sample i stands for; the
        // transport position's rounding dust must not move it by one.
        const double due = loopTicks * samplesPerTick - tickOffset + i;
        double target = wrapped(std::ceil(due - PulseGrid::sampleTolerance), loopSamples) * step;
        const int32_t end = tickOffset < n ? static_cast<int32_t>(std::ceil(tickOffset)) : n;
        for (; i < end; ++i) {
            if (stretch && target >= frameCount)
                target -= frameCount;

            // Chase the target the shorter way round the loop.
            const double d = readPos_ - target;
            double distance;
            double goal;
            if (d > halfLoop) {
                distance = target + loopFrames - readPos_;
                goal = target + loopFrames;
            } else if (d < -halfLoop) {
                distance = readPos_ + loopFrames - target;
                goal = target - loopFrames;
            } else {
                distance = std::fabs(d);
                goal = target;
            }
            if (distance / step / sampleRate > jumpSeconds)
                readPos_ = target;
            else if (distance < onGoal)
                readPos_ = goal;
            else
                readPos_ = glide * goal + (1.0 - glide) * readPos_;
            readPos_ = wrapped(readPos_, loopFrames);

            if (readPos_ >= frameCount && !stretch) {
                // The loop outlasts the sample.
                left[i] = 0.0f;
                right[i] = 0.0f;
            } else {
                float l;
                float r;
                frames.read(readPos_, l, r);
                if (!stretch) {
                    // Within the last 10 ms of the loop: a linear fade to its
                    // end. Held to 0 to 1: while the rate still settles after
                    // a new file the estimate can overshoot the loop end.
                    const double remaining = loopSamples - readPos_ / rate_;
                    if (remaining < fade) {
                        const double gain = std::clamp(remaining / fade, 0.0, 1.0);
                        l = static_cast<float>(l * gain);
                        r = static_cast<float>(r * gain);
                    }
                }
                left[i] = l;
                right[i] = r;
            }
            rate_ = rate_ * (1.0 - rateSmoothing) + rateSmoothing * step;
            readPos_ += rate_;
            target += step;
        }
        nextTick += 1.0;
        tickOffset += samplesPerTick;
    }
}

namespace {

ContraptionRegistration<LoopPlayerSP> registration("Signal Generators.LoopPlayer", {0, 2, 0, 0});

} // namespace
