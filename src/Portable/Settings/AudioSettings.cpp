/*
 * Keeps the audio settings in one privately owned structure that the accessors read and write.
 * Copying a record builds a new structure and clones the host-API objects into it, so two records
 * share none. The selected and default host APIs are positions in the object list, so the objects
 * have to be appended before one can be selected.
 */
#include "Portable/Settings/AudioSettings.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Settings/HostApiSpecificAudioSettings.h"

#include <cmath>
#include <vector>

struct AudioSettings::Implementation
{
    std::vector<std::unique_ptr<HostApiSpecificAudioSettings>> hostApis;
    int32_t selectedHostApi = HostApiSpecificAudioSettings::DEVICE_INDEX_NONE;
    int32_t defaultHostApi = 0;
    double sampleRate = DEFAULT_SAMPLE_RATE;
    bool ditherOutput = false;
    bool dwmMmcssSwitchAvailable = false;
    bool disableDwmMmcssScheduling = false;

    Implementation() = default;

    // Written by hand because a vector of unique_ptr cannot be copied. A field added to the
    // structure must be added to this list too, or copies would silently get its default value.
    Implementation(const Implementation& other)
        : selectedHostApi(other.selectedHostApi), defaultHostApi(other.defaultHostApi), sampleRate(other.sampleRate),
          ditherOutput(other.ditherOutput), dwmMmcssSwitchAvailable(other.dwmMmcssSwitchAvailable),
          disableDwmMmcssScheduling(other.disableDwmMmcssScheduling)
    {
        hostApis.reserve(other.hostApis.size());
        for (const auto& hostApi : other.hostApis)
            hostApis.push_back(hostApi->clone());
    }
};

// The class declares copy operations and no move operations, so even std::move on a record copies
// it, and implementation_ is not left null.
AudioSettings::AudioSettings() : implementation_(std::make_unique<Implementation>()) {}

AudioSettings::AudioSettings(const AudioSettings& other)
    : implementation_(std::make_unique<Implementation>(*other.implementation_))
{
}

AudioSettings& AudioSettings::operator=(const AudioSettings& other)
{
    // Assigning a record to itself must do nothing, or the pointers handed out by hostApiSettings
    // would dangle.
    if (this != &other) {
        // Built whole before the old one goes, so a failing clone leaves this
        // record as it was.
        auto copy = std::make_unique<Implementation>(*other.implementation_);
        deleteHostApiSettings();
        implementation_ = std::move(copy);
    }
    return *this;
}

AudioSettings::~AudioSettings()
{
    deleteHostApiSettings();
}

std::unique_ptr<AudioSettings> AudioSettings::clone() const
{
    return std::make_unique<AudioSettings>(*this);
}

int32_t AudioSettings::countHostApis() const
{
    return static_cast<int32_t>(implementation_->hostApis.size());
}

HostApiSpecificAudioSettings* AudioSettings::hostApiSettings(int32_t index) const
{
    VL_ASSERT(index >= 0 && index < countHostApis());
    return implementation_->hostApis[static_cast<std::size_t>(index)].get();
}

void AudioSettings::appendHostApiSettings(std::unique_ptr<HostApiSpecificAudioSettings> settings)
{
    VL_ASSERT(settings != nullptr);
    implementation_->hostApis.push_back(std::move(settings));
}

// Popping one by one fixes the order of destruction, which clear() does not promise. The selected
// index is left as it was, and pointers obtained from hostApiSettings become invalid.
void AudioSettings::deleteHostApiSettings()
{
    auto& hostApis = implementation_->hostApis;
    while (!hostApis.empty())
        hostApis.pop_back();
}

int32_t AudioSettings::selectedHostApi() const
{
    return implementation_->selectedHostApi;
}

void AudioSettings::setSelectedHostApi(int32_t index)
{
    // With two objects in the list, -1, 0 and 1 pass; with an empty list only -1 does.
    VL_ASSERT(index == HostApiSpecificAudioSettings::DEVICE_INDEX_NONE ||
              (index >= 0 && index < countHostApis()));
    implementation_->selectedHostApi = index;
}

int32_t AudioSettings::defaultHostApi() const
{
    return implementation_->defaultHostApi;
}

void AudioSettings::setDefaultHostApi(int32_t index)
{
    // Only the lower bound is checked, so the default may be set before the objects are appended.
    // readAudioSettings compares it with the list size before using it.
    VL_ASSERT(index >= 0);
    implementation_->defaultHostApi = index;
}

HostApiSpecificAudioSettings* AudioSettings::selectedHostApiSettings() const
{
    const int32_t index = implementation_->selectedHostApi;
    // The range is tested again because the list may have been emptied after the selection was
    // made.
    if (index < 0 || index >= countHostApis())
        return nullptr;
    return implementation_->hostApis[static_cast<std::size_t>(index)].get();
}

double AudioSettings::sampleRate() const
{
    return implementation_->sampleRate;
}

// Takes the rate unchecked; readAudioSettings calls isAcceptableSampleRate before passing a stored
// one.
void AudioSettings::setSampleRate(double rate)
{
    implementation_->sampleRate = rate;
}

bool AudioSettings::isAcceptableSampleRate(double rate)
{
    // Both ends belong to the range: 8000 and 384000 pass, 7999.9 does not.
    return std::isfinite(rate) && rate >= MINIMUM_SAMPLE_RATE && rate <= MAXIMUM_SAMPLE_RATE;
}

bool AudioSettings::ditherOutput() const
{
    return implementation_->ditherOutput;
}

void AudioSettings::setDitherOutput(bool dither)
{
    implementation_->ditherOutput = dither;
}

bool AudioSettings::dwmMmcssSwitchAvailable() const
{
    return implementation_->dwmMmcssSwitchAvailable;
}

void AudioSettings::setDwmMmcssSwitchAvailable(bool available)
{
    implementation_->dwmMmcssSwitchAvailable = available;
}

bool AudioSettings::disableDwmMmcssScheduling() const
{
    return implementation_->disableDwmMmcssScheduling;
}

void AudioSettings::setDisableDwmMmcssScheduling(bool disable)
{
    implementation_->disableDwmMmcssScheduling = disable;
}
