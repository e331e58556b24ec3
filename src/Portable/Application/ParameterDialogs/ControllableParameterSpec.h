#pragma once

#include <cstdint>

class SignalProcessor;

// Names one parameter the user can control: a contraption and an index into
// it. The index is a property index (0 or more), kPresetNumberIndex for the
// contraption's preset number, kContraptionIndex for the contraption as a
// whole, or kUndefinedIndex (the default) for no parameter at all.
class ControllableParameterSpec
{
public:
    enum Type
    {
        UNDEFINED,
        CONTRAPTION,
        PRESET_NUMBER,
        PROPERTY
    };

    static constexpr int32_t kPropertyIndexBase = 0;
    static constexpr int32_t kContraptionIndex = -1;
    static constexpr int32_t kPresetNumberIndex = -2;
    static constexpr int32_t kUndefinedIndex = -999;

    constexpr ControllableParameterSpec() = default;
    constexpr ControllableParameterSpec(SignalProcessor* contraption, int32_t index)
        : contraption_(contraption), index_(index)
    {
    }

    SignalProcessor* contraption() const { return contraption_; }
    int32_t index() const { return index_; }

    // Without a contraption nothing is addressed, whatever the index.
    Type type() const
    {
        if (!contraption_)
            return UNDEFINED;
        if (index_ >= kPropertyIndexBase)
            return PROPERTY;
        if (index_ == kPresetNumberIndex)
            return PRESET_NUMBER;
        if (index_ == kContraptionIndex)
            return CONTRAPTION;
        return UNDEFINED;
    }

    friend bool operator==(const ControllableParameterSpec&, const ControllableParameterSpec&) = default;

private:
    SignalProcessor* contraption_ = nullptr;
    int32_t index_ = kUndefinedIndex;
};
