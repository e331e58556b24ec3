#pragma once

#include <cstdint>

// The one time base of the real-time side: the audio stream's time. Every time
// stamp of MIDI input, MIDI output and network sync is taken from it.
class TimeSource
{
public:
    virtual ~TimeSource() = default;

    // The stream time in seconds; 0 or less while there is no stream. Called
    // from the MIDI, network and timer threads without a lock;
    // implementations must allow that.
    virtual double currentTime() = 0;

    // Counts the streams whose time this has been: it changes when a new
    // stream begins, after which times stamped for an earlier stream mean
    // nothing any more. A source whose time never starts over keeps 0. Any
    // thread, like currentTime.
    virtual uint32_t streamGeneration() { return 0; }
};
