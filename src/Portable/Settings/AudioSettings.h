#pragma once

#include <cstdint>
#include <memory>

class HostApiSpecificAudioSettings;

// The audio settings: one settings object per host API, the selected host
// API, the sample rate and three flags. A value type holding its data through
// one owned implementation; copies are deep (every host-API object is
// cloned). The audio stream controller owns the live record and appends the
// host-API objects right after creating it; the settings dialog edits a copy.
// GUI thread only.
class AudioSettings
{
public:
    static constexpr double DEFAULT_SAMPLE_RATE = 44100.0;
    // The rates a stored value may name; anything else is not a rate a device
    // offers and is ignored when read.
    static constexpr double MINIMUM_SAMPLE_RATE = 8000.0;
    static constexpr double MAXIMUM_SAMPLE_RATE = 384000.0;

    // No host API, none selected, 44100 Hz, every flag false.
    AudioSettings();
    AudioSettings(const AudioSettings& other);
    AudioSettings& operator=(const AudioSettings& other);
    // Frees the host-API objects still held.
    ~AudioSettings();

    // A new deep copy owned by the caller.
    std::unique_ptr<AudioSettings> clone() const;

    int32_t countHostApis() const;
    // The host-API object at index; asserts "index >= 0 && index <
    // countHostApis()". The record keeps ownership.
    HostApiSpecificAudioSettings* hostApiSettings(int32_t index) const;
    // Appends an object and takes ownership of it.
    void appendHostApiSettings(std::unique_ptr<HostApiSpecificAudioSettings> settings);
    // Destroys the host-API objects, last to first, and leaves the list empty.
    void deleteHostApiSettings();

    // An index into the list or -1 (none); setSelectedHostApi asserts that.
    int32_t selectedHostApi() const;
    void setSelectedHostApi(int32_t index);
    // The selected host API's object, or null when none is selected.
    HostApiSpecificAudioSettings* selectedHostApiSettings() const;
    // The host API that readAudioSettings selects when the store names none
    // it offers (a fresh store, "None", a host API kept out of use): an index
    // into the list, 0 unless the record's creator chooses another for its
    // platform. Copied with the record, never stored.
    int32_t defaultHostApi() const;
    void setDefaultHostApi(int32_t index);

    double sampleRate() const; // Hz
    void setSampleRate(double rate);
    // Whether a stored sample rate may be taken: finite and within the
    // minimum and maximum above.
    static bool isAcceptableSampleRate(double rate);

    bool ditherOutput() const; // "DitherOutput"
    void setDitherOutput(bool dither);
    // Whether the system offers the window manager's MMCSS switch; set by the
    // record's creator, never stored. There is none on this platform.
    bool dwmMmcssSwitchAvailable() const;
    void setDwmMmcssSwitchAvailable(bool available);
    // "WinDisableDwmMmcssScheduling"; meaningful only with the switch.
    bool disableDwmMmcssScheduling() const;
    void setDisableDwmMmcssScheduling(bool disable);

private:
    struct Implementation;
    std::unique_ptr<Implementation> implementation_;
};
