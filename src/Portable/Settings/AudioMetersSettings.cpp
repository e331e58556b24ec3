/*
 * Holds two fixed-length lists of visibility flags and turns each into text and back. The
 * constructor sizes both lists and the other methods change flags only in place, so the counts and
 * the valid index range stay the same for the life of an object. Inputs and outputs share the two
 * file-local conversion helpers.
 */
#include "Portable/Settings/AudioMetersSettings.h"

#include "Portable/Foundation/Assert.h"

namespace {

std::string textOf(const std::vector<bool>& flags)
{
    std::string text;
    text.reserve(flags.size());
    for (bool flag : flags)
        text.push_back(flag ? '1' : '0');
    return text;
}

// The loop runs over the flags and not the text, so the list keeps its length whatever the text
// holds. For 128 flags, "101" shows meters 0 and 2 and hides the other 126.
void setFromText(std::vector<bool>& flags, const std::string& text)
{
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i] = i < text.size() && text[i] == '1';
}

} // namespace

std::unique_ptr<AudioMetersSettings> AudioMetersSettings::create()
{
    return std::make_unique<AudioMetersSettings>();
}

AudioMetersSettings::AudioMetersSettings()
    : inputMetersVisible_(METER_COUNT, false), outputMetersVisible_(METER_COUNT, false)
{
}

AudioMetersSettings::~AudioMetersSettings() = default;

bool AudioMetersSettings::inputMeterVisible(int32_t index) const
{
    // The check has to come before the cast below, which would turn a negative index into a huge
    // unsigned one.
    VL_ASSERT(index >= 0 && index < inputMeterCount());
    return inputMetersVisible_[static_cast<std::size_t>(index)];
}

bool AudioMetersSettings::outputMeterVisible(int32_t index) const
{
    VL_ASSERT(index >= 0 && index < outputMeterCount());
    return outputMetersVisible_[static_cast<std::size_t>(index)];
}

void AudioMetersSettings::setInputMeterVisible(int32_t index, bool visible)
{
    VL_ASSERT_MSG(index >= 0 && index < inputMeterCount(),
                  "index >= 0 && index < inputMetersVisible_.size()");
    inputMetersVisible_[static_cast<std::size_t>(index)] = visible;
}

void AudioMetersSettings::setOutputMeterVisible(int32_t index, bool visible)
{
    VL_ASSERT_MSG(index >= 0 && index < outputMeterCount(),
                  "index >= 0 && index < outputMetersVisible_.size()");
    outputMetersVisible_[static_cast<std::size_t>(index)] = visible;
}

std::string AudioMetersSettings::inputMetersVisibleText() const
{
    return textOf(inputMetersVisible_);
}

std::string AudioMetersSettings::outputMetersVisibleText() const
{
    return textOf(outputMetersVisible_);
}

void AudioMetersSettings::setInputMetersVisibleFromText(const std::string& text)
{
    setFromText(inputMetersVisible_, text);
}

void AudioMetersSettings::setOutputMetersVisibleFromText(const std::string& text)
{
    setFromText(outputMetersVisible_, text);
}

// The pointer must own a record, as it is dereferenced without a test; the same holds for the two
// functions below.
std::string inputMetersTextOf(const std::unique_ptr<AudioMetersSettings>& settings)
{
    return settings->inputMetersVisibleText();
}

std::string outputMetersTextOf(const std::unique_ptr<AudioMetersSettings>& settings)
{
    return settings->outputMetersVisibleText();
}

int32_t outputMeterCount(const std::unique_ptr<AudioMetersSettings>& settings)
{
    return settings->outputMeterCount();
}
