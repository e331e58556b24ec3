#pragma once

#include "Portable/XML/Dom.h"

#include <cstdint>

class XmlWriter;

// How a plug-in contraption receives MIDI, kept in its "contraption" element
// as "vst-midi-settings".
struct VstMidiReceiveSettings
{
    enum Mode : int32_t
    {
        none = 0,
        omni = 1,
        singleChannel = 2,
    };

    int32_t mode_ = none;
    // MIDI input port 0 to 7.
    int32_t port_ = 0;
    // Channel 0 to 15 (single-channel mode).
    int32_t channel_ = 0;
};

// Reads the first "vst-midi-settings" below a contraption element. The mode is
// none unless the element is there with a known "receive-mode"; the port is
// only read when "receive-mode" is not empty. Ports and channels out of range
// become 0. GUI thread.
void readVstMidiSettingsXml(VstMidiReceiveSettings& settings,
                            const InstancePtr<DOM::Element>& contraptionElement);

// Writes nothing in mode none. GUI thread.
void writeVstMidiSettingsXml(const VstMidiReceiveSettings& settings, XmlWriter& writer);
