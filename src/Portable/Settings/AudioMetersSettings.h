#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Which of the 128 input and 128 output level meters the main window's meter
// tool bars show. The main window keeps the two text forms in its own
// settings section ("Meters"). GUI thread.
class AudioMetersSettings
{
public:
    static constexpr int32_t METER_COUNT = 128;

    // A new record with every meter hidden.
    static std::unique_ptr<AudioMetersSettings> create();

    AudioMetersSettings();
    ~AudioMetersSettings();

    int32_t inputMeterCount() const { return static_cast<int32_t>(inputMetersVisible_.size()); }
    int32_t outputMeterCount() const { return static_cast<int32_t>(outputMetersVisible_.size()); }

    // index 0..127; anything else is a programming error (asserted).
    bool inputMeterVisible(int32_t index) const;
    bool outputMeterVisible(int32_t index) const;
    void setInputMeterVisible(int32_t index, bool visible);
    void setOutputMeterVisible(int32_t index, bool visible);

    // One character per meter in meter order: '1' visible, '0' hidden.
    std::string inputMetersVisibleText() const;
    std::string outputMetersVisibleText() const;

    // Meter i becomes visible exactly when character i is '1'; meters past
    // the end of the text are hidden and characters past the 128th ignored.
    // The text is outside input (a settings value): anything goes.
    void setInputMetersVisibleFromText(const std::string& text);
    void setOutputMetersVisibleFromText(const std::string& text);

private:
    std::vector<bool> inputMetersVisible_;
    std::vector<bool> outputMetersVisible_;
};

// The text forms and the output count through an owning pointer.
std::string inputMetersTextOf(const std::unique_ptr<AudioMetersSettings>& settings);
std::string outputMetersTextOf(const std::unique_ptr<AudioMetersSettings>& settings);
int32_t outputMeterCount(const std::unique_ptr<AudioMetersSettings>& settings);
