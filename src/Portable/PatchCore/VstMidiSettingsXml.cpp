/*
 * Converts MIDI receive settings to and from one XML element; reader and writer share its
 * attribute names and mode words, so a change to either must be made in both.
 */
#include "Portable/PatchCore/VstMidiSettingsXml.h"

#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <string>

namespace {

// Replaces rather than clamps: with maximum 7, 7 stays 7 but 8 and -1 both give 0.
int32_t inRangeOrZero(int32_t value, int32_t maximum)
{
    return value >= 0 && value <= maximum ? value : 0;
}

} // namespace

void readVstMidiSettingsXml(VstMidiReceiveSettings& settings,
                            const InstancePtr<DOM::Element>& contraptionElement)
{
    // Set first, so the early returns and an unknown mode word all end in none; those returns
    // leave port_ and channel_ as the caller had them.
    settings.mode_ = VstMidiReceiveSettings::none;
    const InstancePtr<DOM::Element> element = findDescendantElement(contraptionElement, "vst-midi-settings");
    if (!element)
        return;
    const std::string mode = attributeAsString(element, "receive-mode");
    if (mode.empty())
        return;
    settings.port_ = inRangeOrZero(attributeAsLong(element, "receive-port", 0), 7);
    if (mode == "omni") {
        settings.mode_ = VstMidiReceiveSettings::omni;
    } else if (mode == "single-channel") {
        settings.channel_ = inRangeOrZero(attributeAsLong(element, "receive-channel", 0), 15);
        settings.mode_ = VstMidiReceiveSettings::singleChannel;
    }
}

void writeVstMidiSettingsXml(const VstMidiReceiveSettings& settings, XmlWriter& writer)
{
    if (settings.mode_ == VstMidiReceiveSettings::none)
        return;
    writer.beginEmptyElement("vst-midi-settings");
    // Omni omits the channel, so a channel_ set earlier is not saved.
    if (settings.mode_ == VstMidiReceiveSettings::omni) {
        writer.stringAttribute("receive-mode", "omni");
        writer.longAttribute("receive-port", settings.port_);
    } else {
        writer.stringAttribute("receive-mode", "single-channel");
        writer.longAttribute("receive-port", settings.port_);
        writer.longAttribute("receive-channel", settings.channel_);
    }
    writer.endElement();
}
