#include "Portable/PatchCore/VLClock.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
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

void VLClock::setSampleRate(double sampleRate)
{
    VL_ASSERT(std::isfinite(sampleRate) && sampleRate > 0.0);
    if (sampleRate == sampleRate_)
        return;
    sampleRate_ = sampleRate;
    secondsPerSample_ = 1.0 / sampleRate;
    deriveRates();
}

void VLClock::setTempo(double beatsPerMinute)
{
    ++revision_;
    tempo_ = beatsPerMinute;
    deriveRates();
}

void VLClock::deriveRates()
{
    ticksPerSample_ = tempo_ * kTicksPerSecondPerBpm * secondsPerSample_;
    samplesPerTick_ = ticksPerSample_ > 0.0 ? 1.0 / ticksPerSample_ : 0.0;
}

void VLClock::syncToExternal(uint32_t frameCount, double position, double ticksPerSample)
{
    if (!std::isfinite(ticksPerSample))
        ticksPerSample = 0.0;
    ticksPerSample_ = ticksPerSample;
    samplesPerTick_ = ticksPerSample > 0.0 ? 1.0 / ticksPerSample : 0.0;
    // 2.5 = 60 seconds / 24 ticks per beat.
    tempo_ = std::floor(ticksPerSample * sampleRate_ * 2.5 * 1000.0 + 0.5) / 1000.0;

    if (!loopEnabled_) {
        position_ = position;
    } else {
        const double length = loopEnd_ - loopStart_;
        if (position >= loopEnd_)
            position_ = length <= 0.0 ? loopStart_ : std::fmod(position - loopStart_, length) + loopStart_;
        else if (position + frameCount * ticksPerSample > loopEnd_)
            position_ = position - length;
        else
            position_ = position;
    }
    ++revision_;
}

void VLClock::wrapLoop(uint32_t frameCount)
{
    if (!running_ || !loopEnabled_ || !(loopEnd_ > position_))
        return;
    if (position_ + frameCount * ticksPerSample_ >= loopEnd_)
        position_ -= loopEnd_ - loopStart_;
}

bool VLClock::samplesToNextPulse(double& samplesToNextPulse, double& pulsePeriodSamples, double unitTicks,
                                 double unitCount) const
{
    // Written as "not above 0" so that NaNs count as no pulse too; without
    // a positive rate a pulse would never come, and a caller stepping from
    // pulse to pulse would not advance.
    if (!running_ || !(unitTicks > 0.0) || !(unitCount > 0.0) || !(samplesPerTick_ > 0.0))
        return false;
    const double period = unitTicks * unitCount;
    if (!std::isfinite(period) || !std::isfinite(position_))
        return false;
    const double phase = position_ - std::floor(position_ / period) * period;
    samplesToNextPulse = (period - phase) * samplesPerTick_;
    pulsePeriodSamples = period * samplesPerTick_;
    return true;
}

void VLClock::readClockXml(const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT(element != nullptr && element->getNodeName().compare(tagName()) == 0);

    // A tempo beyond the double range reads as an infinity, which the clamp
    // turns into the nearest end of the range.
    const double tempo = attributeAsDouble(element, "tempo", kDefaultTempo);
    setTempo(std::isnan(tempo) ? kDefaultTempo : std::clamp(tempo, kMinimumTempo, kMaximumTempo));

    loopStart_ = finiteAttribute(element, "loop-start", kDefaultLoopStart);
    loopEnd_ = finiteAttribute(element, "loop-end", kDefaultLoopEnd);
    loopEnabled_ = attributeAsBool(element, "loop-enabled", false);
    AutomationController::readTimepointsXml(element, *timeSignatures_);
    ++revision_;
}

void VLClock::writeClockXml(XmlWriter& writer) const
{
    writer.beginElement(tagName());
    writer.doubleAttribute("tempo", tempo_);
    writer.doubleAttribute("loop-start", loopStart_);
    writer.doubleAttribute("loop-end", loopEnd_);
    writer.boolAttribute("loop-enabled", loopEnabled_);
    timeSignatures_->writeXml(writer);
    writer.endElement();
}
