#pragma once

// The one time base of the real-time side: the audio stream's time. Every time
// stamp of MIDI input, MIDI output and network sync is taken from it.
class TimeSource
{
public:
    virtual ~TimeSource() = default;

    // The stream time in seconds. Called from the MIDI, network and timer
    // threads without a lock; implementations must allow that.
    virtual double currentTime() = 0;
};
