#pragma once

#include "Portable/Application/StreamChannelConfiguration.h"
#include "Portable/ClockRecovery/ClockFaultDetectionParameters.h"

#include <portaudio.h>

#include <cstdint>

class HostApiSpecificAudioSettings;

// What opening a stream on the selected host API takes beyond the channel
// configuration: the audio library's parameters of each direction, the frames
// per callback and how far the callback timing may be trusted. The three
// host-API slots keep their stream policies on this platform's host APIs:
// ALSA hardware devices with the buffer sizes and counts of the "Windows
// Multimedia" slot, ALSA's default device with the 64-frame callbacks of the
// "DirectSound" slot, JACK at the server's period with the strict timing of
// the "ASIO" slot.
struct HostApiStreamParameters
{
    // device paNoDevice and 0 channels for a direction without devices;
    // 32-bit float samples, one buffer per channel; no host-API-specific
    // stream information is needed on this platform.
    PaStreamParameters input{};
    PaStreamParameters output{};
    int32_t framesPerCallback = 0;
    ClockFaultDetectionParameters faultDetection;
};

// The parameters for hostApi (one of the three slot classes) with the device
// lists of a channel configuration at sampleRate (above 0, asserted). Throws
// AudioStreamProcessorException, with the text the user is shown, for what
// the host API here cannot open: more than one device in a direction, single
// channels of a JACK device other than its first ones, a JACK slot whose
// server period is unknown or that the crash guard keeps out of use. GUI
// thread.
HostApiStreamParameters computeHostApiStreamParameters(const HostApiSpecificAudioSettings& hostApi,
                                                       const StreamDeviceList& inputDevices,
                                                       const StreamDeviceList& outputDevices,
                                                       double sampleRate);
