/*
 * Plays one sample voice per drum from the trigger lanes of a pattern. In each block process takes
 * over loaded samples, collects bar lines, hits and fades ahead of hits as events, then alternates
 * between rendering the voices up to an event and applying it, so hits land on their exact sample.
 * A voice is stopped by setting its position to -1, and before a retrigger it is normally faded
 * out to avoid a jump. Mute and enable act through latched copies, which change only in latch.
 */
#include "Portable/Contraptions/SignalGenerators/DrumsSP.h"

#include "DiskIO/SoundfileEngine.h"

#include "Portable/Contraptions/SignalGenerators/GeneratorParameters.h"
#include "Portable/Contraptions/SignalGenerators/SequencerSupport.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/PatternEventInserters.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int32_t drumCount = DrumsSP::drumCount_;

// Mono float frames at the file's own rate.
SampleLoadParameters drumSampleOptions()
{
    SampleLoadParameters options;
    options.bufferType = sbtFloat32;
    options.minimumChannelCount = 1;
    options.maximumChannelCount = 1;
    return options;
}

// The whole samples from hit index of a lane to the lane's next hit (the
// first of the next cycle after the last), or INT32_MAX when there is none.
int32_t samplesToNextHit(const TriggerTimepoints* lane, int32_t index, double len, double samplesPerTick)
{
    if (lane == nullptr || index < 0 || index >= lane->pointCount())
        return INT32_MAX;
    const std::span<const TriggerTimepoint> points = lane->points();
    const double t = points[static_cast<std::size_t>(index)].time;
    // With hits at ticks 0 and 48, a cycle of 192 and 100 samples per tick, hit 0 gives 4800. Hit
    // 48 is the last, so it wraps to 192 + 0 and gives 14400. A point at or beyond len is not
    // reached in the cycle, so the search wraps there too.
    double next = 0.0;
    if (index + 1 < lane->pointCount() && points[static_cast<std::size_t>(index + 1)].time < len)
        next = points[static_cast<std::size_t>(index + 1)].time;
    else if (points.front().time >= 0.0 && points.front().time < len)
        next = len + points.front().time;
    else
        return INT32_MAX;
    // Compared as a double before the cast, since a huge gap would not fit int32_t.
    const double samples = std::floor((next - t) * samplesPerTick);
    return samples < INT32_MAX ? static_cast<int32_t>(std::max(samples, 0.0)) : INT32_MAX;
}

} // namespace

// Interpolates linearly between two frames: at position 2.25, frames of 0.4 and 0.8 give 0.5. A
// stopped voice has a negative position and must not get here; renderVoice checks playing() first.
// At the end of the data the position stays where it is and the result is 0.
float DrumsSP::Voice::read()
{
    if (!(position < frameCount))
        return 0.0f;
    const auto p = static_cast<float>(position);
    // The buffer's two guard frames cover i + 1 at the last frame.
    const auto i = static_cast<int32_t>(p);
    const float a = frame(i);
    const float value = static_cast<float>(a + (p - static_cast<float>(i)) * (frame(i + 1) - a));
    position += increment;
    return value;
}

DrumsSP::DrumsSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 0, 1, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    // A hit's gain is the product of this and the drum's own volume, so with both starting at 0 a
    // hit makes no sound until both are raised.
    volume_.initValue(0.0);
    mute_.initValue(false);
    gate1And2_.initValue(false);
    for (int32_t d = 0; d < drumCount; ++d) {
        drumVolume_[d].initValue(0.0);
        enable_[d].initValue(true);
    }
    pattern_.initValue(newSequencerPattern("tstrtrtrtrtrtrtrtr", 192.0, RhythmicUnit::visibleGrid()));
}

void DrumsSP::initPropertyTable()
{
// Spells out eight names, so drumCount_ has to be eight: a larger array would end in null names.
#define VL_DRUM_NAMES(prefix)                                                                                    \
    prefix "_1", prefix "_2", prefix "_3", prefix "_4", prefix "_5", prefix "_6", prefix "_7", prefix "_8"
    static const char* const fileNames[drumCount] = {VL_DRUM_NAMES("File")};
    static const char* const volumeNames[drumCount] = {VL_DRUM_NAMES("Volume")};
    static const char* const enableNames[drumCount] = {VL_DRUM_NAMES("Enable")};
#undef VL_DRUM_NAMES
    static ScalarPropertyTraits volume("Volume", 0, 0.0, 1.0, &gainUnit, &linearScale);
    static PropertyTraits mute("Mute");
    static PropertyTraits gate("Gate1And2");
    // Optional because each entry needs its own name: the arrays start empty and are filled inside
    // bindOnce, just before the binding that refers to them.
    static std::optional<SamplePropertyTraits> files[drumCount];
    static std::optional<ScalarPropertyTraits> volumes[drumCount];
    static std::optional<PropertyTraits> enables[drumCount];
    static PropertyTraits pattern("Pattern");
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&DrumsSP::volume_>(volume);
        t.bindMember<&DrumsSP::mute_>(mute);
        t.bindMember<&DrumsSP::gate1And2_>(gate);
        for (int32_t d = 0; d < drumCount; ++d) {
            files[d].emplace(fileNames[d], 0, drumSampleOptions());
            t.bindElement<&DrumsSP::file_>(*files[d], d);
        }
        for (int32_t d = 0; d < drumCount; ++d) {
            volumes[d].emplace(volumeNames[d], 0, 0.0, 1.0, &gainUnit, &linearScale);
            t.bindElement<&DrumsSP::drumVolume_>(*volumes[d], d);
        }
        for (int32_t d = 0; d < drumCount; ++d) {
            enables[d].emplace(enableNames[d]);
            t.bindElement<&DrumsSP::enable_>(*enables[d], d);
        }
        t.bindMember<&DrumsSP::pattern_>(pattern);
    });
    rep_.install(*this, table);
}

void DrumsSP::reset()
{
    for (Voice& voice : voices_)
        voice.position = -1.0;
}

// Storing the rate is enough: takeSamples works out the increments from it in each block, and
// process the fade length.
void DrumsSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
}

// Runs at the start of each block, before any voice is rendered, so a voice does not read from a
// buffer that has been replaced.
void DrumsSP::takeSamples()
{
    for (int32_t d = 0; d < drumCount; ++d) {
        const auto i = static_cast<std::size_t>(d);
        Voice& voice = voices_[i];
        if (file_[d].takeChange()) {
            // A changed sample stops the voice at once.
            samples_[i] = SampleBufferReservation(file_[d].sample());
            voice.position = -1.0;
            // Cleared before the handle in buffers_ is dropped, as the pointer leads into that
            // buffer. It also makes the next usable buffer count as new below.
            voice.data = nullptr;
            voice.frameCount = 0;
            buffers_[i] = SampleBuffer();
        }
        if (samples_[i].isNull())
            continue;
        // A sample still loading has no buffer yet and plays silence, unless
        // the engine makes samples wait for the disk (an export does): then
        // the render waits for it, so that no hit is left out of the file.
        SampleBuffer buffer = samples_[i].waitForBuffer(SoundfileEngine::audioLoaderPort());
        // Accepts more than drumSampleOptions asks for: 16-bit data and extra channels pass too,
        // with the channel count kept as the stride.
        const bool usable = !buffer.isNull() && buffer.channelCount() >= 1 && buffer.frameCount() > 0 &&
                            (buffer.bufferType() == sbtFloat32 || buffer.bufferType() == sbtInt16);
        const bool floatData = usable && buffer.bufferType() == sbtFloat32;
        const void* data = !usable ? nullptr
                           : floatData ? static_cast<const void*>(buffer.float32Data())
                                       : static_cast<const void*>(buffer.int16Data());
        // The same pointer as in the last block means nothing has changed, and a ringing voice
        // carries on. A new one stops the voice, because its position belonged to the old data.
        if (data != voice.data) {
            voice.data = data;
            voice.floatData = floatData;
            voice.stride = usable ? buffer.channelCount() : 1;
            voice.frameCount = usable ? static_cast<int32_t>(std::min<uint64_t>(buffer.frameCount(), INT32_MAX)) : 0;
            voice.position = -1.0;
            buffers_[i] = usable ? buffer : SampleBuffer();
        }
        if (usable) {
            // A 22050 Hz file at an engine rate of 44100 advances half a frame per sample. A zero,
            // infinite or undefined ratio falls back to 1.
            const double increment = buffer.sampleRate() / sampleRate_;
            voice.increment = std::isfinite(increment) && increment > 0.0 ? increment : 1.0;
        }
    }
}

// Hits consult these copies, so a switch flipped in mid-bar waits for the next bar line or cycle
// start. A voice already ringing is not cut.
void DrumsSP::latch()
{
    mutedLatch_ = mute_.value();
    for (int32_t d = 0; d < drumCount; ++d)
        enabledLatch_[static_cast<std::size_t>(d)] = enable_[d].value();
}

void DrumsSP::startFade(Voice& voice, int32_t length)
{
    if (length <= 0) {
        voice.position = -1.0;
        voice.fadeRemaining = 0;
        voice.fadeStep = 0.0f;
        return;
    }
    voice.fadeRemaining = length;
    voice.fadeStep = voice.gain / static_cast<float>(length);
}

// Adds to out, so process has to clear it first. A fade may span several calls: with 300 samples
// left, a run of 64 leaves 236. When it runs out the voice stops and the rest of the run gets
// nothing from it.
void DrumsSP::renderVoice(Voice& voice, float* out, int32_t from, int32_t to)
{
    VL_ASSERT_MSG(to <= SignalVector::currentVectorLength(), "end <= SignalVector::currentVectorLength()");
    if (!voice.playing() || from >= to)
        return;
    if (voice.fadeRemaining <= 0) {
        for (int32_t i = from; i < to; ++i)
            out[i] += voice.read() * voice.gain;
        return;
    }
    const int32_t n = std::min(voice.fadeRemaining, to - from);
    VL_ASSERT_MSG(from + n <= SignalVector::currentVectorLength(), "oscEnd <= SignalVector::currentVectorLength()");
    for (int32_t i = from; i < from + n; ++i) {
        out[i] += voice.read() * voice.gain;
        voice.gain -= voice.fadeStep;
    }
    voice.fadeRemaining -= n;
    if (voice.fadeRemaining < 1) {
        voice.position = -1.0;
        voice.fadeRemaining = 0;
        voice.fadeStep = 0.0f;
    }
}

void DrumsSP::process(const ProcessIo& io)
{
    float* out = *io.output(0);
    const int32_t n = SignalVector::currentVectorLength();
    takeSamples();
    // The first block latches without waiting for a bar line, so hits before one already follow
    // the properties.
    if (!latched_) {
        latched_ = true;
        latch();
    }
    std::fill(out, out + n, 0.0f);

    SequencerClock clock;
    clock.read(context(), sampleRate_);
    // With the clock stopped no new hits come, but ringing voices play on and running fades
    // finish.
    if (!clock.running) {
        for (Voice& voice : voices_)
            renderVoice(voice, out, 0, n);
        return;
    }

    const Pattern* pattern = pattern_.valueCell().get();
    const PatternTiming timing(pattern);
    const auto fade = static_cast<int32_t>(sampleRate_ * fadeSeconds_);
    const TimeSignatureTimepoints* signatures = pattern != nullptr ? pattern->timeSignatures() : nullptr;

    PatternEventBuffer events;
    const BarLineInserter bars{events, signatures};
    walkPatternCycle(n, events, bars, clock.position, 0.0, timing.duration, clock.ticksPerSample,
                     clock.samplesPerTick);
    std::array<const TriggerTimepoints*, drumCount> lanes{};
    for (int32_t d = 0; d < drumCount; ++d) {
        // Drum d plays lane d + 1.
        const TriggerTimepoints* lane = pattern != nullptr ? pattern->triggerTimepoints(d + 1) : nullptr;
        lanes[static_cast<std::size_t>(d)] = lane;
        DrumTriggerInserter hits(events, lane, static_cast<uint8_t>(d), fade);
        // The cycle starts are the bar-line walk's; only the hits here.
        forEachPatternCycle(n, clock.position, 0.0, timing.duration, clock.ticksPerSample, clock.samplesPerTick,
                            hits);
        Voice& voice = voices_[static_cast<std::size_t>(d)];
        // For a hit too close for a full fade, the ramp is shortened to end as the hit arrives.
        // With a fade of 300 and a hit 120 samples ahead, it takes 120. A voice already fading
        // with 200 left is hurried to 120, while one with 80 left is silent in time and left
        // alone.
        if (hits.nearestHit < fade && voice.playing() &&
            (voice.fadeRemaining <= 0 || hits.nearestHit < voice.fadeRemaining))
            startFade(voice, hits.nearestHit);
    }
    // Keeps one place free for the end event. Without it the loop below would stop at the last hit
    // and leave the rest of the block unrendered.
    events.trim(PatternEventBuffer::MAX_EVENTS - 1);
    events.insert(static_cast<int16_t>(n), PatternEventKind::end);

    const bool gate = gate1And2_.value();
    Voice& first = voices_[0];
    Voice& second = voices_[1];
    int32_t i = 0;
    int32_t from = 0;
    // With a hit at 20 in a block of 64, the voices render 0 to 20, the hit is applied, and the
    // end event renders 20 to 64. Events at one offset are handled as a group, so their order in
    // the buffer does not decide the result.
    while (i < events.count()) {
        const int32_t offset = events[i].sampleOffset;
        for (Voice& voice : voices_)
            renderVoice(voice, out, from, offset);
        from = offset;
        int32_t groupEnd = i;
        while (groupEnd < events.count() && events[groupEnd].sampleOffset == offset)
            ++groupEnd;
        // Latches first: a bar line at a hit's sample rules that hit.
        for (int32_t j = i; j < groupEnd; ++j)
            if (events[j].type == PatternEventKind::cycleStart || events[j].type == PatternEventKind::barLine)
                latch();
        // Under the gate, drum 0 wins when both of the first two hit on the same sample. It must
        // really sound for that: muted or disabled, it does not suppress drum 1.
        bool firstHitHere = false;
        for (int32_t j = i; j < groupEnd; ++j)
            if (events[j].type == PatternEventKind::trigger && events[j].value == 0 && !mutedLatch_ &&
                enabledLatch_[0])
                firstHitHere = true;
        for (int32_t j = i; j < groupEnd; ++j) {
            const PatternEventBuffer::Event& event = events[j];
            const int32_t d = event.value;
            if (d >= drumCount)
                continue;
            Voice& voice = voices_[static_cast<std::size_t>(d)];
            if (event.type == PatternEventKind::trigger) {
                if (mutedLatch_ || !enabledLatch_[static_cast<std::size_t>(d)] || (d == 1 && firstHitHere && gate))
                    continue;
                voice.position = voice.data != nullptr ? 0.0 : -1.0;
                // Fixed at the hit, so turning a volume affects the next hit, not the ringing one.
                // Volumes of 1 and 0.8 give 0.6.
                voice.gain = static_cast<float>(clampedParameter(drumVolume_[d].value(), 0.0, 1.0) *
                                                clampedParameter(volume_.value(), 0.0, 1.0) * 0.75);
                // Drops a fade left from the previous hit, which would otherwise pull down the new
                // gain.
                voice.fadeStep = 0.0f;
                voice.fadeRemaining = 0;
                // A next hit sooner than the fade: the fade takes the whole
                // gap, from this hit on, so that the voice is silent when
                // the next one comes.
                const int32_t gap = samplesToNextHit(lanes[static_cast<std::size_t>(d)], event.stepIndex,
                                                     timing.duration, clock.samplesPerTick);
                if (voice.playing() && gap < fade)
                    startFade(voice, gap);
                // The first two drums cut each other off, as a closed and an open hi-hat do.
                if (gate && d <= 1) {
                    Voice& partner = d == 0 ? second : first;
                    if (partner.playing())
                        startFade(partner, fade);
                }
            } else if (event.type == PatternEventKind::fadeBeforeHit) {
                // Leaves a running fade alone, as restarting it at full length could carry it past
                // the hit.
                if (voice.playing() && voice.fadeRemaining <= 0)
                    startFade(voice, fade);
            }
        }
        i = groupEnd;
    }
}

namespace {

// The counts match those the constructor passes on: no audio inlet, one outlet.
ContraptionRegistration<DrumsSP> registration("Signal Generators.Drums", {0, 1, 0, 0});

} // namespace
