#include "Portable/PatchCore/VLClock.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <cmath>

namespace {

// An attribute read as a finite double; the default when it is missing,
// malformed or out of the double range.
double finiteAttribute(const InstancePtr<DOM::Element>& element, const char* name, double defaultValue)
{
    const double value = attributeAsDouble(element, name, defaultValue);
    return std::isfinite(value) ? value : defaultValue;
}

} // namespace

VLClock::VLClock() : timeSignatures_(std::make_unique<TimeSignatureTimepoints>(this))
{
    deriveRates();
}

VLClock::~VLClock() = default;

VLClock::ParsedClockXml::ParsedClockXml() = default;
VLClock::ParsedClockXml::~ParsedClockXml() = default;
VLClock::ParsedClockXml::ParsedClockXml(ParsedClockXml&&) noexcept = default;
VLClock::ParsedClockXml& VLClock::ParsedClockXml::operator=(ParsedClockXml&&) noexcept = default;

void VLClock::setSampleRate(double sampleRate)
{
    VL_ASSERT(std::isfinite(sampleRate) && sampleRate > 0.0);
    if (sampleRate == this->sampleRate())
        return;
    sampleRate_.store(sampleRate, std::memory_order_relaxed);
    secondsPerSample_.store(1.0 / sampleRate, std::memory_order_relaxed);
    deriveRates();
}

void VLClock::setTempo(double beatsPerMinute)
{
    tempo_.store(beatsPerMinute, std::memory_order_relaxed);
    deriveRates();
    incrementRevision();
}

void VLClock::deriveRates()
{
    const double ticksPerSample = tempo() * kTicksPerSecondPerBpm * secondsPerSample();
    ticksPerSample_.store(ticksPerSample, std::memory_order_relaxed);
    samplesPerTick_.store(ticksPerSample > 0.0 ? 1.0 / ticksPerSample : 0.0, std::memory_order_relaxed);
}

void VLClock::syncToExternal(uint32_t frameCount, double position, double ticksPerSample)
{
    if (!std::isfinite(ticksPerSample))
        ticksPerSample = 0.0;
    ticksPerSample_.store(ticksPerSample, std::memory_order_relaxed);
    samplesPerTick_.store(ticksPerSample > 0.0 ? 1.0 / ticksPerSample : 0.0, std::memory_order_relaxed);
    // 2.5 = 60 seconds / 24 ticks per beat. The tempo stays within the range
    // every other path keeps it in; the position follows the master as it is.
    if (ticksPerSample > 0.0) {
        const double tempo = std::floor(ticksPerSample * sampleRate() * 2.5 * 1000.0 + 0.5) / 1000.0;
        tempo_.store(std::clamp(tempo, kMinimumTempo, kMaximumTempo), std::memory_order_relaxed);
    }

    const double loopStart = this->loopStart();
    const double loopEnd = this->loopEnd();
    double moved = position;
    if (isLoopEnabled()) {
        const double length = loopEnd - loopStart;
        if (position >= loopEnd)
            moved = length <= 0.0 ? loopStart : std::fmod(position - loopStart, length) + loopStart;
        else if (position + frameCount * ticksPerSample > loopEnd)
            moved = position - length;
    }
    setPosition(moved);
    incrementRevision();
}

void VLClock::wrapLoop(uint32_t frameCount)
{
    const double position = this->position();
    const double loopEnd = this->loopEnd();
    if (!isRunning() || !isLoopEnabled() || !(loopEnd > position))
        return;
    if (position + frameCount * ticksPerSample() >= loopEnd)
        setPosition(position - (loopEnd - loopStart()));
}

bool VLClock::samplesToNextPulse(double& samplesToNextPulse, double& pulsePeriodSamples, double unitTicks,
                                 double unitCount) const
{
    // Written as "not above 0" so that NaNs count as no pulse too; without
    // a positive rate a pulse would never come, and a caller stepping from
    // pulse to pulse would not advance.
    const double samplesPerTick = this->samplesPerTick();
    if (!isRunning() || !(unitTicks > 0.0) || !(unitCount > 0.0) || !(samplesPerTick > 0.0))
        return false;
    const double period = unitTicks * unitCount;
    const double position = this->position();
    if (!std::isfinite(period) || !std::isfinite(position))
        return false;
    const double phase = position - std::floor(position / period) * period;
    samplesToNextPulse = (period - phase) * samplesPerTick;
    pulsePeriodSamples = period * samplesPerTick;
    return true;
}

VLClock::ParsedClockXml VLClock::parseClockXml(const InstancePtr<DOM::Element>& element) const
{
    VL_ASSERT(element != nullptr && element->getNodeName().compare(tagName()) == 0);

    ParsedClockXml parsed;
    // A tempo beyond the double range reads as an infinity, which the clamp
    // turns into the nearest end of the range.
    const double tempo = attributeAsDouble(element, "tempo", kDefaultTempo);
    parsed.tempo = std::isnan(tempo) ? kDefaultTempo : std::clamp(tempo, kMinimumTempo, kMaximumTempo);
    parsed.loopStart = finiteAttribute(element, "loop-start", kDefaultLoopStart);
    parsed.loopEnd = finiteAttribute(element, "loop-end", kDefaultLoopEnd);
    parsed.loopEnabled = attributeAsBool(element, "loop-enabled", false);
    parsed.timeSignaturePoints = timeSignatures_->parsePointsXml(
        findDescendantElement(element, timeSignatures_->tagName()), 0);
    return parsed;
}

void VLClock::applyClockXml(ParsedClockXml& parsed)
{
    setTempo(parsed.tempo);
    setLoopStart(parsed.loopStart);
    setLoopEnd(parsed.loopEnd);
    setLoopEnabled(parsed.loopEnabled);
    // Without a parse the list keeps its points and only its revision moves.
    timeSignatures_->swapInParsedPoints(parsed.timeSignaturePoints);
    incrementRevision();
}

void VLClock::readClockXml(const InstancePtr<DOM::Element>& element)
{
    ParsedClockXml parsed = parseClockXml(element);
    applyClockXml(parsed);
}

void VLClock::writeClockXml(XmlWriter& writer) const
{
    writer.beginElement(tagName());
    writer.doubleAttribute("tempo", tempo());
    writer.doubleAttribute("loop-start", loopStart());
    writer.doubleAttribute("loop-end", loopEnd());
    writer.boolAttribute("loop-enabled", isLoopEnabled());
    timeSignatures_->writeXml(writer);
    writer.endElement();
}
