#pragma once

#include "Portable/ParameterControl/Midi/MidiController.h"

#include <cstdint>

class PresetBank;

// Selects a contraption's preset by MIDI: a 7-bit value v (the top seven bits
// of the 14-bit one) recalls preset v + offset + 1, so that with offset 0
// program change 0 recalls preset 1. Numbers of 0 or less do nothing, nor do
// empty presets and numbers beyond the bank.
class PresetMidiController final : public MidiController
{
public:
    static constexpr int32_t minimumOffset = -128;
    static constexpr int32_t maximumOffset = 128;

    // presets: the contraption's, which outlive the controller.
    PresetMidiController(MidiControllerDispatcher& dispatcher, PresetBank& presets,
                         MidiControllerNotifiers* ownerNotifiers);

    // Audio side: recalls on the bank's real-time copy.
    void handleValue(MidiMessageSpec spec, uint16_t value) override;

    int32_t offset() const { return offset_; }
    // -128..128 (clamped). Takes the controller lock.
    void setOffset(int32_t offset);

    // "offset": missing gives -1, outside -128..128 gives 0.
    void readXml(const InstancePtr<DOM::Element>& element) override;
    void writeXml(XmlWriter& writer) const override;

private:
    PresetBank* presets_;
    int32_t offset_ = 0;
};
